// The one owner of the line: work begun inside a wait of the work that owns
// the line gets nothing of it (no command, no port change), the terms of a
// run hold from its start to its end, and the user's ending of the program
// waits for the work to stop.
#include "LinkTestSupport.h"
#include "link/LineOwner.h"
#include "platform/widgets/WorkGate.h"

#include <QTimer>

using namespace linktest;

namespace {
class LineOwnerTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        UseFake();
        StartSim({});
        OpenLine();
        ClearLog();
    }
    // Runs `inside` from a timer while `work` waits in an event loop of its
    // own (as a click or a timer is handled inside a command's wait).
    static void InsideAWaitOf(const char* work, const std::function<void()>& inside) {
        const LineWork owner(work);
        bool ran = false;
        QObject context;
        QTimer::singleShot(0, &context, [&] {
            inside();
            ran = true;
        });
        plat::WaitFor([&ran] { return ran; }, 5000);
        EXPECT_TRUE(ran);
    }
};
}  // namespace

TEST_F(LineOwnerTest, WorkBegunInsideAnotherWorksWaitGetsNoLine) {
    SclWindow& w = SCL();
    bool granted = true;
    CommandOutcome sent;
    bool closed = true, respeeded = true, written = true;
    InsideAWaitOf("the save", [&] {
        const LineWork nested("a connection");
        granted = nested.granted();
        sent = QuerySetting("A9");
        closed = fake_->close();
        respeeded = fake_->setSettings("57600,n,8,1");
        written = fake_->outputText("debug\r\n");
    });
    EXPECT_FALSE(granted);
    EXPECT_EQ(sent.kind, CommandOutcome::Kind::KeptOff);
    EXPECT_FALSE(closed);
    EXPECT_FALSE(respeeded);
    EXPECT_FALSE(written);
    EXPECT_TRUE(fake_->portOpen());
    EXPECT_EQ(fake_->baudRate(), 19200);
    EXPECT_EQ(fake_->lastErrorText(), "not now, the save runs on the line");
    EXPECT_EQ(SentCount(), 0);
    EXPECT_TRUE(w.D1.Text().contains("Not sent, the save runs on the line: (STX)2003A9(NUL)(ETX)"));

    // Once that work has ended, the same is done.
    EXPECT_TRUE(QuerySetting("A9").answered());
    EXPECT_TRUE(fake_->setSettings("57600,n,8,1"));
}

// The Simulate box and the reply time-out are read when the work begins:
// a change meanwhile (nothing the user can make, as both are refused or
// greyed then) does not turn the rest of the run into simulated replies.
TEST_F(LineOwnerTest, TheRunKeepsTheTermsItBeganWith) {
    SclWindow& w = SCL();
    w.chkSim.SetValue(0);
    w.txtTO.SetText("400");
    {
        const LineWork save("the save");
        w.chkSim.SetValue(1);
        w.txtTO.SetText("30");
        EXPECT_FALSE(Simulating());
        EXPECT_EQ(ReplyTimeoutMs(), 400);
        EXPECT_TRUE(QuerySetting("A9").answered());
        EXPECT_EQ(SentCount(), 1) << "sent on the line, not simulated";
    }
    EXPECT_TRUE(Simulating());
    EXPECT_EQ(ReplyTimeoutMs(), 30);
}

// While work runs every other control greys or refuses its input, and the
// refusal says what runs; the words go when the work ends.
TEST_F(LineOwnerTest, InputDuringWorkIsRefusedAndTheRefusalIsToldUntilTheWorkEnds) {
    SclWindow& w = SCL();
    w.Show();
    w.cmdSave.SetEnabled(true);
    const int before = plat::InputsRefused();
    {
        const LineWork restore("the restore");
        EXPECT_FALSE(w.cmdSave.Widget()->isEnabled());
        EXPECT_TRUE(w.cmdSave.Enabled()) << "the program's own flag stays";
        w.optDigital.PerformClick();
        EXPECT_FALSE(w.optDigital.Value());
        EXPECT_EQ(plat::InputsRefused(), before + 1);
        EXPECT_EQ(w.lblMessage.Caption(), "Not started: the restore runs on the line; click again when it has ended");
    }
    EXPECT_TRUE(w.cmdSave.Widget()->isEnabled());
    ASSERT_TRUE(plat::WaitFor([&w] { return w.lblMessage.Caption().isEmpty(); }, 2000));
}
