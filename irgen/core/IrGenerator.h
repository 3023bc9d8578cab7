// The IR code generator: its one protocol, the DEFINES table, the expansion
// of a protocol form into durations and the Pronto HEX line. Free of widgets:
// the IR window reaches it through IrGeneratorView.
#pragma once

#include "irgen/core/IrProtocol.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace irgen {

// How the value box is read; the window reports the first selected of
// ascii, dec, hex and value, or None.
enum class ValueOption { None, Ascii, Dec, Hex, Val };

// What the generator reads from and writes to the IR window.
class IrGeneratorView {
public:
    virtual ~IrGeneratorView() = default;
    // Set-up of the window: lstRemote over lstCmnds and lblvalues over
    // lstValues, those three hidden, Discrete selected, cmdGen hidden, lists
    // and boxes emptied; then the lists receive these names.
    virtual void ResetWindow(const QStringList& commandNames, const QStringList& remoteNames) = 0;
    virtual QString FunctionCodeHex() const = 0;  // txtFChex
    virtual QString FunctionCodeDec() const = 0;  // txtFCdec
    virtual QString ValueText() const = 0;        // txtValue
    virtual ValueOption SelectedValueOption() const = 0;
    virtual void SetOutput(const QString& line) = 0;  // txtOutput
    // The main window's error line (ShowError).
    virtual void ReportError(const QString& text) = 0;
    // Dispatches pending user-interface events once; a handler run here may
    // itself start a generation.
    virtual void ProcessEvents() {}
};

// Plain boxes, for callers and tests without a window.
class IrBoxes : public IrGeneratorView {
public:
    QString FChex;
    QString FCdec;
    QString Value;
    ValueOption Option = ValueOption::Dec;
    QString Output;
    QStringList Errors;
    QStringList CommandNames;
    QStringList RemoteNames;

    void ResetWindow(const QStringList& commandNames, const QStringList& remoteNames) override;
    QString FunctionCodeHex() const override { return FChex; }
    QString FunctionCodeDec() const override { return FCdec; }
    QString ValueText() const override { return Value; }
    ValueOption SelectedValueOption() const override { return Option; }
    void SetOutput(const QString& line) override { Output = line; }
    void ReportError(const QString& text) override { Errors << text; }
};

// Mark and space pairs of one bit, in microseconds.
struct BitTiming {
    QVector<QPair<float, float>> One;
    QVector<QPair<float, float>> Zero;
};

class IrGenerator {
public:
    // The four built-in protocol forms; set by InitIRGenerator.
    QString AbsoluteForm;
    QString DiscreteForm;
    QString RemoteForm;
    QString ValueTextForm;

    IrProtocol Protocol;
    qint32 DeviceValue = 0;
    qint32 FunctionValue = 0;
    QString ValueString;
    qint32 ExtensionValue = 0;
    // Microseconds sent since the current frame began (64 bits so that a
    // long frame of huge durations cannot overflow it).
    qint64 FrameTime = 0;
    DurationSequence WorkSequence;
    DurationSequence CodeSequence;
    IrCode Code;

    // ---- set-up and generation --------------------------------------------
    void InitIRGenerator(IrGeneratorView& view);
    // Generates one code from the window's boxes into its output box.
    void RunIRGenerator(IrGeneratorView& view, const QString& form);
    void SetupProtocol();
    void SetBitPatterns(const BitTiming& timing);
    void ClearIRCode();
    void BuildIRCode(const IrGeneratorView& view);
    // Writes the line into the view's output box and returns it; empty when
    // the code was refused.
    QString FormatProntoCode(IrGeneratorView& view);
    // The Pronto carrier word; 0 below 1 Hz. ok is false for a carrier that
    // no word can stand for.
    static qint16 ProntoFrequencyWord(qint32 frequency, bool* ok = nullptr);
    // The frequency the carrier word really stands for.
    static float ActualCarrierFrequency(qint32 frequency, bool* ok = nullptr);

    // ---- definitions -------------------------------------------------------
    void AddDefine(const QString& directive, bool replace);
    qint16 FindDefine(const QString& label) const { return irgen::FindDefine(Protocol.Defines, label); }
    qint16 ClassifyDefine(qint16 index);
    QString ScaleTimingList(const QString& list) const;
    void RegisterFormLabels(const QString& form);
    void AppendBitPattern(DurationSequence& sequence, qint16& count, const QVector<BitPair>& pattern);

    // ---- expansion ---------------------------------------------------------
    qint16 ExpandForm(const QString& form, DurationSequence& sequence, qint16 repetitions);
    void EmitField(const QString& label, const QString& width, DurationSequence& sequence, qint16& count,
                   bool inverted);
    void EmitBits(qint32 value, const QString& width, DurationSequence& sequence, qint16& count, bool inverted);
    void ExpandRawData(DurationSequence& sequence, qint16& count, const QString& list);
    void AddToChecksum(qint32 value);
    qint32 GetChecksum() const;
    qint32 EvaluateDefine(qint16 index, const QString& label) const;

    // True when the last expansion could not be completed (more than
    // MaxDurations durations, a field wider than 31 bits): nothing beyond
    // place MaxDurations was written and the code is not sent.
    bool ExpansionRefused() const { return expansionRefused_; }
    // True when the last generation gave no Pronto line.
    bool CodeRefused() const { return codeRefused_; }

private:
    bool AppendEntry(const DefineEntry& entry);
    // Takes the next place of the sequence; false (and the code refused) when
    // the sequence is full.
    bool TakePlace(DurationSequence& sequence, qint16& count);
    bool PutDuration(DurationSequence& sequence, qint16& count, qint32 value);
    void PadFrame(DurationSequence& sequence, qint16& count, double length);
    void GapFrame(DurationSequence& sequence, qint16& count, double length);
    void RefuseExpansion(const QString& message);

    bool expansionRefused_ = false;
    bool codeRefused_ = false;
    bool tableFullReported_ = false;
};

// The program's generator, driven by the IR window.
IrGenerator& IrGen();
inline void InitIRGenerator(IrGeneratorView& view) { IrGen().InitIRGenerator(view); }
inline void RunIRGenerator(IrGeneratorView& view, const QString& form) { IrGen().RunIRGenerator(view, form); }

}  // namespace irgen
