/*
 * Checks the editors that open when a settings label is pressed. The EditorTest fixture loads
 * kCatalogue and builds the grid, and each test then calls the label mouse-down handlers (index,
 * button, shift, x, y) or presses a label widget. Rows with items open the list pop-up frmSelect;
 * rows with a range or a byte kind open the text pop-up frmEnter, whose prompt follows the kind.
 * The tests check the size and place of each pop-up against the click, rows that open nothing, how
 * Enter checks a typed value before anything is sent on the fake port, and Save As with no valid
 * selection.
 */
#include "ControlTestSupport.h"
#include "common/FakeLine.h"
#include "control/SettingsGrid.h"
#include "control/ValueEditors.h"
#include "platform/core/Program.h"
#include "startup/Startup.h"

#include <QLabel>
#include <QTest>
#include <functional>

using controltest::ControlTest;

namespace {
// Top frame: Level (label 1) and Three (label 2). Middle: Twelve and Delay. Bottom, in order: Code
// Set, Unit, Shown Only, Kindless and Mode. Row indexes follow this order, so Three is row 2.
const QByteArray kCatalogue =
    "[COMMANDS]\r\n"
    "Level = [1] B0; 0..10.00\r\n"
    "Three = [1] B5; (0)Off, (2)Low, (5)High\r\n"
    "Twelve = [2] 61; (0)a, (1)b, (2)c, (3)d, (4)e, (5)f, (6)g, (7)h, (8)i, (9)j, (10)k, (11)l\r\n"
    "Delay = [2] 6A; INTEGER; 0 to 2000 (ms)\r\n"
    "Code Set = [3] 76; BYTE H; (225)A\r\n"
    "Unit = [3] 77; BYTE A\r\n"
    "Shown Only /R = [3] 7D; INTEGER; 0 to 1\r\n"
    "Kindless = [3] 7E\r\n"
    "Mode = [3] 7A(1); (0)NTSC, (1)PAL\r\n";

class EditorTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        ReadCatalogue(kCatalogue);
        BuildSettingsGrid();
    }
};
}  // namespace

TEST_F(EditorTest, ListPopupSizeAndPlaceFollowTheClick) {
    SclWindow& w = SCL();
    // Top frame: opens below the click point.
    lblSettingTop_MouseDown(2, 1, 0, 150, 100);
    ASSERT_TRUE(w.frmSelect.Visible());
    EXPECT_FALSE(w.frmEnter.Visible());
    EXPECT_EQ(w.lstSelect.Items(), (QStringList{"Off", "Low", "High"}));
    EXPECT_EQ(w.lstSelect.ListIndex(), -1);
    EXPECT_EQ(w.lstSelect.Height(), 720);
    // The frame is the list plus 300 in both cases: 720 + 300 here and 2400 + 300 below.
    EXPECT_EQ(w.frmSelect.Height(), 1020);
    // The left edge is 5520 plus the label's left plus the click's x.
    EXPECT_EQ(w.frmSelect.Left(), 5520 + w.lblSettingTop[2].Left() + 150);
    EXPECT_EQ(w.frmSelect.Top(), w.FrameTop.Top() + w.lblSettingTop[2].Top() + 100);
    EXPECT_EQ(EditCommandIndex, 2);

    // Middle frame, twelve items: opens above the click point.
    lblSettingMid_MouseDown(1, 1, 0, 30, 100);
    EXPECT_EQ(w.lstSelect.Height(), 2400);
    EXPECT_EQ(w.frmSelect.Height(), 2700);
    // In the middle frame the pop-up's bottom edge sits at the click point instead of its top.
    EXPECT_EQ(w.frmSelect.Top() + w.frmSelect.Height(), w.FrameMid.Top() + w.lblSettingMid[1].Top() + 100);
    EXPECT_EQ(w.frmSelect.Left(), 5520 + w.lblSettingMid[1].Left() + 30);
}

TEST_F(EditorTest, PopupsAreOpaqueAndStayInsideTheWindow) {
    SclWindow& w = SCL();
    // The user level is arranged before the client size is read, since the limits below depend on
    // it.
    ArrangeForUserLevel(0);
    const int clientWidth = w.Client()->width() * plat::TwipsPerPixel;
    const int clientHeight = w.Client()->height() * plat::TwipsPerPixel;
    const int kGap = 4 * plat::TwipsPerPixel;  // as every control keeps off the window's edges
    // Clicks near the right end of labels in the last columns.
    w.lblSettingTop[2].SetLeft(5956);
    w.lblSettingBtm[1].SetLeft(6027);
    struct Case {
        std::function<void()> click;
        plat::Frame& popup;
    };
    const Case cases[] = {
        {[] { lblSettingTop_MouseDown(2, 1, 0, 1800, 200); }, w.frmSelect},
        {[] { lblSettingBtm_MouseDown(1, 1, 0, 1800, 200); }, w.frmEnter},
    };
    for (const Case& c : cases) {
        c.click();
        ASSERT_TRUE(c.popup.Visible());
        EXPECT_TRUE(c.popup.Widget()->autoFillBackground());
        EXPECT_GE(c.popup.Left(), kGap);
        EXPECT_GE(c.popup.Top(), kGap);
        EXPECT_LE(c.popup.Left() + c.popup.Width(), clientWidth - kGap);
        EXPECT_LE(c.popup.Top() + c.popup.Height(), clientHeight - kGap);
    }
    // Moved left only as far as the edge needs, its border kept off the edge.
    lblSettingTop_MouseDown(2, 1, 0, 1800, 200);
    // The pop-up keeps its place by the click unless that would cross the right margin; it is then
    // moved only as far as the margin needs.
    EXPECT_EQ(w.frmSelect.Left(),
              std::min(5520 + w.lblSettingTop[2].Left() + 1800, clientWidth - w.frmSelect.Width() - kGap));
}

