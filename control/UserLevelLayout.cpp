#include "control/UserLevelLayout.h"

#include "control/SclWindow.h"
#include "platform/widgets/Form.h"
#include "startup/helpers/Helpers.h"

#include <algorithm>

namespace {

int Bottom(const plat::Control& c) { return c.Top() + c.Height(); }
int Right(const plat::Control& c) { return c.Left() + c.Width(); }

// The message line's width, unless the screen is narrower than the window:
// the window then lies with its left edge on the screen (see CenterForm), and
// the line ends inside the screen, so that a prompt and its buttons show
// whole there.
int MessageLineWidth(const SclWindow& w, int width) {
    constexpr int kClientLeft = 15;  // the window's left border
    const QRect area = plat::AvailableScreenTwips();
    if (area.isEmpty() || w.Width() <= area.width()) return width;
    return std::min(width, area.width() - kClientLeft - w.lblMessage.Left() - 120);
}

// Continue and Cancel side by side at the right end of the message line,
// as the wide window has them, with their tops at the given height.
void PlacePromptButtons(SclWindow& w, int top) {
    w.cmdCancel.Move(Right(w.lblMessage) - 120 - w.cmdCancel.Width(), top);
    w.cmdContinue.Move(w.cmdCancel.Left() - 105 - w.cmdContinue.Width(), top);
}

// Every step places a control relative to one this level does not move or
// has already placed, so the order below matters and repeated calls agree.
// The input tabs and the three settings frames lie beyond the beginner's
// narrow window; hidden there as well, the keyboard cannot reach them either.
void ShowSettingsSide(SclWindow& w, bool shown) {
    for (plat::Control* c : std::initializer_list<plat::Control*>{&w.SSTab1, &w.FrameTop, &w.FrameMid, &w.FrameBtm})
        c->SetVisible(shown);
}

void ArrangeBeginner(SclWindow& w) {
    w.SetWidth(Right(w.Frame6) + 150);
    ShowSettingsSide(w, false);
    w.lblMessage.SetWidth(MessageLineWidth(w, w.D1.Width()));
    w.Frame6.SetVisible(true);
    w.chkConfirm.SetVisible(false);
    w.chkSim.SetVisible(false);
    w.chkNoFWupdate.SetVisible(false);
    w.cmdRefreshAll.SetVisible(false);
    w.lblWait.SetTop(Bottom(w.txtState) + 150);
    w.Frame6.SetHeight(Bottom(w.lblWait) + 150);
    w.Frame3.SetVisible(false);
    w.Frame5.Move(w.Frame6.Left(), Bottom(w.Frame6));
    w.chkSaveRestore.SetEnabled(false);
    w.chkDefaults.SetEnabled(false);
    w.Frame4.Move(w.Frame5.Left(), Bottom(w.Frame5), w.Frame5.Width());
    w.Label9.SetTop(Bottom(w.Frame2));
    w.D1.SetTop(Bottom(w.Label9));
    w.lblMessage.SetTop(Bottom(w.D1) + 60);
    // The narrow message line has no room beside its text for the prompt
    // buttons: they get a row of their own beneath it, inside the window.
    PlacePromptButtons(w, Bottom(w.lblMessage) + 60);
    w.SetHeight(Bottom(w.cmdCancel) + 450);
}

void ArrangeAdvanced(SclWindow& w) {
    w.SetWidth(Right(w.FrameTop) + 150);
    ShowSettingsSide(w, true);
    w.lblMessage.SetWidth(MessageLineWidth(w, Right(w.FrameTop) - 120));
    w.Frame6.SetVisible(true);
    w.chkConfirm.SetVisible(true);
    w.chkSim.SetVisible(true);
    w.chkNoFWupdate.SetVisible(true);
    w.cmdRefreshAll.SetVisible(true);
    w.lblWait.SetTop(Bottom(w.cmdRefreshAll));
    w.Frame6.SetHeight(Bottom(w.lblWait) + 90);
    w.Frame3.SetVisible(true);
    w.Frame4.Move(w.Frame2.Left(), Bottom(w.Frame2), w.Frame2.Width());
    w.Frame5.Move(w.Frame6.Left(), w.Frame4.Top());
    w.chkSaveRestore.SetEnabled(false);
    w.chkDefaults.SetEnabled(true);
    w.Label9.SetTop(Bottom(w.Frame4));
    w.D1.SetTop(Bottom(w.Label9) - 60);
    w.lblMessage.SetTop(Bottom(w.D1) + 60);
    PlacePromptButtons(w, Bottom(w.lblMessage) - 375);
    w.SetHeight(Bottom(w.lblMessage) + 450);
    w.FrameBtm.SetTop(Bottom(w.D1) - w.FrameBtm.Height());
}

}  // namespace

void ArrangeForUserLevel(int level) {
    SclWindow& w = SCL();
    if (level == 1) ArrangeBeginner(w);
    else if (level == 0) ArrangeAdvanced(w);
    CenterForm(w);
}
