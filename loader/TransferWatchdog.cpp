#include "loader/TransferWatchdog.h"

#include "control/SclWindow.h"
#include "link/DeviceState.h"
#include "link/Packets.h"
#include "loader/Loader.h"
#include "platform/core/Program.h"
#include "platform/serial/SerialPort.h"
#include "startup/Messages.h"

namespace {
struct WatchState {
    bool running = false;
    qint64 lastLookMs = 0;
    // When the sign now owed began to be owed (-1: none is owed), and the
    // count of signs at that moment: any sign after it pays the debt.
    qint64 owedSinceMs = -1;
    quint32 signsAtOwed = 0;
    qint64 oweUntilMs = 0;  // looks before then owe a sign in any case
};
WatchState g_watch;

bool SignCameSinceOwed() { return LoaderActivityTotal != g_watch.signsAtOwed; }

void Owe(qint64 nowMs) {
    if (g_watch.owedSinceMs >= 0 && !SignCameSinceOwed()) return;
    g_watch.owedSinceMs = nowMs;
    g_watch.signsAtOwed = LoaderActivityTotal;
}
}  // namespace

void StartWatchdog() {
    g_watch = WatchState{};
    g_watch.running = true;
    g_watch.lastLookMs = plat::NowMs();
    plat::Timer& timer = SCL().tmrload;
    timer.Tick = tmrload_Timer;
    timer.SetInterval(kLoaderWatchdogMs);
    timer.SetEnabled(false);
    timer.SetEnabled(true);
}

void StopWatchdog() {
    g_watch = WatchState{};
    SCL().tmrload.SetEnabled(false);
}

void WatchdogBlockLeft() {
    if (g_watch.running) Owe(plat::NowMs());
}

void WatchdogOweUntil(qint64 untilMs) { g_watch.oweUntilMs = untilMs; }

void tmrload_Timer() {
    if (!g_watch.running) return;
    // Signs that are already on the line count before the look judges: a
    // program that stood still meanwhile has not read them yet. Neither a
    // pseudo-terminal nor a serial driver tells when they came, so a silence
    // of the boot loader within such a stand-still cannot be told: what is
    // read after it pays the sign owed.
    plat::SerialPort& port = SCL().P1();
    port.pollInput();
    const qint64 now = plat::NowMs();
    const qint64 previousLook = g_watch.lastLookMs;
    g_watch.lastLookMs = now;
    if (LoaderRxCount >= 1) LoaderRxCount = 0;
    if (g_watch.owedSinceMs >= 0 && SignCameSinceOwed()) g_watch.owedSinceMs = -1;
    if (g_watch.owedSinceMs < 0) {
        // Bytes that cannot leave are owed an answer as well (a boot loader
        // that holds the line busy, a pseudo-terminal it no longer reads):
        // counted from this look, so a program that stood still with bytes
        // queued does not blame the boot loader for its own pause.
        if (port.outBufferCount() > 0 || now < g_watch.oweUntilMs) Owe(now);
        XfrIdle = false;
        return;
    }
    if (g_watch.owedSinceMs <= previousLook) {
        if (!XfrIdle)
            DebugTrace("XFRoneFile: no sign of the boot loader for " + QString::number(now - g_watch.owedSinceMs) +
                       " ms while the file went out");
        XfrIdle = true;
    }
}
