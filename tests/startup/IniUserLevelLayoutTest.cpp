// The main window's layout for the two user levels, as a user sees it: what
// is shown and usable, what lies inside the window, that its frames and boxes
// do not cover each other, and that switching levels back and forth gives
// the same layouts.
#include "IniTestFixture.h"

#include "control/UserLevelLayout.h"
#include "startup/Startup.h"

#include <QWidget>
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

// The shown controls directly on `parent`.
std::vector<QWidget*> Shown(QWidget* parent) {
    std::vector<QWidget*> out;
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isHidden() || child->isWindow()) continue;
        out.push_back(child);
    }
    return out;
}

// Pairs of the window's shown frames and boxes that cover each other (a
// caption may reach over the box it names, and the tab strip sits on the top
// frame).
QString Overlaps() {
    SclWindow& w = SCL();
    const plat::Control* const boxes[] = {&w.Frame2,   &w.Frame3,   &w.Frame4,   &w.Frame5, &w.Frame6,
                                          &w.FrameTop, &w.FrameMid, &w.FrameBtm, &w.D1,     &w.lblMessage};
    std::vector<const plat::Control*> shown;
    for (const plat::Control* c : boxes)
        if (!c->Widget()->isHidden()) shown.push_back(c);
    QStringList out;
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            if (shown[i]->Widget()->geometry().intersects(shown[j]->Widget()->geometry()))
                out << shown[i]->Name() + " / " + shown[j]->Name();
    return out.join(", ");
}

// The shown controls not wholly inside the window.
QString OutsideTheWindow() {
    QWidget* window = SCL().Widget();
    QStringList out;
    for (QWidget* child : Shown(window))
        if (!window->rect().contains(child->geometry())) out << child->objectName();
    return out.join(", ");
}

}  // namespace

TEST_F(IniTest, BeginnerLayout) {
    ArrangeMainForm();
    ArrangeForUserLevel(1);
    const std::vector<int> first = Snapshot();
    SclWindow& w = SCL();
    // The settings side is not offered at this level: hidden, not merely
    // cut off by the window's edge, and everything shown lies inside.
    EXPECT_EQ(OutsideTheWindow().toStdString(), "");
    EXPECT_EQ(Overlaps().toStdString(), "");
    EXPECT_FALSE(w.Frame3.Visible());
    for (const plat::Control* c : {static_cast<const plat::Control*>(&w.chkConfirm), static_cast<const plat::Control*>(&w.chkSim),
                                   static_cast<const plat::Control*>(&w.chkNoFWupdate),
                                   static_cast<const plat::Control*>(&w.cmdRefreshAll),
                                   static_cast<const plat::Control*>(&w.SSTab1), static_cast<const plat::Control*>(&w.FrameTop),
                                   static_cast<const plat::Control*>(&w.FrameMid), static_cast<const plat::Control*>(&w.FrameBtm)})
        EXPECT_FALSE(c->Visible()) << c->Name().toStdString();
    EXPECT_FALSE(w.chkDefaults.Enabled());
    EXPECT_FALSE(w.chkSaveRestore.Enabled());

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
    EXPECT_EQ(OutsideTheWindow().toStdString(), "");
    EXPECT_EQ(Overlaps().toStdString(), "");
    EXPECT_TRUE(w.Frame3.Visible());
    EXPECT_TRUE(w.chkSim.Visible());
    EXPECT_TRUE(w.chkDefaults.Enabled());
    EXPECT_FALSE(w.chkSaveRestore.Enabled());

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
