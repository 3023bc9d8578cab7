// The window side of the link: writing packets on the main window's port
// under its reply timer, and the receive event that hands the characters to
// the protocol (link/protocol) and shows its terminal text in the loader and
// debugger windows.
#pragma once

#include "link/protocol/LinkState.h"
#include "link/protocol/Packet.h"
#include "startup/Globals.h"

#include <QString>

namespace plat { class TextBox; }

// The fields of the program's link (DeviceLink) by their names.
inline QString& RxPacket = DeviceLink.rxPacket;
inline bool& InPacket = DeviceLink.inPacket;
inline bool& AwaitingReply = DeviceLink.awaitingReply;
inline bool& ReplyTimedOut = DeviceLink.replyTimedOut;
inline bool& ExchangeOpen = DeviceLink.exchangeOpen;
inline int& RepliesDue = DeviceLink.repliesDue;
inline qint64& RepliesDueUntilMs = DeviceLink.repliesDueUntilMs;
inline bool& BootLoaderReady = DeviceLink.bootLoaderReady;
inline qint16& LoaderRxCount = DeviceLink.loaderRxCount;
inline quint32& LoaderActivityTotal = DeviceLink.loaderActivityTotal;
inline quint32& PacketsReceivedTotal = DeviceLink.packetsReceivedTotal;
inline quint32& SignBurstsTotal = DeviceLink.signBurstsTotal;
inline qint64& LastSignBurstMs = DeviceLink.lastSignBurstMs;
inline qint64& FirstSignBurstMs = DeviceLink.firstSignBurstMs;
inline quint32& SpinnerSignsTotal = DeviceLink.spinnerSignsTotal;
inline quint32& TextBurstsTotal = DeviceLink.textBurstsTotal;
inline qint64& LastTextBurstMs = DeviceLink.lastTextBurstMs;

inline bool& CommError = TheLine.commError;  // the last attempt got 'Bad Command'
// Why the last packet did not go out (the port would not open again, or the
// device vanished under the write); empty when it was written. Such a packet
// counts as timed out at once: there is no reply to wait for.
inline QString& SendFailure = TheLine.sendFailure;
// The last command was not sent: other work keeps the line.
inline bool& CommandKeptOff = TheLine.commandKeptOff;
// RepliesDue, or 0 (and cleared) when the port was switched to another port
// number or speed since they were asked for.
int RepliesDueHere();
inline QString& LastCtsMessage = TheLine.lastCtsMessage;
// Position of the firmware transfer in its file (kept by the transfer).
inline qint32& XfrPosition = TheLine.xfrPosition;

// Writes one framed packet and arms the reply wait.
void KTL6CommSend(const QString& packet);

// The port's event (2 characters received, 3 CTS changed) and the reply
// timer's tick of the main window.
void P1_OnComm(int event);
void T1_Timer();

// Handles received characters one by one as the receive event does.
void ReceiveChars(const QString& chars);

// Drops what the port has received and not yet handled, and any packet half
// assembled: nothing from before reaches what is sent next.
void FlushInput();

// Connects the port's event and the reply and search timers of the main
// window to the link (again after a test swapped the port object).
void AttachLinkEvents();

// Numeric value of the reply time-out box, bounded to what the timer takes.
int ReplyTimeoutMs();

// The debugger window's terminal box. The window is created on first use:
// text that arrives while it is hidden is there when it is opened.
plat::TextBox& DebuggerTerminalBox();
