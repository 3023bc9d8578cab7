#include "platform/core/Program.h"

#include "platform/core/Work.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace plat {
namespace {
QString g_folder;
QString g_commandLine;
bool g_ending = false;
int g_exitCode = 0;
int g_beeps = 0;
std::function<void()> g_beepSound;
// Read by an emulator on a thread of its own too.
std::atomic<double> g_timeScale{1.0};
std::function<void(int)> g_endHandler;

QElapsedTimer& Clock() {
    static QElapsedTimer timer = [] { QElapsedTimer t; t.start(); return t; }();
    return timer;
}
}  // namespace

QString ExecutableFolder() { return QCoreApplication::applicationDirPath(); }

QString UserProgramFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) base = QDir::homePath() + "/.local/share";
    return base + "/ZIVO";
}

QString DefaultProgramFolder() {
    const QString exeDir = ExecutableFolder();
    // A link named ZIVO.ini counts even when it leads nowhere: start-up
    // reports it rather than taking another folder's ZIVO.ini.
    const QFileInfo ini(exeDir + "/ZIVO.ini");
    if (!exeDir.isEmpty() && (ini.exists() || ini.isSymLink())) return exeDir;
    // Created only when a prototype is put there (ProvideIniFromPrototype):
    // a start that cannot go on leaves no empty folder behind.
    return UserProgramFolder();
}

QString ProgramFolder() {
    if (g_folder.isEmpty()) g_folder = DefaultProgramFolder();
    return g_folder;
}

void SetProgramFolder(const QString& folder) {
    g_folder = folder;
    while (g_folder.size() > 1 && g_folder.endsWith('/')) g_folder.chop(1);
}

QString InProgramFolder(const QString& name) { return ProgramFolder() + "/" + name; }

QString CommandLine() { return g_commandLine; }
void SetCommandLine(const QString& line) { g_commandLine = line; }

void EndProgram(int exitCode) {
    g_ending = true;
    g_exitCode = exitCode;
    if (g_endHandler) {
        g_endHandler(exitCode);
        return;
    }
    std::exit(exitCode);
}

bool ProgramEnding() { return g_ending; }
int ProgramExitCode() { return g_exitCode; }
void SetEndProgramHandler(std::function<void(int)> handler) { g_endHandler = std::move(handler); }
namespace {
// The signal handler only writes the signal's number into this pipe; the
// event loop reads it.
int g_signalPipe[2] = {-1, -1};
// Signals written and not yet taken by the event loop.
std::atomic<int> g_signalsPending{0};
static_assert(std::atomic<int>::is_always_lock_free);
bool g_endRequestedBySignal = false;
std::function<void(int)> g_endRequestHandler;

extern "C" void SignalToEventLoop(int sig) {
    if (g_signalsPending.fetch_add(1) > 0) {
        // The one before is still waiting for the event loop: the program
        // is stuck, so the signal does what it would have done by itself.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    const int saved = errno;
    const char number = static_cast<char>(sig);
    (void)!::write(g_signalPipe[1], &number, 1);
    errno = saved;
}

void TakeSignal() {
    char number = 0;
    if (::read(g_signalPipe[0], &number, 1) != 1) return;
    g_signalsPending.fetch_sub(1);
    const int exitCode = 128 + number;
    // Asked again: the program ends now, whatever still runs.
    if (g_endRequestedBySignal || !g_endRequestHandler) {
        EndProgram(exitCode);
        return;
    }
    g_endRequestedBySignal = true;
    // Asked as Exit asks: the stop is the user's, also inside a wait of work.
    RunHandler(DuringWork::Users, nullptr, [exitCode] { g_endRequestHandler(exitCode); });
}
}  // namespace

void ResetProgramEnding() {
    g_ending = false;
    g_exitCode = 0;
    g_endRequestedBySignal = false;
}

void SetEndRequestHandler(std::function<void(int)> handler) { g_endRequestHandler = std::move(handler); }

bool EndRequestedBySignal() { return g_endRequestedBySignal; }

void EndProgramOnSignals() {
    if (g_signalPipe[0] >= 0 || !QCoreApplication::instance()) return;
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, TakeSignal);
    struct sigaction action {};
    action.sa_handler = SignalToEventLoop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction old {};
        // A signal the caller ignores (nohup, a background job's SIGINT) stays ignored.
        if (::sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &action, nullptr);
    }
}

void Beep() {
    ++g_beeps;
    if (g_beepSound) g_beepSound();
}
void SetBeepSound(std::function<void()> sound) { g_beepSound = std::move(sound); }
int BeepCount() { return g_beeps; }

double TimeScale() { return g_timeScale; }
void SetTimeScale(double factor) {
    // At 0 every wait would end and every timer fire at once; no caller
    // means that, so it stops here rather than running at some other scale.
    if (!(factor > 0) || !std::isfinite(factor)) {
        std::fprintf(stderr, "SetTimeScale: %g is no time scale; it must be a number above 0\n", factor);
        std::abort();
    }
    g_timeScale = factor;
}
int ScaledMs(int ms) {
    if (ms <= 0) return ms;
    const int scaled = static_cast<int>(std::lround(ms * g_timeScale.load()));
    return scaled < 1 ? 1 : scaled;
}

qint64 NowMs() { return Clock().elapsed(); }

QString AppTitle() { return QStringLiteral("ZIVO_U2"); }

}  // namespace plat
