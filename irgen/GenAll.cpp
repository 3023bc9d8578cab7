// Gen ALL: the codes of the whole command catalogue into a text file, a
// Pronto HEX code list, or a CCF file made by the converter from a code list.
//
// A run's files are one set. The code list and the legend are written under
// temporary names (TempNames.h); the converter writes to a temporary name of
// its own, never the chosen one. Once it and whatever it started have ended,
// its file is read into memory once and checked: a whole CCF file that holds
// exactly the buttons Gen ALL asked for, in their order, with their names
// and codes. Those checked bytes are written by the program itself, and the
// CCF file and the legend take the old ones' places together, under one lock
// on the chosen name that a second writer of it cannot take meanwhile. The
// converter's own file is only removed: what its family still does to it
// reaches no file of the user's. Anything else replaces nothing and says
// what the program saw.
#include "irgen/IrgWindow.h"

#include "irgen/core/IrProtocol.h"
#include "irloom/check/CcfCheck.h"
#include "platform/core/Dialogs.h"
#include "platform/core/DurableFile.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/core/TempNames.h"
#include "platform/widgets/WorkGate.h"
#include "startup/helpers/Helpers.h"
#include "startup/helpers/Records.h"
#include "startup/helpers/ScopedFlag.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

enum OutputMode { TextMode = 0, HexMode = 1, CcfMode = 2 };

// What the code list's temporary name in the program folder is made from
// (".gen-all-codes.hex.zivo-..."), unique to the run. No file of this name
// is ever made, so none of the user's is taken.
const QString kCodeListSeed = QStringLiteral("gen-all-codes.hex");

// The converter reads a list of a few thousand codes in well under a
// second; a run that takes far longer has hung. The limit grows with the
// list, so a large catalogue on a slow machine still gets its time.
constexpr int kConverterBaseMs = 20000;
constexpr int kConverterPerCodeMs = 5;

// The converter's exit code for a CCF file written whose folder could not be
// synced afterwards: the file is there, and the program syncs the folder of
// its own rename itself.
constexpr int kConverterWrittenNotSynced = 8;

// The most of the converter's output that is read: the largest CCF file the
// code list can make. Every file holds its header, the home device, two
// button icons and a few strings (together far below the fixed part); each
// entry adds its button, its place on a panel, its name, its action and its
// IR code record (far below the part an entry gets) and the code's bytes.
constexpr qint64 kCcfFixedBytes = 64 * 1024;
constexpr qint64 kCcfBytesPerEntry = 256;

// At most this much of a line of the converter's error stream is shown.
constexpr qsizetype kErrorLineChars = 300;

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

// The name the converter gives the button of a function field: the number
// that ends it, without leading zeros ("761"; "76-1" gives "1").
std::string ConverterButtonName(const QString& field) {
    qsizetype start = field.size();
    while (start > 0 && field[start - 1] >= '0' && field[start - 1] <= '9') --start;
    QString digits = field.mid(start);
    while (digits.size() > 1 && digits.startsWith('0')) digits.remove(0, 1);
    return digits.toStdString();
}

// The bytes of a Pronto line as the converter stores them: each word of
// four hexadecimal digits as two bytes, the high one first.
std::vector<unsigned char> ProntoBytes(const QString& line) {
    std::vector<unsigned char> bytes;
    for (const QString& word : line.split(' ', Qt::SkipEmptyParts)) {
        const uint value = word.toUInt(nullptr, 16);
        bytes.push_back(static_cast<unsigned char>(value >> 8));
        bytes.push_back(static_cast<unsigned char>(value));
    }
    return bytes;
}

// A line of another program's error stream as text for a box: its UTF-8
// characters as they come, every other byte and every control character as
// \xNN, and no more than kErrorLineChars characters of it.
QString ErrorLineText(const QByteArray& line) {
    QString text;
    for (qsizetype i = 0; i < line.size();) {
        const auto c = static_cast<unsigned char>(line[i]);
        const qsizetype length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        if (length > 1 && i + length <= line.size()) {
            // A sequence that is no valid character decodes to the replacement.
            const QString one = QString::fromUtf8(line.mid(i, length));
            if (!one.contains(QChar::ReplacementCharacter) && one[0].category() != QChar::Other_Control) {
                text += one;
                i += length;
                continue;
            }
        }
        if (c >= 0x20 && c < 0x7f) text += QChar(c);
        else text += QString::asprintf("\\x%02x", c);
        ++i;
    }
    if (text.size() > kErrorLineChars) {
        qsizetype cut = kErrorLineChars;
        if (text[cut - 1].isHighSurrogate()) --cut;
        text = text.left(cut) + "...";
    }
    return text;
}

