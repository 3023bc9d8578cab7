// Gen ALL: the codes of the whole command catalogue into a text file, a
// Pronto HEX code list, or a CCF file made by the converter from the code
// list "Temp$$.hex".
#include "irgen/IrgWindow.h"

#include "irgen/IrProtocol.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/Program.h"
#include "startup/Helpers.h"
#include "startup/Records.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

enum OutputMode { TextMode = 0, HexMode = 1, CcfMode = 2 };

// Text lines of an output file: CR LF ends, characters in the 8-bit code
// page the catalogue is written in.
void WriteLine(QSaveFile& file, const QString& line) {
    QByteArray bytes;
    bytes.reserve(line.size() + 2);
    for (int code : irgen::AnsiCodes(line)) bytes.append(static_cast<char>(code));
    bytes.append("\r\n", 2);
    file.write(bytes);
}

QString RangeMiddle(const ValueRange& range) {
    const double half = (irgen::LeadingNumber(range.Min) + irgen::LeadingNumber(range.Max)) / 2;
    if (!range.Min.contains('.')) return QString::number(irgen::RoundHalfEven(half), 'f', 0);
    return QString::number(half, 'g', 15);
}

struct OutputFiles {
    std::unique_ptr<QSaveFile> main;
    std::unique_ptr<QSaveFile> legend;
};

}  // namespace

plat::StartedProcess& ConverterProcess() {
    static plat::StartedProcess process;
    return process;
}

QString ConverterPath() {
    const QString inProgramFolder = plat::InProgramFolder(QStringLiteral("irloom"));
    if (FileExists(inProgramFolder)) return inProgramFolder;
    // An installed program keeps its data in a per-user folder while the
    // converter stays beside the program itself.
    if (QCoreApplication::instance()) {
        const QString besideProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/irloom");
        if (FileExists(besideProgram)) return besideProgram;
    }
    return inProgramFolder;
}

namespace {

// The CCF file the last converter makes, and whether its end is still to be
// looked at.
struct ConverterRun {
    QString ccfFile;
    bool endPending = false;
};

ConverterRun& LastConverterRun() {
    static ConverterRun run;
    return run;
}

// Why the converter failed: the last line it wrote on its error stream (its
// message; warnings about skipped entries come before it), else how it ended.
QString ConverterFailure(const plat::StartedProcess& converter) {
    const QList<QByteArray> lines = converter.ErrorOutput().split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString text = QString::fromLocal8Bit(*line).trimmed();
        if (!text.isEmpty()) return text;
    }
    if (const int sig = converter.EndSignal())
        return QString("it was ended by signal %1 (%2)").arg(sig).arg(QString::fromLocal8Bit(::strsignal(sig)));
    return QString("it ended with exit code %1").arg(converter.ExitCode());
}

// Once the converter has ended, a failure is shown, once. The converter's
// exit status is its only word on whether the CCF file was made.
void ReportConverterEnd() {
    ConverterRun& run = LastConverterRun();
    plat::StartedProcess& converter = ConverterProcess();
    if (!run.endPending || converter.Running()) return;
    run.endPending = false;
    if (converter.ExitCode() == 0 || plat::ProgramEnding()) return;
    plat::MsgBox("The converter could not make '" + run.ccfFile + "': " + ConverterFailure(converter));
}

// Looks at the running converter while the program goes on; the end is also
// seen inside any wait, since waits dispatch timer ticks.
void WatchConverter(const QString& ccfFile) {
    LastConverterRun() = ConverterRun{ccfFile, true};
    static QTimer* watch = [] {
        auto* timer = new QTimer(QCoreApplication::instance());
        timer->setInterval(50);
        QObject::connect(timer, &QTimer::timeout, [timer] {
            if (ConverterProcess().Running()) return;
            timer->stop();
            ReportConverterEnd();
        });
        return timer;
    }();
    watch->start();
}

}  // namespace

bool LaunchHidden(const QString& program, const QStringList& arguments, QString* error) {
    plat::ProcessStart start;
    start.program = program;
    start.arguments = arguments;
    start.workingDirectory = plat::ProgramFolder();  // where "Temp$$.hex" lies
    start.hidden = true;
    start.keepErrorOutput = true;  // its one line on failure
    plat::StartedProcess process = plat::StartProcess(start, error);
    if (!process.Valid()) return false;
    ReportConverterEnd();  // the previous converter has ended: its word first
    ConverterProcess() = process;
    return true;
}

QString IrgWindow::GetSaveFileName(const QString& startFolder) {
    plat::FileDialogRequest request;
    request.save = true;
    request.title = QStringLiteral("Select File name to save IR Data");
    request.filter = QStringLiteral("Text (*.txt)|*.txt|Pronto HEX (*.hex)|*.hex|Pronto CCF (*.ccf)|*.ccf");
    const QString folder = startFolder.isEmpty() ? plat::ProgramFolder() + "/" : startFolder;
    request.fileName = folder + "*.txt";  // the whole start path: the dialog opens in that folder
    return plat::SaveFileName(request);
}

void IrgWindow::saveIRdata(QSaveFile& main, QSaveFile* legend, const QString& description,
                           const QString& deviceCode, const QString& value, int mode) {
    const QString pronto = txtOutput.Text();
    if (mode == TextMode) {
        WriteLine(main, "IR Data For Command " + description);
        WriteLine(main, pronto);
        return;
    }
    const QString label = deviceCode + value;
    if (legend) {
        WriteLine(*legend, "Pronto Button # " + QString::number(ProntoButtonNumber).rightJustified(3, '0') +
                               " labeled as " + label.leftJustified(5, ' ') +
                               " is IR Data For Command: " + description);
    }
    WriteLine(main, "IR Data For Command " + description + "  Device Code: " + deviceCode + " Function: " + label);
    WriteLine(main, pronto);
    ++ProntoButtonNumber;
}

