/*
 * Acts on a LinkState for a port. ArmReply readies the reply slot, and WritePacket counts the
 * replies due on the port's line. RepliesDueHere forgets that count once the port has moved to
 * another line, and DropInput clears what was received but not yet handled.
 */
#include "link/protocol/LinkState.h"

#include "platform/core/Program.h"
#include "platform/serial/SerialPort.h"

namespace {
bool OnLineOfRepliesDue(const plat::SerialPort& port, const LinkState& link) {
    // A closed port never counts as the line of the replies due.
    return port.portOpen() && LineId{port.commPort(), port.baudRate()} == link.repliesDueLine;
}
}  // namespace

void ArmReply(LinkState& link) {
    link.replyPacket.clear();
    link.awaitingReply = true;
    link.replyTimedOut = false;
}

QString WritePacket(plat::SerialPort& port, LinkState& link, const QString& packet, qint64 waitMs) {
    // A write into a vanished device closes the port at once.
    if (!port.portOpen() || !port.outputText(packet) || !port.portOpen()) {
        // The wait ends at once as timed out, and no reply is counted as due.
        link.awaitingReply = false;
        link.replyTimedOut = true;
        return port.lastErrorText().isEmpty() ? QStringLiteral("the port is not open") : port.lastErrorText();
    }
    // A count from another line starts again from 0. Two writes on port 3 at 9600 give 2; a write
    // after that at 19200 gives 1.
    if (!OnLineOfRepliesDue(port, link)) link.repliesDue = 0;
    link.repliesDueLine = {port.commPort(), port.baudRate()};
    ++link.repliesDue;
    // Each write replaces the deadline, so the wait runs from the latest write.
    link.repliesDueUntilMs = plat::NowMs() + waitMs;
    return QString();
}

int RepliesDueHere(const plat::SerialPort& port, LinkState& link) {
    if (!OnLineOfRepliesDue(port, link)) link.repliesDue = 0;
    return link.repliesDue;
}

QByteArray DropInput(plat::SerialPort& port, LinkState& link) {
    const QByteArray dropped = port.discardInput();
    // replyPacket and repliesDue are left as they are; only the receive assembly is reset.
    link.inPacket = false;
    link.droppingTail = false;
    link.rxPacket.clear();
    return dropped;
}