TEST_F(EditorTest, TextPopupPromptsByKind) {
    SclWindow& w = SCL();
    struct Case {
        int group, index;
        QString prompt;
    };
    // Range rows and INTEGER rows quote the range text as written in the catalogue, while BYTE H
    // and BYTE A rows have fixed prompts.
    const Case cases[] = {
        {1, 1, "Enter a value in the range 0 to 10.00, Press enter to execute"},
        {2, 2, "Enter a value in the range 0 to 2000 (ms), press ENTER to execute"},
        {3, 1, "Enter a single byte as 2 hex digits, Press enter to execute"},
        {3, 2, "Enter a ascii Character, Press enter to execute"},
    };
    for (const Case& c : cases) {
        if (c.group == 1) lblSettingTop_MouseDown(c.index, 1, 0, 0, 0);
        else if (c.group == 2) lblSettingMid_MouseDown(c.index, 1, 0, 0, 0);
        else lblSettingBtm_MouseDown(c.index, 1, 0, 0, 0);
        EXPECT_EQ(w.lblEnter.Caption(), c.prompt);
        EXPECT_TRUE(w.frmEnter.Visible());
        EXPECT_FALSE(w.frmSelect.Visible());
    }
    // Bottom frame: the pop-up's bottom edge lies at the click point.
    lblSettingBtm_MouseDown(2, 1, 0, 0, 100);
    EXPECT_EQ(w.frmEnter.Top() + w.frmEnter.Height(), w.FrameBtm.Top() + w.lblSettingBtm[2].Top() + 100);
}

TEST_F(EditorTest, ReadOnlyAndKindlessSettingsOpenNothing) {
    // A click on either closes what was open, so that no pop-up goes on to
    // send for it: with nothing open, with the list and with the value box.
    SclWindow& w = SCL();
    const struct {
        const char* name;
        int btmIndex;
        int beeps;
    } settings[] = {{"read-only", 3, 1}, {"kindless", 4, 0}};
    const struct {
        const char* name;
        std::function<void()> open;
        bool shows;
    } before[] = {{"nothing open", [] {}, false},
                  {"list open", [] { lblSettingTop_MouseDown(2, 1, 0, 0, 0); }, true},
                  {"value box open", [] { lblSettingTop_MouseDown(1, 1, 0, 0, 0); }, true}};
    for (const auto& setting : settings) {
        for (const auto& open : before) {
            SCOPED_TRACE(std::string(setting.name) + ", " + open.name);
            open.open();
            // Confirms the starting state before the click, so that a later closed pop-up shows
            // the click closed it.
            ASSERT_EQ(w.frmSelect.Visible() || w.frmEnter.Visible(), open.shows);
            const int beeps = plat::BeepCount();
            lblSettingBtm_MouseDown(setting.btmIndex, 1, 0, 0, 0);
            EXPECT_EQ(plat::BeepCount(), beeps + setting.beeps);
            EXPECT_FALSE(w.frmSelect.Visible());
            EXPECT_FALSE(w.frmEnter.Visible());
        }
    }
}

TEST_F(EditorTest, APressOnTheLabelWidgetOpensTheEditor) {
    SclWindow& w = SCL();
    w.Show();
    // A real right-button press at pixel (10, 5) reaches the handler in twips: 150 and 75,
    // matching the offsets in the expectations below.
    QTest::mousePress(w.lblSettingTop[2].Widget(), Qt::RightButton, Qt::NoModifier, QPoint(10, 5));
    EXPECT_TRUE(w.frmSelect.Visible());
    EXPECT_EQ(w.frmSelect.Left(), 5520 + w.lblSettingTop[2].Left() + 150);
    EXPECT_EQ(w.frmSelect.Top(), w.FrameTop.Top() + w.lblSettingTop[2].Top() + 75);
}