namespace {

bool OpenOutput(std::unique_ptr<QSaveFile>& file, const QString& path) {
    file = std::make_unique<QSaveFile>(path);
    if (file->open(QIODevice::WriteOnly)) return true;
    plat::MsgBox("file '" + path + "' could not be written: " + file->errorString());
    return false;
}

bool CommitOutput(std::unique_ptr<QSaveFile>& file) {
    if (!file || file->commit()) return true;
    plat::MsgBox("file '" + file->fileName() + "' could not be written: " + file->errorString());
    return false;
}

}  // namespace

void IrgWindow::cmdGenAll_Click() {
    IrgBusy busy(*this);
    ProntoButtonNumber = 0;
    const QString chosen = GetSaveFileName(QString());
    if (chosen.isEmpty()) return;

    const QString ending = chosen.right(4).toLower();
    const int mode = ending == ".hex" ? HexMode : ending == ".ccf" ? CcfMode : TextMode;
    const QString codeList = plat::InProgramFolder(QStringLiteral("Temp$$.hex"));

    if (mode == CcfMode && ConverterProcess().Running()) {
        // The code list of the last run is still being read; rewriting it now
        // would hand that converter a file that changes under it.
        if (!plat::WaitFor([] { return !ConverterProcess().Running(); }, 10000, plat::Wake::Polling)) {
            plat::MsgBox(QStringLiteral("The converter is still busy with the previous code list. "
                                        "Try 'Gen ALL' again in a moment."));
            return;
        }
    }

    OutputFiles files;
    if (mode == CcfMode && !OpenOutput(files.legend, chosen.left(chosen.size() - 4) + ".txt")) return;
    if (!OpenOutput(files.main, mode == CcfMode ? codeList : chosen)) return;

    optDiscrete.SetValue(true);
    lblError.SetCaption(QString());
    lblError.SetVisible(true);

    auto generate = [&](const QString& description, const QString& deviceCode, const QString& value) {
        plat::DoEvents();
        GenerateIRCode();
        saveIRdata(*files.main, files.legend.get(), description, deviceCode, value, mode);
    };

    for (int row = 1; row <= Commands.UBound() && !plat::ProgramEnding(); ++row) {
        const CommandRecord& command = Commands[row];
        cmdGen.SetVisible(false);
        txtValue.SetText(QString());
        txtFChex.SetText(command.Code);
        txtFCdec.SetText(QString::number(HexStr2Long(command.Code)));
        txtOutput.SetText(QString());
        const QString n = command.Name;
        const QString c = command.Code;
        const QString d = QString::number(Hex2Int(command.Code));

        if (command.IsList || command.IsByte) {
            SelectValueOption(command.ValueFormat, true);
            for (const ValueItem& item : command.Items) {
                const QString v = QString::number(item.Value);
                txtValue.SetText(v);
                txtOutput.SetText(QString());
                plat::DoEvents();
                GenerateIRCode();
                QString description = n + " = " + item.Name;
                if (mode == TextMode)
                    description += "  (0x" + c + "/" + d + "  '" + v + "'/" + EditValue(v) + ")";
                lblError.SetCaption(description);
                saveIRdata(*files.main, files.legend.get(), description, d, v, mode);
            }
        } else if (command.IsRange && mode == TextMode) {
            const QString values[] = {command.Range.Min, RangeMiddle(command.Range), command.Range.Max};
            const char* const names[] = {") Minimum of Range=", ") Middle of Range=", ") Maximum of Range="};
            for (int i = 0; i < 3; ++i) {
                const QString description = n + "(0x" + c + "/" + d + names[i] + values[i];
                txtValue.SetText(values[i]);
                optVAL.SetValue(true);
                lblError.SetCaption(description);
                generate(description, d, values[i]);
            }
        } else if (command.IsInteger && mode == TextMode) {
            const char* const values[] = {"1", "10", "100", "1000"};
            const char* const names[] = {"), Integer Value=", "), Interger Value =", "), Interger Value=",
                                         "), Interger Value="};
            for (int i = 0; i < 4; ++i) {
                const QString description = n + "(0x" + c + "/" + d + names[i] + values[i];
                txtValue.SetText(values[i]);
                optVAL.SetValue(true);
                lblError.SetCaption(description);
                generate(description, d, values[i]);
            }
        }
    }

    const bool written = CommitOutput(files.main) && CommitOutput(files.legend);
    lblError.SetCaption(QString());
    lblError.SetVisible(false);
    txtOutput.SetText(QString());
    if (mode != CcfMode || !written) return;

    const QString converter = ConverterPath();
    if (!FileExists(converter)) {
        plat::MsgBox("file '" + converter + "' does not exist");
        return;
    }
    QString error;
    const QString ccfFile = QFileInfo(chosen).absoluteFilePath();
    if (!LaunchHidden(converter, {QStringLiteral("Temp$$.hex"), ccfFile}, &error)) {
        plat::MsgBox("file '" + converter + "' could not be started: " + error);
        return;
    }
    // The run does not wait for the converter; its failure is shown when it ends.
    WatchConverter(ccfFile);
}
