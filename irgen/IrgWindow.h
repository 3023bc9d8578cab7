// The IR window: infrared codes for the processor's commands, one at a time
// (Discrete, Remote and Manual modes) or for the whole catalogue (Gen ALL,
// GenAll.cpp), and the start of the CCF converter.
#pragma once

#include "irgen/core/IrGenerator.h"
#include "platform/core/Process.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/Form.h"

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace plat {
class DurableFile;
}
struct CommandRecord;
struct GenAllFiles;

// While set, clicks of the window's three lists change nothing; the mode
// options set it around their own changes of a list's selection.
inline bool SuppressIrgEvents = false;

class IrgWindow : public plat::Form, public irgen::IrGeneratorView {
public:
    IrgWindow();

    plat::Frame frmIR;
    plat::OptionButton optDiscrete, optRemote, optManual;
    plat::ListBox lstCmnds, lstValues, lstRemote;
    plat::Label lblvalues;
    plat::Label lblFunction, lblFChex, lblFCdec, lblValue;
    plat::TextBox txtFChex, txtFCdec, txtValue;
    plat::Frame Frame3;
    plat::OptionButton optAscii, optHex, optDec, optVAL;
    plat::CheckBox chkAbsolute;
    plat::CommandButton cmdGen, cmdGenAll, quit;
    plat::TextBox txtOutput;
    plat::Label lblError;
    plat::Label lblModel, lblFirmware, lblOptions;
    plat::Line Line1;

    // Number of the next button of the legend during Gen ALL.
    int ProntoButtonNumber = 0;

    void Form_Activate();
    void Form_QueryUnload(bool& cancel) override;

    // Index of the first catalogue row named so (any case); 0 when none.
    static int getETindex(const QString& name);
    bool CheckValue(const QString& value) const;
    void GenerateIRCode();
    void ShowValueError();
    // Character codes of the text, in decimal, joined by ",".
    static QString EditValue(const QString& text);

    // Gen ALL (GenAll.cpp).
    void cmdGenAll_Click();
    QString GetSaveFileName(const QString& startFolder);
    // Writes the lines of one code (legend only in the CCF mode).
    void saveIRdata(plat::DurableFile& main, plat::DurableFile* legend, const QString& description,
                    const QString& deviceCode, const QString& value, int mode);
    // A line about Gen ALL and its converter on the window's message line,
    // in the text colour (errors are red); empty hides the line.
    void ShowNote(const QString& text);

    void optDiscrete_Click();
    void optRemote_Click();
    void optManual_Click();
    void lstCmnds_Click();
    void lstValues_Click();
    void lstRemote_Click();
    void cmdGen_Click();
    void quit_Click();
    void txtFCdec_Change();
    void txtFChex_Change();
    void txtFCdec_Check();
    void txtFChex_Check();
    void txtValue_KeyPress(int& keyAscii);

    // True while a generation or Gen ALL runs; the window's controls take
    // no input then (without greying out) and the close box is refused.
    bool Busy() const { return busy_ > 0; }

    // ---- what the generator reads and writes ----------------------------
    void ResetWindow(const QStringList& commandNames, const QStringList& remoteNames) override;
    QString FunctionCodeHex() const override { return txtFChex.Text(); }
    QString FunctionCodeDec() const override { return txtFCdec.Text(); }
    QString ValueText() const override { return txtValue.Text(); }
    irgen::ValueOption SelectedValueOption() const override;
    void SetOutput(const QString& line) override;
    void ReportError(const QString& text) override;
    void ProcessEvents() override;
    // The errors shown on the red line so far, and the last of them: the
    // line itself clears after a few seconds.
    int ErrorsShown() const { return errorsShown_; }
    const QString& LastErrorShown() const { return lastErrorShown_; }

private:
    friend class IrgBusy;
    void EnterBusy();
    void LeaveBusy();
    // Selects the value option that a command's value format letter names;
    // for the value of a list item, "A" and "H" select "dec" (see .cpp).
    void SelectValueOption(const QString& format, bool forItem);
    // The steps of Gen ALL.
    void GenAllRow(const CommandRecord& command, GenAllFiles& files, int mode);
    void GenAllCode(GenAllFiles& files, int mode, const QString& description, const QString& deviceCode,
                    const QString& value);
    void MakeCcfFile(GenAllFiles& files);

    int busy_ = 0;
    // Counts the errors shown on lblError; one clears the line only while it
    // is still the last one shown.
    int errorsShown_ = 0;
    QString lastErrorShown_;
    // Set while a form that sends the function value is generated with the
    // "value" option: the value text is then read as a decimal number.
    bool valueAsNumber_ = false;
};

// Holds the user's input off the window while a generation or run is going on.
class IrgBusy {
public:
    explicit IrgBusy(IrgWindow& w) : w_(w) { w_.EnterBusy(); }
    ~IrgBusy() { w_.LeaveBusy(); }
    IrgBusy(const IrgBusy&) = delete;
    IrgBusy& operator=(const IrgBusy&) = delete;

private:
    IrgWindow& w_;
};

// The window, loaded on first use; after its close box unloaded it, the
// next call loads it anew.
IrgWindow& IRG();
bool IrgLoaded();
// Destroys the window now (never from inside one of its own handlers).
void UnloadIRG();

// The main window's IR button: the window in front, its labels brought up to date.
void ShowIrWindow();
// The IR-only installation: the IR window alone, its close button reading "Quit".
void ShowIrOnlyWindow();

// A function code the generator may send: a whole number from 0 to 255, or
// 8324, the code of the remote-control buttons.
bool LegalFunctionCode(const QString& decimalText);
extern const char* const IllegalFunctionCodeText;

// The converter started by the last Gen ALL to a CCF file (may have ended).
plat::StartedProcess& ConverterProcess();
// True while Gen ALL waits for its converter.
bool ConverterBusy();
// The converter's program file: the one in the program folder, else the one
// beside the running program; the program folder's when neither exists.
QString ConverterPath();
// Starts a program hidden, without a shell and without waiting, in the
// program folder, keeping its error stream for the report of its end; true
// when it started. error tells why it did not.
bool LaunchHidden(const QString& program, const QStringList& arguments, QString* error = nullptr);

// How a converter run ended.
struct ConverterEnd {
    bool started = false;
    QString startError;        // when not started
    bool programEnding = false;  // the program ends (Quit, a signal): the run was stopped
    bool timedOut = false;       // stopped at its time limit
    bool outlived = false;       // it ended, but programs it started still ran (they were stopped)
    int exitCode = -1;
    int signal = 0;              // that ended it, 0 when it exited
    QByteArray errorOutput;      // the end of its error stream
};
// Gen ALL's one wait: starts the converter with LaunchHidden and waits,
// events dispatched, until it has ended, its time limit (limitMs, at the
// time scale) is up or the program ends. Then its whole process group is
// ended: what still runs of it, also what it started and left running.
ConverterEnd RunConverter(const QString& program, const QStringList& arguments, int limitMs);
