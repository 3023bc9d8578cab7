#include "startup/Startup.h"

#include "control/Buttons.h"
#include "control/SclWindow.h"
#include "control/SettingsGrid.h"
#include "control/WindowOpeners.h"
#include "link/Connection.h"
#include "link/DeviceState.h"
#include "link/PortList.h"
#include "loader/DbgWindow.h"
#include "loader/LdrWindow.h"
#include "loader/RsWindow.h"
#include "platform/core/Dialogs.h"
#include "platform/core/DurableFile.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/core/TempNames.h"
#include "platform/widgets/Form.h"
#include "startup/FirstRun.h"
#include "startup/Globals.h"
#include "startup/IniFile.h"
#include "startup/IniWindow.h"
#include "startup/IniWriter.h"
#include "startup/Messages.h"
#include "startup/Version.h"
#include "startup/helpers/Helpers.h"
#include "support/core/HttpText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>

namespace {
bool CommandLineHas(const QString& text) { return plat::CommandLine().contains(text, Qt::CaseInsensitive); }

// Offered only where the level's layout and the other box allow it: a
// beginner changes neither termination box, and a ticked "Restore Defaults"
// keeps "Save Settings" disabled, as its own click does.
void SaveSettingsCheck() {
    SclWindow& w = SCL();
    if (SettingsByState.Count() > 0) {
        w.chkSaveRestore.SetEnabled(UserLevel != 1 && w.chkDefaults.Value() != 1);
    } else {
        w.chkSaveRestore.SetValue(0);
        w.chkSaveRestore.SetEnabled(false);
    }
}
}  // namespace

void StartFailed(const QString& text) {
    if (!plat::DialogsWriteToErrorOutput())
        std::fprintf(stderr, "ZIVO_U2: %s\n", qPrintable(QString(text).replace("\r\n", "\n")));
    plat::MsgBox(text, plat::vbOKOnly | plat::vbCritical);
}

bool WindowsCanBeAnswered() {
    // The program installs the desktop's dialogs exactly where its windows
    // are shown on a display; tests and tools install their own.
    return !plat::DialogsWriteToErrorOutput();
}

bool EndWhereNobodyCanAnswer(const QString& headline, const QString& waitsFor, const QString& fix) {
    if (WindowsCanBeAnswered()) return false;
    StartFailed(headline + "\r\n\r\n" + waitsFor + " No window can be shown here: the windows go to the Qt platform \"" +
                QGuiApplication::platformName() +
                "\" (QT_QPA_PLATFORM), which nobody sees, and the program would wait for an answer forever."
                "\r\n\r\nTo go on, " + fix);
    plat::EndProgram(1);
    return true;
}

