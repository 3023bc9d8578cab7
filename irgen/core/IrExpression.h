// The 16-bit expression evaluator of the DEFINES table.
#pragma once

#include "irgen/core/IrProtocol.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace irgen {

// What the keywords DEVICE, FUNCTION and EXTENSION stand for.
struct CurrentValues {
    qint32 Device = 0;
    qint32 Function = 0;
    qint32 Extension = 0;
};

// Thrown inside an evaluation; EvaluateDefine shows the description and gives 0.
struct ExpressionFault {
    QString Description;
};

// The whole-number value of the entry's definition. A fault shows a message
// box and gives 0.
qint32 EvaluateDefine(const DefineTable& table, qint16 index, const QString& label, const CurrentValues& values);

// Stacks of one evaluation: place 0 of each always exists ("" and 0).
struct EvalStacks {
    QStringList Operators{QString()};
    std::vector<double> Operands{0.0};
};

// Removes the top operator and applies it to the top operand(s); throws
// ExpressionFault on overflow, division by zero or a stack that runs out.
void ApplyOperator(EvalStacks& stacks);
qint16 OperatorPriority(const QString& op);
// Bits lo..hi (bit 1 least significant) of the value, shifted down; throws
// ExpressionFault for a span reaching bit 16 or starting below bit 1.
double GetBitSpan(double value, qint16 lo, qint16 hi);

}  // namespace irgen
