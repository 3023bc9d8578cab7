/*
 * Restarts a firmware load from this window. Either the first line of the restart file, or the
 * port and file chosen here, fills in the main window's port, original speed, transfer speed and
 * restart index. The load then runs with RestartInProgress and LoadRunning set. The window is
 * created through a holder that runs Form_Load on creation. At start-up, RunRestartWindowAtStartup
 * waits until this window, the loader window and any restart load are done.
 */
#include "loader/RsWindow.h"

#include "control/Buttons.h"
#include "control/SclWindow.h"
#include "link/CommandExchange.h"
#include "link/LineOwner.h"
#include "link/Packets.h"
#include "loader/DbgWindow.h"
#include "loader/LdrWindow.h"
#include "loader/Loader.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/widgets/WorkGate.h"
#include "startup/Globals.h"
#include "startup/IniFile.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"

#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>

namespace {
plat::FormHolder<RsWindow, plat::OnCreate::RunFormLoad> g_holder;

// Checked on each call, so Check1 follows the file as it appears or is deleted.
bool RestartFileExists() { return QFile::exists(plat::InProgramFolder(kRestartFileName)); }
}  // namespace

RsWindow& RS() { return g_holder.Get(); }

bool RsLoaded() { return g_holder.Loaded(); }

RsWindow::RsWindow()
    : plat::Form("RS", "Emergency Firmware Update Restart", 6600, 5280),
      Label3(Client(), "Label3"),
      Check1(Client(), "Check1", "Use Existing Restart File"),
      Label1(Client(), "Label1", "Select File to Load"),
      cmdBrowse(Client(), "cmdBrowse", "Browse"),
      Text1(Client(), "Text1"),
      Label2(Client(), "Label2", "Select Select COM Port"),
      List1(Client(), "List1"),
      cmdReStart(Client(), "cmdReStart", "Restart"),
      cmdCancel(Client(), "cmdCancel", "Cancel") {
    Label3.Move(240, 120, 6015, 855);
    Check1.Move(240, 1080, 3495, 315);
    Label1.Move(240, 1560, 2175, 255);
    cmdBrowse.Move(4920, 1500, 1335, 375);
    Text1.Move(240, 1920, 6015, 315);
    Label2.Move(240, 2400, 2535, 255);
    List1.Move(240, 2700, 2535, 1620);
    cmdReStart.Move(3480, 4320, 1335, 420);
    cmdCancel.Move(4920, 4320, 1335, 420);

    Check1.Click = [this] { Check1_Click(); };
    List1.Click = [this] { List1_Click(); };
    cmdBrowse.Click = [this] { cmdBrowse_Click(); };
    cmdReStart.Click = [this] { cmdReStart_Click(); };
    cmdCancel.Click = [this] { cmdCancel_Click(); };
    SetCancelButton(&cmdCancel);
    // As the loader's Start: during a settings read Restart stops it and the
    // load begins once the line is free; during other work, once it ended.
    plat::SetUsableDuringWork(cmdReStart);
    // ShowToo: the check of the restart file also runs when the window is shown, not only when it
    // is activated.
    plat::OnFormActivate(*this, [this] { Form_Activate(); }, plat::ActivateOn::ShowToo);
}

void RsWindow::Form_Load() {
    CenterForm(*this);
    Label3.SetCaption(QStringLiteral("Select the file to be loaded, Select the COM port the unit is connected to. ") +
                      "The unit should be sitting at the boot Loader Prompt (Load yrt file now). " +
                      "Click Restart to begin the loading process. ");
    List1.Clear();
    const plat::ListBox& ports = SCL().lstPort;
    // The port list is copied from the main window's list, so the text List1 gives back is a name
    // that list holds.
    for (int i = 0; i < ports.ListCount(); ++i) List1.AddItem(ports.List(i));
    Check1.SetEnabled(RestartFileExists());
    plat::DoEvents();
    Delay(100);
}

void RsWindow::Form_Activate() { Check1.SetEnabled(RestartFileExists()); }

void RsWindow::Check1_Click() {
    // Value 1 is checked: the restart file then names port and file, so the controls for choosing
    // them are disabled.
    const bool free = Check1.Value() != 1;
    cmdBrowse.SetEnabled(free);
    List1.SetEnabled(free);
    Label1.SetEnabled(free);
    Label2.SetEnabled(free);
}

// The chosen port is written into the main window at once, before Restart is clicked.
void RsWindow::List1_Click() { SCL().txtPort.SetText(List1.Text()); }

