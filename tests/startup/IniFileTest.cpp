// Line rules, passes, line conditions, numbers and the [SYSTEM] keys.
#include "IniTestFixture.h"

#include "startup/helpers/Helpers.h"
#include "startup/helpers/Records.h"

#include <cmath>
#include <functional>

namespace {

// One row of the condition table: the model, firmware and options set before the call, the
// condition placed in parentheses in the key, and whether the line should be kept.
struct ConditionCase {
    const char* model;
    const char* firmware;
    const char* options;
    const char* condition;
    bool kept;
};

}  // namespace

TEST_F(IniTest, LineConditionsAgainstModelFirmwareAndOptions) {
    // The rows show the condition rules. M: matches the model ignoring case, and a model text of
    // Vidrex matches any M: condition. ~ negates the test and may have blanks around it. F: holds
    // when the firmware is at least the named number, and also when it is empty. O: looks for a
    // word in InstalledOptions, ignoring case. Conditions joined by commas must all hold. An
    // unknown letter such as X: keeps the line.
    const ConditionCase cases[] = {
        {"KTL8", "", "", "M:KTL8", true},
        {"kTl8", "", "", "M:KTL8", true},
        {"Vidrex", "", "", "M:KTL8", true},
        {"VIDREX", "", "", "m: KTL8", true},
        {"KTL6", "", "", "M:KTL8", false},
        {"KTL8", "", "", "M:~KTL8", false},
        {"kTl8", "", "", "M:~KTL8", false},
        {"Vidrex", "", "", "M:~KTL8", false},
        {"KTL6", "", "", "M: ~ KTL8", true},
        {"KTL8", "1.11", "", "F:1.11", true},
        {"KTL8", "1.2", "", "F:1.11", true},
        {"KTL8", "", "", "F:1.11", true},
        {"KTL8", "1.07", "", "F:1.11", false},
        {"KTL8", "1.07", "", "f: 1.07", true},
        {"KTL8", "", "SDI YRTDI", "O:SDI", true},
        {"KTL8", "", "SDI YRTDI", "o:sdi", true},
        {"KTL8", "", "SDI YRTDI", "O:~YRTDI", false},
        {"KTL8", "", "SDI YRTDI", "O:~HDMI", true},
        {"KTL8", "", "", "O:SDI", false},
        {"KTL8", "1.07", "SDI YRTDI", "M:KTL8, O:SDI, F:1.11", false},
        {"KTL8", "1.20", "SDI YRTDI", "M:KTL8, O:SDI, F:1.11", true},
        {"KTL6", "", "", "X:anything", true},
        {"KTL6", "", "", "", true},
        {"KTL6", "", "", "\"M:KTL6\"", true},
    };
    for (const ConditionCase& c : cases) {
        // The model and firmware are read from the window's text fields and the options from the
        // global, so each row sets all three before checking.
        SCL().DeviceModel.SetText(QLatin1String(c.model));
        SCL().txtFirmware.SetText(QLatin1String(c.firmware));
        InstalledOptions = QLatin1String(c.options);
        QString line = QStringLiteral("Gamma (%1) = 1").arg(QLatin1String(c.condition));
        // CheckLineCondition returns the section code it was given when the line is kept, and 0
        // when it is dropped.
        const int result = CheckLineCondition(line, SectionCommands);
        EXPECT_EQ(result, c.kept ? int(SectionCommands) : 0)
            << c.condition << " model " << c.model << " firmware " << c.firmware << " options " << c.options;
        if (c.kept) {
            // Only the parenthesised part is cut out, so the blanks on both sides of it remain,
            // leaving two blanks before the equals sign.
            EXPECT_EQ(line, QStringLiteral("Gamma  = 1")) << c.condition;
        }
    }
}

