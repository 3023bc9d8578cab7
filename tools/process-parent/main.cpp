// zivo_process_parent HOW PROGRAM [ARGUMENT...]
//
// Starts PROGRAM through plat::StartProcess, prints its process number on
// standard output and then ends as HOW says:
//   return  returns from main (the application object goes before the
//           program's record, which is kept as the IR window keeps its
//           converter's);
//   exit    std::exit, as the windowed program's own end does;
//   killed  SIGKILL, as a crash or the user's kill would;
//   wait=FILE  writes FILE aside as a save does and, inside a wait, ends
//           the program as the windowed program does (the main window
//           closed while an operation waits): without returning through
//           the code that writes.
//   signal=FILE  writes FILE aside as wait= does and waits, with SIGTERM
//           and SIGINT handled as the windowed program handles them, for
//           one of them to end it.
// With ZIVO_STARTED_WHEN naming a file, it ends only once PROGRAM has made
// that file (or after ten seconds), so that PROGRAM has started what it
// starts in turn.
#include "platform/core/DurableFile.h"
#include "platform/core/Events.h"
#include "platform/core/Process.h"
#include "platform/core/Program.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
plat::StartedProcess& Kept() {
    static plat::StartedProcess kept;
    return kept;
}

// Never returns: the program ends inside the wait.
void ReplaceAndEndInsideAWait(const QString& path) {
    plat::SetEndProgramHandler([](int code) {
        QCoreApplication::exit(code);
        std::exit(code);
    });
    plat::DurableFile file(path);
    if (!file.Open() || !file.Write("not yet complete")) std::exit(3);
    QTimer::singleShot(0, qApp, [] { plat::EndProgram(0); });
    plat::WaitWhile([] { return true; });
    std::exit(4);
}

// Never returns: a signal ends the program inside the wait.
void ReplaceAndWaitForASignal(const QString& path) {
    plat::SetEndProgramHandler([](int code) {
        QCoreApplication::exit(code);
        std::exit(code);
    });
    plat::EndProgramOnSignals();
    plat::DurableFile file(path);
    if (!file.Open() || !file.Write("not yet complete")) std::exit(3);
    std::printf("waiting\n");
    std::fflush(stdout);
    plat::WaitWhile([] { return true; });
    std::exit(4);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: zivo_process_parent return|exit|killed|wait=FILE|signal=FILE PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    Kept();  // constructed before the application object, as a program's statics are
    QCoreApplication app(argc, argv);
    plat::ProcessStart start;
    start.program = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) start.arguments << QString::fromLocal8Bit(argv[i]);
    QString error;
    Kept() = plat::StartProcess(start, &error);
    if (!Kept().Valid()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(Kept().Pid()));
    std::fflush(stdout);
    const QString startedWhen = qEnvironmentVariable("ZIVO_STARTED_WHEN");
    if (!startedWhen.isEmpty()) plat::WaitFor([&] { return QFile::exists(startedWhen); }, 10000, plat::Wake::Polling);
    if (std::strcmp(argv[1], "exit") == 0) std::exit(0);
    if (std::strcmp(argv[1], "killed") == 0) std::raise(SIGKILL);
    if (std::strncmp(argv[1], "wait=", 5) == 0) ReplaceAndEndInsideAWait(QString::fromLocal8Bit(argv[1] + 5));
    if (std::strncmp(argv[1], "signal=", 7) == 0) ReplaceAndWaitForASignal(QString::fromLocal8Bit(argv[1] + 7));
    return 0;
}
