#include "common/TestSupport.h"

#include <gtest/gtest.h>

TEST(Program, ScaledMsNeverRoundsAWaitToZero) {
    plat::SetTimeScale(0.001);
    EXPECT_EQ(plat::ScaledMs(250), 1);
    EXPECT_EQ(plat::ScaledMs(0), 0);
    plat::SetTimeScale(0.5);
    EXPECT_EQ(plat::ScaledMs(250), 125);
}

TEST(Program, EndProgramIsRecordedInTests) {
    EXPECT_FALSE(plat::ProgramEnding());
    plat::EndProgram(3);
    EXPECT_TRUE(plat::ProgramEnding());
    EXPECT_EQ(plat::ProgramExitCode(), 3);
}

TEST(Dialogs, ScriptedAnswersAndRecords) {
    auto& d = testsupport::Dialogs();
    d.answers.push_back(plat::vbNo);
    EXPECT_EQ(plat::MsgBox("Sure?", plat::vbYesNo), plat::vbNo);
    EXPECT_EQ(plat::MsgBox("Again?", plat::vbYesNo), plat::vbYes);
    EXPECT_EQ(d.Messages(), (QStringList{"Sure?", "Again?"}));
    EXPECT_EQ(d.shown[0].title, "ZIVO_U2");
    d.QueueFile("/tmp/x.txt");
    EXPECT_EQ(plat::SaveFileName({}), "/tmp/x.txt");
    EXPECT_EQ(plat::SaveFileName({}), "");
}
