/*
 * Builds and runs the first-run window that turns a prototype ZIVO.ini into a working one. INI
 * creates the window, and its holder runs Form_Load, which fills the model, baud and port lists
 * from the file's [SYSTEM] section through InitializeINI and then sets default answers. Done
 * checks the answers with AnswerRefusal. UpdateINI then rereads the file, rewrites the answered
 * keys through RewriteIniLines and replaces the file, and IniInitialized is set only on success.
 * Cancel or closing the window clears it. RunFirstRunWindow shows the window and waits until it
 * hides, while ResetINI and ProvideIniFromPrototype prepare ZIVO.ini from the installed prototype.
 */
#include "startup/IniWindow.h"

#include "control/SclWindow.h"
#include "link/FpWindow.h"
#include "link/PortList.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/serial/ComPorts.h"
#include "startup/FirstRun.h"
#include "startup/Globals.h"
#include "startup/IniFile.h"
#include "startup/IniWriter.h"
#include "startup/Version.h"
#include "startup/helpers/Helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace {
const char* const kInstructions =
    "The initialization of the ini file by the user has started because the first word in the ZIVO.ini file is "
    "'PROTOTYPE'.\r\n\r\nThe user should now fill in the items being requested below. If the firmware revision is "
    "not sure leave as unknown. ";

const char* const kTypePortQuestion = "SET the Com Port your ZIVO Scaler is connected to";

// Splits at commas by consuming value with GetToken; an empty text gives an empty list.
QStringList CommaList(QString value) {
    QStringList out;
    while (!value.isEmpty()) out << GetToken(value, ",");
    return out;
}

// RunFormLoad makes creation also run Form_Load, so a bare INI() call fills the lists; ResetINI
// relies on that.
plat::FormHolder<IniWindow, plat::OnCreate::RunFormLoad> g_holder;
}  // namespace

IniWindow& INI() { return g_holder.Get(); }

bool IniLoaded() { return g_holder.Loaded(); }

void UnloadINI() { g_holder.Unload(); }

IniWindow::IniWindow()
    : plat::Form("INI", "INI File Initialization", 6090, 6375),
      lblInstr(Client(), "lblInstr"),
      lblModel(Client(), "lblModel", "Select the model of your ZIVO scaler"),
      lstModels(Client(), "lstModels"),
      lblFirmwareAsk(Client(), "lblFirmwareAsk", "Select the Firmware version of your ZIVO scaler"),
      txtFirmware(Client(), "txtFirmware"),
      lblOptions(Client(), "lblOptions", "Select Options present if any"),
      Frame3(Client(), "Frame3"),
      chkYRTDI(Frame3.Inner(), "chkYRTDI", "YRTDI 610"),
      chkSDI(Frame3.Inner(), "chkSDI", "SDI"),
      lblIrOnly(Client(), "lblIrOnly", "Configure as IR Generator only"),
      Frame1(Client(), "Frame1"),
      optIRno(Frame1.Inner(), "optIRno", "No"),
      optIRyes(Frame1.Inner(), "optIRyes", "Yes"),
      frmoptional(Client(), "frmoptional"),
      Label8(frmoptional.Inner(), "Label8"),
      lstPorts(frmoptional.Inner(), "lstPorts"),
      txtPort(frmoptional.Inner(), "txtPort"),
      lblSpeed(frmoptional.Inner(), "lblSpeed", "Select the Serial Port speed  your ZIVO scaler runs at"),
      lstBaudRates(frmoptional.Inner(), "lstBaudRates"),
      lblAuto(frmoptional.Inner(), "lblAuto", "Auto Start if Connected"),
      Frame2(frmoptional.Inner(), "Frame2"),
      optAutoNo(Frame2.Inner(), "optAutoNo", "No"),
      optAutoYes(Frame2.Inner(), "optAutoYes", "Yes"),
      lblLevel(frmoptional.Inner(), "lblLevel", "Select the User level"),
      Frame4(frmoptional.Inner(), "Frame4"),
      optBeginner(Frame4.Inner(), "optBeginner", "Beginner"),
      optAdvanced(Frame4.Inner(), "optAdvanced", "Advanced"),
      cmdDone(Client(), "cmdDone", "Done"),
      cmdCancel(Client(), "cmdCancel", "Cancel") {
    lblInstr.Move(120, 120, 5775, 1095);
    lblModel.Move(120, 1320, 2775, 255);
    lstModels.Move(120, 1560, 2775, 315);
    lblFirmwareAsk.Move(3000, 1320, 2970, 255);
    // The longest question of the window; a narrow face keeps it on its line.
    lblFirmwareAsk.SetFont("Arial Narrow", 8);
    txtFirmware.Move(3000, 1560, 2775, 315);
    lblOptions.Move(120, 2040, 2775, 255);
    Frame3.Move(120, 2280, 2775, 615);
    chkYRTDI.Move(120, 240, 1335, 255);
    chkSDI.Move(1560, 240, 1095, 255);
    lblIrOnly.Move(3000, 2040, 2775, 255);
    Frame1.Move(3000, 2280, 2775, 615);
    optIRno.Move(120, 240, 1095, 255);
    optIRyes.Move(1440, 240, 1095, 255);
    frmoptional.Move(120, 3000, 5775, 2475);
    Label8.Move(120, 240, 5535, 255);
    lstPorts.Move(120, 480, 2535, 315);
    txtPort.Move(120, 480, 2535, 315);
    txtPort.SetVisible(false);  // the port list is offered first
    lblSpeed.Move(120, 900, 5535, 255);
    lstBaudRates.Move(120, 1140, 2535, 315);
    lblAuto.Move(120, 1560, 2655, 255);
    Frame2.Move(120, 1800, 2655, 555);
    optAutoNo.Move(120, 200, 1095, 255);
    optAutoYes.Move(1320, 200, 1095, 255);
    lblLevel.Move(2880, 1560, 2775, 255);
    Frame4.Move(2880, 1800, 2775, 555);
    optBeginner.Move(120, 200, 1215, 255);
    optAdvanced.Move(1440, 200, 1215, 255);
    cmdDone.Move(1560, 5475, 1335, 420);
    cmdCancel.Move(3120, 5475, 1335, 420);

    cmdDone.Click = [this] { cmdDone_Click(); };
    cmdCancel.Click = [this] { cmdCancel_Click(); };
    SetCancelButton(&cmdCancel);
    SetDefaultButton(&cmdDone);
    lstModels.Click = [this] { lstModels_Click(); };
    optIRno.Click = [this] { optIRno_Click(); };
    optIRyes.Click = [this] { optIRyes_Click(); };
}