TEST_F(IniTest, LineConditionSyntax) {
    QString line = QStringLiteral("Port = 3");
    // A line with no condition is kept unchanged.
    EXPECT_EQ(CheckLineCondition(line, SectionSystem), int(SectionSystem));
    EXPECT_EQ(line, QStringLiteral("Port = 3"));

    line = QStringLiteral("just text");
    // Text without an equals sign is not a key line, so the result is 0.
    EXPECT_EQ(CheckLineCondition(line, SectionSystem), 0);

    // Parentheses after the "=" belong to the value.
    line = QStringLiteral("Mode = [1] 4D; (0)Off, (1)On");
    EXPECT_EQ(CheckLineCondition(line, SectionCommands), int(SectionCommands));
    EXPECT_EQ(line, QStringLiteral("Mode = [1] 4D; (0)Off, (1)On"));

    // A "(" in the key part without its ")" there: the line is not read.
    line = QStringLiteral("Mode (M:KTL8 = [1] 4D; (0)Off");
    EXPECT_EQ(CheckLineCondition(line, SectionCommands), 0);

    // The section code passes through, also "none".
    line = QStringLiteral("Key () = v");
    // Empty parentheses are treated as no condition but are still removed from the line.
    EXPECT_EQ(CheckLineCondition(line, SectionNone), int(SectionNone));
    EXPECT_EQ(line, QStringLiteral("Key  = v"));
}

TEST_F(IniTest, LeadingNumberRule) {
    struct Case {
        const char* text;
        bool fits;
        int value;
    };
    // LeadingInt16 reads the number at the start of the text and rounds halves to even. It ignores
    // blanks inside the number, so " 1 2 " reads 12. It stops at the first character that cannot
    // continue a number and gives 0 when none is found. It returns false and leaves the output
    // untouched when the rounded value falls outside -32768..32767, as with 32767.5.
    const Case cases[] = {
        {"1.5", true, 2},   {"2.5", true, 2},     {"3.5", true, 4},       {"0.5", true, 0},
        {"-1.5", true, -2}, {"-2.5", true, -2},   {"abc", true, 0},       {"", true, 0},
        {"12abc", true, 12}, {" 1 2 ", true, 12}, {"1e3", true, 1000},    {"1e", true, 1},
        {"+7", true, 7},    {"-", true, 0},       {".5", true, 0},        {"1.5.9", true, 2},
        {"32767", true, 32767}, {"-32768", true, -32768}, {"99999", false, 0}, {"32767.5", false, 0},
        {"-32769", false, 0}, {"1e999", false, 0},
    };
    for (const Case& c : cases) {
        // 99 is a marker: a row that does not fit must leave it as it was.
        qint16 value = 99;
        EXPECT_EQ(LeadingInt16(QLatin1String(c.text), value), c.fits) << c.text;
        if (c.fits) EXPECT_EQ(value, c.value) << c.text;
        else EXPECT_EQ(value, 99) << c.text;
    }
    EXPECT_DOUBLE_EQ(LeadingNumber(QStringLiteral("1.07")), 1.07);
    // LeadingNumber keeps the fraction and the exponent and stops at the trailing letter.
    EXPECT_DOUBLE_EQ(LeadingNumber(QStringLiteral("-1.5e2x")), -150.0);
}

