// The link to the processor as data: the one reply slot, the replies still
// due, what the line showed of the boot loader and the counters the
// firmware transfer compares; and what is done with them on a port.
#pragma once

#include "link/protocol/LineEcho.h"

#include <QByteArray>
#include <QString>

namespace plat { class SerialPort; }

// The port number and speed a line was used on (a port closed and opened
// again on the same line still hears what was asked on it).
struct LineId {
    int port = 0;
    int baud = 0;
    bool operator==(const LineId&) const = default;
};

struct LinkState {
    // ---- the reply slot ----
    QString rxPacket;            // the packet being received, from its STX on
    bool inPacket = false;       // between an STX and the next ETX
    // A packet too long to be a reply was dropped: its rest, up to and with
    // its ETX, is dropped too, so that its ETX never ends a wait.
    bool droppingTail = false;
    QString replyPacket;         // the last reply, empty after a time-out
    QString lastSentPacket;
    bool awaitingReply = false;  // a written packet waits for its reply
    bool replyTimedOut = false;  // the reply timer ran out first
    // A command's time: from its first write until its transaction returns,
    // time-outs and the pauses between its attempts included. A reply that
    // comes meanwhile may answer it; one that comes while no command's time
    // runs is late, and is dropped.
    bool exchangeOpen = false;
    // Replies still due to packets written (a command answered by the reply
    // to an earlier attempt, or one that gave up, leaves the others on their
    // way), until when the next command waits for them, and the line they
    // were asked on.
    int repliesDue = 0;
    qint64 repliesDueUntilMs = 0;
    LineId repliesDueLine;

    // ---- what the line showed ----
    bool firmwareValid = false;    // the processor's firmware talks (packets, its prompt)
    bool loaderFailed = false;     // the boot loader said the transfer failed
    bool bootLoaderReady = false;  // the boot loader asked for the file
    qint16 loaderRxCount = 0;      // boot-loader activity characters seen
    // Every sign of the boot loader since the program started (a backspace,
    // or a spinner character that stands at the start of a terminal line,
    // both outside packets); never cleared, so the transfer compares it with
    // earlier counts.
    quint32 loaderActivityTotal = 0;
    // Every read of the line (a burst of characters taken in at once) that
    // held at least one such sign, and when the latest came in: signs that
    // stand apart in time come in reads of their own.
    quint32 signBurstsTotal = 0;
    qint64 lastSignBurstMs = 0;
    // When the first read of signs since the firmware transfer cleared it (at
    // a file's first block) came in; -1: none since.
    qint64 firstSignBurstMs = -1;
    // The spinner characters among the signs: the boot loader prints one for
    // each block it has written. Never cleared.
    quint32 spinnerSignsTotal = 0;
    // Likewise every read that held terminal text but no such sign (the
    // boot loader's words after a file, "File received, rebooting."), and
    // when the latest came in.
    quint32 textBurstsTotal = 0;
    qint64 lastTextBurstMs = 0;
    // Every packet received from its STX to its ETX (echoes not counted),
    // likewise never cleared: a boot loader sends none.
    quint32 packetsReceivedTotal = 0;
    // While a firmware file goes out: what the line repeats of it, which is
    // taken as no sign, no text and no packet.
    LineEcho fileEcho;
};

// A packet is about to go out: the slot waits for its reply.
void ArmReply(LinkState& link);

// Writes one framed packet. When it went out, one more reply is due on the
// port's line (those due on another line are forgotten), waited for until
// waitMs from now; the result is empty. Otherwise the wait ends at once as timed
// out (there is no reply to wait for) and the result says why: the port is
// not open, or the device vanished under the write.
QString WritePacket(plat::SerialPort& port, LinkState& link, const QString& packet, qint64 waitMs);

// The replies due, or 0 (and cleared) when the port was switched to another
// port number or speed since they were asked for.
int RepliesDueHere(const plat::SerialPort& port, LinkState& link);

// Drops what the port has received and not yet handled, and any packet half
// assembled: nothing from before reaches what is sent next. Returns the
// bytes dropped from the port's buffer.
QByteArray DropInput(plat::SerialPort& port, LinkState& link);
