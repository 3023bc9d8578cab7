#include "common/QueuedInput.h"
#include "common/TestSupport.h"
#include "common/When.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/Form.h"
#include "startup/helpers/Helpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {
struct TestForm : plat::Form {
    TestForm() : plat::Form("T", "Test", 6000, 4000) {}
};

struct EditForm : plat::Form {
    EditForm() : plat::Form("E", "Edit", 6000, 4000) {}
    plat::TextBox box{Client(), "txt"};
    plat::TextBox trace{Client(), "trace", true};
    plat::Label label{Client(), "lbl", "Caption"};
};
}  // namespace

// A window made by its holder is built while the application's font is the
// windows' own: afterwards that font is back and the controls are as they
// would be without it.
TEST(Controls, AWindowMadeByItsHolderKeepsTheApplicationFontAndItsOwnFonts) {
    const QFont before = QGuiApplication::font();
    plat::FormHolder<EditForm> holder;
    const EditForm& held = holder.Get();
    EXPECT_EQ(QGuiApplication::font(), before);
    EXPECT_EQ(QGuiApplication::font().resolveMask(), before.resolveMask());
    const EditForm direct;
    for (const auto& [a, b] : {std::pair{held.box.Widget(), direct.box.Widget()},
                               std::pair{held.trace.Widget(), direct.trace.Widget()},
                               std::pair{held.label.Widget(), direct.label.Widget()}}) {
        EXPECT_EQ(a->font(), b->font()) << a->objectName().toStdString();
        EXPECT_EQ(a->sizeHint(), b->sizeHint()) << a->objectName().toStdString();
    }
    holder.Unload();
}

TEST(Controls, GeometryStaysInTwipsAsSet) {
    TestForm f;
    plat::Label l(f.Client(), "lbl", "x");
    l.Move(1687, 241, 1936, 254);  // not multiples of 15
    EXPECT_EQ(l.Left(), 1687);
    EXPECT_EQ(l.Top(), 241);
    EXPECT_EQ(l.Width(), 1936);
    EXPECT_EQ(l.Height(), 254);
    EXPECT_EQ(l.Widget()->geometry(), QRect(112, 16, 129, 16));
}

TEST(Controls, NamedFontsResolveToFacesOfTheSameWidths) {
    if (!QFontDatabase::families().contains("Liberation Sans"))
        GTEST_SKIP() << "the Liberation fonts (fonts-liberation) are not installed";
    TestForm f;
    plat::Label plain(f.Client(), "plain", "x");
    plat::Label narrow(f.Client(), "narrow", "x");
    plat::Label fixed(f.Client(), "fixed", "x");
    narrow.SetFont("Arial Narrow", 8);
    fixed.SetFont("Courier New", 8);
    const std::pair<const plat::Label*, const char*> cases[] = {
        {&plain, "Liberation Sans"}, {&narrow, "Liberation Sans Narrow"}, {&fixed, "Liberation Mono"}};
    for (const auto& [label, family] : cases) {
        EXPECT_EQ(QFontInfo(label->Widget()->font()).family(), family);
        EXPECT_EQ(QFontInfo(label->Widget()->font()).pixelSize(), 11);
    }
    EXPECT_EQ(plat::DesktopFamily("Wingdings"), "Wingdings");  // not mapped
}

TEST(Controls, VisibleIsTheControlsOwnFlagOnAHiddenWindow) {
    TestForm f;  // never shown
    plat::CommandButton b(f.Client(), "cmd", "Go");
    EXPECT_TRUE(b.Visible());
    b.SetVisible(false);
    EXPECT_FALSE(b.Visible());
    b.SetVisible(true);
    EXPECT_TRUE(b.Visible());
    EXPECT_FALSE(f.Visible());
}

TEST(Controls, CheckBoxClickRunsOnlyWhenTheValueChanges) {
    TestForm f;
    plat::CheckBox c(f.Client(), "chk", "Box");
    int clicks = 0;
    c.Click = [&] { ++clicks; };
    c.SetValue(1);
    c.SetValue(1);
    c.SetValue(0);
    EXPECT_EQ(clicks, 2);
    static_cast<QAbstractButton*>(c.Widget())->click();  // a user click
    EXPECT_EQ(c.Value(), 1);
    EXPECT_EQ(clicks, 3);
}

