// Expansion of a protocol form into mark (positive) and space (negative)
// durations.
#include "irgen/core/IrExpression.h"
#include "irgen/core/IrGenerator.h"

#include "platform/core/Dialogs.h"
#include "startup/helpers/Helpers.h"

#include <cmath>

namespace irgen {
namespace {

// A value that does not fit where it goes: the same report as an evaluator
// fault, and the place gets 0.
qint32 WholeOrFault(double value) {
    // Expansion goes on after the message, with 0 stored in the place.
    const auto whole = Whole32(value);
    if (whole) return *whole;
    plat::MsgBox(QStringLiteral("Overflow"));
    return 0;
}

// 64 bits so that the magnitude of -2147483648 fits.
qint64 Magnitude(qint32 value) { return value < 0 ? -static_cast<qint64>(value) : value; }

}  // namespace

void IrGenerator::RefuseExpansion(const QString& message) {
    // Only the first refusal of an expansion shows a message; ExpandForm clears the flag at its
    // start.
    if (expansionRefused_) return;
    expansionRefused_ = true;
    plat::MsgBox(message);
}

// Places are numbered from 1 and count is the last one used, so place 0 is never written. The new
// place starts at 0, which PadFrame and GapFrame rely on when they take one and then fill it.
bool IrGenerator::TakePlace(DurationSequence& sequence, qint16& count) {
    if (expansionRefused_) return false;
    if (count >= MaxDurations) {
        RefuseExpansion(QStringLiteral("The IR code needs more than %1 durations; it is not generated").arg(MaxDurations));
        return false;
    }
    ++count;
    sequence.Durations[static_cast<size_t>(count)] = 0;
    return true;
}

bool IrGenerator::PutDuration(DurationSequence& sequence, qint16& count, qint32 value) {
    if (!TakePlace(sequence, count)) return false;
    sequence.Durations[static_cast<size_t>(count)] = value;
    // Every written mark and space counts toward the frame length PadFrame aims for.
    FrameTime += Magnitude(value);
    return true;
}

// The space after the frame's last mark is stretched so that the frame lasts
// the given length (or, when it was longer, becomes the excess).
void IrGenerator::PadFrame(DurationSequence& sequence, qint16& count, double length) {
    // With nothing written yet there is no last place: a new one is taken.
    if (count == 0 || sequence.Durations[static_cast<size_t>(count)] > 0) {
        // A positive last place is a mark, which must stay, so the pad goes into a fresh space.
        if (!TakePlace(sequence, count)) return;
    }
    const double taken = sequence.Durations[static_cast<size_t>(count)];
    // FrameTime already includes the existing space, and subtracting taken (which is negative)
    // removes it again. Example: FrameTime 10000 with a last space of -500 and length 15000 give
    // 15000 - 10000 + 500 = 5500, so the frame totals 15000. A length of 8000 gives -1500, which
    // becomes a space of 1500.
    const qint32 space = WholeOrFault(std::fabs(length - static_cast<double>(FrameTime) - taken));
    sequence.Durations[static_cast<size_t>(count)] = -space;
    // The next frame is measured from here; a failed TakePlace returns before this reset.
    FrameTime = 0;
}

void IrGenerator::GapFrame(DurationSequence& sequence, qint16& count, double length) {
    if (count == 0 || sequence.Durations[static_cast<size_t>(count)] > 0) {
        if (!TakePlace(sequence, count)) return;
    }
    // Unlike PadFrame, the gap ignores FrameTime and the sign of length: the last space becomes
    // exactly that many microseconds.
    const qint64 magnitude = Magnitude(WholeOrFault(length));
    sequence.Durations[static_cast<size_t>(count)] = static_cast<qint32>(-magnitude);
    FrameTime = 0;
}

qint16 IrGenerator::ExpandForm(const QString& form, DurationSequence& sequence, qint16 repetitions) {
    expansionRefused_ = false;
    // Keyword entries take the current values before any field reads them. CHECKSUM restarts at 0,
    // so each expansion sums only its own fields.
    for (size_t i = 1; i < Protocol.Defines.size(); ++i) {
        DefineEntry& entry = Protocol.Defines[i];
        const QString v = entry.ValueText.toUpper();
        if (v == QLatin1String("DEVICE")) entry.Number = DeviceValue;
        else if (v == QLatin1String("FUNCTION")) entry.Number = FunctionValue;
        else if (v == QLatin1String("VALUE")) {
            entry.Number = FunctionValue;
            entry.Text = ValueString;
        } else if (v == QLatin1String("EXTENSION")) entry.Number = ExtensionValue;
        else if (v == QLatin1String("CHECKSUM")) entry.Number = 0;
    }
    // All places are zeroed, so places beyond count read 0.
    sequence.Durations.fill(0);
    qint16 count = 0;
    for (int r = 0; r < repetitions && !expansionRefused_; ++r) {
        // Each repetition is a new frame for PadFrame.
        FrameTime = 0;
        QString rest = form;
        while (!rest.isEmpty() && !expansionRefused_) {
            QString item = GetToken(rest, QStringLiteral(","));
            if (item.startsWith('[')) {
                // The first and last characters are dropped as brackets, so "[2600 -2600]" becomes
                // "2600 -2600".
                ExpandRawData(sequence, count, TrimBlanks(item.size() < 2 ? QString() : item.mid(1, item.size() - 2)));
                continue;
            }
            bool inverted = false;
            // A leading '-' or '~' sends the complement of the field, as in "-f:8". It is checked
            // after '[', so it never applies to a raw list.
            if (item.startsWith('-') || item.startsWith('~')) {
                inverted = true;
                item.remove(0, 1);
            }
            const QString label = GetToken(item, QStringLiteral(":"));
            double literal = 0;
            // A numeric label is sent as a constant and, unlike named fields, is not added to the
            // checksum.
            if (IsNumberText(label, &literal)) EmitBits(WholeOrFault(literal), item, sequence, count, inverted);
            else EmitField(label, item, sequence, count, inverted);
        }
    }
    sequence.Count = count;
    return count;
}

void IrGenerator::EmitField(const QString& label, const QString& width, DurationSequence& sequence, qint16& count,
                            bool inverted) {
    const qint16 index = FindDefine(label);
    DefineEntry& entry = Protocol.Defines[static_cast<size_t>(index)];
    switch (entry.Type) {
        case TypeNumber:
        case TypeExpression:
        case TypeDependent:
        case TypeKeyword:
        case TypeDevice: {
            // Numeric kinds go through the expression evaluator and are counted in the checksum
            // before they are sent.
            const qint32 value = EvaluateDefine(index, label);
            AddToChecksum(value);
            EmitBits(value, width, sequence, count, inverted);
            break;
        }
        case TypeRawList: ExpandRawData(sequence, count, entry.ValueText); break;
        case TypePad: PadFrame(sequence, count, entry.Number); break;
        case TypeValue: {
            // A value text sends one field of the given width per character code, and each code is
            // also counted in the checksum.
            const std::vector<int> codes = AnsiCodes(entry.Text);
            for (int code : codes) {
                if (expansionRefused_) break;
                AddToChecksum(code);
                EmitBits(code, width, sequence, count, inverted);
            }
            break;
        }
        // The checksum sent covers only fields emitted before it in the form: a checksum field
        // placed after D:8 and F:8 sums those two.
        case TypeChecksum: EmitBits(GetChecksum(), width, sequence, count, inverted); break;
        default: break;  // no entry: nothing at all
    }
}

void IrGenerator::EmitBits(qint32 value, const QString& width, DurationSequence& sequence, qint16& count,
                           bool inverted) {
    // The width is rounded half to even, so "8.5" gives 8 bits and "0.5" gives none.
    const double bits = RoundHalfEven(LeadingNumber(width));
    if (bits < 1) return;
    // The weight of a 32nd bit no longer fits the signed value.
    if (bits > 31) {
        RefuseExpansion(QStringLiteral("The field width %1 is too wide; at most 31 bits can be sent").arg(width));
        return;
    }
    const quint32 pattern = static_cast<quint32>(value);
    // Bits go out least significant first: value 5 in width 4 sends one, zero, one, zero. A
    // negative value sends its two's-complement bits.
    for (int i = 0; i < static_cast<int>(bits) && !expansionRefused_; ++i) {
        const bool set = (pattern >> i) & 1U;
        AppendBitPattern(sequence, count, set != inverted ? Protocol.OnePattern : Protocol.ZeroPattern);
    }
}

void IrGenerator::ExpandRawData(DurationSequence& sequence, qint16& count, const QString& list) {
    QString rest = list;
    while (!rest.isEmpty() && !expansionRefused_) {
        const QString token = GetToken(rest, QStringLiteral(" "));
        double number = 0;
        if (token.startsWith('^')) {
            PadFrame(sequence, count, LeadingNumber(token.mid(1)));
        } else if (token.startsWith('#')) {
            GapFrame(sequence, count, LeadingNumber(token.mid(1)));
        } else if (IsNumberText(token, &number)) {
            qint32 value = WholeOrFault(number);
            // Numbers smaller in magnitude than TimeUnit are counted in time units. With a
            // TimeUnit of 560, "3" becomes 1680 and "-1" becomes -560, while "2600" is kept in
            // microseconds.
            if (Magnitude(value) < Protocol.TimeUnit) value *= Protocol.TimeUnit;
            PutDuration(sequence, count, value);
        } else {
            const qint16 index = FindDefine(token);
            const DefineEntry& entry = Protocol.Defines[static_cast<size_t>(index)];
            switch (entry.Type) {
                case TypeNone:
                    plat::MsgBox(QStringLiteral("Name ") + token + " Is not defined in the Defines Tables");
                    break;
                case TypeNumber:
                // A named number is used as it stands, without TimeUnit scaling.
                case TypeKeyword: PutDuration(sequence, count, WholeOrFault(entry.Number)); break;
                case TypeRawList:
                    plat::MsgBox(QStringLiteral("Raw data may not be embedded in raw data"));
                    // A rejected name still takes a place, written as 0, so the durations after it
                    // keep their positions.
                    PutDuration(sequence, count, 0);
                    break;
                case TypePad: PadFrame(sequence, count, entry.Number); break;
                default:
                    plat::MsgBox(QStringLiteral("Name ") + token + " type=" + QString::number(entry.Type) +
                                 " has no defined meaning");
                    PutDuration(sequence, count, 0);
                    break;
            }
        }
    }
}

void IrGenerator::AddToChecksum(qint32 value) {
    // Only the first CHECKSUM entry accumulates; with none, the value is dropped.
    for (size_t i = 1; i < Protocol.Defines.size(); ++i) {
        if (Protocol.Defines[i].ValueText.compare(QLatin1String("CHECKSUM"), Qt::CaseInsensitive) == 0) {
            Protocol.Defines[i].Number += value;
            return;
        }
    }
}

qint32 IrGenerator::GetChecksum() const {
    for (size_t i = 1; i < Protocol.Defines.size(); ++i) {
        if (Protocol.Defines[i].ValueText.compare(QLatin1String("CHECKSUM"), Qt::CaseInsensitive) == 0) {
            // The low 8 bits of the whole sum, in two's complement; a sum
            // beyond 32 bits still has them.
            const double sum = RoundHalfEven(Protocol.Defines[i].Number);
            // Sums beyond the 64-bit range, and NaN, which fails the comparison, give 0.
            if (!(std::fabs(sum) < 9.0e18)) return 0;
            // Example: a sum of 300 gives 44, and -1 gives 255.
            return static_cast<qint32>(static_cast<qint64>(sum) & 255);
        }
    }
    return 0;
}

qint32 IrGenerator::EvaluateDefine(qint16 index, const QString& label) const {
    return irgen::EvaluateDefine(Protocol.Defines, index, label, CurrentValues{DeviceValue, FunctionValue, ExtensionValue});
}

}  // namespace irgen
