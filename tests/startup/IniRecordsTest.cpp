// Rows of the record sections: [COMMANDS], settings by state, remote codes
// and web sites.
#include "IniTestFixture.h"

#include "startup/config/IniRecords.h"
#include "startup/helpers/Records.h"

namespace {

// Reads the rows as a [COMMANDS] section in pass 2, checks that exactly one command resulted, and
// returns the first entry of the global Commands list, which is indexed from 1.
const CommandRecord& Only(const QByteArray& rows) {
    ReadIniText("[COMMANDS]\n" + rows, 2);
    EXPECT_EQ(Commands.Count(), 1);
    return Commands[1];
}

}  // namespace

TEST(IniSwitchTest, TakeSwitch) {
    struct Case {
        const char* line;
        const char* letter;
        bool found;
        const char* after;
    };
    // TakeSwitch removes the first slash with the given letter, ignoring case, together with the
    // blank before it, and reports whether it found one. A later repeat of the same switch stays,
    // and a switch that is absent leaves the line unchanged.
    const Case cases[] = {
        {"Brightness /R /N", "R", true, "Brightness /N"},
        {"Brightness/r/n", "N", true, "Brightness/r"},
        {"Brightness /n", "R", false, "Brightness /n"},
        {"A /W B /W", "w", true, "A B /W"},
        {"/R", "R", true, ""},
    };
    for (const Case& c : cases) {
        QString line = QLatin1String(c.line);
        EXPECT_EQ(TakeSwitch(line, QLatin1String(c.letter)), c.found) << c.line;
        EXPECT_EQ(line, QLatin1String(c.after)) << c.line;
    }
}

