// Set-up of the built-in protocol and the Pronto HEX line of one code.
#include "irgen/core/IrGenerator.h"

#include "platform/core/Dialogs.h"
#include "startup/helpers/Helpers.h"
#include "startup/helpers/Records.h"

#include <cmath>

namespace irgen {

IrGenerator& IrGen() {
    // Built on first use and shared by every caller, so the protocol, the table and the sequences
    // persist between generations.
    static IrGenerator generator;
    return generator;
}

// Option and Errors are kept as they were.
void IrBoxes::ResetWindow(const QStringList& commandNames, const QStringList& remoteNames) {
    FChex.clear();
    FCdec.clear();
    Value.clear();
    Output.clear();
    CommandNames = commandNames;
    RemoteNames = remoteNames;
}

void IrGenerator::InitIRGenerator(IrGeneratorView& view) {
    QStringList commandNames;
    // Commands and RemoteCodes are read from place 1 up to UBound, and commands marked HideInIR
    // are left out.
    for (int i = 1; i <= Commands.UBound(); ++i)
        if (!Commands[i].HideInIR) commandNames << Commands[i].Name;
    QStringList remoteNames;
    for (int i = 1; i <= RemoteCodes.UBound(); ++i) remoteNames << RemoteCodes[i].Name;
    view.ResetWindow(commandNames, remoteNames);

    Protocol.Modulation = QStringLiteral("PWM");
    Protocol.BitOrder = QStringLiteral("LSB");
    // A lookup result of 0 means not found throughout, so the table is cut back to just place 0
    // before the built-in entries are added.
    Protocol.Defines.assign(1, DefineEntry{});
    tableFullReported_ = false;
    Protocol.Name = QStringLiteral("RIZIZAZ");
    Protocol.Carrier = 38380;
    AddDefine(QStringLiteral("E=Checksum"), false);
    AddDefine(QStringLiteral("V=Value"), false);

    AbsoluteForm = QStringLiteral("[2600 -2600],D:8,F:8,E:8,[1760 -1760 560 -25]");
    DiscreteForm = QStringLiteral("[3450 -3450],D:8,F:8,E:8,[1760 -1760 560 -25]");
    RemoteForm = QStringLiteral("[8900 -4425],d:16,f:8,-f:8,[575 -44925 8900 -2200 575 -4425]");
    ValueTextForm = QStringLiteral("[2600 -2600],D:8,V:8,E:8,[1760 -1760 560 -25]");
    // The absolute form is the starting one; RunIRGenerator later replaces Protocol.Form with
    // whichever form it is given.
    Protocol.Form = AbsoluteForm;

    BitTiming timing;
    // One and zero share a 575 µs mark and differ only in the space, 1700 versus 550 µs.
    timing.One = {{575.0f, -1700.0f}};
    timing.Zero = {{575.0f, -550.0f}};
    SetBitPatterns(timing);
    // Runs last because it reads Protocol.Form and the entries added above.
    SetupProtocol();
}

void IrGenerator::SetBitPatterns(const BitTiming& timing) {
    // A TimeUnit of 1 leaves raw numbers unscaled in ExpandRawData, since only 0 is below it.
    if (Protocol.TimeUnit == 0) Protocol.TimeUnit = 1;
    auto convert = [](const QVector<QPair<float, float>>& pairs) {
        QVector<BitPair> pattern;
        for (const auto& p : pairs) {
            BitPair pair;
            // Times that do not fit 32 bits become 0.
            pair.Mark = Whole32(p.first).value_or(0);
            pair.Space = Whole32(p.second).value_or(0);
            pattern << pair;
        }
        return pattern;
    };
    Protocol.OnePattern = convert(timing.One);
    Protocol.ZeroPattern = convert(timing.Zero);
}

void IrGenerator::SetupProtocol() {
    if (Protocol.Form.isEmpty())
        plat::MsgBox(QStringLiteral("No form has beeen specified for ") + Protocol.Name + " Protocol");
    else
        RegisterFormLabels(Protocol.Form);

    // ValueText is compared without regard to case, from place 1 on.
    auto hasValueText = [this](const char* keyword) {
        for (size_t i = 1; i < Protocol.Defines.size(); ++i)
            if (Protocol.Defines[i].ValueText.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    const bool hasDevice = hasValueText("DEVICE");
    const bool hasFunction = hasValueText("FUNCTION");
    const bool hasChecksum = hasValueText("CHECKSUM");

    // D becomes the device keyword only when it is missing or defined as just "D"; a D with any
    // other definition is left alone.
    if (!hasDevice) {
        qint16 d = FindDefine(QStringLiteral("D"));
        bool made = false;
        if (d == 0) {
            DefineEntry entry;
            entry.Name = QStringLiteral("D");
            entry.ValueText = QStringLiteral("DEVICE");
            made = AppendEntry(entry);
            d = static_cast<qint16>(Protocol.Defines.size() - 1);
        } else if (Protocol.Defines[static_cast<size_t>(d)].ValueText.compare(QLatin1String("D"), Qt::CaseInsensitive) == 0) {
            Protocol.Defines[static_cast<size_t>(d)].ValueText = QStringLiteral("DEVICE");
            made = true;
        }
        // The type depends on whether a CHECKSUM entry existed before these keywords were added.
        if (made) Protocol.Defines[static_cast<size_t>(d)].Type = hasChecksum ? TypeDevice : TypeKeyword;
    }
    if (!hasFunction) {
        qint16 f = FindDefine(QStringLiteral("F"));
        // Unlike D, an existing F is turned into the FUNCTION keyword whatever its definition was,
        // so made starts true.
        bool made = true;
        if (f == 0) {
            DefineEntry entry;
            entry.Name = QStringLiteral("F");
            made = AppendEntry(entry);
            f = static_cast<qint16>(Protocol.Defines.size() - 1);
        }
        if (made) {
            Protocol.Defines[static_cast<size_t>(f)].ValueText = QStringLiteral("FUNCTION");
            Protocol.Defines[static_cast<size_t>(f)].Type = TypeKeyword;
        }
    }
}

void IrGenerator::RunIRGenerator(IrGeneratorView& view, const QString& form) {
    // When any of the three boxes is empty, nothing is generated and the output box is left
    // untouched.
    if (view.FunctionCodeHex().isEmpty() || view.FunctionCodeDec().isEmpty() || view.ValueText().isEmpty()) {
        view.ReportError(QStringLiteral(" There is a required value missing (Function code or function Value)."));
        return;
    }
    Protocol.Form = form;
    // The sequence is cleared, filled by BuildIRCode and only then formatted. FormatProntoCode
    // runs even after a refusal, so the output box is emptied.
    ClearIRCode();
    BuildIRCode(view);
    FormatProntoCode(view);
}

void IrGenerator::ClearIRCode() {
    Code = IrCode{};
    CodeSequence.Count = 0;
    CodeSequence.OnceCount = 0;
    CodeSequence.RepeatCount = 0;
    CodeSequence.Durations.fill(0);
    codeRefused_ = false;
}

void IrGenerator::BuildIRCode(const IrGeneratorView& view) {
    CodeSequence.Count = 0;
    CodeSequence.OnceCount = 0;
    CodeSequence.RepeatCount = 0;
    codeRefused_ = false;

    // The decimal function-code box supplies DeviceValue, and a number beyond 32 bits stops the
    // build.
    const auto device = Whole32(LeadingNumber(view.FunctionCodeDec()));
    if (!device) {
        plat::MsgBox(QStringLiteral("The function code ") + view.FunctionCodeDec() + " is out of range");
        codeRefused_ = true;
        return;
    }
    DeviceValue = *device;
    const QString value = view.ValueText();
    switch (view.SelectedValueOption()) {
        case ValueOption::Ascii: {
            const std::vector<int> codes = AnsiCodes(value);
            // Only the first character's code is used; an empty text gives 0.
            FunctionValue = codes.empty() ? 0 : codes.front();
            break;
        }
        case ValueOption::Dec: {
            const auto number = Whole32(LeadingNumber(value));
            if (!number) {
                plat::MsgBox(QStringLiteral("The value ") + value + " is out of range");
                codeRefused_ = true;
                return;
            }
            FunctionValue = *number;
            break;
        }
        case ValueOption::Hex: FunctionValue = HexStr2Long(value); break;
        // Val leaves FunctionValue as it was and passes the text on, and ExpandForm copies both
        // into the VALUE entry. None leaves both unchanged.
        case ValueOption::Val: ValueString = value; break;
        case ValueOption::None: break;
    }

    // The form is expanded once into WorkSequence and appended after the once part, which is empty
    // here because OnceCount was just reset.
    const qint16 n = ExpandForm(Protocol.Form, WorkSequence, 1);
    if (ExpansionRefused()) {
        codeRefused_ = true;
        return;
    }
    const int start = CodeSequence.OnceCount;
    for (int i = 1; i <= n && start + i <= MaxDurations; ++i)
        CodeSequence.Durations[static_cast<size_t>(start + i)] = WorkSequence.Durations[static_cast<size_t>(i)];
    CodeSequence.OnceCount = static_cast<qint16>(start + n);
    // Only a once part is built, so RepeatCount stays 0.
    CodeSequence.Count = CodeSequence.OnceCount;
}

qint16 IrGenerator::ProntoFrequencyWord(qint32 frequency, bool* ok) {
    if (ok) *ok = true;
    if (frequency < 1) return 0;
    // Example 38380 Hz: 38380 * 0.241246 = 9259.02, giving 9259 and word 1000000 / 9259 = 108 (hex
    // 006C).
    const auto divisor = Whole32(frequency * 0.241246);
    const qint32 word = (divisor && *divisor != 0) ? 1000000 / *divisor : -1;
    // Carriers too low give words above 32767 and are refused, and 1 Hz gives no nonzero divisor
    // at all.
    if (word < 0 || word > 32767) {
        if (ok) *ok = false;
        return 0;
    }
    return static_cast<qint16>(word);
}

float IrGenerator::ActualCarrierFrequency(qint32 frequency, bool* ok) {
    bool wordOk = false;
    const qint16 word = ProntoFrequencyWord(frequency, &wordOk);
    // The word is turned back with the same factor: 108 * 0.241246 = 26.05, giving 26 and 1000000
    // / 26 = 38461 Hz, a whole number because the division is on integers.
    const auto divisor = Whole32(word * 0.241246);
    if (!wordOk || !divisor || *divisor == 0) {
        if (ok) *ok = false;
        return 0;
    }
    if (ok) *ok = true;
    return static_cast<float>(1000000 / *divisor);
}

QString IrGenerator::FormatProntoCode(IrGeneratorView& view) {
    Code.Preamble = QStringLiteral("0x0000");
    // A handler run here may generate a code of its own; what is formatted
    // below is then that latest code.
    view.ProcessEvents();

    QString line;
    if (!codeRefused_) {
        bool carrierOk = false;
        const float actual = ActualCarrierFrequency(Protocol.Carrier, &carrierOk);
        const qint32 actualHz = carrierOk ? Whole32(actual).value_or(0) : 0;
        // The carrier period in whole microseconds: 38461 Hz gives 26, so a 575 µs mark becomes 22
        // periods and a 1700 µs space 65.
        const qint32 period = actualHz > 0 ? 1000000 / actualHz : 0;
        // A carrier above 1 MHz, or one with no valid word, leaves the period below 1 and gives no
        // line.
        if (period < 1) {
            plat::MsgBox(QStringLiteral("The carrier frequency ") + QString::number(Protocol.Carrier) +
                         " Hz cannot be written as a Pronto code");
            codeRefused_ = true;
        } else {
            Code.FrequencyWord = ProntoFrequencyWord(Protocol.Carrier);
            // A pair needs a space after its mark: an odd count gets an empty
            // place so that the pair count covers every word.
            const int count = CodeSequence.Count;
            const bool padded = count % 2 != 0;
            // Example: 7 once durations give 4 pairs and a trailing word 0, while 8 give 4 pairs
            // and no padding.
            Code.OncePairs = static_cast<qint16>(padded ? (CodeSequence.OnceCount + 1) / 2
                                                       : Whole16(CodeSequence.OnceCount / 2.0).value_or(0));
            Code.RepeatPairs = Whole16(CodeSequence.RepeatCount / 2.0).value_or(0);
            QStringList words;
            for (int i = 1; i <= count && !codeRefused_; ++i) {
                const qint32 d = CodeSequence.Durations[static_cast<size_t>(i)];
                const double magnitude = std::fabs(static_cast<double>(d));
                // Duration words round halves away from zero.
                const double periods = std::round(magnitude / period);
                // A word holds at most 65535 periods; a longer duration ends the line with no
                // output.
                if (periods > 65535) {
                    plat::MsgBox(QStringLiteral("The duration of %1 microseconds is too long for a Pronto code word")
                                     .arg(magnitude, 0, 'f', 0));
                    codeRefused_ = true;
                    break;
                }
                words << QString::number(static_cast<qint64>(periods));
            }
            if (padded) words << QStringLiteral("0");
            if (!codeRefused_) {
                Code.TimingText = words.join(' ') + (words.isEmpty() ? "" : " ");
                // The preamble's last four characters, the carrier word and the two pair counts
                // come first, then each duration word through Int2Hex4. Each is followed by a
                // blank, which trimmed removes at the end.
                line = Code.Preamble.right(4) + " " + Int2Hex4(Code.FrequencyWord) + " " + Int2Hex4(Code.OncePairs) +
                       " " + Int2Hex4(Code.RepeatPairs) + " ";
                for (const QString& w : words) line += Int2Hex4(w.toLongLong()) + " ";
                Code.TimingText.clear();
                line = line.toUpper().trimmed();
            }
        }
    }
    // A refused code writes an empty line, which clears the output box.
    view.SetOutput(line);
    return line;
}

}  // namespace irgen
