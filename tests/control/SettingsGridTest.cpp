/*
 * Checks that reading a command catalogue and building the settings grid gives each row of display
 * groups 1 to 3 a numbered, sized and placed label, fills the preset and profile lists, and
 * shortens long captions. Each label is found again through LabelCommandMap, keyed as (group - 1)
 * * 100 + label number. Catalogues of more than a hundred labels in one frame are refused with a
 * message. DecodeReplyValue is then checked for how it turns a framed device reply into the text
 * shown for a row of each kind.
 */
#include "ControlTestSupport.h"
#include "control/SettingsGrid.h"
#include "control/ValueEditors.h"
#include "platform/core/Program.h"
#include "startup/helpers/Helpers.h"
#include "startup/helpers/Records.h"

#include <QLabel>
#include <QTest>

using controltest::ControlTest;

namespace {

// Group 1 gives the top labels and group 2 the middle ones; every other number, 0 included, falls
// through to the bottom labels.
plat::ControlArray<plat::Label>& Labels(int group) {
    if (group == 1) return SCL().lblSettingTop;
    if (group == 2) return SCL().lblSettingMid;
    return SCL().lblSettingBtm;
}

// Builds count catalogue lines numbered from 1, e.g. Rows(2, 1, "Mid") gives "Mid1 = [2] B1;
// 0..100" ending in CRLF; the two-digit code cycles through sixteen values as i goes up.
QByteArray Rows(int group, int count, const char* prefix) {
    QByteArray out;
    for (int i = 1; i <= count; ++i)
        out += QByteArray(prefix) + QByteArray::number(i) + " = [" + QByteArray::number(group) + "] " +
               QByteArray::number(0xB0 + i % 16, 16).toUpper() + "; 0..100\r\n";
    return out;
}

}  // namespace

TEST_F(ControlTest, SampleCatalogueGivesEveryShownSettingALabelAndFillsTheLists) {
    ReadCatalogue(testsupport::ReadFile(testsupport::SourcePath("samples/ZIVO.ini")));
    ASSERT_GT(Commands.Count(), 20);
    BuildSettingsGrid();

    // Counts labels per group, indexed by group number, so slot 0 is never used.
    int perGroup[4] = {0, 0, 0, 0};
    for (int i = 1; i <= Commands.UBound(); ++i) {
        const CommandRecord& row = Commands[i];
        // Rows outside groups 1 to 3 get no label, so their LabelIndex stays 0.
        if (row.Group < 1 || row.Group > 3) {
            EXPECT_EQ(row.LabelIndex, 0) << row.Name.toStdString();
            continue;
        }
        // Labels are numbered from 1 in catalogue order within each group, so the count so far is
        // the number this row must hold.
        const int n = ++perGroup[row.Group];
        SCOPED_TRACE(row.Name.toStdString());
        ASSERT_EQ(row.LabelIndex, n);
        // The map key puts each group in its own block of a hundred, e.g. group 3 label 7 is key
        // 207, and the entry is the row's index in Commands.
        EXPECT_EQ(LabelCommandMap.at(static_cast<size_t>((row.Group - 1) * 100 + n)), i);
        const plat::Label& label = Labels(row.Group)[n];
        EXPECT_EQ(label.Caption(), row.Name);
        EXPECT_TRUE(label.Visible());
        EXPECT_EQ(label.Enabled(), !row.ReadOnly);
        EXPECT_EQ(label.Width(), 1935);
        EXPECT_EQ(label.Height(), 255);
    }
    for (int g = 1; g <= 3; ++g) {
        EXPECT_GT(perGroup[g], 0);
        // No label exists past the last one made, and element 0 of each array stays hidden.
        EXPECT_FALSE(Labels(g).Exists(perGroup[g] + 1));
        EXPECT_FALSE(Labels(g)[0].Visible());
    }
    EXPECT_EQ(SCL().lstPreset.Items(), (QStringList{"Factory Default", "Cinema", "Vivid", "Game", "User 1", "User 2",
                                                    "User 3", "User 4"}));
    EXPECT_EQ(SCL().lstProfile.Items(), (QStringList{"Profile 1", "Profile 2", "Profile 3", "Profile 4"}));
    EXPECT_TRUE(SCL().Visible());
}

