/*
 * Tests of program-wide helpers: scaling of waits by a time factor, a recorded program end,
 * scripted message boxes and file dialogs, and turning pipe-separated filter text into Qt name
 * filters shown as written.
 */
#include "common/TestSupport.h"
#include "platform/core/Dialogs.h"

#include <QComboBox>
#include <QFileDialog>
#include <cmath>

#include <gtest/gtest.h>

TEST(Program, ScaledMsNeverRoundsAWaitToZero) {
    // At scale 0.001, 250 ms would be 0.25 ms, yet the result is 1; only a wait of 0 stays 0.
    plat::SetTimeScale(0.001);
    EXPECT_EQ(plat::ScaledMs(250), 1);
    EXPECT_EQ(plat::ScaledMs(0), 0);
    plat::SetTimeScale(0.5);
    EXPECT_EQ(plat::ScaledMs(250), 125);
}

// A scale of 0 used to be taken as 1 without a word, so a caller that meant
// "no waiting" waited at full length.
TEST(ProgramDeathTest, ATimeScaleNotAboveZeroStopsWithAMessage) {
    // The threadsafe style runs each death check in a freshly started copy of the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // NaN is not above zero either, so it must stop like 0 and -1.
    for (const double factor : {0.0, -1.0, std::nan("")})
        EXPECT_DEATH(plat::SetTimeScale(factor), "no time scale") << factor;
}

TEST(Program, EndProgramIsRecordedInTests) {
    EXPECT_FALSE(plat::ProgramEnding());
    // The call returns here: in tests the end and its code are only recorded.
    plat::EndProgram(3);
    EXPECT_TRUE(plat::ProgramEnding());
    EXPECT_EQ(plat::ProgramExitCode(), 3);
}

TEST(Dialogs, ScriptedAnswersAndRecords) {
    auto& d = testsupport::Dialogs();
    d.answers.push_back(plat::vbNo);
    // The one queued answer, vbNo, goes to the first box; with the queue empty the second gets
    // vbYes.
    EXPECT_EQ(plat::MsgBox("Sure?", plat::vbYesNo), plat::vbNo);
    EXPECT_EQ(plat::MsgBox("Again?", plat::vbYesNo), plat::vbYes);
    EXPECT_EQ(d.Messages(), (QStringList{"Sure?", "Again?"}));
    EXPECT_EQ(d.shown[0].title, "ZIVO_U2");
    d.QueueFile("/tmp/x.txt");
    EXPECT_EQ(plat::SaveFileName({}), "/tmp/x.txt");
    // A queued file name is used once; the next call with nothing queued gets an empty string.
    EXPECT_EQ(plat::SaveFileName({}), "");
}

TEST(Dialogs, FilterDescriptionsShowAsWritten) {
    const struct { const char* filter; QStringList shown; } cases[] = {
        {"Firmware (*.yrt); Lists (*.yrl)|*.yr?", {"Firmware (*.yrt); Lists (*.yrl)"}},
        {"Text (*.txt)|*.txt|Pronto HEX (*.hex)|*.hex", {"Text (*.txt)", "Pronto HEX (*.hex)"}},
        {"Gamma Files|*.gma", {"Gamma Files"}},
    };
    for (const auto& c : cases) {
        // Qt's own dialog with the options the program's dialogs use.
        QFileDialog dialog;
        dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
        dialog.setNameFilter(plat::QtFileFilter(c.filter));
        auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(types, nullptr);
        QStringList shown;
        for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
        EXPECT_EQ(shown, c.shown) << c.filter;
    }
    // The patterns still select the files.
    EXPECT_EQ(plat::QtFileFilter("Firmware (*.yrt); Lists (*.yrl)|*.yr?"),
              "Firmware (*.yrt); Lists (*.yrl) (*.yr?)");
    // Patterns joined by ';' become one space-separated list in the parentheses.
    EXPECT_EQ(plat::QtFileFilter("Lists|*.yrl;*.txt"), "Lists (*.yrl *.txt)");
}
