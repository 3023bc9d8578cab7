// The first-run window "INI File Initialization": asks the user-specific
// answers of a prototype ZIVO.ini and writes them into the file.
#pragma once

#include "platform/widgets/Controls.h"
#include "platform/widgets/Form.h"

class IniWindow : public plat::Form {
public:
    IniWindow();

    plat::Label lblInstr;
    plat::Label lblModel;
    plat::ComboBox lstModels;
    plat::Label lblFirmwareAsk;
    plat::TextBox txtFirmware;
    plat::Label lblOptions;
    plat::Frame Frame3;
    plat::CheckBox chkYRTDI, chkSDI;
    plat::Label lblIrOnly;
    plat::Frame Frame1;
    plat::OptionButton optIRno, optIRyes;
    plat::Frame frmoptional;
    plat::Label Label8;
    plat::ComboBox lstPorts;
    plat::TextBox txtPort;
    plat::Label lblSpeed;
    plat::ComboBox lstBaudRates;
    plat::Label lblAuto;
    plat::Frame Frame2;
    plat::OptionButton optAutoNo, optAutoYes;
    plat::Label lblLevel;
    plat::Frame Frame4;
    plat::OptionButton optBeginner, optAdvanced;
    plat::CommandButton cmdDone, cmdCancel;

    void Form_Load();
    void InitializeINI();
    // Writes the answers; true when start-up may go on with ZIVO.ini (also
    // when the user keeps the settings another start wrote meanwhile), false
    // when it was not written (the user was told why).
    bool UpdateINI();

    void cmdDone_Click();
    void cmdCancel_Click();
    void lstModels_Click();
    void optIRno_Click();
    void optIRyes_Click();
    void Form_QueryUnload(bool& cancel) override;

private:
    void PlaceButtons();
    // The port as selected or typed, trimmed.
    QString PortText() const;
    // The port number of the answer ("COM3" or "3" give "3"); empty when the
    // answer is neither or names no port from 1 to 255.
    QString PortAnswer() const;
    // The firmware answer, empty for "Unknown".
    QString FirmwareAnswer() const;
    // Why the answers cannot be written as they are; empty when they can.
    QString AnswerRefusal() const;
};

// The first-run window, created (and its lists filled) on first use.
IniWindow& INI();
bool IniLoaded();
void UnloadINI();

// A per-user installation starts from the installed prototype: copies it to
// the program folder when that folder holds no ZIVO.ini yet.
void ProvideIniFromPrototype();
// The prototype ZIVO.ini an installation brings, or an empty text when there
// is none.
QString InstalledPrototype();
