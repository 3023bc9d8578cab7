// Finding, connecting and identifying the processor.
#pragma once

#include "link/LineSession.h"

#include <QString>
#include <QStringList>

class SclWindow;

inline qint16& ProbeMode = TheLine.probeMode;            // search plan of the last connection, -1 cancelled
inline QString& FirmwareVersion = TheLine.firmwareVersion;  // as the processor reported it

// True when the processor was found and powered.
bool ConnectDevice();
// Makes sure model and firmware are known, connecting and asking as needed.
void EnsureModelAndFirmware();
void PowerUp();
// The processor did not answer its power question: Device State says it is
// not connected, the message line says it does not answer, every row goes
// blank, PowerState empty (the next refresh connects first) and the speed
// list "?????" (the next connection tries every speed).
void ShowProcessorSilent();
// After a command that got no answer: asks the processor for its power state.
// Device State then shows its answer; without one, ShowProcessorSilent. True
// when it answered.
bool ProcessorStillAnswers();
void GetFirmwareVersion();
void GetDeviceModel();
void ShowSDITab();

// The search: the plan from the port and speed lists (-1 when cancelled),
// the search over the plan's ports, and the speeds tried on the open port.
int GetProbeMode();
bool FindDevice(int mode);
// The ports the last search could not open, each with why ("COM1: Permission
// denied for /dev/ttyS0 (owner ...). ..."), in the order tried.
QStringList PortsNotOpenedInSearch();
QString ProbeBaudRates(const QString& port, int fromIndex, int toIndex);
void tmrFindKTL6_Timer();

// Connects the main window's serial receive event, reply timer T1 and search
// timer tmrFindKTL6 to the link. The main window calls it when it is made;
// the link calls it again whenever it opens the port, so a port object that a
// test swapped in is served as well.
void InstallLinkHandlers(SclWindow& window);

// Moves the processor and the PC port to another speed (a rate, or a rate
// code below 100).
void SetKTL6BaudRate(QString rateOrCode);
// Walks the processor's menu: Menu, then per comma-separated field that many
// Down keys, with Enter between the fields.
void Navigate(QString path);
