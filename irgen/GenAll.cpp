// Gen ALL: the codes of the whole command catalogue into a text file, a
// Pronto HEX code list, or a CCF file made by the converter from a code list.
//
// A run's files are one set. Each is written under a temporary name beside
// its target (TempNames.h), the CCF file too: the converter gets its
// temporary name, never the chosen one. Once the converter and whatever it
// started have ended, the CCF file is read back and checked, and only a
// sound one takes the old file's place, the legend with it. Anything else
// replaces nothing and says why.
#include "irgen/IrgWindow.h"

#include "irgen/core/IrProtocol.h"
#include "irloom/check/CcfCheck.h"
#include "platform/core/Dialogs.h"
#include "platform/core/DurableFile.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/widgets/WorkGate.h"
#include "startup/helpers/Helpers.h"
#include "startup/helpers/Records.h"
#include "startup/helpers/ScopedFlag.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

enum OutputMode { TextMode = 0, HexMode = 1, CcfMode = 2 };

// The code list's name; its file is written under a temporary name made from
// it, unique to the run, in the program folder.
const QString kCodeListName = QStringLiteral("Temp$$.hex");

// The converter reads a list of a few thousand codes in well under a
// second; a run that takes far longer has hung. The limit grows with the
// list, so a large catalogue on a slow machine still gets its time.
constexpr int kConverterBaseMs = 20000;
constexpr int kConverterPerCodeMs = 5;

// The converter's exit code for a CCF file written whose folder could not be
// synced afterwards: the file is there, and the program syncs the folder of
// its own rename itself.
constexpr int kConverterWrittenNotSynced = 8;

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

QString Absolute(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

// The note on the window's message line for a file now in place.
QString WrittenNote(const QString& written, bool folderSynced, const QString& syncError) {
    QString note = "Gen ALL wrote " + written;
    if (!folderSynced) note += ", but " + plat::NotSyncedNote(syncError);
    return note;
}

}  // namespace

// The files of one run, each under its temporary name until the run has
// succeeded. In the CCF mode: the code list (which never takes a name of
// its own), the legend and the CCF file the converter writes.
struct GenAllFiles {
    std::unique_ptr<plat::DurableFile> main;    // the chosen file; the code list in the CCF mode
    std::unique_ptr<plat::DurableFile> legend;  // CCF mode only
    std::unique_ptr<plat::DurableFile> ccf;     // CCF mode only
    QString ccfFile;                            // CCF mode: the chosen file, for the messages

    bool Open(int mode, const QString& chosen) {
        if (mode == CcfMode) {
            ccfFile = Absolute(chosen);
            legend = std::make_unique<plat::DurableFile>(LegendOf(chosen));
            if (!legend->Open()) return Unwritten(*legend);
            ccf = std::make_unique<plat::DurableFile>(chosen);
            if (!ccf->OpenForHelper()) return Unwritten(*ccf);
        }
        main = std::make_unique<plat::DurableFile>(mode == CcfMode ? plat::InProgramFolder(kCodeListName) : chosen);
        return main->Open() || Unwritten(*main);
    }
    bool Failed() const { return main->Failed() || (legend && legend->Failed()); }
    // Reports the file that failed first.
    bool ReportFailure() { return legend && legend->Failed() ? Unwritten(*legend) : Unwritten(*main); }
    // The code list and the legend whole on the disk, for the converter.
    bool Complete() {
        if (!legend->Complete()) return Unwritten(*legend);
        return main->Complete() || Unwritten(*main);
    }
    QString LegendFile() const { return Absolute(legend->FileName()); }

    // Drops every temporary file of the run that has not taken its place;
    // names those that could not be removed.
    QString DiscardAll() {
        QStringList left;
        for (plat::DurableFile* file : {main.get(), legend.get(), ccf.get()})
            if (file && !file->Replaced() && !file->Discard()) left << file->LeftBehind();
        return left.isEmpty() ? QString() : "; these temporary files could not be removed: " + left.join(", ");
    }

    // A message box for a run that ends without its files: what happened,
    // that the old files stay, and what could not be cleared away.
    void Fail(const QString& what) {
        const QString kept =
            legend ? "; '" + ccfFile + "' and its legend '" + LegendFile() + "' are left as they were" : QString();
        plat::MsgBox(what + kept + DiscardAll());
    }

private:
    bool Unwritten(const plat::DurableFile& file) {
        // The code list has no name of its own to show: its folder is named.
        if (ccf && &file == main.get())
            Fail("the code list for the converter could not be written in '" + plat::ProgramFolder() +
                 "': " + file.ErrorString());
        else
            Fail("file '" + file.FileName() + "' could not be written: " + file.ErrorString());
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

bool g_converterWaiting = false;

// Why the converter failed: the last line it wrote on its error stream (its
// message; warnings about skipped entries come before it), else how it ended.
QString ConverterFailure(const ConverterEnd& end) {
    const QList<QByteArray> lines = end.errorOutput.split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString text = QString::fromLocal8Bit(*line).trimmed();
        if (!text.isEmpty()) return text;
    }
    if (end.signal)
        return QString("it was ended by signal %1 (%2)").arg(end.signal).arg(QString::fromLocal8Bit(::strsignal(end.signal)));
    return QString("it ended with exit code %1").arg(end.exitCode);
}

}  // namespace

bool LaunchHidden(const QString& program, const QStringList& arguments, QString* error) {
    plat::ProcessStart start;
    start.program = program;
    start.arguments = arguments;
    start.workingDirectory = plat::ProgramFolder();  // where the code list lies
    start.hidden = true;
    start.keepErrorOutput = true;  // its one line on failure
    plat::StartedProcess process = plat::StartProcess(start, error);
    if (!process.Valid()) return false;
    ConverterProcess() = process;
    return true;
}

