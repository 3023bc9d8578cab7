// The 16-bit expression evaluator on the built-in table, with D = 225 and F = 5.
#include "IrTestSupport.h"
#include "irgen/core/IrExpression.h"

#include <gtest/gtest.h>

using namespace irgen;
using irtest::BuiltInGenerator;
using irtest::Messages;

namespace {

struct Evaluator : BuiltInGenerator {
    Evaluator() {
        gen.DeviceValue = 225;
        gen.FunctionValue = 5;
        DurationSequence s;
        gen.ExpandForm("", s, 1);  // gives the keyword entries their values
    }
    qint32 Eval(const QString& text) {
        gen.AddDefine("Y=" + text, true);
        return gen.EvaluateDefine(gen.FindDefine("Y"), "Y");
    }
};

}  // namespace

TEST(IrExpression, ValuesPrioritiesAndFaults) {
    struct Case {
        const char* text;
        qint32 value;
        const char* message;  // nullptr: none
    };
    const Case cases[] = {
        {"F+1", 6, nullptr},
        {"D+F", 230, nullptr},
        {"8-2-1", 5, nullptr},       // left to right
        {"2@3@2", 64, nullptr},
        {"2+3*4", 14, nullptr},
        {"(2+3)*4", 20, nullptr},
        {"7/2", 3, nullptr},
        {"~7/2", -3, nullptr},       // "~" binds first, the quotient truncates
        {"3+~2", 1, nullptr},
        {"~~5", -5, nullptr},
        {"6&3", 2, nullptr},
        {"6^3", 5, nullptr},
        {"6|3", 7, nullptr},
        {"1+6&3", 3, nullptr},       // "&" binds last
        {"2@~1", 0, nullptr},        // 0.5 made whole, half to even
        {"0x10", 16, nullptr},
        {"0x1F", 1, nullptr},        // F is a second operand, ignored
        {"0x10+F", 21, nullptr},
        {"d [1..4]", 1, nullptr},
        {"D[5..8]", 14, nullptr},
        {"D[3]", 0, nullptr},
        {"D[1..4", 225, "Error in evaluation of subspan in Defines, no ']' present"},
        {"44925", 44925, nullptr},   // a number text is not a 16-bit literal
        {"Z+1", 1, nullptr},         // a letter without entry is 0
        {"0x8000", 0, "Overflow"},
        {"D[1..16]", 0, "Overflow"},
        {"D[0..3]", 0, "Division by zero"},
        {"32767+1", 0, "Overflow"},
        {"~32767-2", 0, "Overflow"},
        {"200*200", 0, "Overflow"},
        {"2@15", 0, "Overflow"},
        {"(~32767-1)/~1", 0, "Overflow"},
        {"5/0", 0, "Division by zero"},
        {"44925+0", 0, "Overflow"},
        {"-5", -5, nullptr},                    // a number text, read as a whole
        {"-F", 0, "Subscript out of range"},    // no operand left of "-"
        {"(-5)", 0, "Subscript out of range"},
        {"(2+3", 0, "Subscript out of range"},  // the "(" takes the operand
        {"2+3)", 0, "Subscript out of range"},
        {"", 0, "Subscript out of range"},
        {"[1..2]+1", 0, "Subscript out of range"},  // a span before any operand
        {"1e12", 0, "Overflow"},                // beyond 32 bits
    };
    for (const Case& c : cases) {
        Evaluator ev;
        EXPECT_EQ(ev.Eval(c.text), c.value) << c.text;
        EXPECT_EQ(Messages(), c.message ? QStringList{c.message} : QStringList{}) << c.text;
    }
}

TEST(IrExpression, ChecksumLabelGivesTheRunningSum) {
    Evaluator ev;
    DurationSequence s;
    ev.gen.ExpandForm("D:8,F:8", s, 1);
    EXPECT_EQ(ev.Eval("E"), 230);
    EXPECT_EQ(ev.Eval("V"), 5);  // the VALUE entry holds the function value
}

TEST(IrExpression, KeywordTextsAndMissingLabel) {
    Evaluator ev;
    const qint16 d = ev.gen.FindDefine("D");
    EXPECT_EQ(ev.gen.EvaluateDefine(d, "D"), 225);
    EXPECT_EQ(ev.gen.EvaluateDefine(d, "NOPE"), 0);  // a label no entry has
    ev.gen.ExtensionValue = 9;
    ev.gen.AddDefine("X=Extension", false);
    EXPECT_EQ(ev.gen.EvaluateDefine(ev.gen.FindDefine("X"), "X"), 9);
}

TEST(IrExpression, OperatorPriorityAndBitSpan) {
    EXPECT_EQ(OperatorPriority("~"), 12);
    EXPECT_EQ(OperatorPriority("@"), 10);
    EXPECT_EQ(OperatorPriority("/"), 8);
    EXPECT_EQ(OperatorPriority("-"), 6);
    EXPECT_EQ(OperatorPriority("|"), 2);
    EXPECT_EQ(OperatorPriority("("), 0);
    EXPECT_EQ(OperatorPriority(""), 0);
    EXPECT_EQ(GetBitSpan(225, 5, 8), 14);
    EXPECT_EQ(GetBitSpan(225, 4, 1), 0);
    EXPECT_EQ(GetBitSpan(-1, 1, 15), 32767);
    EXPECT_EQ(GetBitSpan(-2, 2, 2), 1);
    EXPECT_THROW(GetBitSpan(1, 16, 16), ExpressionFault);
    EXPECT_THROW(GetBitSpan(1, 0, 3), ExpressionFault);
}