namespace {
QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

const char* const kOnTheDesktop = "start ZIVO_U2 on the desktop (from its menu entry, or from a terminal of the "
                                  "desktop session)";

// Every folder ZIVO.ini is looked for in, in the order of the search, each
// with what it is to the user.
QString IniPlaces() {
    const QString folder = plat::ProgramFolder();
    const QString exe = plat::ExecutableFolder();
    const QString user = plat::UserProgramFolder();
    QStringList folders{exe, user};
    if (!folders.contains(folder)) folders.prepend(folder);
    QString out;
    for (const QString& f : folders) {
        const char* what = f == exe    ? "beside the program: a portable installation"
                           : f == user ? "the per-user folder"
                                       : "the program folder";
        out += "\r\n    " + Native(f + "/ZIVO.ini") + "  (" + what + ")";
    }
    return out;
}

QString NoIniText() {
    return "There is no INI file, Program may not continue\r\n\r\nZIVO.ini was looked for in:" + IniPlaces() +
           "\r\n\r\nTo go on, put a ZIVO.ini into one of these folders (a copy of the sample ZIVO.ini that comes "
           "with the program), or install the program again: an installed program puts its prototype ZIVO.ini "
           "into the per-user folder at its first start and asks for your settings.";
}

// A ZIVO.ini that is there but cannot be read: who may read it, and how to
// let the user do so.
QString UnreadableIniText(const QString& path, const QString& reason) {
    const QFileInfo info(path);
    QString text = "The INI file cannot be read, Program may not continue\r\n\r\n" + Native(path);
    if (info.isDir()) return text + " is a folder, not a file.\r\n\r\nTo go on, rename or remove that folder.";
    text += " is there, but it could not be read: " + reason;
    text += QStringLiteral(" (it belongs to %1 and may be read by %2).")
                .arg(info.owner().isEmpty() ? QString::number(info.ownerId()) : info.owner(),
                     info.permission(QFile::ReadOther)   ? "everyone"
                     : info.permission(QFile::ReadGroup) ? "its owner and the group " + info.group()
                     : info.permission(QFile::ReadOwner) ? "its owner only"
                                                         : "nobody");
    return text + "\r\n\r\nTo go on, make it readable and writable for yourself, for instance in a terminal:\r\n    " +
           MakeFileYoursCommand(path);
}

// A ZIVO.ini that is a symbolic link to nothing: the program's files are
// where the link is, so it is not passed over for another folder's file.
// Removing the link starts afresh only where an installed prototype makes a
// new ZIVO.ini; beside the program, the program then takes the per-user
// folder.
QString DanglingIniText(const QString& path) {
    const QString target = QFileInfo(path).symLinkTarget();
    QString text = "The INI file is a link to nothing, Program may not continue\r\n\r\n" + Native(path) +
                   " is a symbolic link to " + Native(target) + ", which is not there.\r\n\r\nTo go on, put ZIVO.ini back at " +
                   Native(target) + ", or point the link at your ZIVO.ini (ln -sfn /path/to/ZIVO.ini " +
                   ShellQuoted(path) + ")";
    if (InstalledPrototype().isEmpty())
        return text + ", or put a complete ZIVO.ini in the link's place (the sample ZIVO.ini that comes with the "
                      "program: rm " + ShellQuoted(path) + " && cp /path/to/ZIVO.ini " + ShellQuoted(path) + ").";
    const QString folder = QFileInfo(path).absolutePath();
    if (folder == plat::ExecutableFolder() && folder != plat::UserProgramFolder())
        return text + ", or remove the link (rm " + ShellQuoted(path) + "): the program then keeps its files in " +
               Native(plat::UserProgramFolder()) + ", where a new ZIVO.ini is made from the installation's prototype when none is there yet.";
    return text + ", or remove the link (rm " + ShellQuoted(path) + ") to start again from a new ZIVO.ini.";
}

// A cancelled first-run window: where the settings from before a reset are.
QString CancelledText(const QString& path) {
    QString text = "INI file could not be initialized or user cancelled initialization\r\n\r\n" + Native(path) +
                   " still waits for its set-up: start ZIVO_U2 again and answer the questions of the window "
                   "\"INI File Initialization\" with Done.";
    const QString old = plat::InProgramFolder("ZIVOold.ini");
    IniSource kept;
    IniFileFailure failure;
    if (ReadIniSource(old, &kept, &failure) && HoldsSettings(kept.lines))
        text += "\r\n\r\nYour settings from before the reset are kept in " + Native(old) +
                ". To go back to them, copy it over ZIVO.ini:\r\n    cp " + ShellQuoted(old) + " " + ShellQuoted(path);
    return text;
}

QString EmptyIniText(const QString& path) {
    QString text = "The INI file holds no settings, Program may not continue\r\n\r\n" + Native(path) +
                   " has no line but blanks and comments.\r\n\r\n";
    if (!InstalledPrototype().isEmpty())
        return text + "To go on, start the program once with the switch \\Reset (ZIVO_U2 /Reset): the prototype "
                      "ZIVO.ini of the installation takes its place and the window \"INI File Initialization\" "
                      "asks for your settings. Or copy a complete ZIVO.ini over it.";
    return text + "To go on, copy a complete ZIVO.ini over it (the sample ZIVO.ini that comes with the program), "
                  "or install the program again.";
}
}  // namespace

