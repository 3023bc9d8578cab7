/*
 * Turns gamma settings into the 1024 entries of one table column, and formats numbers for the
 * gamma boxes and the grid. ComputeGamma picks the source. A non-empty scalar box wins. Otherwise
 * the display box, given a default from the source gamma when it is empty, holds either a number
 * or "Data" for reference mode.
 */
#include "gamma/core/GammaMath.h"

#include <cmath>
#include <string>

namespace gma {

QString FormatFixed(double value, int decimals, bool halfEven) {
    if (!std::isfinite(value)) return QString::number(value);
    const bool negative = value < 0;
    // 15 significant digits, as the value is meant in decimal.
    const QString sci = QString::number(std::fabs(value), 'e', 14);
    const int ePos = sci.indexOf(QLatin1Char('e'));
    std::string digits = sci.left(ePos).remove(QLatin1Char('.')).toStdString();
    const int exponent = sci.mid(ePos + 1).toInt();
    // The wanted integer is digits × 10^shift, rounded.
    const int shift = exponent - 14 + decimals;
    if (shift >= 0) {
        digits.append(static_cast<size_t>(shift), '0');
    } else {
        const int keep = static_cast<int>(digits.size()) + shift;
        std::string kept = keep > 0 ? digits.substr(0, keep) : std::string("0");
        const std::string dropped =
            keep >= 0 ? digits.substr(keep) : std::string(static_cast<size_t>(-keep), '0') + digits;
        bool up = false;
        if (dropped[0] > '5') {
            up = true;
        } else if (dropped[0] == '5') {
            const bool rest = dropped.find_first_not_of('0', 1) != std::string::npos;
            // A half goes up when more non-zero digits follow, when halfEven is false, or to reach
            // an even digit: 0.25 gives 0.2 with halfEven and 0.3 without it, and 0.15 gives 0.2
            // either way.
            up = rest || !halfEven || ((kept.back() - '0') % 2 == 1);
        }
        if (up) {
            int k = static_cast<int>(kept.size()) - 1;
            while (k >= 0 && kept[k] == '9') kept[k--] = '0';
            if (k < 0) kept.insert(kept.begin(), '1');
            else ++kept[k];
        }
        digits = kept;
    }
    const size_t firstNonZero = digits.find_first_not_of('0');
    digits = firstNonZero == std::string::npos ? std::string() : digits.substr(firstNonZero);
    const bool zero = digits.empty();
    // Padding leaves at least one digit before the point, so 0.04 at one decimal gives "0.0".
    if (static_cast<int>(digits.size()) < decimals + 1) digits.insert(0, decimals + 1 - digits.size(), '0');
    if (decimals > 0) digits.insert(digits.size() - decimals, 1, '.');
    QString out = QString::fromStdString(digits);
    if (negative && !zero) out.prepend(QLatin1Char('-'));
    return out;
}

QString FormatEntry(int entry) { return QStringLiteral("%1").arg(entry, 4, 10, QLatin1Char('0')); }

namespace {
int ToEntry(double y) { return static_cast<int>(RoundHalfEven(y * MaxEntry)); }
}  // namespace

int ScalarEntry(int address, double g) {
    const double x = address / static_cast<double>(MaxEntry);
    return ToEntry(std::pow(x, g));  // pow gives 0^g = 0 for g > 0 and x^0 = 1
}

int ReferenceEntry(int address, double ref, double sourceGamma) {
    const double x = address / static_cast<double>(MaxEntry);
    const double v = ref / MaxEntry;
    // The ends are fixed because the logarithms below would be 0 or infinite there.
    if (x == 0 || v == 0) return 0;
    if (v == 1 || x == 1) return MaxEntry;
    // This is the exponent k with x^k = v; for v and x strictly between 0 and 1, both logarithms
    // are negative, so k > 0.
    const double localExponent = std::log(v) / std::log(x);
    // A display that follows x^2.2 gives k = 2.2, and a source gamma of 0.45 then gives g = 1 /
    // 0.99, about 1.01.
    const double g = 1 / (localExponent * sourceGamma);
    return ToEntry(std::pow(x, g));
}

ComputeResult ComputeGamma(const ComputeInput& in) {
    ComputeResult r;
    r.scalarText = in.scalarText;
    r.displayText = in.displayText;
    // Refusals restore the incoming texts, since the display text may already have been given a
    // default before the error.
    auto refuse = [&r, &in](const QString& why) {
        r.ok = false;
        r.error = why;
        r.scalarText = in.scalarText;
        r.displayText = in.displayText;
        return r;
    };
    const double sg = in.sourceGamma;
    const bool sourceUsable = std::isfinite(sg) && sg > 0;
    const QString sourceError = QStringLiteral("The source gamma must be a number greater than 0.");

    // A non-empty scalar box wins and needs no usable source gamma.
    if (!in.scalarText.isEmpty()) {
        r.displayEnabled = false;
        r.gamma = LeadingNumber(in.scalarText);
        if (!std::isfinite(r.gamma) || r.gamma < 0)
            return refuse(QStringLiteral("The scalar gamma must be a number of 0 or more."));
    } else {
        r.displayEnabled = true;
        if (r.displayText.isEmpty()) {
            if (!sourceUsable) return refuse(sourceError);
            r.displayText = FormatFixed(1 / sg, 1, false);
        }
        if (r.displayText.compare(QLatin1String("Data"), Qt::CaseInsensitive) == 0) {
            r.referenceMode = true;
            if (!sourceUsable) return refuse(sourceError);
        } else {
            const double display = LeadingNumber(r.displayText);
            if (!sourceUsable) return refuse(sourceError);
            if (!std::isfinite(display) || display <= 0)
                return refuse(QStringLiteral("The display gamma must be a number greater than 0."));
            r.gamma = 1 / (display * sg);
            if (!std::isfinite(r.gamma))
                return refuse(QStringLiteral("The display and source gammas give no usable gamma."));
            // Display 2.2 with source 0.45 gives 1 / 0.99 = 1.0101..., written to the scalar box
            // as "1.0".
            r.scalarText = FormatFixed(r.gamma, 1, true);
        }
    }

    if (r.referenceMode) {
        // "All" is driven by the Red curve.
        const int channel = in.colorOption >= 1 && in.colorOption <= 3 ? in.colorOption - 1 : 0;
        static const Curve zeros{};
        // Without curves, every value is 0, which passes the range check and gives 0 in every
        // entry.
        const Curve& curve = in.ref ? (*in.ref)[channel] : zeros;
        for (double v : curve) {
            // Written as a negation so that NaN fails too; a single bad value refuses the whole
            // computation.
            if (!(v >= 0 && v <= MaxEntry)) {
                static const char* const names[] = {"Red", "Green", "Blue"};
                return refuse(QStringLiteral("The display reference data for %1 holds values outside 0 to 1023.")
                                  .arg(QLatin1String(names[channel])));
            }
        }
        for (int i = 0; i < TableSize; ++i) r.entries[i] = ReferenceEntry(i, curve[i], sg);
    } else {
        for (int i = 0; i < TableSize; ++i) r.entries[i] = ScalarEntry(i, r.gamma);
    }
    r.ok = true;
    return r;
}

}  // namespace gma
