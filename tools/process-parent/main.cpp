// zivo_process_parent HOW PROGRAM [ARGUMENT...]
//
// Starts PROGRAM through plat::StartProcess, prints its process number on
// standard output and then ends as HOW says:
//   return  returns from main (the application object goes before the
//           program's record, which is kept as the IR window keeps its
//           converter's);
//   exit    std::exit, as the windowed program's own end does;
//   killed  SIGKILL, as a crash or the user's kill would.
#include "platform/core/Process.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
plat::StartedProcess& Kept() {
    static plat::StartedProcess kept;
    return kept;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: zivo_process_parent return|exit|killed PROGRAM [ARGUMENT...]\n", stderr);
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
    if (std::strcmp(argv[1], "exit") == 0) std::exit(0);
    if (std::strcmp(argv[1], "killed") == 0) std::raise(SIGKILL);
    return 0;
}
