#include "irgen/IrgWindow.h"

#include "control/Buttons.h"
#include "control/ExitWindow.h"
#include "control/SclWindow.h"
#include "irgen/core/IrProtocol.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/widgets/WorkGate.h"
#include "startup/Globals.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"
#include "startup/helpers/Records.h"
#include "startup/helpers/ScopedFlag.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <cmath>

const char* const IllegalFunctionCodeText = "Illegal function code. The function code exceeds 255 decimal";

namespace {

plat::FormHolder<IrgWindow> g_holder;
// The close box asked for the window to be unloaded; it is destroyed when it
// is next asked for, never from inside one of its own handlers.
bool g_unloadPending = false;

const char* const kManualPrompt =
    "Enter either a decinal or hex number for the function code "
    "(8324 Decimal for Remote). "
    " Enter a number or character for the value parameter and set the proper option (ascii, hex, decimal) "
    "based upon the item entered. "
    " Click 'IR Gen' to produce the desired IR Hex pattern. ";

}  // namespace

bool IrgLoaded() { return g_holder.Loaded(); }

void UnloadIRG() {
    g_holder.Unload();
    g_unloadPending = false;
}

IrgWindow& IRG() {
    if (g_unloadPending && g_holder.Loaded() && !g_holder.Get().Busy()) g_holder.Unload();
    g_unloadPending = false;
    return g_holder.Get();
}

bool LegalFunctionCode(const QString& decimalText) {
    double v = 0;
    if (!irgen::IsNumberText(decimalText, &v)) return false;
    if (v != std::floor(v) || v < 0) return false;
    return v <= 255 || v == 8324;
}

namespace {
// Why a decimal function code is refused: the code above 255 has its own
// text; a text that is no whole number from 0 up is told as such.
QString IllegalCodeText(const QString& decimalText) {
    double v = 0;
    if (irgen::IsNumberText(decimalText, &v) && v == std::floor(v) && v > 255) return IllegalFunctionCodeText;
    return "Illegal function code. '" + decimalText +
           "' is not a whole number from 0 to 255 (8324 for the remote's buttons)";
}

bool IsHexText(const QString& text) {
    for (QChar c : text)
        if (!c.isDigit() && !(c >= 'A' && c <= 'F') && !(c >= 'a' && c <= 'f')) return false;
    return true;
}
}  // namespace

