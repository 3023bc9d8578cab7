// Gen ALL: the codes of the whole command catalogue into a text file, a
// Pronto HEX code list, or a CCF file made by the converter from the code
// list "Temp$$.hex".
#include "irgen/IrgWindow.h"

#include "irgen/core/IrProtocol.h"
#include "platform/core/Dialogs.h"
#include "platform/core/DurableFile.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/widgets/WorkGate.h"
#include "startup/helpers/Helpers.h"
#include "startup/helpers/Records.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

enum OutputMode { TextMode = 0, HexMode = 1, CcfMode = 2 };

const QString kCodeListName = QStringLiteral("Temp$$.hex");

// The converter reads a list of a few thousand codes in well under a
// second; a run that takes far longer has hung. The limit grows with the
// list, so a large catalogue on a slow machine still gets its time.
constexpr int kConverterBaseMs = 20000;
constexpr int kConverterPerCodeMs = 5;

int OutputModeOf(const QString& fileName) {
    const QString ending = fileName.right(4).toLower();
    return ending == ".hex" ? HexMode : ending == ".ccf" ? CcfMode : TextMode;
}

// Text lines of an output file: CR LF ends, characters in the 8-bit code
// page the catalogue is written in.
void WriteLine(plat::DurableFile& file, const QString& line) {
    QByteArray bytes;
    bytes.reserve(line.size() + 2);
    for (int code : irgen::AnsiCodes(line)) bytes.append(static_cast<char>(code));
    bytes.append("\r\n", 2);
    file.Write(bytes);
}

QString RangeMiddle(const ValueRange& range) {
    const double half = (irgen::LeadingNumber(range.Min) + irgen::LeadingNumber(range.Max)) / 2;
    if (!range.Min.contains('.')) return QString::number(irgen::RoundHalfEven(half), 'f', 0);
    return QString::number(half, 'g', 15);
}

QString LegendOf(const QString& chosen) { return chosen.left(chosen.size() - 4) + ".txt"; }

// What a CCF run that failed leaves: the CCF file and its legend are
// replaced together or not at all.
QString KeptNote(const QString& ccfFile, const QString& legendFile) {
    return "; '" + ccfFile + "' and its legend '" + legendFile + "' are left as they were";
}

// The note on the window's message line for a file now in place.
QString WrittenNote(const QString& written, const plat::DurableFile& file) {
    QString note = "Gen ALL wrote " + written;
    if (!file.FolderSynced()) note += ", but " + plat::NotSyncedNote(file.ErrorString());
    return note;
}

}  // namespace

// The files of one run: each replaces its old namesake only when all of it
// is on the disk; in the CCF mode the legend only beside a CCF file made.
struct GenAllFiles {
    std::unique_ptr<plat::DurableFile> main;
    std::unique_ptr<plat::DurableFile> legend;  // CCF mode only
    QString ccfFile;  // CCF mode: the chosen file, for the messages

    bool Open(int mode, const QString& chosen) {
        if (mode == CcfMode) {
            ccfFile = QFileInfo(chosen).absoluteFilePath();
            legend = std::make_unique<plat::DurableFile>(LegendOf(chosen));
            if (!legend->Open()) return Unwritten(*legend);
        }
        main = std::make_unique<plat::DurableFile>(mode == CcfMode ? plat::InProgramFolder(kCodeListName) : chosen);
        return main->Open() || Unwritten(*main);
    }
    bool Failed() const { return main->Failed() || (legend && legend->Failed()); }
    // Reports the file that failed first.
    bool ReportFailure() { return legend && legend->Failed() ? Unwritten(*legend) : Unwritten(*main); }
    // False, with the file named, when one could not be written whole. The
    // legend is made whole but not put in place: that waits for the CCF file.
    bool Commit() {
        if (legend && !legend->Complete()) return Unwritten(*legend);
        return main->Commit() || Unwritten(*main);
    }
    // The message for a CCF run that ends before the CCF file was made.
    QString Kept() const { return KeptNote(ccfFile, QFileInfo(legend->FileName()).absoluteFilePath()); }

private:
    bool Unwritten(const plat::DurableFile& file) const {
        plat::MsgBox("file '" + file.FileName() + "' could not be written: " + file.ErrorString() +
                     (legend ? Kept() : QString()));
        return false;
    }
};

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