TEST(Controls, OptionButtonsExcludeEachOtherAndReportBecomingTrue) {
    TestForm f;
    plat::OptionButton a(f.Client(), "optA", "A"), b(f.Client(), "optB", "B");
    QStringList log;
    a.Click = [&] { log << "A"; };
    b.Click = [&] { log << "B"; };
    a.SetValue(true);
    b.SetValue(true);
    EXPECT_FALSE(a.Value());
    EXPECT_TRUE(b.Value());
    b.SetValue(true);
    EXPECT_EQ(log, (QStringList{"A", "B"}));
}

TEST(Controls, ListIndexFollowsInsertsRemovesAndSorting) {
    TestForm f;
    plat::ListBox sorted(f.Client(), "lst", true);
    for (const char* s : {"COM3", "com1", "COM2"}) sorted.AddItem(s);
    EXPECT_EQ(sorted.Items(), (QStringList{"com1", "COM2", "COM3"}));

    plat::ListBox l(f.Client(), "lst2");
    int clicks = 0;
    l.Click = [&] { ++clicks; };
    EXPECT_EQ(l.ListIndex(), -1);
    l.AddItem("a");
    l.AddItem("b");
    l.SetListIndex(1);
    EXPECT_EQ(clicks, 1);
    l.AddItem("first", 0);
    EXPECT_EQ(l.ListIndex(), 2);
    EXPECT_EQ(l.Text(), "b");
    l.RemoveItem(2);
    EXPECT_EQ(l.ListIndex(), -1);
    l.SetListIndex(7);  // out of range: ignored
    EXPECT_EQ(l.ListIndex(), -1);
    EXPECT_EQ(clicks, 1);
}

TEST(Controls, ControlArrayLoadsSparseIndexesFromElementZero) {
    TestForm f;
    plat::ControlArray<plat::Label> arr([&](int i) { return std::make_unique<plat::Label>(f.Client(), "lbl", "", i); });
    arr.Load(0).Move(100, 200, 300, 400);
    int clicked = -1;
    arr.Click = [&](int i) { clicked = i; };
    plat::Label& l = arr.Load(305);
    EXPECT_EQ(l.Left(), 100);
    EXPECT_EQ(l.Height(), 400);
    EXPECT_FALSE(l.Visible());
    EXPECT_EQ(arr.UBound(), 305);
    EXPECT_TRUE(arr.Exists(305));
    EXPECT_FALSE(arr.Exists(1));
    l.SetVisible(true);
    f.Show();
    l.PerformClick();
    EXPECT_EQ(clicked, 305);
}

// A test's click reaches only what a user could point at; a refused click
// is reported, and one on a greyed control does nothing, as for a user.
TEST(Controls, ClicksReachOnlyWhatAUserCouldPointAt) {
    TestForm f;  // client area 398 x 241 px
    QStringList refused;
    auto previous = plat::SetRefusedClickHandler([&](const QString& why) { refused << why; });
    plat::Frame frame(f.Client(), "frm", "Frame");
    frame.Move(120, 120, 3000, 2000);
    plat::CommandButton inFrame(frame.Inner(), "cmdIn", "In");
    inFrame.Move(120, 240, 1200, 375);
    plat::CommandButton outside(f.Client(), "cmdOut", "Out");
    outside.Move(5000, 3800, 1200, 375);  // reaches below the client area
    plat::CommandButton covered(f.Client(), "cmdUnder", "Under");
    covered.Move(3300, 120, 1200, 375);
    plat::Frame cover(f.Client(), "frmCover", "Cover");
    cover.Move(3200, 60, 1500, 600);
    QStringList clicks;
    for (plat::Control* c : std::initializer_list<plat::Control*>{&frame, &inFrame, &outside, &covered, &cover})
        c->Click = [&clicks, c] { clicks << c->Name(); };

    inFrame.PerformClick();  // the window is not shown yet
    f.Show();
    frame.SetVisible(false);
    inFrame.PerformClick();  // hidden with its frame
    frame.SetVisible(true);
    outside.PerformClick();
    covered.PerformClick();
    EXPECT_EQ(refused.size(), 4) << refused.join('\n').toStdString();
    EXPECT_TRUE(clicks.isEmpty()) << clicks.join(' ').toStdString();
    for (const char* reason : {"not shown", "container frm is hidden", "client area", "cover"})
        EXPECT_EQ(refused.filter(reason).size(), 1) << reason;

    refused.clear();
    inFrame.PerformClick();
    frame.PerformClick();  // on its free area, beside the button
    cover.PerformClick();
    frame.SetEnabled(false);
    inFrame.PerformClick();  // greyed with its frame: nothing happens
    EXPECT_TRUE(refused.isEmpty()) << refused.join('\n').toStdString();
    EXPECT_EQ(clicks, (QStringList{"cmdIn", "frm", "frmCover"}));
    plat::SetRefusedClickHandler(std::move(previous));
}

