/*
 * Evaluates a formula in one left-to-right scan with an operator stack and a value stack, each
 * seeded with a bottom element that no operator test matches. Numbers and X are pushed as values.
 * An operator first reduces, through EvalOp, each stacked operator that binds at least as
 * strongly. Closing parentheses and the end of the text reduce what remains. Every error is thrown
 * as FormulaError and caught once, in EvaluateFormula.
 */
#include "gamma/core/Formula.h"

#include "gamma/core/GammaMath.h"

#include <cmath>
#include <limits>

namespace gma {

namespace {

[[noreturn]] void Fail(const char* description) { throw FormulaError{QString::fromLatin1(description)}; }

// Both stacks keep a bottom element; taking it away is an error, just as a
// value is missing when an operator needs one more than is there.
void PopValue(std::vector<double>& values) {
    if (values.size() <= 1) Fail("Missing operand in formula");
    values.pop_back();
}

void PopOp(QStringList& ops) {
    if (ops.size() <= 1) Fail("Closing parenthesis without an opening one");
    ops.removeLast();
}

// Rounds half to even first, so 2.5 divides as 2; results outside the 32-bit range fail.
qint32 ToInt32(double v) {
    const double r = RoundHalfEven(v);
    if (!(r >= std::numeric_limits<qint32>::min() && r <= std::numeric_limits<qint32>::max()))
        Fail("Overflow");
    return static_cast<qint32>(r);
}

double Checked(double result, const char* description) {
    if (!std::isfinite(result)) Fail(description);
    return result;
}

}  // namespace

int Priority(const QString& op) {
    if (op == QLatin1String("^")) return 2;
    if (op == QLatin1String("+") || op == QLatin1String("-")) return 6;
    if (op == QLatin1String("*") || op == QLatin1String("/")) return 8;
    return 0;
}

void EvalOp(QStringList& ops, std::vector<double>& values) {
    if (values.empty() || ops.isEmpty()) Fail("Missing operand in formula");
    const double b = values.back();
    PopValue(values);
    const double a = values.back();
    const QString op = ops.last();
    double result = a;
    if (op == QLatin1String("+")) {
        result = Checked(a + b, "Overflow");
    } else if (op == QLatin1String("-")) {
        result = Checked(a - b, "Overflow");
    } else if (op == QLatin1String("*")) {
        result = Checked(a * b, "Overflow");
    } else if (op == QLatin1String("/")) {
        // Operands are rounded to integers first, so 7.6/2 becomes 8/2 = 4 and 7/2 gives 3.
        const qint32 ia = ToInt32(a);
        const qint32 ib = ToInt32(b);
        if (ib == 0) Fail("Division by zero");
        if (ia == std::numeric_limits<qint32>::min() && ib == -1) Fail("Overflow");
        result = ia / ib;  // truncates toward zero
    } else if (op == QLatin1String("^")) {
        // These cases get their own messages rather than the Overflow that Checked would report
        // for pow's result.
        if (a == 0 && b < 0) Fail("Zero raised to a negative power");
        if (a < 0 && b != std::trunc(b)) Fail("Negative number raised to a fractional power");
        result = Checked(std::pow(a, b), "Overflow");
    }
    values.back() = result;
    PopOp(ops);
}

double EvaluateFormula(const QString& formula, double x, QString* error) {
    if (error) error->clear();
    try {
        QStringList ops{QString()};
        std::vector<double> values{0.0};
        QString text = formula;
        int pos = 0;
        while (pos < text.size()) {
            const QChar c = text[pos++];
            const ushort u = c.unicode();
            if (u == '+' || u == '-' || u == '*' || u == '/' || u == '^') {
                const QString op(c);
                // An opening parenthesis on top shields the operators below it from this
                // reduction.
                if (ops.size() > 1 && ops.last() != QLatin1String("(")) {
                    while (ops.size() > 1 && Priority(op) <= Priority(ops.last())) EvalOp(ops, values);
                }
                // With X^2+1 at X = 0.5, "+" does not reduce "^" (6 > 2), so the end gives X^(2+1)
                // = 0.125.
                ops.append(op);
            } else if (u == '(') {
                ops.append(QStringLiteral("("));
            } else if (u == ')') {
                while (ops.last() != QLatin1String("(")) EvalOp(ops, values);
                // When no "(" is open, the loop above reduces down to the bottom element and fails
                // inside EvalOp, so this pop only removes a matching "(".
                PopOp(ops);
            } else if ((u >= '0' && u <= '9') || u == '.') {
                const int start = pos - 1;
                while (pos < text.size() &&
                       ((text[pos].unicode() >= '0' && text[pos].unicode() <= '9') || text[pos] == QLatin1Char('.')))
                    ++pos;
                values.push_back(LeadingNumber(text.mid(start, pos - start)));
            } else if (u == 'X' || u == 'x') {
                values.push_back(x);
            }
            // Blanks and any other character are skipped.
        }
        while (ops.size() > 1) EvalOp(ops, values);
        // values[0] is the bottom 0.0, so a formula that leaves no value, such as an empty one,
        // fails here; values[1] is the first value pushed.
        if (values.size() < 2) Fail("Missing operand in formula");
        return values[1];
    } catch (const FormulaError& e) {
        if (error) *error = e.description;
        return 0;
    }
}

}  // namespace gma
