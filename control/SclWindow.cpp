#include "control/SclWindow.h"

#include "control/Buttons.h"
#include "control/ExitWindow.h"
#include "control/SettingsFile.h"
#include "control/SettingsGrid.h"
#include "control/ValueEditors.h"
#include "control/WindowOpeners.h"
#include "link/Connection.h"
#include "link/LineOwner.h"
#include "loader/AdvWindow.h"
#include "loader/DbgWindow.h"
#include "loader/DgWindow.h"
#include "loader/LdrWindow.h"
#include "platform/core/Program.h"
#include "platform/serial/TermiosSerialPort.h"
#include "platform/widgets/WorkGate.h"
#include "startup/Globals.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"

#include <QFont>
#include <QWidget>

namespace {
const QStringList kInputTabs = {"Video-1", "Video-2", "S-Vid-1", "S-Vid-2", "Comp-1", "Comp-2",
                                "RGBHV",   "HDMI-1",  "HDMI-2",  "HDMI-3",  "HDMI-4", "S D I"};

// The window lives until the process ends; it is never destroyed, since its
// widgets must not outlive the application object in a static destructor.
plat::FormHolder<SclWindow> g_holder;

}  // namespace

SclWindow& SCL() { return g_holder.Get(); }

SclWindow::SclWindow()
    : plat::Form("SCL", "ZIVO Utility Program", 13845, 10260),
      lstTemp(true),
      Marker2(Client(), "Marker2", 0, 9960, 13680, 9960),
      Frame2(Client(), "Frame2", "Communications"),
      Label2(Frame2.Inner(), "Label2", "Com Port"),
      Label4(Frame2.Inner(), "Label4", "Baud Rate"),
      Label1(Frame2.Inner(), "Label1", "Vidrex Port"),
      Label7(Frame2.Inner(), "Label7", "Original Vidrex Speed"),
      Label11(Frame2.Inner(), "Label11", "Current Vidrex Speed"),
      Label6(Frame2.Inner(), "Label6", "Vidrex XFR Speed"),
      lstPort(Frame2.Inner(), "lstPort"),
      lstRate(Frame2.Inner(), "lstRate"),
      txtPort(Frame2.Inner(), "txtPort"),
      txtOrigSpeed(Frame2.Inner(), "txtOrigSpeed"),
      txtCrntSpeed(Frame2.Inner(), "txtCrntSpeed"),
      txtxfrspeed(Frame2.Inner(), "txtxfrspeed"),
      cmdOpen(Frame2.Inner(), "cmdOpen", "Connect"),
      Frame4(Client(), "Frame4", "Vidrex Support Tools"),
      cmdStart(Frame4.Inner(), "cmdStart", " Loader"),
      cmdDecodeIR(Frame4.Inner(), "cmdDecodeIR", "IR Tool"),
      cmdSupport(Frame4.Inner(), "cmdSupport", "Support"),
      cmdGamma(Frame4.Inner(), "cmdGamma", "Gamma"),
      cmdDebugger(Frame4.Inner(), "cmdDebugger", " Debug"),
      cmdAdvanced(Frame4.Inner(), "cmdAdvanced", "Adv"),
      Frame6(Client(), "Frame6", "Operation and Options"),
      lblState(Frame6.Inner(), "lblState", "Device State"),
      txtState(Frame6.Inner(), "txtState"),
      chkConfirm(Frame6.Inner(), "chkConfirm", "Confirm "),
      chkSim(Frame6.Inner(), "chkSim", "Simulate"),
      chkNoFWupdate(Frame6.Inner(), "chkNoFWupdate", "No Firmware Update"),
      cmdRefreshAll(Frame6.Inner(), "cmdRefreshAll", "Get Current State"),
      lblWait(Frame6.Inner(), "lblWait", "WAIT - Processing"),
      Frame3(Client(), "Frame3", "Device Settings"),
      Label8(Frame3.Inner(), "Label8", "Device Model"),
      lblFirmware(Frame3.Inner(), "lblFirmware", "Firmware Loaded"),
      DeviceModel(Frame3.Inner(), "DeviceModel"),
      txtFirmware(Frame3.Inner(), "txtFirmware"),
      cmdSave(Frame3.Inner(), "cmdSave", "Save"),
      cmdRestore(Frame3.Inner(), "cmdRestore", "Restore"),
      Frame5(Client(), "Frame5", "Termination"),
      cmdEnd(Frame5.Inner(), "cmdEnd", "Exit"),
      chkDefaults(Frame5.Inner(), "chkDefaults", "Restore Defaults"),
      chkSaveRestore(Frame5.Inner(), "chkSaveRestore", "Save Settings"),
      Label9(Client(), "Label9", "Details"),
      D1(Client(), "D1", true),
      lblMessage(Client(), "lblMessage"),
      cmdContinue(Client(), "cmdContinue", "Continue"),
      cmdCancel(Client(), "cmdCancel", "Cancel"),
      SSTab1(Client(), "SSTab1", kInputTabs),
      FrameTop(Client(), "FrameTop", "Input and Picture Settings"),
      Label3(FrameTop.Inner(), "Label3", "Presets"),
      lstPreset(FrameTop.Inner(), "lstPreset"),
      cmdSaveAs(FrameTop.Inner(), "cmdSaveAs", "Save As"),
      Line1(FrameTop.Inner(), "Line1", 1560, 240, 1560, 3360),
      lblSettingTop([this](int i) { return std::make_unique<plat::Label>(FrameTop.Inner(), "lblSettingTop", "", i); }),
      FrameMid(Client(), "FrameMid", "Output Settings"),
      Label5(FrameMid.Inner(), "Label5", "Display Profile"),
      lstProfile(FrameMid.Inner(), "lstProfile"),
      cmdSaveAs2(FrameMid.Inner(), "cmdSaveAs2", "Save As"),
      optAnalog(FrameMid.Inner(), "optAnalog", "Analog (BNC)"),
      optDigital(FrameMid.Inner(), "optDigital", "Digital (HDMI)"),
      Line2(FrameMid.Inner(), "Line2", 1575, 240, 1560, 3000),
      lblSettingMid([this](int i) { return std::make_unique<plat::Label>(FrameMid.Inner(), "lblSettingMid", "", i); }),
      FrameBtm(Client(), "FrameBtm", "Configuration Settings"),
      lblSettingBtm([this](int i) { return std::make_unique<plat::Label>(FrameBtm.Inner(), "lblSettingBtm", "", i); }),
      frmEnter(Client(), "frmEnter", "Enter Value"),
      lblEnter(frmEnter.Inner(), "lblEnter", "Label12"),
      txtValEnter(frmEnter.Inner(), "txtValEnter"),
      frmSelect(Client(), "frmSelect", "Select Value"),
      lstSelect(frmSelect.Inner(), "lstSelect"),
      // The reply timer, the load's waits and its watchdog are the work's
      // own; the message line's countdown only paints, also during work.
      T1("T1", 60000, plat::DuringWork::Works),
      tmrFindKTL6("tmrFindKTL6", 0, plat::DuringWork::Works),
      tmrmessage("tmrmessage", 250, plat::DuringWork::Users),
      tmrload("tmrload", 0, plat::DuringWork::Works) {
    txtTO.SetText("250");
    txtretry.SetText("1");
    PlaceControls();
    StyleControls();
    ConnectHandlers();
    // The reply timer runs from the start: without a write in its first period
    // it ticks once and marks a time-out that nobody waits for.
    T1.SetEnabled(true);

    // A window larger than the screen keeps its message line and prompt row on it.
    SetKeptInView([this] {
        return plat::Bounds(lblMessage).united(plat::Bounds(cmdContinue)).united(plat::Bounds(cmdCancel));
    });

    // Load: the window ends just below the message line.
    SetHeight(Marker2.Y1() + 300);
    CenterForm(*this);
}

