#include "loader/LdrWindow.h"

#include "control/SclWindow.h"
#include "link/DeviceState.h"
#include "link/LineOwner.h"
#include "link/PortServices.h"
#include "loader/Loader.h"
#include "loader/RsWindow.h"
#include "platform/serial/SerialPort.h"
#include "platform/widgets/WorkGate.h"
#include "startup/Globals.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"

#include <memory>

namespace {
plat::FormHolder<LdrWindow, plat::OnCreate::RunFormLoad> g_holder;

// What the device state and the CTS line have set on the window; a window
// created later starts from it. The defaults are the constructor's.
LoaderLook& Look() { return TheLoad.look; }

void ApplyLook(LdrWindow& w, bool withWait) {
    const LoaderLook& look = Look();
    w.CTSled.SetVisible(look.lamp);
    w.lblCTS.SetVisible(look.lamp);
    w.cmdEnd.SetEnabled(look.done);
    if (withWait) w.lblWait.SetVisible(look.wait);
}
}  // namespace

LdrWindow& LDR() { return g_holder.Get(); }

bool LdrLoaded() { return g_holder.Loaded(); }

void ShowLoaderCts(std::optional<bool> high) {
    Look().cts = high;
    if (LdrLoaded()) LDR().ShowCts(high);
}

void ShowLoaderLine() {
    const plat::SerialPort& port = SCL().P1();
    ShowLoaderCts(port.portOpen() ? std::optional<bool>(port.ctsHolding()) : std::nullopt);
}

void ShowLoaderState(bool lamp, bool done, std::optional<bool> wait) {
    LoaderLook& look = Look();
    look.lamp = lamp;
    look.done = done;
    if (wait) look.wait = *wait;
    if (LdrLoaded()) ApplyLook(LDR(), wait.has_value());
}

void ShowLoaderWait(bool wait) {
    Look().wait = wait;
    if (LdrLoaded()) LDR().lblWait.SetVisible(wait);
}

LdrWindow::LdrWindow()
    : plat::Form("LDR", "Vidrex Firmware Loader", 7800, 6600),
      cmdStart(Client(), "cmdStart", "Start"),
      cmdEnd(Client(), "cmdEnd", "Done"),
      cmdReStart(Client(), "cmdReStart", "Restart"),
      lblFile(Client(), "lblFile", "Firmware File"),
      txtFileName(Client(), "txtFileName"),
      Text1(Client(), "Text1", true),
      CTSled(Client(), "CTSled"),
      lblCTS(Client(), "lblCTS", "CTS"),
      lblWait(Client(), "lblWait", "WAIT"),
      chkConfirm(Client(), "chkConfirm", "Confirm"),
      chkNoFWupdate(Client(), "chkNoFWupdate", "Test"),
      lblMessage(Client(), "lblMessage"),
      cmdContinue(Client(), "cmdContinue", "Continue"),
      cmdCancel(Client(), "cmdCancel", "Cancel"),
      tmrmessage("tmrmessage", 250, plat::DuringWork::Users) {
    cmdStart.Move(120, 120, 1335, 480);
    cmdEnd.Move(1560, 120, 1335, 480);
    cmdReStart.Move(3000, 120, 1335, 480);
    chkConfirm.Move(4560, 120, 1215, 255);
    chkNoFWupdate.Move(4560, 400, 1215, 255);
    CTSled.Move(6120, 180, 255, 255);
    CTSled.SetBorder(true);
    ShowCts(true);
    lblCTS.Move(6480, 180, 615, 255);
    lblWait.Move(6120, 480, 1095, 255);
    lblWait.SetForeColor(255);
    lblFile.Move(120, 780, 1335, 255);
    txtFileName.Move(1560, 720, 5895, 285);
    Text1.Move(120, 1140, 7335, 3600);
    Text1.SetFont("Courier New", 8);
    Text1.SetLocked(true);
    lblMessage.Move(120, 4860, 7335, 855);
    lblMessage.SetBorder(true);
    lblMessage.SetGrowUpward(true);  // a prompt of many lines shows whole
    cmdContinue.Move(4800, 5760, 1215, 375);
    cmdCancel.Move(6120, 5760, 1215, 375);
    cmdContinue.SetVisible(false);
    cmdCancel.SetVisible(false);
    CTSled.SetVisible(false);
    lblCTS.SetVisible(false);
    lblWait.SetVisible(false);

    cmdStart.Click = [this] { cmdStart_Click(); };
    cmdEnd.Click = [this] { cmdEnd_Click(); };
    cmdReStart.Click = [this] { cmdReStart_Click(); };
    plat::OnFormActivate(*this, [this] { Form_Activate(); }, plat::ActivateOn::ShowToo);
    cmdContinue.Click = [this] { cmdContinue_Click(); };
    cmdCancel.Click = [this] { cmdCancel_Click(); };
    SetCancelButton(&cmdCancel);  // shown only while a confirmation waits
    lblMessage.DblClick = [this] { lblMessage_DblClick(); };
    tmrmessage.Tick = [this] { tmrmessage_Timer(); };
    SetStartButton(false);
    // While work runs: Start waits for the line (Abort during a load), the
    // prompt's buttons answer; Restart greys out.
    for (plat::Control* c : std::initializer_list<plat::Control*>{&cmdStart, &cmdContinue, &cmdCancel})
        plat::SetUsableDuringWork(*c);
    cmdReStart.SetGreyedDuringWork();
    // A window larger than the screen keeps its message line and prompt row on it.
    SetKeptInView([this] {
        return plat::Bounds(lblMessage).united(plat::Bounds(cmdContinue)).united(plat::Bounds(cmdCancel));
    });
    CenterForm(*this);
}