void IniWindow::Form_Load() {
    CenterForm(*this);
    lblInstr.SetCaption(kInstructions);
    // InitializeINI may swap the port list for the text box. The check below then catches a file
    // with no Max Ports line, where the list is still shown but empty.
    InitializeINI();
    // Without a "Max Ports" key no port is listed: let the user type one,
    // since an empty answer cannot name the processor's port.
    if (lstPorts.Visible() && lstPorts.ListCount() == 0) {
        lstPorts.SetVisible(false);
        txtPort.SetVisible(true);
        Label8.SetCaption(kTypePortQuestion);
    }
    // "Unknown" is what FirmwareAnswer turns into an empty answer, so leaving the box as it is
    // writes no version.
    txtFirmware.SetText("Unknown");
    optBeginner.SetValue(true);
    optIRno.SetValue(true);
    optAutoNo.SetValue(true);
}

// Only the first [SYSTEM] section is read. Lines before it are skipped, and the next header after
// it ends the scan. A file that cannot be opened leaves the lists as the constructor built them.
void IniWindow::InitializeINI() {
    QFile file(plat::InProgramFolder("ZIVO.ini"));
    if (!file.open(QIODevice::ReadOnly)) return;
    bool inSystem = false;
    for (const QString& raw : SplitIniLines(file.readAll())) {
        const QString line = ApplyLineRules(raw);
        if (line.isEmpty()) continue;
        if (line.startsWith('[')) {
            if (NormalizeKey(line) != "[SYSTEM]") {
                if (inSystem) break;
                continue;
            }
            inSystem = true;
            continue;
        }
        if (!inSystem) continue;
        QString value = line;
        const QString key = GetToken(value, "=");
        // Keys are matched ignoring case but with their blanks as written: "BAUD RATES" matches,
        // "BaudRates" does not.
        if (key.compare("Baud Rates", Qt::CaseInsensitive) == 0) {
            lstBaudRates.Clear();
            // Only the name before ":" is listed, so "9600:1,19200:2" lists 9600 and 19200, and
            // the first is preselected.
            for (QString entry : CommaList(value)) lstBaudRates.AddItem(GetToken(entry, ":"));
            if (lstBaudRates.ListCount() > 0) lstBaudRates.SetListIndex(0);
        } else if (key.compare("Vidrex Models", Qt::CaseInsensitive) == 0) {
            lstModels.Clear();
            for (const QString& name : CommaList(value)) lstModels.AddItem(name);
            if (lstModels.ListCount() > 0) lstModels.SetListIndex(0);
        } else if (key.compare("Max Ports", Qt::CaseInsensitive) == 0) {
            // Both port controls are hidden first, and the scan result below decides which one
            // shows. txtPort takes lstPorts' left edge so either control sits in the same place.
            lstPorts.SetVisible(false);
            txtPort.SetText("COM1");
            txtPort.SetVisible(false);
            txtPort.SetLeft(lstPorts.Left());
            qint16 ports = MaxPorts;
            // A value that does not parse, or is not above 0, keeps the current MaxPorts: "Max
            // Ports = 0" changes nothing.
            if (LeadingInt16(value, ports) && ports > 0) MaxPorts = ports;
            // The scan runs only while PortsSearched is false. Its findings are read from
            // SCL().lstComPorts, not returned.
            if (!PortsSearched) FindComPorts();
            if (FpLoaded()) FP().Hide();  // the scan leaves its progress window up
            const plat::HeldList& found = SCL().lstComPorts;
            // With no port found, the user types one into the box, which is prefilled with COM1
            // above.
            if (found.ListCount() == 0) {
                Label8.SetCaption(kTypePortQuestion);
                txtPort.SetVisible(true);
            } else {
                Label8.SetCaption("SELECT the Com Port your ZIVO Scaler is connected to");
                lstPorts.Clear();
                for (const QString& port : found.Items()) lstPorts.AddItem(port);
                lstPorts.SetListIndex(0);
                lstPorts.SetVisible(true);
            }
        }
    }
}