void RsWindow::cmdBrowse_Click() {
    // Any result other than -2 counts as a chosen file and is shown; -2 clears the terminal boxes
    // instead.
    if (BuildFileList(0) != -2) ShowChosenFile();
    else ClearTerminalBoxes();
}

void RsWindow::ShowChosenFile() {
    LdrWindow& ldr = LDR();
    ldr.Text1.SetText(SelectedFirmwareFile);
    DebuggerTerminalBox().SetText(SelectedFirmwareFile);
    Text1.SetText(SelectedFirmwareFile);
    // The caret goes after the file name, where the boot loader's text follows.
    if (auto* terminal = qobject_cast<QPlainTextEdit*>(ldr.Text1.Widget())) terminal->moveCursor(QTextCursor::End);
}

void RsWindow::cmdReStart_Click() {
    // A load already running keeps the port and the loader window.
    if (LoadRunning || LineFreeAwaited()) return;
    // Nothing else may be on the line when the file goes to the boot loader.
    if (LoadWaitsForOtherWork([this] { cmdReStart_Click(); })) return;
    QString line;
    if (Check1.Value() == 1) {
        DebugTrace("Using Restart file to restart the loader");
        QFile file(plat::InProgramFolder(kRestartFileName));
        if (!file.open(QIODevice::ReadOnly)) {
            plat::MsgBox("Restart Command1:Error opening file for input\r\n" + plat::ProgramFolder() + "/" +
                         kRestartFileName + "\r\n" + file.errorString());
            return;
        }
        const QStringList lines = ReadTextLines(file.readAll());
        // Only the first line is used; an empty file leaves line empty.
        if (!lines.isEmpty()) line = lines.first();
    } else {
        // The file is the one the box shows, browsed for or typed.
        const QString file = TrimBlanks(Text1.Text());
        if (List1.ListIndex() < 0 || file.isEmpty()) {
            const QString text = QStringLiteral("You must select a COM port and a File to load");
            DebugTrace(text);
            plat::MsgBox(text);
            return;
        }
        const QFileInfo chosen(file);
        if (!chosen.isFile()) {
            const QString text = "'" + file + "' is no file to load: " +
                                 (chosen.exists() ? QStringLiteral("it is a folder") : QStringLiteral("there is no such file"));
            DebugTrace(text);
            plat::MsgBox(text);
            return;
        }
        // A -2 from UseFirmwareFile stops here, before any field of the main window is set.
        if (UseFirmwareFile(chosen.filePath()) == -2) return;
        ShowChosenFile();
        // Same layout as a restart file line: port, original speed 19200, transfer speed 57600,
        // restart index 0.
        line = List1.Text() + ",19200,57600,0";
    }

    SclWindow& scl = SCL();
    // The successive GetToken calls give the comma-separated fields in order: "COM3,19200,57600,0"
    // gives COM3, 19200 and 57600, leaving 0 for the index.
    scl.txtPort.SetText(GetToken(line, ","));
    scl.txtOrigSpeed.SetText(GetToken(line, ","));
    scl.txtxfrspeed.SetText(GetToken(line, ","));
    // The current speed starts at the transfer speed.
    scl.txtCrntSpeed.SetText(scl.txtxfrspeed.Text());
    qint16 index = 0;
    // An index that cannot be read, or is negative, becomes 0.
    if (!LeadingInt16(line, index) || index < 0) index = 0;
    RestartIndex = index;

    PowerState = "ON";
    RestartInProgress = true;
    Hide();
    LDR().Show();
    LoadRunning = true;
    ShowLoaderStartUsable();
    {
        const LineWork load("the firmware load", LineWork::Kind::Load);
        FinishFirmwareLoad(PrepareAndLoadFirmware(RestartInProgress));
    }
    LoadRunning = false;
    ShowLoaderStartUsable();
    // Cleared last, because RunRestartWindowAtStartup keeps waiting while it is set.
    RestartInProgress = false;
}

void RsWindow::cmdCancel_Click() {
    // With the restart file deleted, Check1 is disabled at the next activation.
    QFile::remove(plat::InProgramFolder(kRestartFileName));
    Hide();
}

void RunRestartWindowAtStartup() {
    RsWindow& rs = RS();
    rs.Show();
    plat::WaitWhile([&rs] { return rs.Visible() || LDR().Visible() || RestartInProgress; });
}