TEST_F(ControlTest, LabelsFillRowsLeftToRightInColumnsFromTheFramesAndLines) {
    InterRowSpace = 60;
    // Four top rows, four middle rows and seven bottom rows: enough to fill the first line of each
    // frame and wrap onto a second.
    ReadCatalogue("[COMMANDS]\r\n" + Rows(1, 4, "Top") + Rows(2, 4, "Mid") + Rows(3, 7, "Btm"));
    BuildSettingsGrid();
    // Columns: (8175-1560-200)/3 = 2138, (8175-1575-200)/3 = 2133, (8175-300)/4 = 1969;
    // rows 60 + 255 apart from 240.
    struct Place { int group, n, left, top; };
    // Top and middle frames hold three columns, so label 4 starts the second line; the bottom
    // frame holds four, so label 5 wraps. The second line sits at 240 + 60 + 255 = 555.
    const Place places[] = {
        {1, 1, 1680, 240}, {1, 2, 3818, 240}, {1, 3, 5956, 240}, {1, 4, 1680, 555},
        {2, 1, 1695, 240}, {2, 2, 3828, 240}, {2, 3, 5961, 240}, {2, 4, 1695, 555},
        {3, 1, 120, 240},  {3, 4, 6027, 240}, {3, 5, 120, 555},  {3, 7, 4058, 555},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(testing::Message() << "group " << p.group << " label " << p.n);
        EXPECT_EQ(Labels(p.group)[p.n].Left(), p.left);
        EXPECT_EQ(Labels(p.group)[p.n].Top(), p.top);
    }
    // The highest key is 207 (bottom label 7, which is row 15 after 4 + 4 + 7 rows), so the map
    // has 208 entries.
    EXPECT_EQ(LabelCommandMap.size(), 208u);
    EXPECT_EQ(LabelCommandMap[207], 15);
    // Key 105 would be middle label 5, which does not exist, so its entry stays 0.
    EXPECT_EQ(LabelCommandMap[105], 0);
}

TEST_F(ControlTest, GroupZeroListsAndRowsWithoutAFrame) {
    // Group 0 fills the preset list, group 5 is outside the frames, /R marks a row read-only, and
    // /W does not.
    ReadCatalogue("[COMMANDS]\r\n"
                  "Presets = [0] E1; (0)First, (1)Second\r\n"
                  "Preset Label = [1] E1; (0)A, (1)B\r\n"
                  "Elsewhere = [5] B0; 0..10\r\n"
                  "Hidden Value /R = [1] B1; 0..10\r\n"
                  "Never Read /W = [2] B2; (0)Off, (1)On\r\n");
    BuildSettingsGrid();
    EXPECT_EQ(SCL().lstPreset.Items(), (QStringList{"First", "Second"}));
    EXPECT_EQ(Commands[2].LabelIndex, 1);
    // The group 5 row gets no label.
    EXPECT_EQ(Commands[3].LabelIndex, 0);
    // The /R row is the second top label and is shown disabled.
    EXPECT_FALSE(SCL().lblSettingTop[2].Enabled());
    EXPECT_TRUE(SCL().lblSettingMid[1].Enabled());
    // The highest key made is 101 (middle label 1), so the map has 102 entries.
    EXPECT_EQ(LabelCommandMap.size(), 102u);
}

TEST_F(ControlTest, ALongCaptionEndsInAnEllipsisAndShowsWholeAsToolTip) {
    ReadCatalogue("[COMMANDS]\r\nOutput Resolution = [2] C0; (0)480p, (1)1080i\r\nHue = [3] B3; -50..50\r\n");
    BuildSettingsGrid();
    struct Case {
        plat::Label& label;
        QString caption;
        bool elided;
    };
    // The same label is given a caption too wide for it and then one that fits, to check that
    // elision and the tool tip are both undone.
    const Case cases[] = {
        {SCL().lblSettingMid[1], "Output Resolution=1080i Progressive Scan, Frame Doubled", true},
        {SCL().lblSettingMid[1], "Output Resolution=1080i", false},
        {SCL().lblSettingBtm[1], "Hue=0", false},
    };
    for (const Case& c : cases) {
        c.label.SetCaption(c.caption);
        const QLabel* shown = c.label.label();
        SCOPED_TRACE(c.caption.toStdString());
        EXPECT_EQ(c.label.Caption(), c.caption);
        // Whether elided or not, the text shown must fit within the label's contents.
        EXPECT_LE(shown->fontMetrics().horizontalAdvance(shown->text()), shown->contentsRect().width());
        EXPECT_EQ(shown->text().endsWith(QChar(0x2026)), c.elided);
        EXPECT_EQ(shown->toolTip(), c.elided ? c.caption : QString());
        if (!c.elided) {
            EXPECT_EQ(shown->text(), c.caption);
        }
    }
}

