#include "link/LineUse.h"

#include "link/Packets.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "startup/Messages.h"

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

LineOperation::LineOperation(Kind kind, const char* what) : kind_(kind), what_(what), depth_(plat::WaitDepth()) {
    // A settings read that would begin while a load waits for the line (its
    // Start came during the connection before the read) does not begin.
    stopRequested_ = kind == Kind::SettingsRead && LineFreeAwaited();
    Running().push_back(this);
}

LineOperation::~LineOperation() {
    auto& running = Running();
    running.erase(std::remove(running.begin(), running.end(), this), running.end());
}

bool LineBusy() { return ExchangeOpen || AwaitingReply || !Running().empty(); }

bool LineWorkBeneath() {
    const int now = plat::WaitDepth();
    return std::any_of(Running().begin(), Running().end(), [now](const LineOperation* op) { return op->depth_ < now; });
}

QString LineWorkBeneathName() {
    // The outermost work is what the user started ("the restore"), the
    // command it waits on now only a part of it.
    const int now = plat::WaitDepth();
    for (const LineOperation* op : Running()) {
        if (op->depth_ >= now) continue;
        if (op->what_) return QString::fromLatin1(op->what_);
        if (op->kind_ == LineOperation::Kind::SettingsRead) return QStringLiteral("the settings read");
    }
    return QStringLiteral("the work on the line");
}

bool RefusedWhileLineBusy() {
    if (!LineWorkBeneath()) return false;
    const QString what = LineWorkBeneathName();
    DebugTrace("Click not acted on: " + what + " runs on the line");
    ShowStatus("Not started: " + what + " runs on the line; click again when it has ended");
    return true;
}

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