void SclWindow::PlaceControls() {
    // Left, top, width and height in twips, within each control's frame.
    const struct {
        plat::Control& control;
        int left, top, width, height;
    } placements[] = {
        // Communications
        {Frame2, 120, 0, 2535, 3735},
        {Label2, 120, 240, 1095, 255},
        {lstPort, 120, 480, 1095, 1050},
        {Label4, 1320, 240, 1095, 255},
        {lstRate, 1320, 480, 1095, 1050},
        {Label1, 120, 1590, 1095, 420},
        {txtPort, 120, 2010, 1095, 285},
        {Label7, 1320, 1590, 1095, 420},
        {txtOrigSpeed, 1320, 2010, 1095, 285},
        {Label11, 120, 2355, 1095, 420},
        {txtCrntSpeed, 120, 2775, 1095, 285},
        {Label6, 1320, 2355, 1095, 420},
        {txtxfrspeed, 1320, 2775, 1095, 285},
        {cmdOpen, 120, 3180, 2295, 420},
        // Vidrex Support Tools
        {Frame4, 120, 3720, 2535, 1695},
        {cmdStart, 120, 240, 1095, 375},
        {cmdDecodeIR, 1320, 240, 1095, 375},
        {cmdSupport, 120, 720, 2295, 375},
        {cmdGamma, 120, 1200, 735, 375},
        {cmdDebugger, 900, 1200, 735, 375},
        {cmdAdvanced, 1680, 1200, 735, 375},
        // Operation and Options
        {Frame6, 2760, 0, 2655, 2295},
        {lblState, 120, 240, 2295, 255},
        {txtState, 120, 480, 2295, 285},
        {chkConfirm, 120, 840, 1095, 255},
        {chkSim, 1320, 840, 1215, 255},
        {chkNoFWupdate, 120, 1200, 2415, 255},
        {cmdRefreshAll, 120, 1560, 2415, 345},
        {lblWait, 120, 1920, 2055, 255},
        // Device Settings
        {Frame3, 2760, 2280, 2655, 1455},
        {Label8, 120, 240, 1215, 255},
        {DeviceModel, 120, 480, 1215, 285},
        {lblFirmware, 1380, 240, 1215, 255},
        {txtFirmware, 1380, 480, 1155, 285},
        {cmdSave, 120, 900, 1095, 375},
        {cmdRestore, 1440, 900, 1095, 375},
        // Termination; the button stays within the short frame height used
        // outside developer mode
        {Frame5, 2760, 3720, 2655, 1695},
        {cmdEnd, 120, 240, 2415, 360},
        {chkDefaults, 120, 630, 2415, 255},
        {chkSaveRestore, 120, 900, 2415, 255},
        // Trace box and message line
        {Label9, 120, 5445, 1335, 255},
        {D1, 120, 5640, 5295, 3495},
        {lblMessage, 120, 9240, 13575, 615},
        {cmdContinue, 10920, 9480, 1275, 330},
        {cmdCancel, 12300, 9480, 1275, 330},
        // Input tabs and settings frames
        {SSTab1, 5520, 120, 8175, 375},
        {FrameTop, 5520, 480, 8175, 3495},
        {Label3, 120, 240, 1335, 255},
        {lstPreset, 120, 480, 1335, 2280},
        {cmdSaveAs, 120, 2880, 1335, 375},
        {lblSettingTop.Load(0), 1680, 240, 1935, 255},
        {FrameMid, 5520, 4080, 8175, 3135},
        {Label5, 120, 240, 1335, 255},
        {lstProfile, 120, 480, 1335, 1455},
        {cmdSaveAs2, 120, 2040, 1335, 375},
        {optAnalog, 60, 2460, 1470, 255},
        {optDigital, 60, 2760, 1470, 255},
        {lblSettingMid.Load(0), 1680, 240, 1935, 255},
        {FrameBtm, 5520, 7320, 8175, 1845},
        {lblSettingBtm.Load(0), 120, 240, 1935, 255},
        // Value pop-ups
        {frmEnter, 9000, 8760, 1695, 2295},
        {lblEnter, 120, 240, 1455, 1260},
        {txtValEnter, 120, 1620, 1455, 285},
        {frmSelect, 10800, 8760, 2655, 2295},
        {lstSelect, 120, 240, 2415, 2010},
    };
    for (const auto& p : placements) p.control.Move(p.left, p.top, p.width, p.height);
}

