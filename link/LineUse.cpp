#include "link/LineUse.h"

#include "link/Packets.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace {
std::vector<LineOperation*>& Running() {
    static std::vector<LineOperation*> running;
    return running;
}

// The wait depth at which the load that keeps the line runs; -1 for none.
int g_loadDepth = -1;

// How often a deferred action looks whether the line has become free.
constexpr int kLineFreeLookMs = 10;

struct Deferred {
    QTimer* timer = nullptr;
    std::function<void()> action;
};

Deferred& Waiting() {
    static Deferred deferred;
    return deferred;
}
}  // namespace

LineOperation::LineOperation(Kind kind) : kind_(kind) { Running().push_back(this); }

LineOperation::~LineOperation() {
    auto& running = Running();
    running.erase(std::remove(running.begin(), running.end(), this), running.end());
}

bool LineBusy() { return ExchangeOpen || AwaitingReply || !Running().empty(); }

bool StopSettingsReads() {
    bool any = false;
    for (LineOperation* op : Running()) {
        if (op->kind_ != LineOperation::Kind::SettingsRead) continue;
        op->stopRequested_ = true;
        any = true;
    }
    return any;
}

bool WhenLineFree(std::function<void()> action) {
    Deferred& d = Waiting();
    if (d.action) return false;
    d.action = std::move(action);
    if (!d.timer) {
        d.timer = new QTimer(QCoreApplication::instance());
        d.timer->setInterval(kLineFreeLookMs);
        QObject::connect(d.timer, &QTimer::timeout, [] {
            Deferred& w = Waiting();
            if (plat::ProgramEnding()) {
                w.timer->stop();
                w.action = nullptr;
                return;
            }
            if (LineBusy() || !w.action) return;
            w.timer->stop();
            const std::function<void()> run = std::move(w.action);
            w.action = nullptr;
            run();
        });
    }
    d.timer->start();
    return true;
}

bool LineFreeAwaited() { return static_cast<bool>(Waiting().action); }

LineKeptForLoad::LineKeptForLoad() : outerDepth_(g_loadDepth) { g_loadDepth = plat::WaitDepth(); }

LineKeptForLoad::~LineKeptForLoad() { g_loadDepth = outerDepth_; }

bool LineKeptFromCommand() { return g_loadDepth >= 0 && plat::WaitDepth() > g_loadDepth; }

bool LoadKeepsLine() { return g_loadDepth >= 0; }