TEST_F(IniTest, CommandRowRangeWithSwitches) {
    // /R and /N set ReadOnly and HideInIR and are removed from the name. [1] is the group, B0 is
    // the code, and 0..100 makes a range with no decimals and value format V.
    const CommandRecord& c = Only("Brightness /R /N = [1] B0; 0..100\n");
    EXPECT_EQ(c.Name, QStringLiteral("Brightness"));
    EXPECT_TRUE(c.ReadOnly);
    EXPECT_TRUE(c.HideInIR);
    EXPECT_FALSE(c.WriteOnly);
    EXPECT_EQ(c.Group, 1);
    EXPECT_EQ(c.Code, QStringLiteral("B0"));
    EXPECT_TRUE(c.Action.isEmpty());
    EXPECT_TRUE(c.IsRange);
    EXPECT_FALSE(c.IsList || c.IsByte || c.IsInteger);
    EXPECT_EQ(c.Range.Min, QStringLiteral("0"));
    EXPECT_EQ(c.Range.Max, QStringLiteral("100"));
    EXPECT_EQ(c.Range.Decimals, 0);
    EXPECT_EQ(c.ValueFormat, QStringLiteral("V"));
    EXPECT_EQ(c.LabelIndex, 0);
    // A well-formed row pops up no message box.
    EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(IniTest, CommandRowKinds) {
    ReadIniText("[COMMANDS]\n"
                "Gamma/w = [2] C3; -1.5 .. 1.25\n"
                "Mode /n = [1] B5(1); (0)Off, (1)On, (2)Auto\n"
                "Aspect = [2] 3A; (0)\"4:3, Letterbox\", (1)16:9, (-5)Low, (abc)Odd, 7\n"
                "Test Char = [3] 7F(3); Byte h; (0)No, (1)Yes\n"
                "Tag = [3] 7E; BYTE A\n"
                "Delay = [3] 70; integer ; 0 to 5000 ms\n"
                "Plain = [3] 71\n"
                "Loud = [3] 72; (99999)Huge, (1)Soft\n",
                2);
    ASSERT_EQ(Commands.Count(), 8);
    const CommandRecord& gamma = Commands[1];
    EXPECT_TRUE(gamma.WriteOnly);
    EXPECT_FALSE(gamma.HideInIR);
    EXPECT_EQ(gamma.Range.Min, QStringLiteral("-1.5"));
    EXPECT_EQ(gamma.Range.Max, QStringLiteral("1.25"));
    // Decimals come out as 2, matching 1.25 rather than -1.5.
    EXPECT_EQ(gamma.Range.Decimals, 2);

    const CommandRecord& mode = Commands[2];
    EXPECT_TRUE(mode.HideInIR);
    EXPECT_FALSE(mode.ReadOnly);
    EXPECT_EQ(mode.Code, QStringLiteral("B5"));
    // A number in parentheses after the code becomes the Action and is removed from the code.
    EXPECT_EQ(mode.Action, QStringLiteral("1"));
    EXPECT_TRUE(mode.IsList);
    ASSERT_EQ(mode.Items.Count(), 3);
    EXPECT_EQ(mode.Items[3].Value, 2);
    EXPECT_EQ(mode.Items[3].Name, QStringLiteral("Auto"));

    // A quoted item name may hold a comma, and an item value that is not a number reads as 0.
    const CommandRecord& aspect = Commands[3];
    ASSERT_EQ(aspect.Items.Count(), 5);
    EXPECT_EQ(aspect.Items[1].Name, QStringLiteral("4:3, Letterbox"));
    EXPECT_EQ(aspect.Items[2].Name, QStringLiteral("16:9"));
    EXPECT_EQ(aspect.Items[3].Value, -5);
    EXPECT_EQ(aspect.Items[4].Value, 0);
    EXPECT_EQ(aspect.Items[4].Name, QStringLiteral("Odd"));
    EXPECT_EQ(aspect.Items[5].Value, 7);  // no ")": the whole item is the value
    EXPECT_TRUE(aspect.Items[5].Name.isEmpty());

    // "Byte h" makes a byte row with value format H; its items are kept but do not make it a list.
    const CommandRecord& test = Commands[4];
    EXPECT_TRUE(test.IsByte);
    EXPECT_FALSE(test.IsList);
    EXPECT_EQ(test.ValueFormat, QStringLiteral("H"));
    EXPECT_EQ(test.Action, QStringLiteral("3"));
    ASSERT_EQ(test.Items.Count(), 2);
    EXPECT_EQ(test.Items[2].Name, QStringLiteral("Yes"));

    // "BYTE A" gives value format A and no items.
    EXPECT_EQ(Commands[5].ValueFormat, QStringLiteral("A"));
    EXPECT_TRUE(Commands[5].Items.Empty());

    const CommandRecord& delay = Commands[6];
    EXPECT_TRUE(delay.IsInteger);
    // "integer" keeps the text after the next semicolon, trimmed, as IntegerRange.
    EXPECT_EQ(delay.IntegerRange, QStringLiteral("0 to 5000 ms"));

    const CommandRecord& plain = Commands[7];
    // A row with only a group and a code has no kind and no value format.
    EXPECT_EQ(plain.Code, QStringLiteral("71"));
    EXPECT_FALSE(plain.IsInteger || plain.IsByte || plain.IsRange || plain.IsList);
    EXPECT_TRUE(plain.ValueFormat.isEmpty());

    // An item value beyond 16 bits: an error line, the value 0, the row kept.
    const CommandRecord& loud = Commands[8];
    ASSERT_EQ(loud.Items.Count(), 2);
    EXPECT_EQ(loud.Items[1].Value, 0);
    EXPECT_EQ(loud.Items[2].Value, 1);
    EXPECT_TRUE(LastErrorMessage.contains("Loud")) << LastErrorMessage.toStdString();
}

TEST_F(IniTest, CommandRowGroupField) {
    // A group without brackets is still read but posts a badly-formed message box. A bracketed
    // group too large becomes 0 and records an error naming the row.
    ReadIniText("[COMMANDS]\n"
                "Hue = 2 B2; -50..50\n"
                "Tint = [12] B3; 0..9\n"
                "Odd = [1e9] B4; 0..9\n",
                2);
    ASSERT_EQ(Commands.Count(), 3);
    EXPECT_EQ(Commands[1].Group, 2);
    EXPECT_EQ(Boxes(), QStringList{"Badly formed index number in command 'Hue'"});
    EXPECT_EQ(Commands[2].Group, 12);
    EXPECT_EQ(Commands[3].Group, 0);
    EXPECT_TRUE(LastErrorMessage.contains("Odd")) << LastErrorMessage.toStdString();
}

TEST_F(IniTest, RepeatedCommandNameUpdatesInPlace) {
    // A name repeated in any case updates the earlier row in place, replacing its name, group,
    // code, action and switches. The kinds the earlier row had stay, including its list items, and
    // the new range is added.
    ReadIniText("[COMMANDS]\n"
                "Sharpness = [1] B5(2); (0)Soft, (1)Hard\n"
                "Contrast = [1] B1; 0..100\n"
                "SHARPNESS /W = [2] B6; 0..10\n",
                2);
    ASSERT_EQ(Commands.Count(), 2);
    const CommandRecord& s = Commands[1];
    EXPECT_EQ(s.Name, QStringLiteral("SHARPNESS"));
    EXPECT_EQ(s.Group, 2);
    EXPECT_EQ(s.Code, QStringLiteral("B6"));
    EXPECT_EQ(s.Action, QStringLiteral("2"));  // kept without parentheses
    EXPECT_TRUE(s.WriteOnly);
    EXPECT_TRUE(s.IsList);  // kinds of the earlier row stay
    EXPECT_TRUE(s.IsRange);
    EXPECT_EQ(s.Items.Count(), 2);
    EXPECT_EQ(s.Range.Max, QStringLiteral("10"));
}

TEST_F(IniTest, SecondHeadersEmptyCommandsAndRemoteCodesButNotWebSites) {
    // A second [COMMANDS] header discards the rows read under the first. A repeated remote-code
    // name, matched ignoring case, updates the value but keeps the first spelling. Web site rows
    // are not merged, so both Home rows and the rows under the second header are all kept.
    ReadIniText("[COMMANDS]\nA = [1] B0; 0..1\nB = [1] B1; 0..1\n"
                "[REMOTECODES]\nMenu = 5\nmenu = 6\nExit = 7\n"
                "[WEBSITES]\nHome = http://example.invalid/?a=b&c=d\n"
                "[COMMANDS]\nC = [1] B2; 0..1\n"
                "[WEBSITES]\nHome = http://example.invalid/2\nForum = http://forum.invalid/\n",
                2);
    ASSERT_EQ(Commands.Count(), 1);
    EXPECT_EQ(Commands[1].Name, QStringLiteral("C"));
    ASSERT_EQ(RemoteCodes.Count(), 2);
    EXPECT_EQ(RemoteCodes[1].Name, QStringLiteral("Menu"));
    EXPECT_EQ(RemoteCodes[1].Value, QStringLiteral("6"));
    ASSERT_EQ(WebSites.Count(), 3);
    // Only the first equals sign splits the line, so the value keeps its later = and & characters.
    EXPECT_EQ(WebSites[1].Value, QStringLiteral("http://example.invalid/?a=b&c=d"));
    EXPECT_EQ(WebSites[2].Name, QStringLiteral("Home"));
    EXPECT_EQ(WebSites[3].Name, QStringLiteral("Forum"));

    // Each new read starts the remote-code list afresh.
    ReadIniText("[REMOTECODES]\nLeft = 1\n", 2);
    ASSERT_EQ(RemoteCodes.Count(), 1);
    EXPECT_EQ(RemoteCodes[1].Name, QStringLiteral("Left"));
}

TEST_F(IniTest, SettingsByStateRows) {
    // Each row is a code and value, then optionally a colon with a restore code and value, then a
    // semicolon and bracketed name:code parameters. Rows under [General Settings] and [settings]
    // go into the same list. A repeated name, matched ignoring case, overwrites the earlier row in
    // place, including its spelling and parameters.
    ReadIniText("[Settings By State]\n"
                "Input Video-1 = 4C,1 : 4C,1 ; [Brightness:B0, Contrast : B1]\n"
                "Preset 0 = E1,0 ; [Gamma:C3]\n"
                "Output Mode = 60 ;\n"
                "Input HDMI-1 = 4C,8 : 4C,8 ; Brightness:B0\n"
                "[General Settings]\n"
                "Contrast Mode = 5A\n"
                "[settings]\n"
                "input video-1 = 4C,2 : 4C,2 ; [Hue:B2]\n",
                2);
    ASSERT_EQ(SettingsByState.Count(), 5);
    const StateSettings& in1 = SettingsByState[1];
    EXPECT_EQ(in1.Name, QStringLiteral("input video-1"));
    EXPECT_EQ(in1.Code, QStringLiteral("4C"));
    EXPECT_EQ(in1.Value, QStringLiteral("2"));
    EXPECT_EQ(in1.RestoreCode, QStringLiteral("4C"));
    EXPECT_EQ(in1.RestoreValue, QStringLiteral("2"));
    ASSERT_EQ(in1.Params.Count(), 1);
    EXPECT_EQ(in1.Params[1].Name, QStringLiteral("Hue"));
    EXPECT_EQ(in1.Params[1].Value, QStringLiteral("B2"));

    const StateSettings& preset = SettingsByState[2];
    EXPECT_EQ(preset.Code, QStringLiteral("E1"));
    EXPECT_EQ(preset.Value, QStringLiteral("0"));
    EXPECT_TRUE(preset.RestoreCode.isEmpty());
    EXPECT_TRUE(preset.RestoreValue.isEmpty());
    ASSERT_EQ(preset.Params.Count(), 1);

    const StateSettings& output = SettingsByState[3];
    // A row with only a code has an empty value and no parameters.
    EXPECT_EQ(output.Code, QStringLiteral("60"));
    EXPECT_TRUE(output.Value.isEmpty());
    EXPECT_TRUE(output.Params.Empty());

    EXPECT_TRUE(SettingsByState[4].Params.Empty());  // no brackets: ignored
    EXPECT_EQ(SettingsByState[5].Name, QStringLiteral("Contrast Mode"));
    EXPECT_EQ(SettingsByState[5].Code, QStringLiteral("5A"));

    // Parameters and codes of the first row before it was overwritten.
    ReadIniText("[SETTINGSBYSTATE]\nX = 4C,1:4C,1;[Brightness:B0, Contrast : B1]\n", 2);
    // The new row is the last entry; its parameter names and codes are trimmed of blanks around
    // the colon.
    const StateSettings& x = SettingsByState[SettingsByState.Count()];
    ASSERT_EQ(x.Params.Count(), 2);
    EXPECT_EQ(x.Params[2].Name, QStringLiteral("Contrast"));
    EXPECT_EQ(x.Params[2].Value, QStringLiteral("B1"));
}