IrgWindow::IrgWindow()
    : plat::Form("IRG", "IR Support", 8980, 7365),
      frmIR(Client(), "frmIR", "IR Data "),
      optDiscrete(frmIR.Inner(), "optDiscrete", "Discrete"),
      optRemote(frmIR.Inner(), "optRemote", "Remote "),
      optManual(frmIR.Inner(), "optManual", "Manual"),
      lstCmnds(frmIR.Inner(), "lstCmnds"),
      lstValues(frmIR.Inner(), "lstValues"),
      lstRemote(frmIR.Inner(), "lstRemote"),
      lblvalues(frmIR.Inner(), "lblvalues"),
      lblFunction(frmIR.Inner(), "lblFunction", "Function"),
      lblFChex(frmIR.Inner(), "lblFChex", "  hex"),
      lblFCdec(frmIR.Inner(), "lblFCdec", "  dec"),
      lblValue(frmIR.Inner(), "lblValue", "Value"),
      txtFChex(frmIR.Inner(), "txtFChex"),
      txtFCdec(frmIR.Inner(), "txtFCdec"),
      txtValue(frmIR.Inner(), "txtValue"),
      Frame3(frmIR.Inner(), "Frame3"),
      optAscii(Frame3.Inner(), "optAscii", "ascii"),
      optHex(Frame3.Inner(), "optHex", "hex"),
      optDec(Frame3.Inner(), "optDec", "dec"),
      optVAL(Frame3.Inner(), "optVAL", "value"),
      chkAbsolute(frmIR.Inner(), "chkAbsolute", "Absolute"),
      cmdGen(frmIR.Inner(), "cmdGen", "IR Gen"),
      cmdGenAll(frmIR.Inner(), "cmdGenAll", "Gen ALL"),
      quit(frmIR.Inner(), "quit", "Done"),
      txtOutput(frmIR.Inner(), "txtOutput", true),
      lblError(frmIR.Inner(), "lblError", "Value Error"),
      lblModel(frmIR.Inner(), "lblModel"),
      lblFirmware(frmIR.Inner(), "lblFirmware"),
      lblOptions(frmIR.Inner(), "lblOptions"),
      Line1(Client(), "Line1", 8880, 0, 8880, 6840) {
    frmIR.Move(0, 0, 8880, 6780);
    optDiscrete.Move(240, 300, 1095, 255);
    optRemote.Move(1440, 300, 1095, 255);
    optManual.Move(2640, 300, 1095, 255);
    lstCmnds.Move(240, 660, 3975, 2625);
    lstRemote.Move(240, 900, 3975, 2385);
    lstValues.Move(4440, 660, 4200, 2625);
    lblvalues.Move(4440, 900, 4200, 2385);
    lblFunction.Move(240, 3420, 1575, 255);
    lblFChex.Move(240, 3690, 735, 255);
    txtFChex.Move(960, 3660, 855, 285);
    lblFCdec.Move(240, 4050, 735, 255);
    txtFCdec.Move(960, 4020, 855, 285);
    lblValue.Move(2040, 3420, 1215, 255);
    txtValue.Move(2040, 3660, 2175, 285);
    cmdGen.Move(2040, 4020, 1095, 375);
    Frame3.Move(4440, 3360, 2415, 975);
    optAscii.Move(120, 240, 1000, 255);
    optHex.Move(1200, 240, 1000, 255);
    optDec.Move(120, 600, 1000, 255);
    optVAL.Move(1200, 600, 1000, 255);
    chkAbsolute.Move(7080, 3420, 1575, 255);
    cmdGenAll.Move(7080, 3780, 1575, 375);
    quit.Move(7080, 4260, 1575, 375);
    txtOutput.Move(240, 4740, 8400, 1275);
    txtOutput.SetFont("Courier New", 8);
    if (auto* edit = qobject_cast<QPlainTextEdit*>(txtOutput.Widget()))
        edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);  // one line, wrapped for reading only
    lblError.Move(240, 6060, 8400, 255);
    lblError.SetForeColor(255);
    lblError.SetVisible(false);
    lblModel.Move(240, 6360, 2775, 255);
    lblFirmware.Move(3120, 6360, 2295, 255);
    lblOptions.Move(5520, 6360, 3135, 255);
    chkAbsolute.SetValue(1);

    optDiscrete.Click = [this] { optDiscrete_Click(); };
    optRemote.Click = [this] { optRemote_Click(); };
    optManual.Click = [this] { optManual_Click(); };
    lstCmnds.Click = [this] { lstCmnds_Click(); };
    lstValues.Click = [this] { lstValues_Click(); };
    lstRemote.Click = [this] { lstRemote_Click(); };
    cmdGen.Click = [this] { cmdGen_Click(); };
    cmdGenAll.Click = [this] { cmdGenAll_Click(); };
    // Gen ALL greys out while work runs (its converter's run too); input
    // refused meanwhile is told on the window's note line.
    cmdGenAll.SetGreyedDuringWork();
    SetRefusalLine(&lblError);
    // Done only hides the window; Quit (and the close box) of the IR-only
    // window stops a running converter before the program ends.
    plat::SetUsableDuringWork(quit);
    SetClosableDuringWork(true);
    quit.Click = [this] { quit_Click(); };
    txtFCdec.Change = [this] { txtFCdec_Change(); };
    txtFChex.Change = [this] { txtFChex_Change(); };
    txtFCdec.KeyPress = [this](int& key) {
        if (key == 13) {
            key = 0;
            txtFCdec_Check();
        }
    };
    txtFChex.KeyPress = [this](int& key) {
        if (key == 13) {
            key = 0;
            txtFChex_Check();
        }
    };
    txtFCdec.LostFocus = [this] { txtFCdec_Check(); };
    txtFChex.LostFocus = [this] { txtFChex_Check(); };
    txtValue.KeyPress = [this](int& key) { txtValue_KeyPress(key); };
    plat::OnFormActivate(*this, [this] { Form_Activate(); }, plat::ActivateOn::ActivationOnly);

    // Form_Load
    frmIR.SetWidth(Line1.X1());
    SetWidth(frmIR.Width() + 100);
    irgen::InitIRGenerator(*this);
    CenterForm(*this);
}

// ---- busy state ----------------------------------------------------------

void IrgWindow::EnterBusy() {
    if (busy_++ == 0) SetInputHeld(true);
}

void IrgWindow::LeaveBusy() {
    if (--busy_ == 0) SetInputHeld(false);
}

// ---- generator view --------------------------------------------------------

