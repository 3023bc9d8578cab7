/*
 * Evaluates the value text of a DEFINES entry as a whole-number expression, using an operator
 * stack and an operand stack. EvaluateDefine answers the keywords DEVICE, FUNCTION and EXTENSION
 * and plain numbers directly. Anything else goes to Evaluate, which scans one character at a time
 * and calls ApplyOperator whenever OperatorPriority or a closing bracket requires it. Every
 * arithmetic step is checked against the signed 16-bit range, and any fault is thrown as
 * ExpressionFault, caught only in EvaluateDefine.
 */
#include "irgen/core/IrExpression.h"

#include "platform/core/Dialogs.h"
#include "startup/helpers/Helpers.h"

#include <cmath>

namespace irgen {
namespace {

const QString kOverflow = QStringLiteral("Overflow");
const QString kDivisionByZero = QStringLiteral("Division by zero");
const QString kSubscript = QStringLiteral("Subscript out of range");

[[noreturn]] void Fault(const QString& description) { throw ExpressionFault{description}; }

qint16 To16(double value) {
    const auto v = Whole16(value);
    if (!v) Fault(kOverflow);
    return *v;
}

qint32 To32(double value) {
    const auto v = Whole32(value);
    if (!v) Fault(kOverflow);
    return *v;
}

qint16 Checked16(qint32 value) {
    if (value < -32768 || value > 32767) Fault(kOverflow);
    return static_cast<qint16>(value);
}

bool IsOperatorChar(QChar c) {
    switch (c.unicode()) {
        case '+': case '-': case '*': case '/': case '@': case '&': case '^': case '|': case '~': return true;
        default: return false;
    }
}

// Place 0 of both stacks is a sentinel, so the finished value sits at Operands[1]. Example
// "2+3*4": '*' outranks the waiting '+', so nothing is applied until the end, giving 3*4 = 12 and
// then 2+12 = 14.
double Evaluate(const DefineTable& table, const QString& text) {
    EvalStacks st;
    const int n = text.size();
    int i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (IsOperatorChar(c)) {
            const QString op(c);
            const bool empty = st.Operators.size() == 1;
            if (!empty && st.Operators.last() != QLatin1String("(")) {
                // Equal priorities apply left to right.
                while (st.Operators.size() > 1 && OperatorPriority(op) <= OperatorPriority(st.Operators.last()))
                    ApplyOperator(st);
            }
            st.Operators.append(op);
            ++i;
        } else if (c == '(') {
            st.Operators.append(QStringLiteral("("));
            ++i;
        } else if (c == ')') {
            while (st.Operators.last() != QLatin1String("(")) ApplyOperator(st);
            // The loop above has applied everything back to the '(' which is now dropped; a ')'
            // with no '(' instead runs the stack down to the sentinel, where ApplyOperator throws
            // the subscript fault.
            st.Operators.removeLast();
            ++i;
        } else if (c >= '0' && c <= '9') {
            qint16 acc = 0;
            bool hex = false;
            if (c == '0' && i + 1 < n && text[i + 1] == 'X') {
                hex = true;
                i += 2;
            } else {
                acc = static_cast<qint16>(c.unicode() - '0');
                ++i;
            }
            // Only 0-9 continue a literal: after "0X" the letters A-F are labels.
            while (i < n && text[i] >= '0' && text[i] <= '9') {
                const int digit = text[i].unicode() - '0';
                // Example "123": 1, then 1*10+2 = 12, then 12*10+3 = 123; "40000" faults at its
                // last digit because 4000*10 exceeds 32767.
                acc = Checked16(static_cast<qint32>(acc) * (hex ? 16 : 10) + digit);
                ++i;
            }
            st.Operands.push_back(acc);
        } else if (c >= 'A' && c <= 'Z') {
            const qint16 idx = FindDefine(table, QString(c));
            st.Operands.push_back(table[static_cast<size_t>(idx)].Number);
            ++i;
        } else if (c == '[') {
            const int close = text.indexOf(']', i + 1);
            if (close < 0) {
                plat::MsgBox(QStringLiteral("Error in evaluation of subspan in Defines, no ']' present"));
                ++i;
                continue;
            }
            QString span = text.mid(i + 1, close - i - 1);
            const QString lowText = GetToken(span, QStringLiteral(".."));
            const qint16 lo = To16(LeadingNumber(lowText));
            const qint16 hi = To16(LeadingNumber(span));
            // The span replaces the operand pushed last, so "[lo..hi]" must follow the value it
            // cuts.
            st.Operands.back() = GetBitSpan(st.Operands.back(), lo, hi);
            i = close + 1;
        } else {
            ++i;
        }
    }
    while (st.Operators.size() > 1) ApplyOperator(st);
    // An empty text leaves only the sentinel and ends here as a subscript fault.
    if (st.Operands.size() < 2) Fault(kSubscript);
    return To32(st.Operands[1]);
}

}  // namespace