QString Absolute(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

// The note on the window's message line for a file now in place.
QString WrittenNote(const QString& written, bool folderSynced, const QString& syncError) {
    QString note = "Gen ALL wrote " + written;
    if (!folderSynced) note += ", but " + plat::NotSyncedNote(syncError);
    return note;
}

}  // namespace

// A button Gen ALL asked the converter for: its legend number, label and
// description, and the name and code the CCF file must give it.
struct AskedButton {
    int number = 0;
    QString label;
    QString description;
    std::string name;
    std::vector<unsigned char> code;
};

namespace {
// The first difference between the buttons a CCF file holds and those Gen
// ALL asked for, in words; empty when there is none. The converter lays the
// entries of its list out in their order: panel by panel, on each column by
// column from the left, each column from the top. The buttons are taken in
// that order, whatever order the panels list them in.
QString ButtonsDiffer(const std::vector<AskedButton>& asked, std::vector<CcfButton> found) {
    std::stable_sort(found.begin(), found.end(), [](const CcfButton& a, const CcfButton& b) {
        return std::tie(a.panel, a.x, a.y) < std::tie(b.panel, b.x, b.y);
    });
    size_t i = 0;
    while (i < asked.size() && i < found.size() && found[i].name == asked[i].name && found[i].sendsCode &&
           found[i].code == asked[i].code)
        ++i;
    if (i == asked.size() && i == found.size()) return QString();
    const QString counts = QString(" (Gen ALL asked for %1 buttons, it holds %2)").arg(asked.size()).arg(found.size());
    if (i == asked.size())
        return "it holds a button '" + QString::fromStdString(found[i].name) + "' after the last one asked for" + counts;
    const AskedButton& wanted = asked[i];
    const QString which = "button # " + QString::number(wanted.number).rightJustified(3, '0') + " labeled as " +
                          wanted.label + " (" + wanted.description + ")";
    // An entry the converter skipped: the buttons after it move up.
    if (found.size() < asked.size() && (i == found.size() || found[i].name != wanted.name))
        return which + " is missing" + counts;
    if (found[i].name != wanted.name)
        return which + " is named '" + QString::fromStdString(found[i].name) + "' in it, not '" +
               QString::fromStdString(wanted.name) + "'";
    return which + " holds another IR code than Gen ALL asked for";
}

// How a file changed since the run began, as the program saw it: empty
// when it is as it was.
QString ChangeOf(const plat::FileIdentity& before, const QString& path) {
    const plat::FileIdentity now = plat::FileIdentity::Of(path);
    if (now == before) return QString();
    if (!now.exists) return QStringLiteral("removed");
    if (!before.exists) return QStringLiteral("made");
    return QStringLiteral("changed");
}
}  // namespace

// The files of one run, each under its temporary name until the run has
// succeeded. In the CCF mode: the code list (which never takes a name of
// its own), the legend, the CCF file the program writes from the checked
// bytes, and the converter's output, which is only read and removed; the
// chosen name's lock is held for the whole run.
struct GenAllFiles {
    std::unique_ptr<plat::DurableFile> main;          // the chosen file; the code list in the CCF mode
    std::unique_ptr<plat::DurableFile> legend;        // CCF mode only
    std::unique_ptr<plat::DurableFile> ccf;           // CCF mode: the checked bytes go here
    std::unique_ptr<plat::DurableFile> converterOut;  // CCF mode: what the converter writes to
    std::unique_ptr<plat::WriterLock> lock;           // CCF mode: on the chosen name, for the pair
    QString ccfFile;                                  // CCF mode: the chosen file, for the messages
    QString legendFile;
    // The CCF file and the legend as they were when the run began.
    plat::FileIdentity ccfBefore, legendBefore;
    std::vector<AskedButton> asked;