void IrgWindow::ResetWindow(const QStringList& commandNames, const QStringList& remoteNames) {
    lstRemote.Move(lstCmnds.Left(), lstCmnds.Top());
    lblvalues.Move(lstValues.Left(), lstValues.Top());
    lstValues.SetVisible(false);
    lblvalues.SetVisible(false);
    lstRemote.SetVisible(false);
    optDiscrete.SetValue(true);
    cmdGen.SetVisible(false);
    lstCmnds.Clear();
    lstValues.Clear();
    lstRemote.Clear();
    txtOutput.SetText(QString());
    txtFChex.SetText(QString());
    txtFCdec.SetText(QString());
    txtValue.SetText(QString());
    for (const QString& name : commandNames) lstCmnds.AddItem(name);
    for (const QString& name : remoteNames) lstRemote.AddItem(name);
}

irgen::ValueOption IrgWindow::SelectedValueOption() const {
    if (optAscii.Value()) return irgen::ValueOption::Ascii;
    if (optDec.Value()) return irgen::ValueOption::Dec;
    if (optHex.Value()) return irgen::ValueOption::Hex;
    if (optVAL.Value()) return valueAsNumber_ ? irgen::ValueOption::Dec : irgen::ValueOption::Val;
    return irgen::ValueOption::None;
}

void IrgWindow::SetOutput(const QString& line) { txtOutput.SetText(line); }
// Refusals and errors show on the window's own red line, where the user is
// looking: the main window may be hidden (an IR-only installation) or behind
// this one. Three beeps and the log, as for the main window's error line;
// the line clears itself about five seconds later.
void IrgWindow::ReportError(const QString& text) {
    const int shown = ++errorsShown_;
    lastErrorShown_ = text;
    lblError.SetForeColor(255);
    lblError.SetCaption(text);
    lblError.SetVisible(true);
    WriteLog(text + "     ");
    // It only paints, also while Gen ALL runs.
    plat::RunAfter(plat::ScaledMs(5250), Widget(), plat::DuringWork::Users, [this, shown, text] {
        // Gen ALL may have taken the line for its progress meanwhile.
        if (shown == errorsShown_ && lblError.Caption() == text) lblError.SetVisible(false);
    });
    Beeps(3);
}
void IrgWindow::ProcessEvents() { plat::DoEvents(); }

// ---- activation and closing ------------------------------------------------

void IrgWindow::Form_Activate() {
    SclWindow& main = SCL();
    const QString model = main.DeviceModel.Text();
    const QString firmware = main.txtFirmware.Text();
    lblModel.SetCaption(model.isEmpty() ? QStringLiteral("Model=????") : "Model=" + model);
    lblFirmware.SetCaption(firmware.isEmpty() ? QStringLiteral("Firmware=???") : "Firmware=" + firmware);
    lblOptions.SetCaption(InstalledOptions.isEmpty() ? QStringLiteral("Installed Options=None")
                                                     : "Installed Options=" + InstalledOptions);
}

// Done hides the window; a converter that Gen ALL waits for goes on, and
// its end is reported. Quit ends the program: a converter's run ends with
// its wait, and the program's end ends the converter and whatever it
// started before the run's temporary files go.
void IrgWindow::quit_Click() {
    if (quit.Caption().compare("Done", Qt::CaseInsensitive) == 0) {
        Hide();
        return;
    }
    // As Exit answered Yes: a running Gen ALL stops first.
    StopWorkAndEndProgram(0);
}

void IrgWindow::Form_QueryUnload(bool& cancel) {
    if (Busy()) {
        // Codes are being made; the window must stay until they are done.
        // While the converter runs, the close box does what the window's
        // button does, but the window is not unloaded beneath the run.
        cancel = true;
        if (ConverterBusy()) quit_Click();
        return;
    }
    if (quit.Caption().compare("Done", Qt::CaseInsensitive) != 0) {
        quit_Click();
        return;
    }
    g_unloadPending = true;
}

// ---- function code boxes -----------------------------------------------------

void IrgWindow::txtFCdec_Change() {
    if (txtFCdec.Text().isEmpty()) txtFChex.SetText(QString());
}

void IrgWindow::txtFChex_Change() {
    if (txtFChex.Text().isEmpty()) txtFCdec.SetText(QString());
}

void IrgWindow::txtFCdec_Check() {
    const QString text = txtFCdec.Text();
    if (text.isEmpty()) return;  // nothing to convert; the hex box stays empty too
    if (!LegalFunctionCode(text)) {
        ReportError(IllegalCodeText(text));
        return;
    }
    txtFChex.SetText(Int2Hex(text, 0));
}