void SclWindow::StyleControls() {
    for (plat::Label* l : {&Label2, &Label4, &Label1, &Label7, &Label11, &Label6, &Label8, &lblFirmware})
        l->SetFont("MS Sans Serif", 7);
    D1.SetFont("Courier New", 8);
    SSTab1.SetFont("Arial Narrow", 8);
    txtState.SetLocked(true);
    D1.SetLocked(true);
    D1.SetWrap(true);  // a trace line is read whole, in the narrow beginner window too
    lblWait.SetForeColor(255);
    lblMessage.SetBorder(true);
    lblMessage.SetGrowUpward(true);  // a prompt of many lines shows whole
    // Shown only while they are needed.
    for (plat::Control* c : std::initializer_list<plat::Control*>{&Marker2, &lblWait, &cmdContinue, &cmdCancel,
                                                                   &frmEnter, &frmSelect})
        c->SetVisible(false);
    // The pop-ups cover the labels, frames and buttons beneath them.
    frmEnter.Widget()->setAutoFillBackground(true);
    frmSelect.Widget()->setAutoFillBackground(true);
    lblMessage.Widget()->raise();  // grown, over the trace box and the bottom frame
    frmEnter.Widget()->raise();
    frmSelect.Widget()->raise();
    cmdContinue.Widget()->raise();
    cmdCancel.Widget()->raise();

    // While work runs only the prompt's buttons (Cancel also ends a restore)
    // and Exit, which asks first, take the user's input; the controls that
    // would start work of their own grey out meanwhile.
    for (plat::Control* c : std::initializer_list<plat::Control*>{&cmdContinue, &cmdCancel, &cmdEnd})
        plat::SetUsableDuringWork(*c);
    for (plat::Control* c : std::initializer_list<plat::Control*>{&cmdOpen, &cmdStart, &cmdRefreshAll, &cmdSave,
                                                                   &cmdRestore, &chkSim, &lstPort, &lstRate})
        c->SetGreyedDuringWork();
    SetClosableDuringWork(true);
}

