// Opening, reopening, closing and re-speeding the program's serial port, its
// write time-out, and the speed table look-ups.
#pragma once

#include "link/LineSession.h"
#include "platform/serial/SerialPort.h"

#include <QString>

inline plat::CommTimeouts& SavedCommTimeouts = TheLine.savedCommTimeouts;
inline plat::CommTimeouts& XfrCommTimeouts = TheLine.xfrCommTimeouts;

// Opens P1 on "COMn" with RTS/CTS; false (and the error on the message line)
// when it does not open.
bool OpenComPort(const QString& port);
// Opens P1 again on txtPort at txtCrntSpeed; connects first when either is
// not known, and ends the program when that fails.
void ReopenComPort();
void ClosePort();
// Moves P1 to a rate; a value below 10 is a rate code. False (and the error
// on the message line) when the port did not open at it.
bool SetPortSpeed(const QString& rateOrCode);
// Puts why P1 did not open on the main window's message line; it goes when
// the port opens again.
void ShowPortFailure(const QString& text);
void SetWriteTimeout(int commId, int milliseconds);
void RestoreCommTimeouts(int commId);

QString BaudRateFromCode(const QString& code);
QString SpeedCodeToBaud(const QString& code);
int BaudRateIndex(const QString& rate);

// The number of a port text from its fourth character on ("COM12" gives 12,
// "?????" and "COM" give 0).
int PortNumberOf(const QString& port);
