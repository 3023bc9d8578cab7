// When a file counts as taken: by the boot loader's own signs (a backspace,
// or a spinner character standing alone) over the whole time the line needs
// to carry the file, whatever the port's buffer took at once (a
// pseudo-terminal or a USB adapter takes many kilobytes before the first of
// them is on the line).
//
// - What the line repeats of the file (LineEcho) is neither sign nor text:
//   a port whose answers are the file's own bytes coming back has no boot
//   loader at its far end, and the file stops there.
// - The line's time runs from the first block for the file's size at the
//   transfer speed (ten bits a byte). At least one sign comes within it,
//   however short it is: a boot loader writes a block before it signs it,
//   so its first sign may come up to kSignLagMs after the line carried the
//   first block, and the look is never earlier than that (for a file whose
//   line time is shorter than the first block's and kSignLagMs together).
//   The look judges it, and finds the boot loader quiet without one; when the
//   port still holds bytes of the file then (a boot loader that keeps CTS
//   low while it erases its flash), once they have left. Behind a buffer
//   that took the whole file at once, a longer silence (an erase longer than
//   the line time of a small file) cannot be told from no boot loader at all.
// - Signs count for the line's time by when they were read: a read is the
//   latest moment they can have come, and the port tells no earlier one. A
//   look that the program reaches later than it was due (the program held
//   up by a busy machine) credits only signs read by its due time and
//   kLateLookMs; what it reads then may have come after the line's time.
//   With bytes of the file still in the port it judges again once they have
//   left; otherwise the boot loader counts as quiet.
// - Until the file's last byte has left the port, a sign also comes in every
//   watchdog period (TransferWatchdog).
// - The last byte has left when the port's output queue is empty and the
//   line's time has passed since the first block was written: a
//   pseudo-terminal reports an empty queue at once.
// - Then the processor checks the file and reboots. The boot loader still
//   owes a sign after the last byte left, in a read of its own: a sign (when
//   an earlier read brought one too), or its text ("File received,
//   rebooting."). The reboot wait lasts until its signs and text have
//   stopped for 10 seconds, and neither its failure words nor a loss of the
//   line come meanwhile. One character, one burst or one line is therefore
//   never receipt; a real boot loader, which prints a spinner character and
//   a backspace while it writes each block, signs the last block after the
//   line has carried it, or says that it has the file.
// Packets in answer to the file show a processor that runs its firmware
// instead.
#pragma once

#include <QTimer>
#include <QtGlobal>
#include <functional>

// How long after the line carried the first block of a file its first sign
// may come: the boot loader writes the block first, and its sign crosses the
// line and the port (on the program's time scale).
constexpr int kSignLagMs = 250;
// How much later than it was due the look at the end of the line's time may
// come and still credit the signs read by then: the host's lateness, which
// no time scale of the program shortens.
constexpr int kLateLookMs = 250;

class LoaderSigns {
public:
    LoaderSigns();
    // A new attempt at a file of fileBytes at baud starts.
    void begin(qint64 fileBytes, int baud);
    // A block is about to be written (the first one starts the line's time
    // and sets the look for the sign within it).
    void blockWritten(const QByteArray& block);
    // The block written last had not yet left the port at this time (the
    // last look that found it queued, or its write when none did): it left
    // after it.
    void blockQueuedAt(qint64 ms) { blockQueuedMs_ = ms; }
    // The processor answers the file with packets: it runs its firmware and
    // takes the file for commands (one reply may still be the late answer to
    // the command before the file).
    bool packetsSeen() const;
    // The line repeats what is written: no boot loader answers on it.
    bool echoes() const;
    // The look at the end of the line's time came too late to credit the
    // signs it read, and the boot loader counted as quiet for it.
    bool heldUp() const { return heldUp_; }
    // Of the `written` bytes, those the boot loader confirmed: a block for
    // each spinner character it signed since the first block, never more
    // than were written; 0 without a sign.
    qint32 confirmedBytes(qint32 written) const;
    // When the line has carried `bytes` from the file's first block (now,
    // when none has gone out yet), at this attempt's speed.
    qint64 carriedByMs(qint64 bytes) const;
    // The attempt has ended: the line's bytes are the far end's own again.
    void finish();
    ~LoaderSigns();
    LoaderSigns(const LoaderSigns&) = delete;
    LoaderSigns& operator=(const LoaderSigns&) = delete;

    enum class End { Taken, Failed, LineLost, Quiet, NoSignAfterFile, Packets, Echo, Aborted, Ending };
    // The wait after the last block was written and its queue drained: while
    // the line still carries the file, then through the reboot time, in
    // which the sign after its last byte is due.
    End awaitEnd(const std::function<bool()>& lineLost);

private:
    enum class LineSign { Pending, Seen, Missing };
    // The look for a sign since the first block, at the end of the line's
    // time (or later, once the bytes the port held then have left it): none
    // makes the boot loader quiet, as the watchdog does.
    void lookForLineSign();
    // A read of its own after ms: a sign, or text after a sign.
    bool signedAfter(qint64 ms) const;

    qint64 fileBytes_ = 0;
    int baud_ = 0;
    quint32 packetsAtStart_ = 0;
    quint32 burstsAtStart_ = 0;
    quint32 textBurstsAtStart_ = 0;
    quint32 spinnersAtFirstBlock_ = 0;
    qint64 firstBlockMs_ = -1;
    qint64 blockQueuedMs_ = -1;
    qint64 lookDueMs_ = -1;
    bool heldUp_ = false;
    LineSign lineSign_ = LineSign::Pending;
    QTimer lineLook_;
};

// The time the line needs for `bytes` at `baud` (ten bits a byte), on the
// program's time scale.
qint64 LineTimeMs(qint64 bytes, int baud);

// The reboot wait after a file the test switch kept from the line: its
// status line and its 10 seconds, with no sign to look for.
void WaitForRebootWithoutFile();
