// The gamma table editor window GMA: a 1024-entry table per colour in a grid,
// computed from a scalar gamma, a display gamma with the source gamma, or
// display reference data; drawn as a curve; kept in gamma files.
#pragma once

#include "gamma/XYChart.h"
#include "gamma/core/GammaMath.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/Form.h"
#include "platform/widgets/Grid.h"

#include <array>
#include <memory>

namespace gma {

class GmaWindow : public plat::Form {
public:
    GmaWindow();
    ~GmaWindow() override;

    // Shows the window, loading it first when it is not loaded.
    void Show();
    bool Loaded() const { return loaded_; }

    // Public methods other parts of the editor call.
    int ColorOption() const;
    void InitFG1();
    void BuildGraph(int column);
    double Evaluate(int color, double x);  // formula of RefFunc(color - 1); 0 after a reported error

    // Handlers, named after their controls.
    void Form_Load();
    void Form_QueryUnload(bool& cancel) override;
    void cmdExit_Click();
    void cmdCompute_Click();
    void cmdNew_Click();
    void txtSG_Change();
    void txtGamma_KeyPress(int& keyAscii);
    void cmdOpen_Click();
    void OpenGamma(const QString& fileName);
    // Both report whether the gamma file was written.
    bool cmdSave_Click();
    bool cmdSaveAs_Click();
    bool SaveGamma();
    void cmdDir_Click();
    void cmdCancel_Click();
    void txtGIN_KeyPress(int& keyAscii);
    void chkDSPRef_Click();
    void cmdBrowse_Click();
    void OpenDSPref(const QString& fileName);
    void FG1_MouseUp(int button, int shift, int x, int y);
    void FG1_MouseMove(int button, int shift, int x, int y);
    void FG1_DblClick();
    void txtHiLite_DblClick();
    void txtHiLite_KeyPress(int& keyAscii);
    void txtHiLite_LostFocus();

private:
    // Declared before the controls: members die in reverse order, and every
    // control must go before the frame whose widget holds its widget.
    std::vector<std::unique_ptr<plat::Control>> owned_;

public:
    // Fields.
    double SourceGamma = 0.45;
    bool DataChanged = false;
    QString GammaFile;
    QString GammaName;
    QString RefFile;
    std::array<std::array<float, 2>, TableSize> ChartData{};
    std::array<QString, 3> RefFunc;
    RefCurves RefData{};
    int ClickRow = 0;

    // Controls.
    plat::Frame* Frame3;
    plat::CommandButton* cmdSaveAs;
    plat::CommandButton* cmdSave;
    plat::CommandButton* cmdOpen;
    plat::CommandButton* cmdNew;
    plat::CommandButton* cmdExit;
    plat::Frame* Frame2;
    plat::TextBox* txtSG;
    plat::Label* Label1;
    plat::TextBox* txtGamma;
    plat::Label* Label5;
    plat::TextBox* txtDSPgamma;
    plat::ControlArray<plat::OptionButton> OptColor;
    plat::CommandButton* cmdCompute;
    plat::CheckBox* chkDSPRef;
    plat::CommandButton* cmdBrowse;
    plat::CommandButton* cmdLoad;
    plat::Frame* frmChart;
    XYChart* MSC1;
    plat::Label* lblBuilding;
    plat::Frame* Frame1;
    plat::Grid* FG1;
    plat::Frame* frmGIN;
    plat::TextBox* txtGIN;
    plat::CommandButton* cmdDir;
    plat::CommandButton* cmdCancel;
    plat::TextBox* txtHiLite;

    // The Gamma folder of the program folder.
    static QString GammaFolder();

private:
    void ConnectHandlers();
    void SetDesignState();
    void ShowBuilding(bool building);
    bool CommitHiLite();
    template <typename T, typename... Args>
    T* Make(Args&&... args);

    bool loaded_ = false;
};

// The one gamma window, created on first use.
GmaWindow& GMA();

// The main window's Gamma button.
void ShowGammaWindow();

}  // namespace gma
