// The main window: connection, device state, the processor's settings in
// three framed groups, operation switches, message line and trace box.
#pragma once

#include "platform/widgets/Controls.h"
#include "platform/widgets/Form.h"

#include <memory>

namespace plat { class SerialPort; }

class SclWindow : public plat::Form {
public:
    SclWindow();
    ~SclWindow() override;

    // Values the window keeps: the reply time-out and attempts as the
    // exchange reads them, the ports found, and the scan's sorted list
    plat::HeldText txtTO;
    plat::HeldText txtretry;
    plat::HeldList lstTemp;
    plat::HeldList lstComPorts;
    plat::Line Marker2;  // never shown: the window ends below it

    // Communications
    plat::Frame Frame2;
    plat::Label Label2, Label4, Label1, Label7, Label11, Label6;
    plat::ListBox lstPort;
    plat::ListBox lstRate;
    plat::TextBox txtPort, txtOrigSpeed, txtCrntSpeed, txtxfrspeed;
    plat::CommandButton cmdOpen;

    // Vidrex Support Tools
    plat::Frame Frame4;
    plat::CommandButton cmdStart, cmdDecodeIR, cmdSupport, cmdGamma, cmdDebugger, cmdAdvanced;

    // Operation and Options
    plat::Frame Frame6;
    plat::Label lblState;
    plat::TextBox txtState;
    plat::CheckBox chkConfirm, chkSim, chkNoFWupdate;
    plat::CommandButton cmdRefreshAll;
    plat::Label lblWait;

    // Device Settings
    plat::Frame Frame3;
    plat::Label Label8, lblFirmware;
    plat::TextBox DeviceModel, txtFirmware;
    plat::CommandButton cmdSave, cmdRestore;

    // Termination
    plat::Frame Frame5;
    plat::CommandButton cmdEnd;
    plat::CheckBox chkDefaults, chkSaveRestore;

    // Trace box and message line
    plat::Label Label9;
    plat::TextBox D1;
    plat::Label lblMessage;
    plat::CommandButton cmdContinue, cmdCancel;

    // Input tabs and the three settings frames
    plat::TabStrip SSTab1;
    plat::Frame FrameTop;
    plat::Label Label3;
    plat::ListBox lstPreset;
    plat::CommandButton cmdSaveAs;
    plat::Line Line1;
    plat::ControlArray<plat::Label> lblSettingTop;
    plat::Frame FrameMid;
    plat::Label Label5;
    plat::ListBox lstProfile;
    plat::CommandButton cmdSaveAs2;
    plat::OptionButton optAnalog, optDigital;
    plat::Line Line2;
    plat::ControlArray<plat::Label> lblSettingMid;
    plat::Frame FrameBtm;
    plat::ControlArray<plat::Label> lblSettingBtm;

    // Value pop-ups
    plat::Frame frmEnter;
    plat::Label lblEnter;
    plat::TextBox txtValEnter;
    plat::Frame frmSelect;
    plat::ListBox lstSelect;

    // Timers
    plat::Timer T1;
    plat::Timer tmrFindKTL6;
    plat::Timer tmrmessage;
    plat::Timer tmrload;

    // The program's serial port.
    plat::SerialPort& P1();
    // Replaces the port object (tests put an in-process fake behind it).
    void SetPort(std::unique_ptr<plat::SerialPort> port);

    void Form_QueryUnload(bool& cancel) override;

    // Handlers
    void chkDefaults_Click();
    void chkSaveRestore_Click();
    void chkSim_Click();
    void cmdOpen_Click();
    void cmdRefreshAll_Click();
    void cmdSave_Click();
    void cmdRestore_Click();
    void cmdStart_Click();
    void cmdDebugger_Click();
    void cmdDecodeIR_Click();
    void cmdGamma_Click();
    void cmdSupport_Click();
    void cmdAdvanced_Click();
    void FrameClick();
    void cmdContinue_Click();
    void cmdCancel_Click();
    void D1_DblClick();
    void lblMessage_DblClick();
    void tmrmessage_Timer();

private:
    void PlaceControls();
    void StyleControls();
    void ConnectHandlers();

    std::unique_ptr<plat::SerialPort> port_;
};

// The main window, created (hidden) on first use.
SclWindow& SCL();
