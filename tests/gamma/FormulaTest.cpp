// The evaluator's own rules: "^" binds weakest, equal priorities go left,
// "/" divides rounded integers, and every fault gives 0 with a description.
#include "gamma/core/Formula.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace gma;

// Each row gives a formula, X and the expected result, which must match within 1e-12 with no error
// set. Halves round to even before "/", so 2.5/1 gives 2 and 3.5/1 gives 4. "^" binds weakest, so
// "X^2+1" at 0.5 is 0.5^3 = 0.125.
TEST(Formula, Values) {
    const struct {
        const char* formula;
        double x;
        double value;
    } cases[] = {
        {"X^2.2", 0.5, 0.21763764082403103},
        {"X^2.2", 0, 0},
        {"X^2.2", 1, 1},
        {"x ^ 2.2", 0.5, 0.21763764082403103},
        {"0.5*X+0.25", 0.5, 0.5},
        {"X^2+1", 0.5, 0.125},     // X^(2+1)
        {"X^2*3", 0.5, 0.015625},  // X^6
        {"(X^2)+1", 0.5, 1.25},
        {"2^3^2", 0, 64},          // (2^3)^2
        {"10-2-3", 0, 5},
        {"2+3*4", 0, 14},
        {"2*3+4", 0, 10},
        {"(2+3)*4", 0, 20},
        {"2^(1+1)", 0, 4},
        {"(X+1)/2", 0.49, 0},
        {"(X+1)/2", 0.5, 1},       // 1.5 rounds to 2
        {"(X+1)/2", 1, 1},
        {"7/2", 0, 3},
        {"2.5/1", 0, 2},
        {"3.5/1", 0, 4},
        {"(0-7)/2", 0, -3},        // truncated toward zero
        {"X/2", 1, 0},
        {"2X", 0.5, 2},            // two values without an operator: the first counts
        {"1e3", 0, 1},
        {"1.2.3", 0, 1.2},
        {".", 0, 0},
        {"0^0", 0, 1},
        {"X^0.45, comment", 0.25, 0.53588673126814657},
    };
    for (const auto& c : cases) {
        // A fresh error string for each case, so a message left by one formula cannot make another
        // fail.
        QString error;
        EXPECT_NEAR(EvaluateFormula(QString::fromLatin1(c.formula), c.x, &error), c.value, 1e-12) << c.formula;
        EXPECT_TRUE(error.isEmpty()) << c.formula << ": " << error.toStdString();
    }
}

TEST(Formula, ErrorsGiveZeroWithADescription) {
    // "X/0.4" fails because its divisor rounds to 0 before dividing.
    const char* failing[] = {"-X", "X+", "+X", "", "()", "X)", "(X", "X*(X", "X/0.4", "X/0",
                             "0^(0-1)", "(0-8)^0.5", "10^400", "3000000000/1", "1/3000000000"};
    for (const char* f : failing) {
        QString error;
        EXPECT_EQ(EvaluateFormula(QString::fromLatin1(f), 0.5, &error), 0) << f;
        EXPECT_FALSE(error.isEmpty()) << f;
    }
    // The one string is passed to both calls; the exact match on the second shows each call
    // replaces the message rather than adding to it.
    QString error;
    EvaluateFormula("X/0", 0, &error);
    EXPECT_EQ(error, "Division by zero");
    EvaluateFormula("X)", 0, &error);
    EXPECT_EQ(error, "Closing parenthesis without an opening one");
}

// A smaller number binds weaker: "^" at 2 sits below "+" at 6 and "*" at 8, and "(" and an empty
// operator get 0.
TEST(Formula, Priority) {
    EXPECT_EQ(Priority("^"), 2);
    EXPECT_EQ(Priority("+"), 6);
    EXPECT_EQ(Priority("-"), 6);
    EXPECT_EQ(Priority("*"), 8);
    EXPECT_EQ(Priority("/"), 8);
    EXPECT_EQ(Priority("("), 0);
    EXPECT_EQ(Priority(""), 0);
}