void IrgWindow::txtFChex_Check() {
    const QString text = txtFChex.Text().toUpper();
    txtFChex.SetText(text);
    if (text.isEmpty()) return;
    // Letters beyond F would count as 0 digits and make another code.
    if (!IsHexText(text)) {
        ReportError("Illegal function code. '" + text + "' is not a hexadecimal number");
        return;
    }
    // -1: more than 31 bits, which is as illegal as any code above 255.
    const qint32 value = HexStr2Long(text);
    txtFCdec.SetText(QString::number(value));
    if (value < 0 || (value > 255 && value != 8324)) ReportError(IllegalFunctionCodeText);
}

// ---- modes -----------------------------------------------------------------

void IrgWindow::optDiscrete_Click() {
    lstRemote.SetVisible(false);
    lstValues.SetVisible(false);
    lstCmnds.SetVisible(true);
    {
        const ScopedFlag quiet(SuppressIrgEvents);
        lstCmnds.SetListIndex(-1);
    }
    txtOutput.SetText(QString());
    txtFChex.SetText(QString());
    txtFCdec.SetText(QString());
    txtValue.SetText(QString());
    lblvalues.SetVisible(false);
    cmdGen.SetVisible(false);
    optAscii.SetValue(false);
    optDec.SetValue(false);
    optHex.SetValue(false);
}

void IrgWindow::optRemote_Click() {
    lstRemote.SetVisible(true);
    lstValues.SetVisible(false);
    lstCmnds.SetVisible(false);
    {
        const ScopedFlag quiet(SuppressIrgEvents);
        lstRemote.SetListIndex(-1);
    }
    txtOutput.SetText(QString());
    txtFCdec.SetText(QStringLiteral("8324"));
    txtFChex.SetText(Int2Hex(txtFCdec.Text(), 0));
    txtValue.SetText(QString());
    lblvalues.SetVisible(false);
    optDec.SetValue(true);
    cmdGen.SetVisible(false);
}

void IrgWindow::optManual_Click() {
    txtOutput.SetText(QString());
    lstCmnds.SetVisible(false);
    lstValues.SetVisible(false);
    lstRemote.SetVisible(false);
    lblvalues.Move(lblvalues.Left(), lstCmnds.Top(), lblvalues.Width(), lstRemote.Height());
    lblvalues.SetCaption(kManualPrompt);
    lblvalues.SetVisible(true);
    txtFChex.SetText(QString());
    txtFCdec.SetText(QString());
    txtValue.SetText(QString());
    cmdGen.SetVisible(true);
}

// ---- lists -----------------------------------------------------------------