// The CCF file the last converter makes, and how its run is going.
struct ConverterRun {
    QString ccfFile;
    QString legendFile;
    // The legend, whole on the disk, put in place only once the CCF file is.
    std::unique_ptr<plat::DurableFile> legend;
    int limitMs = 0;         // unscaled, as told to the user
    bool endPending = false;  // its end is still to be reported
    bool stopped = false;     // ended by the program: Quit
    bool timedOut = false;    // ended by the program: its time was up
    // The converter's run is work: no other input acts until it has ended.
    std::unique_ptr<plat::BusyWork> busy;
};

ConverterRun& LastConverterRun() {
    static ConverterRun run;
    return run;
}

QTimer& ConverterDeadline() {
    static QTimer* timer = [] {
        auto* t = new QTimer(QCoreApplication::instance());
        t->setSingleShot(true);
        QObject::connect(t, &QTimer::timeout, [] {
            if (!ConverterProcess().Running()) return;
            LastConverterRun().timedOut = true;
            ConverterProcess().End();
        });
        return t;
    }();
    return *timer;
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

void ShowNoteInWindow(const QString& text) {
    if (IrgLoaded()) IRG().ShowNote(text);
}

// The converter has ended (it has removed its code list by then). Its exit
// status is its only word on whether the CCF file was made: then the legend
// takes its place beside it and the window names both; otherwise the legend
// is dropped and a message says why neither file changed.
void ReportConverterEnd() {
    ConverterRun& run = LastConverterRun();
    if (!run.endPending) return;
    run.endPending = false;
    run.busy.reset();
    ConverterDeadline().stop();
    const std::unique_ptr<plat::DurableFile> legend = std::move(run.legend);
    if (plat::ProgramEnding()) return;
    const plat::StartedProcess& converter = ConverterProcess();
    const QString kept = KeptNote(run.ccfFile, run.legendFile);
    if (run.stopped) {
        ShowNoteInWindow(QString());
    } else if (run.timedOut) {
        ShowNoteInWindow(QString());
        plat::MsgBox(QStringLiteral("The converter did not finish '%1' within %2 seconds and was stopped")
                         .arg(run.ccfFile)
                         .arg(run.limitMs / 1000) +
                     kept);
    } else if (converter.ExitCode() != 0) {
        ShowNoteInWindow(QString());
        plat::MsgBox("The converter could not make '" + run.ccfFile + "': " + ConverterFailure(converter) + kept);
    } else if (!legend->Commit()) {
        ShowNoteInWindow(QString());
        plat::MsgBox("The converter made '" + run.ccfFile + "', but its legend '" + run.legendFile +
                     "' could not take the old one's place: " + legend->ErrorString());
    } else {
        ShowNoteInWindow(WrittenNote("'" + run.ccfFile + "' (legend '" + run.legendFile + "')", *legend));
    }
}

}  // namespace

bool LaunchHidden(const QString& program, const QStringList& arguments, QString* error) {
    plat::ProcessStart start;
    start.program = program;
    start.arguments = arguments;
    start.workingDirectory = plat::ProgramFolder();  // where "Temp$$.hex" lies
    start.hidden = true;
    start.keepErrorOutput = true;  // its one line on failure
    start.removeWhenEnded = plat::InProgramFolder(kCodeListName);  // made for it alone
    plat::StartedProcess process = plat::StartProcess(start, error);
    if (!process.Valid()) return false;
    ConverterProcess() = process;
    return true;
}

bool ConverterBusy() { return LastConverterRun().endPending; }

void StopConverter() {
    if (!LastConverterRun().endPending) return;
    LastConverterRun().stopped = true;
    ConverterProcess().End();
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

void IrgWindow::saveIRdata(plat::DurableFile& main, plat::DurableFile* legend, const QString& description,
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

void IrgWindow::ShowNote(const QString& text) {
    lblError.SetForeColor(0);
    lblError.SetCaption(text);
    lblError.SetVisible(!text.isEmpty());
}

// One code: the value into its box, the code made, its lines written.
void IrgWindow::GenAllCode(GenAllFiles& files, int mode, const QString& description, const QString& deviceCode,
                           const QString& value) {
    lblError.SetCaption(description);
    plat::DoEvents();
    GenerateIRCode();
    saveIRdata(*files.main, files.legend.get(), description, deviceCode, value, mode);
}

// The codes of one catalogue row: every item of a list or byte row; the
// least, middle and greatest value of a range and four values of an integer
// row in the text mode only.
void IrgWindow::GenAllRow(const CommandRecord& command, GenAllFiles& files, int mode) {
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
            QString description = n + " = " + item.Name;
            if (mode == TextMode) description += "  (0x" + c + "/" + d + "  '" + v + "'/" + EditValue(v) + ")";
            GenAllCode(files, mode, description, d, v);
        }
    } else if (command.IsRange && mode == TextMode) {
        const QString values[] = {command.Range.Min, RangeMiddle(command.Range), command.Range.Max};
        const char* const names[] = {") Minimum of Range=", ") Middle of Range=", ") Maximum of Range="};
        for (int i = 0; i < 3; ++i) {
            txtValue.SetText(values[i]);
            optVAL.SetValue(true);
            GenAllCode(files, mode, n + "(0x" + c + "/" + d + names[i] + values[i], d, values[i]);
        }
    } else if (command.IsInteger && mode == TextMode) {
        const char* const values[] = {"1", "10", "100", "1000"};
        const char* const names[] = {"), Integer Value=", "), Interger Value =", "), Interger Value=",
                                     "), Interger Value="};
        for (int i = 0; i < 4; ++i) {
            txtValue.SetText(values[i]);
            optVAL.SetValue(true);
            GenAllCode(files, mode, n + "(0x" + c + "/" + d + names[i] + values[i], d, values[i]);
        }
    }
}