void LdrWindow::Form_Load() {
    ShowCts(Look().cts);
    ApplyLook(*this, true);
}

void LdrWindow::ShowCts(std::optional<bool> high) {
    CTSled.SetBackColor(!high ? 0x808080 : *high ? 0x00FF00 : 0x0000FF);
}

void LdrWindow::SetStartButton(bool abort) {
    cmdStart.SetCaption(abort ? "Abort" : "Start");
    cmdStart.SetBackColor(abort ? 0x0000FF : 0x80FF80);
    ShowStartUsable();
}

void LdrWindow::ShowStartUsable() {
    const bool loadsAroundTheFile = LoadRunning && cmdStart.Caption() == QLatin1String("Start");
    cmdStart.SetEnabled(!loadsAroundTheFile && !LineFreeAwaited() && !(LoadRunning && transferPromptWaiting_));
}

void LdrWindow::SetTransferPromptWaiting(bool waiting) {
    transferPromptWaiting_ = waiting;
    ShowStartUsable();
}

void ShowLoaderStartUsable() {
    if (LdrLoaded()) LDR().ShowStartUsable();
    // The restart window's Restart starts the same load.
    if (RsLoaded()) RS().cmdReStart.SetEnabled(!LoadRunning && !LineFreeAwaited());
}

bool LoadWaitsForOtherWork(std::function<void()> start) {
    if (!LineBusy() && !plat::WorkRunning()) return false;
    // The boot loader gets nothing but the file: a settings read that runs
    // now stops at its next command, other work ends first, and then the
    // load starts.
    LdrShowStatus(StopSettingsReads() ? "The load starts as soon as the settings read has stopped"
                  : LineBusy()        ? "The load starts as soon as the work on the line has ended"
                                      : "The load starts as soon as the work running now has ended");
    WhenLineFree(std::move(start));
    ShowLoaderStartUsable();
    return true;
}

void AbortLoad() {
    // Once the line has carried the whole file, the abort string would only
    // follow it: the boot loader has it, and the load goes on to its end (a
    // stop of the program included).
    if (WholeFileCarried && DeviceState == QLatin1String("OC LOADING")) {
        DebugTrace("Abort after the whole file was sent: the load goes on to its end");
        LdrShowStatus("The whole file is on its way: the load goes on to its end");
        return;
    }
    // A boot loader that receives, is about to, or still waits while a
    // failed file's prompt is shown, is told to stop.
    const bool bootLoader = BootLoaderState();
    UserAbort = true;
    SetDeviceState("Idle");
    if (bootLoader) SendAbortStringForTheLoad();
}

void LdrWindow::cmdStart_Click() {
    if (cmdStart.Caption() == QLatin1String("Abort")) {
        AbortLoad();
        return;
    }
    // Before the load loop the button still reads "Start": a second click
    // then would start a load inside the first one.
    if (LoadRunning || LineFreeAwaited()) return;
    if (LoadWaitsForOtherWork([this] { cmdStart_Click(); })) return;
    LoadRunning = true;
    ShowStartUsable();
    {
        const LineWork load("the firmware load", LineWork::Kind::Load);
        if (CheckReadyToLoad()) {
            RestartInProgress = false;
            FinishFirmwareLoad(PrepareAndLoadFirmware(RestartInProgress));
        }
    }
    LoadRunning = false;
    ShowStartUsable();
}

void LdrWindow::cmdEnd_Click() { Hide(); }

void LdrWindow::cmdReStart_Click() { RS().Show(); }

void LdrWindow::Form_Activate() {
    // During a load the box names the file being sent; looking at another
    // window meanwhile must not lose it.
    if (!RestartInProgress && !LoadRunning) txtFileName.SetText(QString());
}

void LdrWindow::cmdContinue_Click() {
    cmdContinue.SetVisible(false);
    cmdCancel.SetVisible(false);
}

void LdrWindow::cmdCancel_Click() { cmdContinue.SetVisible(false); }

void LdrWindow::lblMessage_DblClick() {
    LdrMessageFlashCount = 0;
    lblMessage.SetCaption(QString());
}

void LdrWindow::tmrmessage_Timer() {
    const bool promptWaiting = cmdContinue.Visible();
    if (LdrMessageFlashCount == 0) {
        tmrmessage.SetEnabled(false);
        lblMessage.SetForeColor(0);
        if (!promptWaiting) lblMessage.SetCaption(QString());
        return;
    }
    --LdrMessageFlashCount;
    if (!promptWaiting) lblMessage.SetCaption(LastErrorMessage);
}

void ResetLoaderForm() {
    SCL().lblWait.SetVisible(false);
    Look().done = true;
    if (!LdrLoaded()) return;  // a new window starts in this look
    LdrWindow& w = LDR();
    w.SetStartButton(false);
    w.cmdContinue.SetVisible(false);
    w.cmdCancel.SetVisible(false);
    w.txtFileName.SetText(QString());
    w.cmdEnd.SetEnabled(true);
}