void SclWindow::ConnectHandlers() {
    chkDefaults.Click = [this] { chkDefaults_Click(); };
    chkSaveRestore.Click = [this] { chkSaveRestore_Click(); };
    chkSim.Click = [this] { chkSim_Click(); };
    cmdOpen.Click = [this] { cmdOpen_Click(); };
    cmdRefreshAll.Click = [this] { cmdRefreshAll_Click(); };
    cmdSave.Click = [this] { cmdSave_Click(); };
    cmdRestore.Click = [this] { cmdRestore_Click(); };
    cmdStart.Click = [this] { cmdStart_Click(); };
    cmdDebugger.Click = [this] { cmdDebugger_Click(); };
    cmdDecodeIR.Click = [this] { cmdDecodeIR_Click(); };
    cmdGamma.Click = [this] { cmdGamma_Click(); };
    cmdSupport.Click = [this] { cmdSupport_Click(); };
    cmdAdvanced.Click = [this] { cmdAdvanced_Click(); };
    FrameTop.Click = [this] { FrameClick(); };
    FrameMid.Click = [this] { FrameClick(); };
    FrameBtm.Click = [this] { FrameClick(); };
    cmdContinue.Click = [this] { cmdContinue_Click(); };
    cmdCancel.Click = [this] { cmdCancel_Click(); };
    SetCancelButton(&cmdCancel);  // shown only while a confirmation waits
    D1.DblClick = [this] { D1_DblClick(); };
    lblMessage.DblClick = [this] { lblMessage_DblClick(); };
    tmrmessage.Tick = [this] { tmrmessage_Timer(); };
    InstallControlWindowHandlers(*this);
    InstallLinkHandlers(*this);
}

