#include "loader/LdrWindow.h"

#include "control/SclWindow.h"
#include "startup/Globals.h"
#include "startup/Helpers.h"

#include <memory>

LdrWindow& LDR() {
    static LdrWindow* window = new LdrWindow;  // lives until the process ends
    return *window;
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
      tmrmessage("tmrmessage", 250) {
    cmdStart.Move(120, 120, 1335, 480);
    cmdEnd.Move(1560, 120, 1335, 480);
    cmdReStart.Move(3000, 120, 1335, 480);
    chkConfirm.Move(4560, 120, 1215, 255);
    chkNoFWupdate.Move(4560, 400, 1215, 255);
    CTSled.Move(6120, 180, 255, 255);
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
    cmdContinue.Move(4800, 5760, 1215, 375);
    cmdCancel.Move(6120, 5760, 1215, 375);
    cmdContinue.SetVisible(false);
    cmdCancel.SetVisible(false);
    CTSled.SetVisible(false);
    lblCTS.SetVisible(false);
    lblWait.SetVisible(false);

    cmdEnd.Click = [this] { Hide(); };
    cmdContinue.Click = [this] { cmdContinue_Click(); };
    cmdCancel.Click = [this] { cmdCancel_Click(); };
    lblMessage.DblClick = [this] { lblMessage_DblClick(); };
    tmrmessage.Tick = [this] { tmrmessage_Timer(); };
    SetStartButton(false);
    CenterForm(*this);
}

void LdrWindow::SetStartButton(bool abort) {
    cmdStart.SetCaption(abort ? "Abort" : "Start");
    cmdStart.SetBackColor(abort ? 0x0000FF : 0x80FF80);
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
    LdrWindow& w = LDR();
    w.SetStartButton(false);
    w.cmdContinue.SetVisible(false);
    w.cmdCancel.SetVisible(false);
    w.txtFileName.SetText(QString());
    w.cmdEnd.SetEnabled(true);
    SCL().lblWait.SetVisible(false);
}