TEST_F(ControlTest, ACatalogueBeyondAHundredLabelsInAFrameIsRefused) {
    // A hundred and one middle rows overflow the hundred keys that one frame has in the map.
    ReadCatalogue("[COMMANDS]\r\nPresets = [0] E1; (0)Only\r\n" + Rows(2, 101, "Setting "));
    BuildSettingsGrid();
    EXPECT_TRUE(SCL().lblMessage.Caption().contains("display group 2")) << SCL().lblMessage.Caption().toStdString();
    EXPECT_FALSE(SCL().lblSettingMid.Exists(1));
    // No labels are made for any frame, so the map holds only one entry, while the group 0 row
    // still reaches the preset list.
    EXPECT_EQ(LabelCommandMap.size(), 1u);
    EXPECT_EQ(SCL().lstPreset.ListCount(), 1);  // the lists are still filled
}

TEST(DecodeReplyValue, ValueInWordsByTheRowsKind) {
    // Rows of each kind: item list, range, INTEGER, a read-only firmware row, and a row with no
    // kind at all.
    ReadIniText("[COMMANDS]\r\n"
                "Mode = [1] B5; (1)Low, (3)High\r\n"
                "Level = [1] B0; 0..100\r\n"
                "Delay = [2] 6A; INTEGER; 0 to 9\r\n"
                "Firmware /R = [3] A9\r\n"
                "Plain = [3] 7F\r\n",
                2);
    SCL().txtFirmware.SetText("1.10");
    // Replies are framed by STX and ETX, with NUL after the code and after the value.
    const QString S = QString(QChar(2)), N = QString(QChar(0)), E = QString(QChar(3));
    struct Case { QString reply, shown; };
    // Item values are matched as numbers, so "3.0" finds item 3; "2.6" finds nothing, because
    // values are not rounded to the nearest item.
    const Case cases[] = {
        {S + "2105B5" + N + "3" + N + "7F" + E, "High"},
        {S + "2105b5" + N + "2" + N + "7F" + E, ""},          // no item with that value
        {S + "2107B5" + N + "3.0" + N + "7F" + E, "High"},
        {S + "2107B5" + N + "2.6" + N + "7F" + E, ""},        // not rounded to an item's value
        {S + "2106B0" + N + "50" + N + "11" + E, "50"},
        {S + "21066A" + N + "-7" + N + "11" + E, "-7"},
        {S + "2107A9" + N + "9.99" + N + "11" + E, "1.10"},   // the firmware box, not the reply
        {S + "21057F" + N + "1" + N + "11" + E, ""},          // a row of no kind
        {S + "02013" + "C4" + E, "N/A"},
        {S + "01051" + N + "30" + N + "5C" + E, ""},
        {"", ""},
        {S + "21", ""},                                       // cut short: no read past the end
        {S + "2105B0" + N + "50", ""},                        // value without its NUL
    };
    // Control characters are spelled out by name in the failure message.
    for (const Case& c : cases) EXPECT_EQ(DecodeReplyValue(c.reply), c.shown) << ShowCtrlChars(c.reply).toStdString();
}

TEST(DecodeReplyValue, AnUnknownCodeShowsTheReplyByName) {
    ReadIniText("[COMMANDS]\r\nLevel = [1] B0; 0..100\r\n", 2);
    // ZZ is no code in the catalogue, so nothing is shown and the message repeats the reply with
    // its control characters named.
    const QString reply = QString(QChar(2)) + "2105ZZ" + QChar(0) + "1" + QChar(0) + "11" + QChar(3);
    EXPECT_EQ(DecodeReplyValue(reply), "");
    EXPECT_TRUE(SCL().lblMessage.Caption().startsWith(
        "Device returned an un-recognized command code(1). Reply was '(STX)2105ZZ(NUL)1(NUL)11(ETX)'"))
        << SCL().lblMessage.Caption().toStdString();
}
