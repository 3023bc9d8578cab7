// The loader window: firmware load start and abort, boot-loader terminal,
// CTS lamp, and its own message line and prompts.
#pragma once

#include "platform/widgets/Controls.h"
#include "platform/widgets/Form.h"

#include <functional>
#include <optional>

class LdrWindow : public plat::Form {
public:
    LdrWindow();

    plat::CommandButton cmdStart;
    plat::CommandButton cmdEnd;
    plat::CommandButton cmdReStart;
    plat::Label lblFile;
    plat::TextBox txtFileName;
    plat::TextBox Text1;
    plat::Label CTSled;
    plat::Label lblCTS;
    plat::Label lblWait;
    plat::CheckBox chkConfirm;
    plat::CheckBox chkNoFWupdate;
    plat::Label lblMessage;
    plat::CommandButton cmdContinue;
    plat::CommandButton cmdCancel;
    plat::Timer tmrmessage;

    void cmdStart_Click();
    void cmdEnd_Click();
    void cmdReStart_Click();
    // Made on first use: starts from what the device state and the CTS line
    // have set meanwhile.
    void Form_Load();
    void Form_Activate();
    void cmdContinue_Click();
    void cmdCancel_Click();
    void lblMessage_DblClick();
    void tmrmessage_Timer();
    void SetStartButton(bool abort);
    // Start (Abort during the file) is greyed where a click could do
    // nothing: while the load runs its own steps around the file (its save
    // before, its put-back after), while a load waits for the line to start,
    // and while the file's failure or abort prompt waits (Cancel answers it).
    void ShowStartUsable();
    void SetTransferPromptWaiting(bool waiting);
    // Colours the CTS lamp: green while CTS is high, red while it is low,
    // grey without an open port (nothing reports CTS then).
    void ShowCts(std::optional<bool> high);

private:
    bool transferPromptWaiting_ = false;
};

// The loader window, created on first use.
LdrWindow& LDR();
bool LdrLoaded();

// The CTS lamp's colour, and the lamps, Done button and wait label that
// follow the device state (no wait value: the label stays as it is). Kept
// also while the window does not exist yet, so that it opens showing them.
void ShowLoaderCts(std::optional<bool> high);
// The CTS lamp as the main window's port reports CTS now: grey while that
// port is not open.
void ShowLoaderLine();
void ShowLoaderState(bool lamp, bool done, std::optional<bool> wait);
// The wait label alone, kept the same way.
void ShowLoaderWait(bool wait);

// Puts the loader window back into its resting look.
void ResetLoaderForm();

// For Start and Restart: while other work runs, the load waits for its end
// (a settings read is asked to stop at its next command), the loader's
// message line says so, `start` runs by itself once no work runs, and the
// result is true. False when nothing runs: the load starts now.
bool LoadWaitsForOtherWork(std::function<void()> start);

// Start's greying as the load and the line now allow (see ShowStartUsable).
void ShowLoaderStartUsable();

// Stops the running load as its Abort button does: the boot loader gets the
// abort string while it listens, and the load's waits end.
void AbortLoad();