SclWindow::~SclWindow() = default;

plat::SerialPort& SclWindow::P1() {
    if (!port_) port_ = std::make_unique<plat::TermiosSerialPort>();
    return *port_;
}

void SclWindow::SetPort(std::unique_ptr<plat::SerialPort> port) {
    port_ = std::move(port);
    InstallLinkHandlers(*this);
}

void SclWindow::Form_QueryUnload(bool& cancel) {
    cancel = true;  // the program's end takes the window, or it stays
    // Closing the main window ends the program; while work runs only once the
    // user agreed and the work has stopped. Only Exit offers a final speed.
    EndProgramWhenWorkStopped();
}

void SclWindow::chkDefaults_Click() { chkSaveRestore.SetEnabled(chkDefaults.Value() != 1); }

void SclWindow::chkSaveRestore_Click() { chkDefaults.SetEnabled(chkSaveRestore.Value() != 1); }

void SclWindow::chkSim_Click() {
    MessageSuffix = chkSim.Value() == 1 ? QStringLiteral(" (Simulation Mode)") : QString();
}

void SclWindow::cmdOpen_Click() {
    const LineWork onLine("the connection");
    if (ConnectDevice()) {
        RefreshSettings(7);
        lblWait.SetVisible(false);
    }
}

void SclWindow::cmdRefreshAll_Click() {
    const LineWork onLine("Get Current State");
    RefreshSettings(7);
}

namespace {
// Save and Restore search the processor first when no connection was tried yet.
bool PoweredForSaveOrRestore(bool resetLoaderOnFailure) {
    if (DeviceState.compare("?????", Qt::CaseInsensitive) != 0) return true;
    ConnectDevice();
    if (DeviceState.compare("POWERED", Qt::CaseInsensitive) == 0) return true;
    const QString model = SCL().DeviceModel.Text();
    ShowStatus("Unable to locate or Power UP the " + model + ", " + model + " state = " + DeviceState);
    if (resetLoaderOnFailure) ResetLoaderForm();
    return false;
}
}  // namespace

void SclWindow::cmdSave_Click() {
    const LineWork onLine("the save");
    if (PoweredForSaveOrRestore(true)) SaveAllSettings();
}

void SclWindow::cmdRestore_Click() {
    const LineWork onLine("the restore");
    if (PoweredForSaveOrRestore(false)) RestoreAllSettings();
}

void SclWindow::cmdStart_Click() { OpenLoaderWithWarning(); }
void SclWindow::cmdDebugger_Click() { ShowDebuggerWindow(); }
void SclWindow::cmdDecodeIR_Click() { Open(Openers().ir); }
void SclWindow::cmdGamma_Click() { Open(Openers().gamma); }
void SclWindow::cmdSupport_Click() { Open(Openers().support); }
void SclWindow::cmdAdvanced_Click() { ShowAdvancedWindow(); }

void SclWindow::FrameClick() {
    frmEnter.SetVisible(false);
    frmSelect.SetVisible(false);
}

void SclWindow::cmdContinue_Click() {
    cmdContinue.SetVisible(false);
    cmdCancel.SetVisible(false);
}

void SclWindow::cmdCancel_Click() { cmdContinue.SetVisible(false); }

void SclWindow::D1_DblClick() { D1.SetText(QString()); }

void SclWindow::lblMessage_DblClick() {
    MessageFlashCount = 0;
    ForgetLastingError();
    lblMessage.SetCaption(QString());
}

void SclWindow::tmrmessage_Timer() {
    // A prompt waiting for the user keeps its text; the countdown runs on beneath it.
    const bool promptWaiting = cmdContinue.Visible();
    if (MessageFlashCount == 0) {
        tmrmessage.SetEnabled(false);
        // An error that tells how the work ended stays.
        if (!promptWaiting) lblMessage.SetCaption(LineAfterErrorCountdown());
        return;
    }
    --MessageFlashCount;
    if (!promptWaiting) lblMessage.SetCaption(LastErrorMessage);
}
