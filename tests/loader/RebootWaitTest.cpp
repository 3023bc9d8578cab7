// The wait after a firmware file, while the processor checks it and
// reboots, on a machine so busy that the program stands still most of the
// time: the user's wait still ends on the wall clock.
#include "LoaderFixture.h"

#include <QElapsedTimer>
#include <QThread>
#include <iostream>

using namespace loadertest;

TEST_F(LoaderEmulatorTest, RebootWaitEndsOnTimeWhileTheProgramStandsStillTwoThirdsOfTheTime) {
    // A quarter of real time: the 10 s wait takes 2.5 s, and the program is
    // stopped 50 ms of every 75 ms (200 of every 300 at full time).
    plat::SetTimeScale(0.25);
    config_.startInBootLoader = true;
    StartProcessor();
    const QByteArray bytes = Firmware("fw.yrt", 300);
    LoadRunning = true;  // the loader window keeps the file's name
    LDR().txtFileName.SetText(InFolder("fw.yrt"));
    SetDeviceState("OC Loading");
    // When the file's last byte left the port: the wait comes after it.
    qint64 lastByteAtMs = -1;
    const auto farEnd = port_->OnLineOutput;
    qint64 sent = 0;
    port_->OnLineOutput = [&](const QByteArray& chunk) {
        sent += chunk.size();
        if (sent >= bytes.size() && lastByteAtMs < 0) lastByteAtMs = plat::NowMs();
        farEnd(chunk);
    };
    QTimer stall;
    stall.setSingleShot(true);
    stall.setTimerType(Qt::PreciseTimer);
    QObject::connect(&stall, &QTimer::timeout, [&stall] {
        QThread::msleep(static_cast<unsigned long>(plat::ScaledMs(200)));
        stall.start(plat::ScaledMs(100));
    });
    stall.start(plat::ScaledMs(100));

    EXPECT_EQ(AsTheLoad([&] { return XfrOneFile(); }), 0);
    const qint64 endedAtMs = plat::NowMs();
    stall.stop();
    ASSERT_GE(lastByteAtMs, 0);
    // The 10 s run from the boot loader's last word: its spinner, which lags
    // behind the line by the work on each block, or its words that it has
    // the file, after its own quiet time.
    const qint64 lastWordAtMs = LastSimEventAtMs(IsBootLoaderWord);
    ASSERT_GE(lastWordAtMs, lastByteAtMs);
    const qint64 waitedMs = endedAtMs - lastWordAtMs;
    std::cout << "the 10 s reboot wait at time scale " << plat::TimeScale() << " (" << plat::ScaledMs(10000)
              << " ms) took " << waitedMs << " ms after the boot loader's last word\n";
    EXPECT_GE(waitedMs, plat::ScaledMs(10000));
    // 18 s at full time, for a busy machine that wakes the program late. A
    // clock that counted the stalls out would have taken about 30 s.
    EXPECT_LE(waitedMs, plat::ScaledMs(18000));
    // The processor, on its own clock, took the file whole (it ends the file
    // after its quiet time, which a busy machine may make later than the
    // program's wait).
    EXPECT_TRUE(plat::WaitFor([this] { return sim_->filesLoaded() == 1; }, 20000));
    EXPECT_EQ(sim_->lastFile(), bytes);
}
