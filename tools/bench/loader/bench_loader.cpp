// Throughput of the firmware block transfer (XfrOneFile) into the emulated
// boot loader behind the in-process fake port.
//
//   bench_loader [kilobytes] [busy-ms]
//
// busy-ms is how long the boot loader holds CTS low after each block
// (default 0); the line itself moves bytes as fast as the event loop does,
// so the figures show the program's own cost per block.
#include "control/SclWindow.h"
#include "link/CommandExchange.h"
#include "link/Connection.h"
#include "link/DeviceState.h"
#include "link/Packets.h"
#include "loader/LdrWindow.h"
#include "loader/Loader.h"
#include "platform/Events.h"
#include "platform/FakeSerialPort.h"
#include "platform/Program.h"
#include "startup/Globals.h"
#include "vidrex-sim/Processor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int kilobytes = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 256;
    const int busyMs = argc > 2 ? std::max(0, QByteArray(argv[2]).toInt()) : 0;

    QTemporaryDir dir;
    plat::SetProgramFolder(dir.path());
    plat::SetEndProgramHandler([](int) {});
    LogToFile = false;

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
    vidrex::Processor sim(config);
    vidrex::AttachToFake(sim, port);

    ChangeSetting("AD", "1");
    if (!plat::WaitFor([&sim] { return sim.mode() == vidrex::Processor::Mode::BootLoader; }, 3000)) {
        std::fprintf(stderr, "the emulated boot loader did not start\n");
        return 1;
    }
    QByteArray bytes(kilobytes * 1024, '\0');
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + i / 251);
    const QString path = dir.path() + "/bench.yrt";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return 1;
    file.close();
    LDR().txtFileName.SetText(path);
    SetDeviceState("OC Loading");

    QElapsedTimer timer;
    timer.start();
    const qint16 result = XfrOneFile();
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    plat::WaitFor([&sim] { return sim.filesLoaded() == 1; }, 5000);
    const bool same = sim.lastFile() == bytes;
    const double blocks = (bytes.size() + 99) / 100;
    std::printf("file %d KB, boot loader busy %d ms per block: result %d, %s\n", kilobytes, busyMs, result,
                same ? "file received whole" : "FILE DIFFERS");
    std::printf("  %.1f ms total, %.3f ms per block, %.0f bytes/s\n", ms, ms / blocks, bytes.size() / (ms / 1000.0));
    return result == 0 && same ? 0 : 1;
}