int IrgWindow::getETindex(const QString& name) {
    for (int i = 1; i <= Commands.UBound(); ++i)
        if (Commands[i].Name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return 0;
}

// The letter "A" or "H" of a BYTE command tells how a value typed into the
// value box is read (a character, a hex number). The value of a list item is
// a number already, so it is sent as it is: read as hex, its decimal digits
// would give another byte, read as a character only its first digit would
// count.
void IrgWindow::SelectValueOption(const QString& format, bool forItem) {
    if (forItem && (format == "A" || format == "H")) {
        optDec.SetValue(true);
    } else if (format == "A") {
        optAscii.SetValue(true);
    } else if (format == "H") {
        optHex.SetValue(true);
    } else if (format == "D") {
        optDec.SetValue(true);
    } else if (format == "V") {
        optVAL.SetValue(true);
    }
}

void IrgWindow::lstCmnds_Click() {
    const CommandRecord& command = Commands[getETindex(lstCmnds.Text())];
    cmdGen.SetVisible(false);
    if (SuppressIrgEvents) return;
    lstValues.Clear();
    lstValues.SetVisible(false);
    lblvalues.SetVisible(false);
    lblvalues.Move(lblvalues.Left(), lstValues.Top(), lblvalues.Width(), lstValues.Height());
    txtValue.SetText(QString());
    txtFChex.SetText(command.Code);
    txtFCdec.SetText(QString::number(HexStr2Long(command.Code)));
    txtOutput.SetText(QString());

    if (command.IsList || command.IsByte) {
        lstValues.SetVisible(true);
        for (const ValueItem& item : command.Items) lstValues.AddItem(item.Name);
        SelectValueOption(command.ValueFormat, false);
    } else if (command.IsRange) {
        lblvalues.SetCaption("Enter a value in the range " + command.Range.Min + " to " + command.Range.Max);
        lblvalues.SetVisible(true);
        cmdGen.SetVisible(true);
        optVAL.SetValue(true);
    } else if (command.IsInteger) {
        lblvalues.SetCaption("Enter an integer value in the range " + command.IntegerRange);
        lblvalues.SetVisible(true);
        cmdGen.SetVisible(true);
        optVAL.SetValue(true);
    } else {
        GenerateIRCode();
        lblvalues.SetCaption(QStringLiteral("Query Commands are not handled by IR"));
        lblvalues.SetVisible(true);
    }
}

void IrgWindow::lstValues_Click() {
    if (SuppressIrgEvents) return;
    const CommandRecord& command = Commands[getETindex(lstCmnds.Text())];
    if (!(command.IsList || command.IsByte)) return;
    const int row = lstValues.ListIndex() + 1;
    if (row < 1 || row > command.Items.UBound()) return;
    SelectValueOption(command.ValueFormat, true);
    txtValue.SetText(QString::number(command.Items[row].Value));
    txtOutput.SetText(QString());
    GenerateIRCode();
}

void IrgWindow::lstRemote_Click() {
    if (SuppressIrgEvents) return;
    const int row = lstRemote.ListIndex() + 1;
    if (row < 1 || row > RemoteCodes.UBound()) return;
    txtValue.SetText(RemoteCodes[row].Value);
    GenerateIRCode();
}

// ---- generation ---------------------------------------------------------------

bool IrgWindow::CheckValue(const QString& value) const {
    const CommandRecord& command = Commands[getETindex(lstCmnds.Text())];
    if (command.IsRange) {
        const double v = irgen::LeadingNumber(value);
        return irgen::LeadingNumber(command.Range.Min) <= v && v <= irgen::LeadingNumber(command.Range.Max);
    }
    if (command.IsInteger) {
        if (value.contains('+') || value.contains('.') || value.contains('-')) return false;
        return irgen::IsNumberText(value);
    }
    return command.IsByte || command.IsList;
}

void IrgWindow::cmdGen_Click() {
    if (CheckValue(txtValue.Text())) {
        GenerateIRCode();
        cmdGen.SetVisible(false);
    } else {
        ShowValueError();
    }
}

void IrgWindow::txtValue_KeyPress(int& keyAscii) {
    if (keyAscii != 13) return;
    keyAscii = 0;
    cmdGen_Click();
}

void IrgWindow::GenerateIRCode() {
    IrgBusy busy(*this);
    txtFChex.SetText(txtFChex.Text().toUpper());
    if (!txtOutput.Text().isEmpty()) {
        txtOutput.SetText(QString());
        Delay(100);
    }
    // The code may have been typed without its box being left; an empty box
    // is the generator's own "missing value" case.
    if (!txtFCdec.Text().isEmpty() && !LegalFunctionCode(txtFCdec.Text())) {
        ReportError(IllegalCodeText(txtFCdec.Text()));
        return;
    }
    const bool discrete = optDiscrete.Value() || (optManual.Value() && txtFCdec.Text() != "8324");
    irgen::IrGenerator& gen = irgen::IrGen();
    QString form;
    if (discrete && chkAbsolute.Value() == 1 && optVAL.Value()) form = gen.ValueTextForm;
    else if (discrete && chkAbsolute.Value() == 1) form = gen.AbsoluteForm;
    else if (discrete) form = gen.DiscreteForm;
    else form = gen.RemoteForm;
    // Only the value text form sends the text itself; every other form sends
    // the function value, which must then come from this value text rather
    // than be left over from an earlier code.
    valueAsNumber_ = form != gen.ValueTextForm;
    irgen::RunIRGenerator(*this, form);
    valueAsNumber_ = false;
}

void IrgWindow::ShowValueError() {
    IrgBusy busy(*this);
    lblError.SetCaption(QStringLiteral("Value Error"));  // Gen ALL uses the label for its progress
    lblError.SetVisible(true);
    cmdGen.SetVisible(false);
    Beeps(2);
    Delay(1000);
    lblError.SetVisible(false);
    txtValue.SetText(QString());
    txtOutput.SetText(QString());
    txtValue.SetFocus();
    cmdGen.SetVisible(true);
}

QString IrgWindow::EditValue(const QString& text) {
    QStringList codes;
    for (int code : irgen::AnsiCodes(text)) codes << QString::number(code);
    return codes.join(',');
}

// ---- openers -------------------------------------------------------------------

void ShowIrWindow() {
    IrgWindow& w = IRG();
    w.Show();
    w.Form_Activate();
}

void ShowIrOnlyWindow() {
    IrgWindow& w = IRG();
    w.quit.SetCaption(QStringLiteral("Quit"));
    w.Show();
    w.Form_Activate();
}