TEST_F(IniTest, YesNoRulesPerKey) {
    SclWindow& scl = SCL();
    // Each key is paired with a lambda that reads back the box or global that key sets.
    struct Key {
        const char* key;
        std::function<bool()> yes;
    };
    const Key keys[] = {
        {"Simulation", [&] { return scl.chkSim.Value() == 1; }},
        {"Confirm Operations", [&] { return scl.chkConfirm.Value() == 1; }},
        {"Restore Defaults", [&] { return scl.chkDefaults.Value() == 1; }},
        {"Save Settings", [&] { return scl.chkSaveRestore.Value() == 1; }},
        {"Auto Open", [] { return AutoOpen; }},
        {"AutoStart", [] { return AutoOpen; }},
        {"Log To File", [] { return LogToFile; }},
        {"Vidrex Connected", [] { return !IrOnlyMode; }},
    };
    struct Value {
        const char* text;
        bool trueRule;        // the boxes and AUTOOPEN
        bool logToFile;       // LOGTOFILE
        bool connected;       // VIDREXCONNECTED
    };
    // Under the common rule, "true" in any case, even with blanks inside, turns the setting on and
    // every other value turns it off. Log To File needs "true" with no inner blanks. Vidrex
    // Connected turns off only for "false" in any case without inner blanks; every other value,
    // empty included, leaves it connected.
    const Value values[] = {
        {"True", true, true, true},     {"tRUE", true, true, true},   {"T rue", true, false, true},
        {"", false, false, true},       {"yes", false, false, true},  {"1", false, false, true},
        {"False", false, false, false}, {"fAlSe", false, false, false}, {"Fal se", false, false, true},
    };
    for (const Key& k : keys) {
        for (const Value& v : values) {
            // Every target is reset before each read, so each key and value pair is judged on its
            // own.
            scl.chkSim.SetValue(0);
            scl.chkConfirm.SetValue(0);
            scl.chkDefaults.SetValue(0);
            scl.chkSaveRestore.SetValue(0);
            AutoOpen = false;
            LogToFile = true;
            IrOnlyMode = false;
            // Pass 1 is the pass that reads the [SYSTEM] keys.
            ReadIniText(QStringLiteral("[SYSTEM]\r\n%1 = %2\r\n").arg(QLatin1String(k.key), QLatin1String(v.text)).toLatin1(),
                        1);
            const QString key = NormalizeKey(QLatin1String(k.key));
            // Keys are compared after NormalizeKey, so "Log To File" becomes LOGTOFILE.
            const bool expected = key == "LOGTOFILE" ? v.logToFile : key == "VIDREXCONNECTED" ? v.connected : v.trueRule;
            EXPECT_EQ(k.yes(), expected) << k.key << " = '" << v.text << "'";
        }
    }
}

TEST_F(IniTest, SystemKeysWithSynonyms) {
    // This block uses one spelling per target and a header with blanks inside the brackets.
    // Unknown Key must be ignored without an error beep.
    ReadIniText("[ System ]\r\n"
                "Options = sdi yrtdi \r\n"
                "User Level = 1\r\n"
                "InterRowSpace = 90\r\n"
                "Model = KTL8\r\n"
                "Current Firmware = 1.11\r\n"
                "Maximum Ports = 24\r\n"
                "ZIVO Update URL = http://example.invalid/list?a=b\r\n"
                "Exit Speed = 57600\r\n"
                "Max Retry = 3\r\n"
                "TimeOut = 500    ' milliseconds\r\n"
                "Port = 3\r\n"
                "Speed = 19200\r\n"
                "Transfer Baud = 57600\r\n"
                "Firmware Folder = /opt/zivo/fw\r\n"
                "Unknown Key = 5\r\n",
                1);
    SclWindow& scl = SCL();
    // Options are upper-cased and trimmed.
    EXPECT_EQ(InstalledOptions, QStringLiteral("SDI YRTDI"));
    EXPECT_EQ(UserLevel, 1);
    EXPECT_EQ(InterRowSpace, 90);
    EXPECT_EQ(scl.DeviceModel.Text(), QStringLiteral("KTL8"));
    EXPECT_FALSE(IrOnlyMode);
    EXPECT_EQ(scl.txtFirmware.Text(), QStringLiteral("1.11"));
    EXPECT_EQ(MaxPorts, 24);
    EXPECT_EQ(UpdateListUrl, QStringLiteral("http://example.invalid/list?a=b"));
    EXPECT_EQ(ExitSpeed, QStringLiteral("57600"));
    EXPECT_EQ(scl.txtretry.Text(), QStringLiteral("3"));
    // The text after the apostrophe is a comment, so TimeOut reads just 500.
    EXPECT_EQ(scl.txtTO.Text(), QStringLiteral("500"));
    // A bare port number gets COM put before it.
    EXPECT_EQ(IniPort, QStringLiteral("COM3"));
    EXPECT_EQ(IniBaud, QStringLiteral("19200"));
    EXPECT_EQ(IniTransferSpeed, QStringLiteral("57600"));
    // A missing trailing slash is added to the folder; the second block shows that one already
    // there is not doubled.
    EXPECT_EQ(FirmwareFolder, QStringLiteral("/opt/zivo/fw/"));
    EXPECT_EQ(ErrorBeeps(), 0);

    // The later line wins; other synonyms reach the same targets.
    ReadIniText("[SYSTEM]\nPortCount = 8\nMAXPORTS = 9\nBaud = 9600\nOption = hdmi\nAutoStart = true\n"
                "Firmware Folder = /opt/zivo/fw/\n",
                1);
    // PortCount and MAXPORTS both set MaxPorts, and the later value, 9, wins.
    EXPECT_EQ(MaxPorts, 9);
    EXPECT_EQ(IniBaud, QStringLiteral("9600"));
    EXPECT_EQ(InstalledOptions, QStringLiteral("HDMI"));
    EXPECT_TRUE(AutoOpen);
    EXPECT_EQ(FirmwareFolder, QStringLiteral("/opt/zivo/fw/"));
}