TEST(Controls, TimerRestartsItsPeriodWhenSwitchedOnAgain) {
    plat::Timer t("tmr", 80);
    qint64 firstTickAt = -1;
    t.Tick = [&] {
        if (firstTickAt < 0) firstTickAt = plat::NowMs();
    };
    t.SetEnabled(true);
    plat::WaitFor([] { return false; }, 50);
    firstTickAt = -1;  // a slow machine may have ticked already; only ticks after the restart count
    const qint64 restartAt = plat::NowMs();
    t.SetEnabled(true);  // restart: no tick at the original 80 ms
    ASSERT_TRUE(plat::WaitFor([&] { return firstTickAt >= 0; }, 10000));
    EXPECT_GE(firstTickAt - restartAt, 75);  // a whole period, less the 5 % a coarse timer may fire early
}

TEST(Controls, TimedWaitsNeverEndBeforeTheirTime) {
    // A reply time-out that ends early loses a reply that is in time. Each
    // start falls at another phase of the clock, where a coarse timer would
    // round its tick to a nearby boundary, earlier or later.
    plat::SetTimeScale(1);
    plat::Timer t("T1", 250);
    bool ticked = false;
    t.Tick = [&] {
        ticked = true;
        t.SetEnabled(false);
    };
    for (int phase = 0; phase < 8; ++phase) {
        QThread::usleep(static_cast<unsigned long>(phase) * 3100);
        QElapsedTimer clock;
        clock.start();
        ticked = false;
        t.SetEnabled(true);
        ASSERT_TRUE(plat::WaitFor([&] { return ticked; }, 5000));
        EXPECT_GE(clock.nsecsElapsed(), 250'000'000) << "tick " << phase;
        clock.start();
        Delay(100);
        EXPECT_GE(clock.nsecsElapsed(), 100'000'000) << "pause " << phase;
    }
}

TEST(Controls, TabStripReportsThePreviousTab) {
    TestForm f;
    plat::TabStrip tabs(f.Client(), "SSTab1", {"A", "B", "C"});
    int previous = -1;
    tabs.TabClick = [&](int p) { previous = p; };
    tabs.SetTab(2);
    EXPECT_EQ(previous, 0);
    tabs.SetTabs(2);  // the current tab falls away: the last remaining becomes current
    EXPECT_EQ(tabs.Tab(), 1);
    EXPECT_EQ(previous, 2);
}

TEST(Events, WaitsEndWhenTheProgramEnds) {
    plat::Timer t("end", 20);
    t.Tick = [] { plat::EndProgram(0); };
    t.SetEnabled(true);
    plat::WaitWhile([] { return true; });
    EXPECT_TRUE(plat::ProgramEnding());
}

TEST(Events, AStallOfTheProgramDoesNotUseUpATimedWait) {
    // What a wait waits for may arrive while the program stands still (a
    // busy machine): the wait must look again before its time is up.
    plat::SetTimeScale(1);
    bool arrived = false;
    QObject arrival;  // the queued call goes with it, should the wait not take it
    const testsupport::After stall(1, [&] {
        QThread::msleep(400);
        QMetaObject::invokeMethod(&arrival, [&arrived] { arrived = true; }, Qt::QueuedConnection);
    });
    EXPECT_TRUE(plat::WaitFor([&] { return arrived; }, 100));
}

// A click the window system queued waits through a wait that holds user
// input back, and reaches its button in the next wait that takes it, at once
// (nothing else wakes that wait).
TEST(Events, AQueuedClickReachesItsButtonOnlyInAWaitThatTakesUserInput) {
    TestForm f;
    plat::CommandButton button(f.Client(), "cmd", "Go");
    button.Move(120, 120, 1200, 400);
    int clicks = 0;
    button.Click = [&clicks] { ++clicks; };
    f.Show();
    ASSERT_TRUE(testsupport::QueueClick(button));
    plat::WaitFor([] { return false; }, 100, plat::Wake::Events, plat::Input::HeldBack);
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(plat::WaitFor([&clicks] { return clicks > 0; }, 60000));
    EXPECT_EQ(clicks, 1);
}