ConverterEnd RunConverter(const QString& program, const QStringList& arguments, int limitMs) {
    ConverterEnd end;
    if (!LaunchHidden(program, arguments, &end.startError)) return end;
    end.started = true;
    plat::StartedProcess& converter = ConverterProcess();
    {
        const ScopedFlag waiting(g_converterWaiting);
        plat::WaitFor([&converter] { return !converter.Running() || plat::ProgramEnding(); }, plat::ScaledMs(limitMs));
    }
    end.programEnding = plat::ProgramEnding();
    end.timedOut = converter.Running() && !end.programEnding;
    // Programs it started that still run once it has ended are no part of a
    // finished run: they might still write.
    end.outlived = !converter.Running() && converter.GroupRuns();
    converter.End();  // the whole group, however it ended
    end.exitCode = converter.ExitCode();
    end.signal = converter.EndSignal();
    end.errorOutput = converter.ErrorOutput();
    return end;
}

bool ConverterBusy() { return g_converterWaiting; }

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

// The CCF mode after the codes: the converter makes the CCF file from the
// code list; once it and all it started have ended, the file it wrote is
// read back and checked, and only then do the CCF file and the legend take
// the old ones' places.
void IrgWindow::MakeCcfFile(GenAllFiles& files) {
    if (!files.Complete()) return;
    const QString converter = ConverterPath();
    if (!FileExists(converter)) {
        files.Fail("file '" + converter + "' does not exist");
        return;
    }
    const QString ccfFile = files.ccfFile;
    const QString ccfTemp = files.ccf->TempPath();
    const int limitMs = kConverterBaseMs + kConverterPerCodeMs * ProntoButtonNumber;
    ShowNote("The converter is making '" + ccfFile + "' ...");
    SetUsableWhileHeld(quit, true);  // Quit ends the converter and the program; Done lets it finish
    const ConverterEnd end = RunConverter(converter, {QFileInfo(files.main->TempPath()).fileName(), ccfTemp}, limitMs);
    SetUsableWhileHeld(quit, false);
    ShowNote(QString());
    if (end.programEnding) {
        files.DiscardAll();
        return;
    }
    if (!end.started) {
        files.Fail("file '" + converter + "' could not be started: " + end.startError);
        return;
    }
    if (end.timedOut) {
        files.Fail(QStringLiteral("The converter did not finish '%1' within %2 seconds and was stopped")
                       .arg(ccfFile)
                       .arg(limitMs / 1000));
        return;
    }
    if (end.signal != 0 || (end.exitCode != 0 && end.exitCode != kConverterWrittenNotSynced)) {
        // Its message names the file it was given: the user knows the chosen one.
        files.Fail("The converter could not make '" + ccfFile + "': " + ConverterFailure(end).replace(ccfTemp, ccfFile));
        return;
    }
    if (end.outlived) {
        files.Fail("The converter ended, but programs it had started were still running; they were stopped, and "
                   "what it wrote for '" + ccfFile + "' is not used");
        return;
    }
    // Its exit code claims the file; the file itself must show it.
    if (!files.ccf->AdoptTempContent()) {
        files.Fail("The converter ended without error, but left no CCF file for '" + ccfFile +
                   "': " + files.ccf->ErrorString());
        return;
    }
    QFile written(ccfTemp);
    QByteArray bytes;
    if (written.open(QIODevice::ReadOnly)) bytes = written.readAll();
    if (written.error() != QFileDevice::NoError) {
        files.Fail("The CCF file the converter wrote for '" + ccfFile + "' could not be read back: " +
                   written.errorString());
        return;
    }
    const CcfCheck check = CheckCcfFile(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()));
    if (!check.ok) {
        files.Fail("The converter ended without error, but the file it wrote for '" + ccfFile +
                   "' is no complete CCF file: " + QString::fromStdString(check.why));
        return;
    }
    if (!files.ccf->Commit()) {
        files.Fail("'" + ccfFile + "' could not take the old one's place: " + files.ccf->ErrorString());
        return;
    }
    if (!files.legend->Commit()) {
        const QString legendError = files.legend->ErrorString();
        plat::MsgBox("The converter made '" + ccfFile + "', but its legend '" + files.LegendFile() +
                     "' could not take the old one's place: " + legendError + files.DiscardAll());
        return;
    }
    const QString leftNote = files.DiscardAll();
    const bool synced = files.ccf->FolderSynced() && files.legend->FolderSynced();
    const QString syncError = files.ccf->FolderSynced() ? files.legend->ErrorString() : files.ccf->ErrorString();
    ShowNote(WrittenNote("'" + ccfFile + "' (legend '" + files.LegendFile() + "')", synced, syncError) + leftNote);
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
    // Gen ALL is work from its file dialog to its converter's end: no other
    // input acts meanwhile, in any window, and Gen ALL itself greys out.
    const plat::BusyWork generating(QStringLiteral("Gen ALL runs"));
    ProntoButtonNumber = 0;
    const QString chosen = GetSaveFileName(QString());
    if (chosen.isEmpty()) return;
    const int mode = OutputModeOf(chosen);
    if (!ConfirmReplace(mode, chosen)) return;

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
    if (mode == CcfMode) {
        MakeCcfFile(files);
        return;
    }
    if (!files.main->Commit()) {
        files.ReportFailure();
        return;
    }
    ShowNote(WrittenNote("'" + Absolute(chosen) + "'", files.main->FolderSynced(), files.main->ErrorString()));
}