TEST_F(IniTest, BoxesSetFromTheFileActLikeClicks) {
    SclWindow& scl = SCL();
    // Setting a box from the file has the same effects as a click. Restore Defaults on disables
    // Save Settings, and Simulation on adds the simulation suffix to messages.
    ReadIniText("[SYSTEM]\nRestore Defaults = True\nSimulation = True\n", 1);
    EXPECT_EQ(scl.chkDefaults.Value(), 1);
    EXPECT_FALSE(scl.chkSaveRestore.Enabled());
    EXPECT_EQ(MessageSuffix, QStringLiteral(" (Simulation Mode)"));

    // Restore Defaults off re-enables Save Settings, and Save Settings on disables Restore
    // Defaults. A Simulation value other than true clears the suffix.
    ReadIniText("[SYSTEM]\nRestore Defaults = False\nSave Settings = TRUE\nSimulation = no\n", 1);
    EXPECT_EQ(scl.chkSaveRestore.Value(), 1);
    EXPECT_TRUE(scl.chkSaveRestore.Enabled());
    EXPECT_FALSE(scl.chkDefaults.Enabled());
    EXPECT_TRUE(MessageSuffix.isEmpty());
}

TEST_F(IniTest, ModelAndIrOnlyMode) {
    SclWindow& scl = SCL();
    // A star before the model, with or without a blank, is stripped from the shown name and sets
    // IR-only mode. Here the later Vidrex Connected = True clears it again.
    ReadIniText("[SYSTEM]\nModel = * KTL6\nVidrex Connected = True\n", 1);
    EXPECT_FALSE(IrOnlyMode);
    EXPECT_EQ(scl.DeviceModel.Text(), QStringLiteral("KTL6"));

    ReadIniText("[SYSTEM]\nVidrex Connected = True\nModel = *KTL6\n", 1);
    // With the order reversed, the star comes last, so IR-only mode stays on.
    EXPECT_TRUE(IrOnlyMode);

    IrOnlyMode = false;
    // An empty model, or a lone star, falls back to the default model text; the lone star still
    // sets IR-only mode.
    ReadIniText("[SYSTEM]\nModel =\n", 1);
    EXPECT_EQ(scl.DeviceModel.Text(), QStringLiteral("Vidrex"));
    ReadIniText("[SYSTEM]\nModel = *\n", 1);
    EXPECT_EQ(scl.DeviceModel.Text(), QStringLiteral("Vidrex"));
    EXPECT_TRUE(IrOnlyMode);

    // Vidrex Connected = false leaves IR-only mode on.
    ReadIniText("[SYSTEM]\nVidrex Connected = false\n", 1);
    EXPECT_TRUE(IrOnlyMode);
}