QString IniWindow::PortText() const { return TrimBlanks(lstPorts.Visible() ? lstPorts.Text() : txtPort.Text()); }

// Accepts an optional COM prefix in any case and one to four digits. "com07" gives "7" through
// toInt. "COM0" gives empty, as it is below 1. "COM 3" and "COM12345" give empty, as neither
// matches the pattern.
QString IniWindow::PortAnswer() const {
    const QString answer = PortText();
    static const QRegularExpression form("^(?:COM)?(\\d{1,4})$", QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(answer);
    if (!m.hasMatch()) return QString();
    const int number = m.captured(1).toInt();
    return number >= 1 && number <= plat::kMaxComPortNumber ? QString::number(number) : QString();
}

QString IniWindow::FirmwareAnswer() const {
    const QString answer = TrimBlanks(txtFirmware.Text());
    return answer.compare("Unknown", Qt::CaseInsensitive) == 0 ? QString() : answer;
}

// The firmware form is checked first. The port is checked only when optIRno is chosen, because an
// IR-only setup writes no usable port and needs none.
QString IniWindow::AnswerRefusal() const {
    const QString firmware = FirmwareAnswer();
    if (!firmware.isEmpty() && !IsFirmwareVersion(firmware))
        return "\"" + firmware + "\" is no firmware version: a version is digits and dots, for example 1.07. "
               "Correct it, or write Unknown when you are not sure.";
    // A processor installation needs a port the program can name.
    if (!optIRno.Value() || !PortAnswer().isEmpty()) return QString();
    const QString port = PortText();
    // Text that is only a number, with or without COM, was refused for its value: "COM0" or
    // "COM12345" get the range message. Anything else, such as "USB1", gets the form message.
    static const QRegularExpression number("^(?:COM)?\\d+$", QRegularExpression::CaseInsensitiveOption);
    if (number.match(port).hasMatch())
        return port + " is no port the program can open: the Com Port number is 1 to " +
               QString::number(plat::kMaxComPortNumber) + ".";
    return "Please give the Com Port as COM and its number (for example COM1), or the number alone.";
}

// The file is read again here rather than reusing what Form_Load saw, because another start may
// have changed it since. The report's headline and advice are the texts used when writing fails.
bool IniWindow::UpdateINI() {
    const IniWriteReport report{"Your answers could not be written into ZIVO.ini",
                                "Then click Done again: your answers stay in this window. Cancel leaves ZIVO.ini as "
                                "it is and ends the program."};
    IniSource source;
    if (!ReadIniForRewrite(&source, report)) return false;
    QString backup;
    if (!IsPrototype(source.lines)) {
        // Set up while this window was open, by the first-run window of
        // another start or by hand: those answers are not dropped unasked.
        const int answer = plat::MsgBox(
            QDir::toNativeSeparators(plat::InProgramFolder("ZIVO.ini")) +
                " was set up while this window was open (by another start of ZIVO_U2, or by hand): it is no "
                "longer a prototype, and holds the settings given there.\r\n\r\nYes: write the answers of this "
                "window over them (the file as it is now is kept in ZIVO.old).\r\nNo: keep those settings and "
                "start with them.",
            plat::vbYesNo | plat::vbQuestion);
        // Any answer but Yes keeps the other settings and returns true: start-up goes on with the
        // file as found, and nothing is written.
        if (answer != plat::vbYes) return true;
        // Only this overwrite keeps a backup. For a file that is still a prototype, backup stays
        // empty and no ZIVO.old is made.
        backup = QStringLiteral("ZIVO.old");
    }
    // Options are joined by blanks, with "None" when nothing is ticked: both ticked gives "Options
    // = YRTDI SDI".
    QStringList options;
    if (chkYRTDI.Value() == 1) options << "YRTDI";
    if (chkSDI.Value() == 1) options << "SDI";
    const QString firmware = FirmwareAnswer();
    const QString port = PortAnswer();
    const QString model = "Model = " + lstModels.Text();
    QStringList keys;
    // The callback returns the new line for a key it answers and nullopt to leave a line as it is;
    // keys is filled by RewriteIniLines and checked below. Empty answers are still written: an
    // "Unknown" firmware gives "Current Firmware = ", and an IR-only setup gives "Port = " when no
    // valid port is given. Beginner writes User Level 1, and optIRno writes Vidrex Connected True,
    // which ReadSystemKey reads as not IR-only.
    QList<IniLine> out = RewriteIniLines(source, [&](const QString&, const QString& key) -> std::optional<QString> {
        if (key == "MODEL") return model;
        if (key == "BAUD") return "Baud = " + lstBaudRates.Text();
        if (key == "OPTION" || key == "OPTIONS") return "Options = " + (options.isEmpty() ? "None" : options.join(' '));
        if (key == "CURRENT FIRMWARE") return "Current Firmware = " + firmware;
        if (key == "USER LEVEL") return QString("User Level = ") + (optBeginner.Value() ? "1" : "0");
        if (key == "AUTO START") return QString("Auto Start = ") + (optAutoYes.Value() ? "True" : "False");
        if (key == "PORT") return "Port = " + port;
        if (key == "VIDREX CONNECTED") return QString("Vidrex Connected = ") + (optIRno.Value() ? "True" : "False");
        return std::nullopt;
    }, &keys);
    // A file with none of the lines the answers go to would be written
    // without them, and the next start would find no settings.
    static const QStringList answered{"MODEL",     "BAUD",        "OPTION", "OPTIONS",         "CURRENT FIRMWARE",
                                      "USER LEVEL", "AUTO START", "PORT",   "VIDREX CONNECTED"};
    if (std::none_of(keys.cbegin(), keys.cend(), [](const QString& key) { return answered.contains(key); })) {
        const QString ini = QDir::toNativeSeparators(plat::InProgramFolder("ZIVO.ini"));
        const QString prototype = InstalledPrototype();
        // anyContent only chooses the wording: it tells whether any line besides PROTOTYPE, blanks
        // and comments exists.
        const bool anyContent = std::any_of(source.lines.cbegin(), source.lines.cend(), [](const QString& line) {
            const QString content = ApplyLineRules(line);
            return !content.isEmpty() && content.compare("PROTOTYPE", Qt::CaseInsensitive) != 0;
        });
        plat::MsgBox(report.headline + "\r\n\r\n" + ini +
                         (anyContent ? " holds none of the lines your answers go to (Model, "
                                                                 "Baud, Options, Port and the others of its [SYSTEM] "
                                                                 "section)."
                                                               : " holds no settings: nothing but the PROTOTYPE line, "
                                                                 "blanks and comments.") +
                         " Nothing was written; ZIVO.ini is as it was.\r\n\r\nTo go on, copy a complete ZIVO.ini over "
                         "it (the sample ZIVO.ini that comes with the program)" +
                         (prototype.isEmpty() ? QString(", or install the program again")
                                              : ", or the installation's prototype:\r\n    cp " + ShellQuoted(prototype) +
                                                    " " + ShellQuoted(plat::InProgramFolder("ZIVO.ini"))) +
                         "\r\nand start ZIVO_U2 again. Cancel ends the program and leaves ZIVO.ini as it is.",
                     plat::vbOKOnly | plat::vbCritical);
        return false;
    }
    // The model decides which settings the program offers: a prototype
    // without its line gets one, at the start of its [SYSTEM] section.
    if (!keys.contains("MODEL")) {
        // The Model line goes right after the first [SYSTEM] header; with no such header none is
        // added.
        for (qsizetype i = 0; i < out.size(); ++i) {
            if (NormalizeKey(ApplyLineRules(out[i].text)) != "[SYSTEM]") continue;
            out.insert(i + 1, IniLine{model, QByteArray(), true});
            break;
        }
    }
    if (!MayReplaceProtectedIni("writing your answers into it")) return false;
    // The file is replaced only after MayReplaceProtectedIni allowed it; backup is empty unless
    // the user chose to overwrite a set-up file.
    return ReplaceIniFile(source, out, backup, report);
}

void IniWindow::cmdDone_Click() {
    // Nothing is written while an answer cannot be right; every refusal is
    // told, and the window stays for the user to correct it or cancel.
    const QString refusal = AnswerRefusal();
    if (!refusal.isEmpty()) {
        plat::MsgBox(refusal, plat::vbOKOnly | plat::vbExclamation);
        return;
    }
    // A false result leaves the window open and IniInitialized untouched, so the user can click
    // Done again or Cancel.
    if (!UpdateINI()) return;
    // Set before Hide, because hiding ends RunFirstRunWindow's wait, and IniInitialized is what
    // tells the caller the window was completed.
    IniInitialized = true;
    Hide();
}

void IniWindow::cmdCancel_Click() {
    IniInitialized = false;
    Hide();
}

// Closing the window counts as cancelling; cancel is left false, so the close goes ahead.
void IniWindow::Form_QueryUnload(bool&) { IniInitialized = false; }

void IniWindow::lstModels_Click() {
    // YRTDI is offered for every model but KTL8, compared ignoring case.
    chkYRTDI.SetEnabled(lstModels.Text().compare("KTL8", Qt::CaseInsensitive) != 0);
}

void IniWindow::PlaceButtons() {
    // Each resize below leaves both buttons at Height() - 900, so they follow the bottom edge.
    cmdCancel.SetTop(Height() - 900);
    cmdDone.SetTop(cmdCancel.Top());
}

void IniWindow::optIRno_Click() {
    frmoptional.SetVisible(true);
    // 3000 + 2475 + 900 = 6375, the constructor's height, so the buttons return to 6375 - 900 =
    // 5475, where the constructor placed them.
    SetHeight(frmoptional.Top() + frmoptional.Height() + 900);
    PlaceButtons();
}

void IniWindow::optIRyes_Click() {
    frmoptional.SetVisible(false);
    // Without the optional frame the form ends under the options frame: 2280 + 615 + 1200 = 4095,
    // and the buttons move to 3195.
    SetHeight(Frame3.Top() + Frame3.Height() + 1200);
    PlaceButtons();
}

QString InstalledPrototype() {
    const QString exeDir = QCoreApplication::applicationDirPath();
    // The data folder beside the executable is searched before the executable's own folder; the
    // first existing file wins.
    for (const QString& candidate : {exeDir + "/" + kDataFolderFromProgram + "/ZIVO.prototype.ini", exeDir + "/ZIVO.prototype.ini"})
        if (QFile::exists(candidate)) return candidate;
    return QString();
}

void ResetINI() {
    const QString ini = plat::InProgramFolder("ZIVO.ini");
    // A file that is missing, a link to nothing or unreadable is reported
    // by the start-up's check of ZIVO.ini.
    const QFileInfo info(ini);
    if (!info.isFile() || !info.isReadable()) return;
    // An empty path is passed when no prototype is installed.
    ResetINIFile(InstalledPrototype());
    // Loaded now, its lists come from the prototype (the reset keeps the
    // lists' keys; a file without any took the installed prototype's).
    INI();
}

void RunFirstRunWindow() {
    IniWindow& w = INI();
    w.Show();
    // Returns only once the window hides, after a successful Done or after Cancel. The window
    // stays loaded, unlike the firmware prompt.
    plat::WaitWhile([&w] { return w.Visible(); });
}

void ProvideIniFromPrototype() {
    const QString target = plat::InProgramFolder("ZIVO.ini");
    // A link to a file that is gone is reported at start-up, not replaced.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) return;
    const QString prototype = InstalledPrototype();
    if (prototype.isEmpty()) return;  // start-up reports the missing file; no empty folder is left
    // The program folder is created only once a prototype exists to copy into it.
    QDir().mkpath(plat::ProgramFolder());
    QFile::copy(prototype, target);
    // The copy gets read and write for its owner and read-only for group and others, so the
    // first-run window can rewrite it later.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}
