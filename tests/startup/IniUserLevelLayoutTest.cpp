// The main window's layout for the two user levels.
#include "IniTestFixture.h"

#include "control/UserLevelLayout.h"
#include "startup/Startup.h"

#include <vector>

namespace {

std::vector<int> Snapshot() {
    SclWindow& w = SCL();
    std::vector<int> out{w.Width(), w.Height()};
    const plat::Control* controls[] = {&w.Frame2, &w.Frame3, &w.Frame4, &w.Frame5, &w.Frame6, &w.FrameTop,
                                       &w.FrameMid, &w.FrameBtm, &w.Label9, &w.D1, &w.lblMessage, &w.lblWait,
                                       &w.chkConfirm, &w.chkSim, &w.chkNoFWupdate, &w.cmdRefreshAll,
                                       &w.chkDefaults, &w.chkSaveRestore};
    for (const plat::Control* c : controls) {
        out.insert(out.end(), {c->Left(), c->Top(), c->Width(), c->Height(), c->Visible(), c->Enabled()});
    }
    return out;
}

int Bottom(const plat::Control& c) { return c.Top() + c.Height(); }

}  // namespace

TEST_F(IniTest, BeginnerLayout) {
    ArrangeMainForm();
    ArrangeForUserLevel(1);
    const std::vector<int> first = Snapshot();
    SclWindow& w = SCL();
    EXPECT_EQ(w.Width(), w.Frame6.Left() + w.Frame6.Width() + 150);
    EXPECT_GT(w.FrameTop.Left(), w.Frame6.Left() + w.Frame6.Width());  // settings frames at the edge
    EXPECT_FALSE(w.Frame3.Visible());
    for (const plat::Control* c : {static_cast<const plat::Control*>(&w.chkConfirm), static_cast<const plat::Control*>(&w.chkSim),
                                   static_cast<const plat::Control*>(&w.chkNoFWupdate),
                                   static_cast<const plat::Control*>(&w.cmdRefreshAll)})
        EXPECT_FALSE(c->Visible()) << c->Name().toStdString();
    EXPECT_FALSE(w.chkDefaults.Enabled());
    EXPECT_FALSE(w.chkSaveRestore.Enabled());
    EXPECT_EQ(w.lblWait.Top(), Bottom(w.txtState) + 150);
    EXPECT_EQ(w.Frame6.Height(), Bottom(w.lblWait) + 150);
    EXPECT_EQ(w.Frame5.Top(), Bottom(w.Frame6));
    EXPECT_EQ(w.Frame4.Top(), Bottom(w.Frame5));
    EXPECT_EQ(w.Frame4.Left(), w.Frame6.Left());
    EXPECT_EQ(w.Label9.Top(), Bottom(w.Frame2));
    EXPECT_EQ(w.lblMessage.Width(), w.D1.Width());
    EXPECT_EQ(w.Height(), Bottom(w.lblMessage) + 60 + w.cmdContinue.Height() + 450);  // the prompt buttons' row

    ArrangeForUserLevel(1);
    EXPECT_EQ(Snapshot(), first);
}

TEST_F(IniTest, AdvancedLayoutAndSwitchingLevels) {
    ArrangeMainForm();
    SclWindow& w = SCL();
    w.chkSaveRestore.SetEnabled(true);
    w.chkDefaults.SetEnabled(false);
    ArrangeForUserLevel(0);
    const std::vector<int> advanced = Snapshot();
    EXPECT_EQ(w.Width(), 5520 + 8175 + 150);
    EXPECT_EQ(w.lblMessage.Width(), 5520 + 8175 - 120);
    EXPECT_TRUE(w.Frame3.Visible());
    EXPECT_TRUE(w.chkSim.Visible());
    EXPECT_TRUE(w.chkDefaults.Enabled());
    EXPECT_FALSE(w.chkSaveRestore.Enabled());
    EXPECT_EQ(w.Frame4.Top(), Bottom(w.Frame2));
    EXPECT_EQ(w.Frame5.Top(), w.Frame4.Top());
    EXPECT_EQ(w.lblWait.Top(), Bottom(w.cmdRefreshAll));
    EXPECT_EQ(w.D1.Top(), Bottom(w.Label9) - 60);
    EXPECT_EQ(Bottom(w.FrameBtm), Bottom(w.D1));

    ArrangeForUserLevel(0);
    EXPECT_EQ(Snapshot(), advanced);

    // Beginner, then advanced again: the same advanced layout.
    ArrangeForUserLevel(1);
    const std::vector<int> beginner = Snapshot();
    ArrangeForUserLevel(0);
    EXPECT_EQ(Snapshot(), advanced);
    ArrangeForUserLevel(1);
    EXPECT_EQ(Snapshot(), beginner);

    // Any other level only centres the window.
    ArrangeForUserLevel(2);
    EXPECT_EQ(Snapshot(), beginner);
}