    bool Open(int mode, const QString& chosen) {
        if (mode == CcfMode) {
            ccfFile = Absolute(chosen);
            legendFile = Absolute(LegendOf(chosen));
            ccfBefore = plat::FileIdentity::Of(ccfFile);
            legendBefore = plat::FileIdentity::Of(legendFile);
            // One writer of the pair at a time, in this program or another:
            // two would leave one's CCF file with the other's legend.
            lock = std::make_unique<plat::WriterLock>(chosen);
            if (!lock->Acquire()) {
                if (lock->HeldByAnotherWriter())
                    plat::MsgBox("Another program is writing '" + ccfFile + "' and its legend '" + legendFile +
                                 "' at this moment, so Gen ALL did not start; both are left to it. Let it finish, "
                                 "then try again.");
                else
                    Fail("file '" + ccfFile + "' could not be written: " + lock->ErrorString());
                return false;
            }
            ccf = std::make_unique<plat::DurableFile>(chosen);
            // An earlier run of this name that was killed between its two
            // renames left a pair that does not match: told before this run.
            for (const QString& interrupted : plat::InterruptedSets(ccf->Target()))
                plat::MsgBox(interrupted + "; this Gen ALL goes on to make both anew");
            legend = std::make_unique<plat::DurableFile>(LegendOf(chosen));
            if (!legend->Open()) return Unwritten(*legend);
            if (!ccf->Open()) return Unwritten(*ccf);
            converterOut = std::make_unique<plat::DurableFile>(chosen);
            if (!converterOut->OpenForHelper()) return Unwritten(*converterOut);
        }
        main = std::make_unique<plat::DurableFile>(mode == CcfMode ? plat::InProgramFolder(kCodeListSeed) : chosen);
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

    // A code written to the code list, which the CCF file must hold.
    void Ask(int number, const QString& label, const QString& description, const QString& pronto) {
        asked.push_back({number, label, description, ConverterButtonName(label), ProntoBytes(pronto)});
    }
    qint64 LargestCcfBytes() const {
        qint64 bytes = kCcfFixedBytes;
        for (const AskedButton& button : asked) bytes += kCcfBytesPerEntry + qint64(button.code.size());
        return bytes;
    }

    // Drops every temporary file of the run that has not taken its place;
    // names those that could not be removed.
    QString DiscardAll() {
        QStringList left;
        for (plat::DurableFile* file : {main.get(), legend.get(), ccf.get(), converterOut.get()})
            if (file && !file->Replaced() && !file->Discard()) left << file->LeftBehind();
        return left.isEmpty() ? QString() : "; these temporary files could not be removed: " + left.join(", ");
    }

    // A run that ends without a finished converter (the program ends, or
    // the run is stopped): nothing replaced, every temporary file removed,
    // the lock given up, and nothing said.
    void EndUnfinished() {
        DiscardAll();
        if (lock) lock->Release();
    }

    // What became of the CCF file and its legend, as far as the program can
    // tell: "left as they were" only when each is still the file it was when
    // the run began; otherwise which changed meanwhile, by others than Gen
    // ALL (a run that fails writes neither).
    QString KeptNote() const {
        if (ccfFile.isEmpty()) return QString();
        const QString ccfChange = ChangeOf(ccfBefore, ccfFile);
        const QString legendChange = ChangeOf(legendBefore, legendFile);
        if (ccfChange.isEmpty() && legendChange.isEmpty())
            return "; '" + ccfFile + "' and its legend '" + legendFile + "' are left as they were";
        const QString ccfNote = ccfChange.isEmpty() ? "'" + ccfFile + "' is left as it was"
                                                    : "'" + ccfFile + "' was " + ccfChange + " during the run, not by Gen ALL";
        const QString legendNote = legendChange.isEmpty()
                                       ? "its legend '" + legendFile + "' is left as it was"
                                       : "its legend '" + legendFile + "' was " + legendChange + " during the run, not by Gen ALL";
        return "; " + ccfNote + "; " + legendNote;
    }

    // A message box for a run that ends without its files: what happened,
    // what became of the old files, and what could not be cleared away.
    void Fail(const QString& what) {
        const QString kept = KeptNote();
        plat::MsgBox(what + kept + DiscardAll());
    }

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
// message; warnings about skipped entries come before it), as text, else
// how it ended.
QString ConverterFailure(const ConverterEnd& end) {
    const QList<QByteArray> lines = end.errorOutput.split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QByteArray trimmed = line->trimmed();
        if (!trimmed.isEmpty()) return ErrorLineText(trimmed);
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
    // The program ends, now or once Gen ALL has stopped: nothing is replaced.
    const auto ending = [] { return plat::ProgramEnding() || plat::WorkStopRequested(); };
    {
        const ScopedFlag waiting(g_converterWaiting);
        plat::WaitFor([&] { return !converter.Running() || ending(); }, plat::ScaledMs(limitMs));
    }
    end.programEnding = ending();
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
    if (files.legend) files.Ask(ProntoButtonNumber, deviceCode + value, description, txtOutput.Text());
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
// read once and checked, and the checked bytes and the legend take the old
// ones' places together.
void IrgWindow::MakeCcfFile(GenAllFiles& files) {
    if (!files.Complete()) return;
    const QString converter = ConverterPath();
    if (!FileExists(converter)) {
        files.Fail("file '" + converter + "' does not exist");
        return;
    }
    const QString ccfFile = files.ccfFile;
    const QString converterOut = files.converterOut->TempPath();
    const int limitMs = kConverterBaseMs + kConverterPerCodeMs * ProntoButtonNumber;
    ShowNote("The converter is making '" + ccfFile + "' ...");
    SetUsableWhileHeld(quit, true);  // Quit ends the converter and the program; Done lets it finish
    const ConverterEnd end = RunConverter(converter, {QFileInfo(files.main->TempPath()).fileName(), converterOut}, limitMs);
    SetUsableWhileHeld(quit, false);
    ShowNote(QString());
    if (end.programEnding) {
        files.EndUnfinished();
        return;
    }
    if (!end.started) {
        files.Fail("file '" + converter + "' could not be started: " + end.startError);
        return;
    }
    // The converter's own temporary file, left where it was killed: its
    // owner, like the whole group, has ended.
    plat::SweepLeftovers(QFileInfo(converterOut).path(), QFileInfo(converterOut).fileName());
    if (end.timedOut) {
        files.Fail(QStringLiteral("The converter did not finish '%1' within %2 seconds and was stopped")
                       .arg(ccfFile)
                       .arg(limitMs / 1000));
        return;
    }
    if (end.signal != 0 || (end.exitCode != 0 && end.exitCode != kConverterWrittenNotSynced)) {
        // Its message names the file it was given: the user knows the chosen one.
        files.Fail("The converter could not make '" + ccfFile + "': " + ConverterFailure(end).replace(converterOut, ccfFile));
        return;
    }
    if (end.outlived) {
        files.Fail("The converter ended, but programs it had started were still running; they were stopped, and "
                   "what it wrote for '" + ccfFile + "' is not used");
        return;
    }
    // Its exit code claims the file; the bytes must show it. They are read
    // once, and only they are checked and written.
    QByteArray bytes;
    if (!files.converterOut->ReadHelperContent(files.LargestCcfBytes(), &bytes)) {
        files.Fail("The converter ended without error, but left no CCF file for '" + ccfFile +
                   "': " + files.converterOut->ErrorString());
        return;
    }
    const CcfCheck check = CheckCcfFile(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()));
    if (!check.ok) {
        files.Fail("The converter ended without error, but the file it wrote for '" + ccfFile +
                   "' is no complete CCF file: " + QString::fromStdString(check.why));
        return;
    }
    // A whole file of other buttons is no better: the real converter skips a
    // malformed entry with only a warning.
    const QString differs = ButtonsDiffer(files.asked, check.buttons);
    if (!differs.isEmpty()) {
        files.Fail("The converter ended without error, but the CCF file it wrote for '" + ccfFile +
                   "' does not hold what Gen ALL asked for: " + differs);
        return;
    }
    // The checked bytes, written and synced by the program itself. The
    // converter's file, which a program it started may still hold open, is
    // only removed.
    if (!files.ccf->Write(bytes) || !files.ccf->Complete()) {
        files.Unwritten(*files.ccf);
        return;
    }
    QString noteError;
    if (!plat::CommitSet({files.ccf.get(), files.legend.get()}, QStringLiteral("Gen ALL"), &noteError)) {
        if (!noteError.isEmpty()) {
            files.Fail("'" + ccfFile + "' and its legend were not replaced: the note that they are being replaced "
                       "together could not be written in '" + plat::ProgramFolder() + "': " + noteError);
        } else if (!files.ccf->Replaced()) {
            files.Fail("'" + ccfFile + "' could not take the old one's place: " + files.ccf->ErrorString());
        } else {
            const QString legendError = files.legend->ErrorString();
            plat::MsgBox("The converter made '" + ccfFile + "', but its legend '" + files.legendFile +
                         "' could not take the old one's place: " + legendError + files.DiscardAll());
        }
        return;
    }
    const QString leftNote = files.DiscardAll();
    const bool synced = files.ccf->FolderSynced() && files.legend->FolderSynced();
    const QString syncError = files.ccf->FolderSynced() ? files.legend->ErrorString() : files.ccf->ErrorString();
    ShowNote(WrittenNote("'" + ccfFile + "' (legend '" + files.legendFile + "')", synced, syncError) + leftNote);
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
    const plat::BusyWork generating(QStringLiteral("Gen ALL runs"),
                                    QStringLiteral("Gen ALL runs. Stop it and end the program?\r\nIts converter is "
                                                   "ended, and the files it writes are left as they were."));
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
        if (plat::ProgramEnding() || plat::WorkStopRequested()) {
            files.EndUnfinished();
            return;
        }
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