TEST_F(IniTest, BaudRatesAndModelList) {
    // Each BAUDRATES item is a name with an optional value after a colon, with blanks around the
    // colon dropped. The model list is split at commas and trimmed, and VidrexModelList puts None
    // first.
    ReadIniText("[SYSTEM]\nBaud Rates = 19200:4, 115200 : 7, 2400\nVidrex Models = KTL4, KTL6 ,KTL8\n", 1);
    // The list is indexed from 1, so [2] is the second entry.
    ASSERT_EQ(BaudRates.Count(), 3);
    EXPECT_EQ(BaudRates[2].Name, QStringLiteral("115200"));
    EXPECT_EQ(BaudRates[2].Value, QStringLiteral("7"));
    EXPECT_EQ(BaudRates[3].Name, QStringLiteral("2400"));
    EXPECT_TRUE(BaudRates[3].Value.isEmpty());
    EXPECT_EQ(VidrexModelList(), QStringList({"None", "KTL4", "KTL6", "KTL8"}));
    // The speed list keeps the built-in speeds, so a transfer speed only
    // named by BAUDRATES is refused.
    EXPECT_EQ(SCL().lstRate.ListCount(), 7);
    ReadIniText("[SYSTEM]\nTransfer Speed = 115200\n", 1);
    // The refusal leaves IniTransferSpeed empty and records the error message checked next.
    EXPECT_TRUE(IniTransferSpeed.isEmpty());
    EXPECT_TRUE(LastErrorMessage.startsWith("Illegal File Transfer Speed In ini File")) << LastErrorMessage.toStdString();

    // An empty BAUDRATES value clears the list.
    ReadIniText("[SYSTEM]\nBaudRates =\n", 1);
    EXPECT_TRUE(BaudRates.Empty());
}

TEST_F(IniTest, BadNumbersKeepTheirDefaults) {
    struct Case {
        const char* line;
        const char* key;
    };
    // Each bad value must name its key in the error. Numbers beyond 16 bits fail, TimeOut must be
    // above zero, and MaxRetry must be at least 1.
    const Case cases[] = {
        {"User Level = 99999", "USERLEVEL"},     {"Max Ports = 70000", "MAXPORTS"},
        {"InterRowSpace = -40000", "INTERROWSPACE"}, {"TimeOut = 0", "TIMEOUT"},
        {"TimeOut = abc", "TIMEOUT"},            {"TimeOut = -5", "TIMEOUT"},
        {"TimeOut = 99999", "TIMEOUT"},          {"MaxRetry = 0", "MAXRETRY"},
        {"MaxRetry = -1", "MAXRETRY"},
    };
    SclWindow& scl = SCL();
    for (const Case& c : cases) {
        // The message is cleared before each read, so the check sees only this line's error.
        LastErrorMessage.clear();
        ReadIniText(QByteArray("[SYSTEM]\n") + c.line + "\n", 1);
        EXPECT_TRUE(LastErrorMessage.contains(QLatin1String(c.key))) << c.line << ": " << LastErrorMessage.toStdString();
    }
    // After all the bad lines, every target still holds its default: 0, 16, 60, 250 and 1.
    EXPECT_EQ(UserLevel, 0);
    EXPECT_EQ(MaxPorts, 16);
    EXPECT_EQ(InterRowSpace, 60);
    EXPECT_EQ(scl.txtTO.Text(), QStringLiteral("250"));
    EXPECT_EQ(scl.txtretry.Text(), QStringLiteral("1"));
}

TEST_F(IniTest, LineRulesAndLineEnds) {
    // The body mixes an apostrophe comment before any header, a header with blanks inside its
    // name, and a comment after a value. It also has an apostrophe inside a value, tabs around a
    // key and value, a line without an equals sign, and bytes above 127.
    const QByteArray body = "' leading comment\n"
                            "   [ sys tem ]   ' header with blanks\n"
                            "Port = 4 ' the port\n"
                            "Model = K'TL8\n"
                            "Exit Speed = \"a'b\"\n"
                            "\tBaud\t= 4800\t\n"
                            "no equals sign here\n"
                            "ZIVO Update URL = http://h\xe9llo.invalid/\xfc\n";
    // The same text is read with LF, CRLF and bare CR line ends, and all three must give the same
    // results.
    QByteArray crlf = body;
    crlf.replace("\n", "\r\n");
    QByteArray cr = body;
    cr.replace('\n', '\r');
    for (const QByteArray& text : {body, crlf, cr}) {
        IniPort.clear();
        ReadIniText(text, 1);
        EXPECT_EQ(IniPort, QStringLiteral("COM4"));
        // An apostrophe cuts the value even inside a word or inside double quotes. So the model
        // reads K, and the exit speed keeps only the opening quote and a.
        EXPECT_EQ(SCL().DeviceModel.Text(), QStringLiteral("K"));
        EXPECT_EQ(ExitSpeed, QStringLiteral("\"a"));
        EXPECT_EQ(IniBaud, QStringLiteral("4800"));
        // Bytes above 127 are taken as Latin-1 characters, one per byte.
        EXPECT_EQ(UpdateListUrl, QString::fromLatin1("http://h\xe9llo.invalid/\xfc"));
    }
}