TEST_F(EditorTest, EnterOnAnEmptyBoxOrAValueWithFramingCharactersSendsNothing) {
    SclWindow& w = SCL();
    lblSettingTop_MouseDown(1, 1, 0, 0, 0);
    // An empty box sends nothing and leaves the pop-up open, without an error being required.
    w.txtValEnter.SetText("");
    w.txtValEnter.TypeText("\r");
    EXPECT_TRUE(w.frmEnter.Visible());
    // STX, ETX and NUL would break the packet framing, so they get their own message.
    w.txtValEnter.SetText(QString("5") + QChar(3));
    w.txtValEnter.TypeText("\r");
    EXPECT_TRUE(w.frmEnter.Visible());
    EXPECT_TRUE(ErrorLine().startsWith("The value may not contain the control characters STX, ETX or NUL"));

    // Other control characters, characters beyond ASCII and values no packet
    // holds (a paste of a whole file, say) are refused the same way.
    const struct {
        QString value;
        const char* message;
    } refused[] = {
        {QString("5") + QChar(27), "The value may hold only printable ASCII characters"},
        {QString("5") + QChar(0x7F), "The value may hold only printable ASCII characters"},
        {QString::fromUtf8("5\u00e9"), "The value may hold only printable ASCII characters"},
        {QString(5000, '1'), "The value is longer than a packet holds"},
    };
    for (const auto& c : refused) {
        LastErrorMessage.clear();
        w.txtValEnter.SetText(c.value);
        w.txtValEnter.TypeText("\r");
        EXPECT_TRUE(w.frmEnter.Visible()) << c.message;
        EXPECT_TRUE(ErrorLine().startsWith(c.message)) << ErrorLine().toStdString();
    }
}

// The length field has three hexadecimal digits: code, NUL, value and NUL
// fit in 4095 characters. 4090 digits in a two-decimal row became 4093 after
// the padding and went out with a four-digit length field.
TEST_F(EditorTest, TheLengthIsCheckedOnTheValueAsSentAndRangesTakeNumbersOnly) {
    SclWindow& w = SCL();
    // The fake port records each byte sent, so a refusal can be shown to send nothing at all.
    testsupport::PutFakePortOnMainWindow();
    lblSettingTop_MouseDown(1, 1, 0, 0, 0);  // Level, 0..10.00
    ASSERT_TRUE(w.frmEnter.Visible());
    const struct {
        QString typed;
        QString message;
    } refused[] = {
        {QString(4090, '1'), "The value is longer than a packet holds"},
        {QString(4091, '1'), "The value is longer than a packet holds"},
        {"abc", "'abc' is not a number: enter a value in the range 0 to 10.00"},
        {"5,5", "'5,5' is not a number: enter a value in the range 0 to 10.00"},
        {"1.2.3", "'1.2.3' is not a number: enter a value in the range 0 to 10.00"},
        {"5 ", "'5 ' is not a number: enter a value in the range 0 to 10.00"},
        {"-", "'-' is not a number: enter a value in the range 0 to 10.00"},
        {QString(100, 'x'), "'" + QString(40, 'x') + "...' is not a number"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.typed.left(20).toStdString());
        LastErrorMessage.clear();
        auto& line = static_cast<plat::FakeSerialPort&>(w.P1());
        line.clearLineLog();
        w.txtValEnter.SetText(c.typed);
        w.txtValEnter.TypeText("\r");
        EXPECT_TRUE(w.frmEnter.Visible());
        EXPECT_TRUE(ErrorLine().startsWith(c.message)) << ErrorLine().left(100).toStdString();
        // No refused value may put anything on the line.
        EXPECT_TRUE(line.lineLog().isEmpty());
    }
    // The longest that fits after the padding goes out: 4088 digits, a
    // point and two zeros.
    auto& line = static_cast<plat::FakeSerialPort&>(w.P1());
    line.clearLineLog();
    w.txtValEnter.SetText(QString(4088, '1'));
    w.txtValEnter.TypeText("\r");
    // The length field fff is 4095: two code characters, NUL, 4091 value characters (4088 + ".00")
    // and NUL.
    EXPECT_TRUE(line.lineLog().startsWith("\x02" "30fffB0"));
    EXPECT_TRUE(line.lineLog().contains(QByteArray(4088, '1') + ".00"));
}

TEST_F(EditorTest, SaveAsWithoutAValidSelectionShowsTheErrorLine) {
    SclWindow& w = SCL();
    // Fourteen items are added so the preset list is not empty; neither index -1 nor index 3 is
    // accepted as a selection.
    for (int i = 0; i < 14; ++i) w.lstPreset.AddItem(QString::number(i));
    for (int p : {-1, 3}) {
        LastErrorMessage.clear();
        w.lstPreset.SetListIndex(p);
        w.cmdSaveAs.PerformClick();
        EXPECT_TRUE(ErrorLine().startsWith("No valid preset has been selected.")) << p;
    }
    LastErrorMessage.clear();
    // With the profile list emptied, nothing can be selected for the second Save As.
    w.lstProfile.Clear();
    w.cmdSaveAs2.PerformClick();
    EXPECT_TRUE(ErrorLine().startsWith("No valid Profile has been selected."));
}