TEST(Controls, PrependTextKeepsTheNewestLinesWithinItsLimit) {
    TestForm f;
    plat::TextBox box(f.Client(), "D1", true);
    int changes = 0;
    box.Change = [&] { ++changes; };
    box.PrependText("one\r\n", 40);
    box.PrependText("two\r\n", 40);
    EXPECT_EQ(box.Text(), "two\r\none\r\n");
    EXPECT_EQ(static_cast<QPlainTextEdit*>(box.Widget())->toPlainText(), "two\none\n");
    for (int i = 0; i < 20; ++i) box.PrependText(QString("line %1\r\n").arg(i), 40);
    EXPECT_LE(box.Text().size(), 40);
    EXPECT_TRUE(box.Text().startsWith("line 19\r\n"));
    EXPECT_TRUE(box.Text().endsWith("\r\n"));  // cut at a line end
    EXPECT_EQ(static_cast<QPlainTextEdit*>(box.Widget())->toPlainText(), QString(box.Text()).replace("\r\n", "\n"));
    EXPECT_EQ(changes, 22);
}

TEST(Controls, AListThatGetsTheFocusMakesNoChoice) {
    TestForm f;
    f.Show();
    plat::ListBox l(f.Client(), "lstModels");
    l.AddItem("None");
    l.AddItem("KTL8");
    int clicks = 0;
    l.Click = [&] { ++clicks; };
    l.Widget()->setFocus();
    QApplication::processEvents();
    static_cast<QListWidget*>(l.Widget())->setCurrentRow(0, QItemSelectionModel::NoUpdate);  // what focus-in does
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(l.ListIndex(), -1);
    static_cast<QListWidget*>(l.Widget())->setCurrentRow(1);  // a user's selection
    EXPECT_EQ(l.ListIndex(), 1);
    EXPECT_EQ(clicks, 1);
}

TEST(Controls, LostFocusRunsWhenFocusMovesButNotWhileTheBoxIsDestroyed) {
    TestForm f;
    f.Show();
    f.Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.Widget()));
    auto first = std::make_unique<plat::TextBox>(f.Client(), "txtFirst");
    plat::TextBox second(f.Client(), "txtSecond");
    int lost = 0;
    first->LostFocus = [&] { ++lost; };

    first->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->Widget()->hasFocus(); }, 10000));
    second.SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.Widget()->hasFocus(); }, 10000));
    EXPECT_EQ(lost, 1);

    first->SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->Widget()->hasFocus(); }, 10000));
    first.reset();  // its widget still has the focus when it goes
    EXPECT_EQ(lost, 1);
}

TEST(Controls, TerminalTextIsAppendedAtTheEndAndKeepsTheNewestWithinItsLimit) {
    TestForm f;
    plat::TextBox box(f.Client(), "Text1", true);
    auto* edit = static_cast<QPlainTextEdit*>(box.Widget());
    const auto shown = [&] { return QString(box.Text()).replace("\r\n", "\n").replace('\r', '\n'); };
    // Where the shown document changes: at its end only.
    int changedAt = -1, removed = 0;
    const QObject watch;  // the connection goes before what it writes, not with the box
    QObject::connect(edit->document(), &QTextDocument::contentsChange, &watch, [&](int at, int out, int) {
        changedAt = at;
        removed = out;
    });
    box.EditEnd(0, "Vidrex YRT Loader\r");
    box.EditEnd(0, "\nLoad yrt File now.\r\n|");
    EXPECT_EQ(box.Text(), "Vidrex YRT Loader\r\nLoad yrt File now.\r\n|");
    EXPECT_EQ(edit->toPlainText(), shown());
    EXPECT_EQ(edit->toPlainText(), "Vidrex YRT Loader\nLoad yrt File now.\n|");
    box.EditEnd(1, "/");  // a backspace and the next activity character
    EXPECT_EQ(box.Text(), "Vidrex YRT Loader\r\nLoad yrt File now.\r\n/");
    EXPECT_EQ(changedAt, edit->toPlainText().size() - 1);
    EXPECT_EQ(removed, 1);
    box.EditEnd(2, "\r");  // into a line end: its pair is taken apart
    EXPECT_EQ(box.Text(), "Vidrex YRT Loader\r\nLoad yrt File now.\r\r");
    EXPECT_EQ(edit->toPlainText(), shown());

    // A long session: the box keeps its newest text, cut at a line end.
    const int limit = 4096;
    for (int i = 0; i < 500; ++i) box.EditEnd(0, QStringLiteral("line %1\r\n").arg(i), limit);
    EXPECT_LE(box.Text().size(), limit);
    EXPECT_TRUE(box.Text().endsWith("line 499\r\n"));
    EXPECT_TRUE(box.Text().startsWith("line "));
    EXPECT_EQ(edit->toPlainText(), shown());
}