TEST_F(IniTest, ByteOrderMarkAndTabsDoNotHideLines) {
    // A byte-order mark glued to the header hid the whole [SYSTEM] section.
    ReadIniText("\xEF\xBB\xBF[SYSTEM]\r\nPort = 7\r\n[\tCOMMANDS\t]\t\r\nBrightness\t=\t[1] B0; 0..100\r\n", 1);
    EXPECT_EQ(IniPort, QStringLiteral("COM7"));
    // Pass 2 must read the command row whose header follows the mark and whose key and value are
    // set off by tabs.
    ReadIniText("\xEF\xBB\xBF[COMMANDS]\r\nBrightness\t=\t[1] B0; 0..100\r\n", 2);
    ASSERT_EQ(Commands.Count(), 1);
    EXPECT_EQ(Commands[1].Name, QStringLiteral("Brightness"));
    // Only a mark at the very start is dropped.
    EXPECT_EQ(SplitIniLines("a\r\n\xEF\xBB\xBF b"), (QStringList{"a", QString::fromLatin1("\xEF\xBB\xBF b")}));
}

TEST_F(IniTest, SectionsFollowThePass) {
    const QByteArray text = "Port = 1\n"  // before any header: not read
                            "[SYSTEM]\n"
                            "Port = 2\n"
                            "[COMMANDS]\n"
                            "Brightness = [1] B0; 0..100\n"
                            "Port = 5\n"  // a [SYSTEM] key after the header still counts in pass 1
                            "[SYSTEM]\n"
                            "Contrast = [1] B1; 0..100\n"  // read as a command row in pass 2
                            "[Unknown Section]\n"
                            "Hue = [1] B2; -50..50\n";
    ReadIniText(text, 1);
    // The last Port line wins, giving COM5, and pass 1 keeps no command rows.
    EXPECT_EQ(IniPort, QStringLiteral("COM5"));
    EXPECT_TRUE(Commands.Empty());

    IniPort.clear();
    // Pass 2 ignores [SYSTEM] keys. Once [COMMANDS] has started, later [SYSTEM] and unknown
    // headers do not end it, which is why four rows result.
    ReadIniText(text, 2);
    EXPECT_TRUE(IniPort.isEmpty());
    ASSERT_EQ(Commands.Count(), 4);  // "Port = 5" is a (malformed) command row here
    EXPECT_EQ(Commands[1].Name, QStringLiteral("Brightness"));
    EXPECT_EQ(Commands[3].Name, QStringLiteral("Contrast"));
    EXPECT_EQ(Commands[4].Name, QStringLiteral("Hue"));
}

TEST_F(IniTest, MissingFileKeepsDefaults) {
    // With no ini file written yet, ReadIniFile reports the missing file and the defaults, such as
    // the timeout of 250, stay.
    ReadIniFile(1);
    EXPECT_TRUE(LastErrorMessage.startsWith("There is no INI file, default values used"));
    EXPECT_EQ(SCL().txtTO.Text(), QStringLiteral("250"));

    // The file written here is the one the next ReadIniFile reads.
    WriteIni("[SYSTEM]\r\nPort = 7\r\n");
    ReadIniFile(1);
    EXPECT_EQ(IniPort, QStringLiteral("COM7"));
}