qint16 OperatorPriority(const QString& op) {
    if (op.size() != 1) return 0;
    switch (op[0].unicode()) {
        case '~': return 12;
        case '@': return 10;
        case '*': case '/': return 8;
        case '+': case '-': return 6;
        case '&': case '^': case '|': return 2;
        default: return 0;
    }
}

// '~' replaces the top operand by minus its absolute value and pops nothing. For the binary
// operators b is the top and a the one below; the result overwrites a, leaving one operand fewer.
void ApplyOperator(EvalStacks& st) {
    if (st.Operators.size() <= 1) Fault(kSubscript);
    const QString op = st.Operators.takeLast();
    if (op == QLatin1String("~")) {
        st.Operands.back() = -std::fabs(st.Operands.back());
        return;
    }
    if (st.Operands.size() <= 1) Fault(kSubscript);
    const qint16 b = To16(st.Operands.back());
    st.Operands.pop_back();
    const qint16 a = To16(st.Operands.back());
    qint32 result = a;
    switch (op.isEmpty() ? QChar(0).unicode() : op[0].unicode()) {
        case '+': result = Checked16(a + b); break;
        case '-': result = Checked16(a - b); break;
        case '*': result = Checked16(a * b); break;
        case '/':
            if (b == 0) Fault(kDivisionByZero);
            result = Checked16(a / b);  // truncates toward zero
            break;
        // The power is computed in double and then range-checked, so 2@14 = 16384 fits while 2@15
        // = 32768 overflows.
        case '@': result = To16(std::pow(static_cast<double>(a), static_cast<double>(b))); break;
        case '&': result = a & b; break;
        case '^': result = a ^ b; break;
        case '|': result = a | b; break;
        default: break;  // "(" or the empty place: b is dropped
    }
    st.Operands.back() = result;
}

double GetBitSpan(double value, qint16 lo, qint16 hi) {
    qint32 mask = 0;
    if (lo <= hi) {
        // The mask is a 16-bit number: a span reaching bit 16 overflows it.
        if (hi >= 16) Fault(kOverflow);
        // Example lo = 3, hi = 5: bits 2..4 give mask 28 and divisor 4, so 108 (binary 1101100)
        // yields (108 & 28) / 4 = 12 / 4 = 3. With lo above hi the mask stays 0 and so does the
        // result.
        for (int i = lo - 1; i <= hi - 1; ++i)
            if (i >= 0) mask += 1 << i;
    }
    const qint32 whole = To32(value);
    const qint32 divisor = To32(std::pow(2.0, lo - 1));
    if (divisor == 0) Fault(kDivisionByZero);
    return static_cast<double>((whole & mask) / divisor);
}

qint32 EvaluateDefine(const DefineTable& table, qint16 index, const QString& label, const CurrentValues& values) {
    // An unknown label or an index outside the table gives 0 without any message.
    if (FindDefine(table, label) == 0) return 0;
    if (index < 0 || static_cast<size_t>(index) >= table.size()) return 0;
    const QString text = table[static_cast<size_t>(index)].ValueText.toUpper();
    if (text == QLatin1String("DEVICE")) return values.Device;
    if (text == QLatin1String("FUNCTION")) return values.Function;
    if (text == QLatin1String("EXTENSION")) return values.Extension;
    try {
        double number = 0;
        // The literal's conversion sits inside the try, so an out-of-range number also ends in the
        // message box.
        if (IsNumberText(text, &number)) return To32(number);
        return static_cast<qint32>(Evaluate(table, text));
    } catch (const ExpressionFault& fault) {
        plat::MsgBox(fault.Description);
        return 0;
    }
}

}  // namespace irgen
