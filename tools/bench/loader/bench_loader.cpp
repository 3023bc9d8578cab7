// Throughput of the firmware block transfer (XfrOneFile) into the emulated
// boot loader behind the in-process fake port, at 57600 baud.
//
//   bench_loader [kilobytes] [busy-ms]
//
// busy-ms is how long the boot loader holds CTS low after each 100-byte block
// (default 17: at 57600 baud a block takes 17.4 ms on the wire, so a boot
// loader that keeps pace with the line holds it about that long). The fake
// line itself moves bytes at once, so the busy time stands for the line:
// the line rate is 100 bytes per busy time, and whatever the transfer takes
// beyond busy-ms per block is the program's own time (the 250 ms pause after
// the port set-up included). The reboot wait after the file is not counted.
#include "control/SclWindow.h"
#include "doubles/FakeSerialPort.h"
#include "link/CommandExchange.h"
#include "link/Connection.h"
#include "link/DeviceState.h"
#include "link/Packets.h"
#include "loader/LdrWindow.h"
#include "loader/Loader.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "startup/Globals.h"
#include "vidrex-sim/Processor.h"
#include "vidrex-sim/ProcessorThread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int kilobytes = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 256;
    const int busyMs = argc > 2 ? std::max(0, QByteArray(argv[2]).toInt()) : 17;

    QTemporaryDir dir;
    plat::SetProgramFolder(dir.path());
    plat::SetEndProgramHandler([](int) {});
    // As in use: the log written, the loader window on screen during the load.
    LogToFile = true;

    SclWindow& w = SCL();
    auto owned = std::make_unique<plat::FakeSerialPort>();
    plat::FakeSerialPort& port = *owned;
    w.SetPort(std::move(owned));
    AttachLinkEvents();
    port.setCommPort(1);
    port.setSettings("57600,n,8,1");
    port.setRThreshold(1);
    port.open();
    w.txtPort.SetText("COM1");
    w.txtCrntSpeed.SetText("57600");
    w.txtxfrspeed.SetText("57600");
    w.txtTO.SetText("250");
    w.DeviceModel.SetText("KTL8");

    vidrex::Config config;
    config.model = "KTL8";
    config.poweredOn = true;
    config.baud = 57600;
    config.loaderBusyMs = busyMs;
    vidrex::ProcessorThread simThread(config);
    vidrex::Processor& sim = *simThread;
    vidrex::AttachToFake(simThread, port);
    const auto farEnd = port.OnLineOutput;

    QByteArray bytes(kilobytes * 1024, '\0');
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + i / 251);
    // When the boot loader has the file's last byte: the transfer's end.
    // When each block's first byte reaches the boot loader, and when the last
    // byte does: the transfer's end.
    QElapsedTimer timer;
    qint64 lastByteNs = -1;
    qint64 received = 0;
    std::vector<qint64> blockStartNs;
    port.OnLineOutput = [&](const QByteArray& chunk) {
        if (timer.isValid() && sim.mode() == vidrex::Processor::Mode::BootLoader) {
            if (received % 100 == 0) blockStartNs.push_back(timer.nsecsElapsed());
            received += chunk.size();
            if (received >= bytes.size() && lastByteNs < 0) lastByteNs = timer.nsecsElapsed();
        }
        farEnd(chunk);
    };

    ChangeSetting("AD", "1");
    if (!plat::WaitFor([&sim] { return sim.mode() == vidrex::Processor::Mode::BootLoader; }, 3000,
                       plat::Wake::Polling)) {
        std::fprintf(stderr, "the emulated boot loader did not start\n");
        return 1;
    }
    const QString path = dir.path() + "/bench.yrt";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return 1;
    file.close();
    LoadRunning = true;  // keeps the file name when the window is shown
    LDR().Show();
    LDR().txtFileName.SetText(path);
    SetDeviceState("OC Loading");

    timer.start();
    const qint16 result = XfrOneFile();
    plat::WaitFor([&sim] { return sim.filesLoaded() == 1; }, 5000, plat::Wake::Polling);
    const bool same = sim.lastFile() == bytes;
    const double ms = static_cast<double>(lastByteNs) / 1e6;
    const int blocks = (bytes.size() + 99) / 100;
    std::printf("file %d KB (%d blocks) at 57600 baud, boot loader busy %d ms per block: result %d, %s\n", kilobytes,
                blocks, busyMs, result, same ? "file received whole" : "FILE DIFFERS");
    std::printf("  transfer %.1f ms, %.3f ms per block, %.0f bytes/s\n", ms, ms / blocks, bytes.size() / (ms / 1000.0));
    if (busyMs > 0) {
        const double lineMs = static_cast<double>(busyMs) * blocks;
        std::printf("  %.1f%% of line rate (100 bytes per %d ms), program time %.3f ms per block\n",
                    100.0 * lineMs / ms, busyMs, (ms - lineMs) / blocks);
    }
    // Block to block: the typical block shows the program's own cost; the
    // slowest show the machine's pauses (other processes, timer wake-ups).
    std::vector<double> periods;
    for (size_t i = 1; i < blockStartNs.size(); ++i) periods.push_back((blockStartNs[i] - blockStartNs[i - 1]) / 1e6);
    std::sort(periods.begin(), periods.end());
    if (!periods.empty()) {
        const double median = periods[periods.size() / 2];
        std::printf("  block to block: median %.3f ms, 90%% within %.3f ms, 99%% within %.3f ms", median,
                    periods[periods.size() * 9 / 10], periods[periods.size() * 99 / 100]);
        if (busyMs > 0) std::printf(" (median block %.1f%% of line rate)", 100.0 * busyMs / median);
        std::printf("\n");
    }
    return result == 0 && same && lastByteNs >= 0 ? 0 : 1;
}