bool CheckINIFile() {
    const QString path = plat::InProgramFolder("ZIVO.ini");
    if (QFileInfo(path).isSymLink() && !QFileInfo::exists(path)) {
        StartFailed(DanglingIniText(path));
        return false;
    }
    if (!QFileInfo::exists(path)) {
        StartFailed(NoIniText());
        return false;
    }
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        StartFailed(UnreadableIniText(path, file.errorString()));
        return false;
    }
    const QStringList lines = SplitIniLines(file.readAll());
    file.close();
    if (FirstContentLine(lines).isEmpty()) {
        StartFailed(EmptyIniText(path));
        return false;
    }
    if (!IsPrototype(lines)) return true;
    // Ends before the window is made, whose load would scan the ports.
    if (EndWhereNobodyCanAnswer("The INI file waits for its set-up, Program may not continue",
                                Native(path) + " is a prototype: the window \"INI File Initialization\" asks for the "
                                               "model, firmware, options, port and speed.",
                                QString(kOnTheDesktop) + " and answer the window; or put a configured ZIVO.ini there."))
        return false;
    RunFirstRunWindow();
    if (IniInitialized) return true;
    StartFailed(CancelledText(path));
    return false;
}

void ArrangeMainForm() {
    SclWindow& w = SCL();
    w.cmdDebugger.SetVisible(DebugMode);
    w.cmdAdvanced.SetVisible(DebugMode);
    w.cmdGamma.SetVisible(DebugMode);
    if (DebugMode) w.Frame4.SetHeight(w.cmdAdvanced.Top() + w.cmdAdvanced.Height() + 120);
    else w.Frame4.SetHeight(w.cmdSupport.Top() + w.cmdSupport.Height() + 120);
    BootLoaderSwitch = CommandLineHas("BootLoader");
    w.Frame5.SetHeight(w.Frame4.Height());
    w.Label9.SetTop(w.Frame4.Top() + w.Frame4.Height());
    w.D1.SetTop(w.Label9.Top() + 195);
    w.D1.SetHeight(w.FrameBtm.Top() + w.FrameBtm.Height() - w.D1.Top());
}

void InitDefaults() {
    InstalledOptions.clear();
    PortsSearched = false;
    IrOnlyMode = false;
    InterRowSpace = 60;
    SetDeviceState("Not Available");
    SclWindow& w = SCL();
    BaudRates.Clear();
    LogToFile = true;
    AutoOpen = false;
    UserLevel = 0;
    Commands.Clear();
    RemoteCodes.Clear();
    WebSites.Clear();
    const std::pair<const char*, const char*> rates[] = {{"19200", "4"}, {"57600", "6"}, {"4800", "1"},
                                                         {"9600", "2"},  {"14400", "3"}, {"38400", "5"}};
    for (const auto& [name, code] : rates) BaudRates.Add({name, code});
    FirmwareFolder.clear();
    w.chkSaveRestore.SetValue(0);
    w.txtretry.SetText("1");
    w.txtTO.SetText("250");
    w.chkSim.SetValue(0);
    w.lstRate.Clear();
    w.lstRate.AddItem("?????");
    for (const NameValue& rate : BaudRates) w.lstRate.AddItem(rate.Name);
    w.lstRate.SetListIndex(0);
    MaxPorts = 16;
    w.DeviceModel.SetText("Vidrex");
    // The protocol's framing characters and reply types are constants
    // (startup/Globals.h): there is nothing to set here.
    DebuggerActive = false;
}

