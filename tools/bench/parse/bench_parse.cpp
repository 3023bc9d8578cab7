// Times the readers that split long lines into tokens: a gamma colour line,
// a reference table line, a command row with a long item list and a bare
// GetToken loop, each at two sizes so that the growth shows (linear splitting
// doubles the time when the size doubles).
// Usage: bench_parse [megabytes]   (default 1)
#include "gamma/core/GammaFiles.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Program.h"
#include "startup/config/IniRecords.h"
#include "startup/helpers/Helpers.h"
#include "startup/helpers/Records.h"

#include "doubles/SilentDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

namespace {

// Repeats a piece until the text is about the given size.
QByteArray Repeat(const QByteArray& head, const QByteArray& piece, qint64 bytes) {
    return head + piece.repeated(static_cast<int>(bytes / piece.size() + 1));
}

void Time(const char* what, qint64 bytes, const std::function<qint64()>& run) {
    QElapsedTimer t;
    t.start();
    const qint64 result = run();
    std::printf("%-46s %6.2f MB  %9.3f ms  (result %lld)\n", what, bytes / 1e6, t.nsecsElapsed() / 1e6,
                static_cast<long long>(result));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    plat::SetProgramFolder(dir.path());
    toolsupport::SilentDialogs dialogs;
    plat::SetDialogService(&dialogs);
    const double megabytes = argc > 1 ? QByteArray(argv[1]).toDouble() : 1.0;

    for (const qint64 size : {static_cast<qint64>(megabytes * 1e6), static_cast<qint64>(megabytes * 2e6)}) {
        // 1024 values padded with blanks to the size: every value is split.
        const QByteArray padding((size / 1024) - 5, ' ');
        QByteArray padded = "RED=";
        for (int i = 0; i < 1024; ++i) padded += QByteArray::number(i).rightJustified(4, '0') + padding;
        Time("gamma line, 1024 values in long blank runs", padded.size(),
             [&] { return gma::ParseGammaFile(padded).lines.at(0).fields.size(); });
        const QByteArray many = Repeat("GREEN=", "0123 ", size);
        Time("gamma line, far more than 1024 values", many.size(),
             [&] { return static_cast<qint64>(gma::ParseGammaFile(many).error.size()); });
        const QByteArray table = Repeat("FunctionRed = Table\r\n", "12.5 ", size);
        Time("reference table line", table.size(),
             [&] { return static_cast<qint64>(gma::ParseReferenceFile(table).error.size()); });
        const QString row = QString::fromLatin1(Repeat("Presets = [0] E1; ", "(1)Cinema Mode, ", size));
        Time("command row with a long item list", row.size(), [&] {
            Commands.Clear();
            ReadCommandRow(row);
            return static_cast<qint64>(Commands[1].Items.UBound());
        });
        const QString list = QString::fromLatin1(Repeat("", "item,", size));
        Time("GetToken loop over a comma list", list.size(), [&] {
            QString rest = list;
            qint64 tokens = 0;
            while (!rest.isEmpty()) {
                GetToken(rest, QStringLiteral(","));
                ++tokens;
            }
            return tokens;
        });
    }
    return 0;
}
