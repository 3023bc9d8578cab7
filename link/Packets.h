// Command packets to the processor and the receive side of the port: the
// one reply slot, the reply timer and the terminal text of the loader and
// debugger windows.
#pragma once

#include <QString>

namespace plat { class TextBox; }

// State of the link, one reply slot for the whole program.
inline QString RxPacket;           // the packet being received, from its STX on
inline bool InPacket = false;      // between an STX and the next ETX
inline bool AwaitingReply = false; // a written packet waits for its reply
inline bool ReplyTimedOut = false; // the reply timer ran out first
inline bool CommError = false;     // the last attempt got 'Bad Command'
// Why the last packet did not go out (the port would not open again, or the
// device vanished under the write); empty when it was written. Such a packet
// counts as timed out at once: there is no reply to wait for.
inline QString SendFailure;
// The last command was not sent because a firmware load keeps the line.
inline bool CommandKeptOff = false;
// A command's time: from its first write until its transaction returns,
// time-outs and the pauses between its attempts included. A reply that comes
// meanwhile may answer it; one that comes while no command's time runs is
// late, and is dropped.
inline bool ExchangeOpen = false;
// Replies still due to packets written (a command answered by the reply to
// an earlier attempt, or one that gave up, leaves the others on their way),
// and until when the next command waits for them.
inline int RepliesDue = 0;
inline qint64 RepliesDueUntilMs = 0;
// RepliesDue, or 0 (and cleared) when the port was switched to another port
// number or speed since they were asked for.
int RepliesDueHere();
inline bool BootLoaderReady = false;
inline qint16 LoaderRxCount = 0;   // boot-loader activity characters seen
// Every sign of the boot loader since the program started (a backspace, or a
// spinner character that stands at the start of a terminal line, both
// outside packets); never cleared, so the transfer compares it with earlier
// counts.
inline quint32 LoaderActivityTotal = 0;
// Every packet received from its STX to its ETX (echoes not counted),
// likewise never cleared: a boot loader sends none.
inline quint32 PacketsReceivedTotal = 0;
inline QString LastCtsMessage;
// Position of the firmware transfer in its file (kept by the transfer).
inline qint32 XfrPosition = 0;

// A packet being received is dropped when it grows beyond this many
// characters without an ETX; the longest packet the program builds is far
// shorter (three length digits).
constexpr int kMaxRxPacket = 8192;

// STX, type, the data length in at least two lower-case hex digits, data, ETX.
QString BuildPacket(const QString& packetType, const QString& data);
// The most data a packet carries: its length field has three digits at most.
constexpr int kMaxPacketData = 0xFFF;

// Whether a text holds STX, ETX or NUL, which frame a packet: a value with
// one of them would end its packet early and could start another command.
bool HasFramingChar(const QString& text);
inline const QString kFramingCharRefusal =
    QStringLiteral("The value may not contain the control characters STX, ETX or NUL");

// Writes one framed packet and arms the reply wait.
void KTL6CommSend(const QString& packet);

// The port's event (2 characters received, 3 CTS changed) and the reply
// timer's tick of the main window.
void P1_OnComm(int event);
void T1_Timer();

// Handles received characters one by one as the receive event does.
void ReceiveChars(const QString& chars);

// Why a complete reply does not answer the command now waiting (no command's
// time runs, or a result names another code than the one sent); empty when
// it does. Acknowledgements and error replies carry no code.
QString ReplyMismatch(const QString& reply);
// The command code of a packet as built by BuildPacket; empty when it is none.
QString CommandCodeOf(const QString& packet);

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