// Starts the converter on the code list just written; it runs on while the
// window goes on, within a time limit that grows with the list. The legend
// waits for its end.
void IrgWindow::StartConverter(GenAllFiles& files) {
    const QString converter = ConverterPath();
    if (!FileExists(converter)) {
        plat::MsgBox("file '" + converter + "' does not exist" + files.Kept());
        return;
    }
    QString error;
    if (!LaunchHidden(converter, {kCodeListName, files.ccfFile}, &error)) {
        plat::MsgBox("file '" + converter + "' could not be started: " + error + files.Kept());
        return;
    }
    ConverterRun& run = LastConverterRun();
    run = ConverterRun{files.ccfFile, QFileInfo(files.legend->FileName()).absoluteFilePath(), std::move(files.legend),
                       kConverterBaseMs + kConverterPerCodeMs * ProntoButtonNumber, true, false, false,
                       std::make_unique<plat::BusyWork>(QStringLiteral("Gen ALL's converter runs"))};
    ShowNote("The converter is making '" + run.ccfFile + "' ...");
    ConverterDeadline().start(plat::ScaledMs(run.limitMs));
    ConverterProcess().OnEnded(ReportConverterEnd);
}

namespace {
// Asks before a run replaces files that exist: the chosen one and, for a
// CCF file, its legend.
bool ConfirmReplace(int mode, const QString& chosen) {
    QStringList existing;
    if (FileExists(chosen)) existing << chosen;
    if (mode == CcfMode && FileExists(LegendOf(chosen))) existing << LegendOf(chosen);
    if (existing.isEmpty()) return true;
    const QString question = existing.size() == 1 ? "\nCurrently exists, Overwrite?" : "\nCurrently exist, Overwrite?";
    return plat::MsgBox(existing.join('\n') + question, plat::vbYesNo) == plat::vbYes;
}
}  // namespace

void IrgWindow::cmdGenAll_Click() {
    IrgBusy busy(*this);
    // The codes are made with events dispatched between them: no other
    // input acts meanwhile.
    const plat::BusyWork generating(QStringLiteral("Gen ALL runs"));
    ProntoButtonNumber = 0;
    const QString chosen = GetSaveFileName(QString());
    if (chosen.isEmpty()) return;
    const int mode = OutputModeOf(chosen);
    if (!ConfirmReplace(mode, chosen)) return;

    if (mode == CcfMode && ConverterBusy()) {
        // The code list of the last run is still being read; rewriting it now
        // would hand that converter a file that changes under it. Its time
        // limit bounds the wait.
        ShowNote("Waiting for the converter to finish '" + LastConverterRun().ccfFile + "' ...");
        plat::WaitWhile([] { return ConverterBusy() && !plat::ProgramEnding(); });
        if (plat::ProgramEnding()) return;
    }

    GenAllFiles files;
    if (!files.Open(mode, chosen)) return;
    optDiscrete.SetValue(true);
    ShowNote(QString());
    lblError.SetVisible(true);  // the progress line
    bool complete = true;
    for (int row = 1; row <= Commands.UBound(); ++row) {
        GenAllRow(Commands[row], files, mode);
        if (plat::ProgramEnding()) return;  // nothing replaced
        if (files.Failed()) {
            complete = false;
            break;
        }
    }
    ShowNote(QString());
    txtOutput.SetText(QString());
    if (!complete) {
        files.ReportFailure();
        return;
    }
    if (!files.Commit()) return;
    if (mode == CcfMode) StartConverter(files);
    else ShowNote(WrittenNote("'" + QFileInfo(chosen).absoluteFilePath() + "'", *files.main));
}
