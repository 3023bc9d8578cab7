// The formula evaluator of display reference files: a two-stack operator
// precedence calculator over + - * / ^, parentheses, decimal numbers and X.
// Its odd rules are deliberate, since stored reference files depend on them:
// "^" binds more weakly than "+" and "-", equal priorities associate to the
// left ("^" too), and "/" is an integer division after rounding both operands.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace gma {

// Binding strength: "^" 2, "+" "-" 6, "*" "/" 8, anything else 0.
int Priority(const QString& op);

struct FormulaError {
    QString description;
};

// Applies the top operator to the two top values and leaves the result in
// their place. Throws FormulaError on a missing operand, a popped bottom
// element, a division by zero, an integer overflow or an undefined power.
void EvalOp(QStringList& ops, std::vector<double>& values);

// The value of formula at X. On an error the result is 0 and error (when
// given) receives its description; without an error it is cleared.
double EvaluateFormula(const QString& formula, double x, QString* error = nullptr);

}  // namespace gma
