// When a file counts as taken: by the boot loader's own signs (a backspace,
// or a spinner character standing alone) over the whole time the line needs
// to carry the file, whatever the port's buffer took at once (a
// pseudo-terminal or a USB adapter takes many kilobytes before the first of
// them is on the line).
//
// - From the first block until the file's last byte has left the port, a
//   sign comes in every watchdog period (TransferWatchdog).
// - The last byte has left when the port's output queue is empty and the
//   line has had the time to carry the whole file at the transfer speed (ten
//   bits a byte) since the first block was written: a pseudo-terminal
//   reports an empty queue at once.
// - Then the processor checks the file and reboots: the wait starts when the
//   last byte has left and lasts until the boot loader's signs have stopped
//   for 10 seconds. Meanwhile at least one more sign comes, in a read of its
//   own (not the read that brought the file's first sign), and neither the
//   boot loader's failure words nor a loss of the line. One character, one
//   burst or one line is therefore never receipt; a real boot loader, which
//   prints a spinner character and a backspace while it writes each block,
//   signs the last block after the line has carried it.
// Packets in answer to the file show a processor that runs its firmware
// instead.
#pragma once

#include <QtGlobal>
#include <functional>

class LoaderSigns {
public:
    // A new attempt at the file starts.
    void begin();
    // A block is about to be written (the first one starts the line's time).
    void blockWritten();
    // The block written last had not yet left the port at this time (the
    // last look that found it queued, or its write when none did): it left
    // after it.
    void blockQueuedAt(qint64 ms) { blockQueuedMs_ = ms; }
    // The processor answers the file with packets: it runs its firmware and
    // takes the file for commands (one reply may still be the late answer to
    // the command before the file).
    bool packetsSeen() const;

    enum class End { Taken, Failed, LineLost, Quiet, NoSignAfterFile, Packets, Aborted, Ending };
    // The wait after the last block was written and its queue drained: while
    // the line still carries the file, then through the reboot time, in
    // which the sign after its last byte is due.
    End awaitEnd(const std::function<bool()>& lineLost, qint64 lineTimeOfFileMs);

private:
    quint32 packetsAtStart_ = 0;
    quint32 burstsAtStart_ = 0;
    qint64 firstBlockMs_ = -1;
    qint64 blockQueuedMs_ = -1;
};

// The time the line needs for `bytes` at `baud` (ten bits a byte), on the
// program's time scale.
qint64 LineTimeMs(qint64 bytes, int baud);

// The reboot wait after a file the test switch kept from the line: its
// status line and its 10 seconds, with no sign to look for.
void WaitForRebootWithoutFile();
