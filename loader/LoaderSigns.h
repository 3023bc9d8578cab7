// When a file counts as taken: by the boot loader's own rhythm through the
// whole file. While the file goes out its signs (a spinner character and a
// backspace after every block) keep coming, at least one in every watchdog
// period (TransferWatchdog); after the last block at least one more comes,
// and then the boot loader neither reports a failure nor loses the line
// while the processor checks the file and reboots. Packets in answer to the
// file show a processor that runs its firmware instead.
#pragma once

#include <QtGlobal>
#include <functional>

class LoaderSigns {
public:
    // A new attempt at the file starts.
    void begin();
    // The processor answers the file with packets: it runs its firmware and
    // takes the file for commands (one reply may still be the late answer to
    // the command before the file).
    bool packetsSeen() const;
    // The last block is about to be written.
    void lastBlockWritten();

    enum class End { Taken, Failed, LineLost, NoSign, Ending };
    // The wait after the last block: until the boot loader's signs have
    // stopped for the reboot time (the bytes a driver or pseudo-terminal held
    // are still being taken meanwhile), or its failure words, or the line is
    // lost. A file whose last block drew no sign is not taken.
    End awaitEnd(const std::function<bool()>& lineLost, qint64 lineTimeOfFileMs);

private:
    quint32 packetsAtStart_ = 0;
    quint32 signsAtLastBlock_ = 0;
    qint64 lastBlockMs_ = 0;
};
