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
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/widgets/Form.h"
#include "startup/FirstRun.h"
#include "startup/Globals.h"
#include "startup/IniFile.h"
#include "startup/IniWindow.h"
#include "startup/Messages.h"
#include "startup/Version.h"
#include "startup/helpers/Helpers.h"
#include "support/core/HttpText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <unistd.h>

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

namespace {
// Says why the program cannot start: in a message box wherever one can be
// seen, and on standard error for a terminal it was started from.
void StartFailed(const QString& text) {
    if (!plat::DialogsWriteToErrorOutput())
        std::fprintf(stderr, "ZIVO_U2: %s\n", qPrintable(QString(text).replace("\r\n", "\n")));
    plat::MsgBox(text, plat::vbOKOnly | plat::vbCritical);
}

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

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
    const bool own = info.ownerId() == static_cast<uint>(::getuid());
    text += QStringLiteral(" (it belongs to %1 and may be read by %2).")
                .arg(info.owner().isEmpty() ? QString::number(info.ownerId()) : info.owner(),
                     info.permission(QFile::ReadOther)   ? "everyone"
                     : info.permission(QFile::ReadGroup) ? "its owner and the group " + info.group()
                     : info.permission(QFile::ReadOwner) ? "its owner only"
                                                         : "nobody");
    if (own)
        text += "\r\n\r\nTo go on, make it readable and writable for yourself: chmod u+rw '" + path + "'";
    else
        text += "\r\n\r\nTo go on, make it yours: sudo chown $USER '" + path + "'";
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
    if (!QFileInfo::exists(path)) {
        StartFailed(NoIniText());
        return false;
    }
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        StartFailed(UnreadableIniText(path, file.errorString()));
        return false;
    }
    QString firstLine;
    bool found = false;
    for (const QString& line : SplitIniLines(file.readAll())) {
        firstLine = ApplyLineRules(line);
        found = !firstLine.isEmpty();
        if (found) break;
    }
    file.close();
    if (!found) {
        StartFailed(EmptyIniText(path));
        return false;
    }
    if (firstLine.compare("PROTOTYPE", Qt::CaseInsensitive) != 0) return true;
    RunFirstRunWindow();
    if (IniInitialized) return true;
    StartFailed("INI file could not be initialized or user cancelled initialization\r\n\r\n" + Native(path) +
                " still waits for its set-up: start ZIVO_U2 again and answer the questions of the window "
                "\"INI File Initialization\" with Done.");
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
    if (CommandLineHas("\\Reset") || CommandLineHas("/Reset")) ResetINI();
    QFile::remove(plat::InProgramFolder("LogFile.txt"));
    // The IR window's code list, left behind when a run ended without its
    // window's Done or Quit (the program killed while the converter read it).
    QFile::remove(plat::InProgramFolder("Temp$$.hex"));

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

    if (QFile::exists(plat::InProgramFolder("RestartLoader.txt")) || BootLoaderSwitch) RunRestartWindowAtStartup();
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