void Main() {
    // Steps whose failures are ignored: developer mode, reset, old log.
    DebugMode = CommandLineHas("RARorodirez");
    if (CommandLineHas("\\Reset") || CommandLineHas("/Reset")) {
        // Refused before anything changes: the reset file would wait for a
        // set-up nobody here can give.
        if (EndWhereNobodyCanAnswer("ZIVO_U2 \\Reset cannot run here, Program may not continue",
                                    "The reset turns " + Native(plat::InProgramFolder("ZIVO.ini")) +
                                        " back into a prototype, and the window \"INI File Initialization\" then "
                                        "asks for the settings.",
                                    QString(kOnTheDesktop) + " to reset it. ZIVO.ini is unchanged."))
            return;
        ResetINI();
    }
    QFile::remove(plat::InProgramFolder("LogFile.txt"));
    // A run killed between the renames of files that belong together (Gen
    // ALL's CCF file and legend, wherever they lie) left a note here: the
    // pair that does not match is told once.
    for (const QString& interrupted : plat::InterruptedSets()) plat::MsgBox(interrupted + ".");
    // Temporary files that a killed run left in the program folder (the IR
    // window's code list, a settings file half written); those of a program
    // that still runs stay.
    plat::SweepLeftovers(plat::ProgramFolder());

    InitCtrlCharNames();
    SettingsByState.Clear();
    IniInitialized = false;
    if (!CheckINIFile()) {
        plat::EndProgram(1);  // the program could not start
        return;
    }
    InitDefaults();
    ClearSocketConnected();
    ArrangeMainForm();
    ReadIniFile(1);
    if (DebugMode) UserLevel = 0;
    ArrangeForUserLevel(UserLevel);
    if (FirmwareFolder.isEmpty()) {
        FirmwareFolder = plat::InProgramFolder("Firmware Files/");
        QDir().mkpath(FirmwareFolder);
    }
    ResetLoaderForm();
    DeviceState = "?????";
    SclWindow& w = SCL();
    w.SetCaption(w.DeviceModel.Text() + " Utility Program   v" + QString::number(AppMajor) + "." +
                 QString::number(AppMinor) + "." + QString::number(AppRevision));
    // A window larger than the screen at this scale: say which scale fits.
    const QString scaleAdvice = plat::ScaleAdvice(w, "The main window");
    if (!scaleAdvice.isEmpty()) {
        DebugTrace(scaleAdvice);
        std::fprintf(stderr, "ZIVO_U2: %s\n", qPrintable(scaleAdvice));
    }
    // The loader and debugger windows are created on first use, with empty
    // terminals.
    if (LdrLoaded()) LDR().Text1.SetText(QString());
    if (DbgLoaded()) DBG().Text1.SetText(QString());

    if (IrOnlyMode) {
        ReadIniFile(2);
        BuildSettingsGrid();
        SaveSettingsCheck();
        w.Hide();
        Open(Openers().irOnly);
        return;
    }

    DisableButtons("ALL");
    FillPortList();
    if (plat::ProgramEnding()) return;
    w.Show();
    SelectIniPortAndBaud();
    EnsureModelAndFirmware();
    if (plat::ProgramEnding()) return;
    ReadIniFile(2);
    BuildSettingsGrid();
    SaveSettingsCheck();

    const QString restartFile = plat::InProgramFolder("RestartLoader.txt");
    if (QFile::exists(restartFile) || BootLoaderSwitch) {
        if (EndWhereNobodyCanAnswer(
                "The restart window waits for an answer, Program may not continue",
                QFile::exists(restartFile)
                    ? Native(restartFile) + " tells of a firmware load that was interrupted: the window \"Emergency "
                                            "Firmware Update Restart\" asks whether to load it again."
                    : QString("The switch BootLoader opens the window \"Emergency Firmware Update Restart\", which "
                              "asks what to load."),
                QString(kOnTheDesktop) + " and answer the window" +
                    (QFile::exists(restartFile) ? "; or remove " + ShellQuoted(restartFile) +
                                                      " to give up the interrupted load."
                                                : QString("; or start without the switch BootLoader."))))
            return;
        RunRestartWindowAtStartup();
    }
    if (plat::ProgramEnding()) return;
    BootLoaderSwitch = false;
    if (AutoOpen || UserLevel == 1) {
        if (ConnectDevice()) {
            RefreshSettings(7);
            w.lblWait.SetVisible(false);
        }
    } else {
        EnableButtons("OPEN END");
    }
    w.lblMessage.SetCaption(QString());
}
