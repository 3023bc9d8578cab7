// The shipped sample configuration and its prototype load cleanly.
#include "IniTestFixture.h"

#include "startup/helpers/Records.h"

namespace {

QByteArray Sample(const char* name) { return testsupport::ReadFile(testsupport::SourcePath(QLatin1String("samples/") + name)); }

int CountGroup(int group) {
    int n = 0;
    for (const CommandRecord& c : Commands) n += c.Group == group;
    return n;
}

// Items of the one "Frame Rate" row; -1 when there is no such row, -2 when
// there are more.
int FrameRateItems() {
    int items = -1;
    for (const CommandRecord& c : Commands)
        if (c.Name == QStringLiteral("Frame Rate")) items = items == -1 ? c.Items.Count() : -2;
    return items;
}

}  // namespace

TEST_F(IniTest, SampleLoadsIntoTheTables) {
    WriteIni(Sample("ZIVO.ini"));
    ReadIniFile(1);
    SclWindow& scl = SCL();
    EXPECT_EQ(scl.DeviceModel.Text(), QStringLiteral("KTL8"));
    EXPECT_EQ(scl.txtFirmware.Text(), QStringLiteral("1.11"));
    EXPECT_EQ(InstalledOptions, QStringLiteral("SDI"));
    EXPECT_FALSE(IrOnlyMode);
    EXPECT_EQ(IniPort, QStringLiteral("COM1"));
    EXPECT_EQ(IniBaud, QStringLiteral("19200"));
    EXPECT_EQ(IniTransferSpeed, QStringLiteral("57600"));
    EXPECT_EQ(scl.txtTO.Text(), QStringLiteral("250"));
    EXPECT_EQ(scl.txtretry.Text(), QStringLiteral("2"));
    EXPECT_EQ(scl.chkSaveRestore.Value(), 1);
    EXPECT_EQ(scl.chkDefaults.Value(), 0);
    EXPECT_EQ(BaudRates.Count(), 6);
    EXPECT_EQ(VidrexModelList(), QStringList({"None", "KTL4", "KTL6", "KTL8"}));
    EXPECT_TRUE(FirmwareFolder.isEmpty());

    ReadIniFile(2);
    EXPECT_EQ(Commands.Count(), 45);
    EXPECT_EQ(CountGroup(0), 2);
    EXPECT_EQ(CountGroup(1), 17);
    EXPECT_EQ(CountGroup(2), 12);
    EXPECT_EQ(CountGroup(3), 14);
    EXPECT_EQ(SettingsByState.Count(), 29);
    EXPECT_EQ(RemoteCodes.Count(), 10);
    EXPECT_EQ(WebSites.Count(), 4);

    EXPECT_EQ(ErrorBeeps(), 0);
    EXPECT_TRUE(LastErrorMessage.isEmpty()) << LastErrorMessage.toStdString();
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join('|').toStdString();

    // Every value kind and action of the catalogue is represented.
    bool list = false, range = false, decimals = false, integer = false, byteA = false, byteH = false;
    bool readOnly = false, writeOnly = false, hidden = false;
    QString actions;
    for (const CommandRecord& c : Commands) {
        list |= c.IsList;
        range |= c.IsRange;
        decimals |= c.IsRange && c.Range.Decimals > 0;
        integer |= c.IsInteger;
        byteA |= c.IsByte && c.ValueFormat == "A";
        byteH |= c.IsByte && c.ValueFormat == "H" && !c.Items.Empty();
        readOnly |= c.ReadOnly;
        writeOnly |= c.WriteOnly;
        hidden |= c.HideInIR && !c.ReadOnly;
        actions += c.Action;
    }
    EXPECT_TRUE(list && range && decimals && integer && byteA && byteH && readOnly && writeOnly && hidden);
    EXPECT_TRUE(actions.contains('1') && actions.contains('2') && actions.contains('3')) << actions.toStdString();

    // The catalogue's Latin-1 names arrive unchanged; quoted commas stay in names.
    bool french = false, quotedComma = false;
    for (const CommandRecord& c : Commands)
        for (const ValueItem& item : c.Items) {
            french |= item.Name == QString::fromLatin1("Fran\xe7" "ais");
            quotedComma |= item.Name == QStringLiteral("4:3, Pillarbox");
        }
    EXPECT_TRUE(french);
    EXPECT_TRUE(quotedComma);

    // A repeated name updated its row: the later Frame Rate line holds for 1.11.
    EXPECT_EQ(FrameRateItems(), 4);
}

TEST_F(IniTest, SampleForAnotherProcessor) {
    WriteIni(Sample("ZIVO.ini"));
    ReadIniFile(1);
    // As identification would leave it for an older KTL4 without options.
    SCL().DeviceModel.SetText(QStringLiteral("KTL4"));
    SCL().txtFirmware.SetText(QStringLiteral("1.07"));
    InstalledOptions.clear();
    ReadIniFile(2);
    EXPECT_EQ(Commands.Count(), 42);
    EXPECT_EQ(SettingsByState.Count(), 26);
    EXPECT_EQ(FrameRateItems(), 2);
    EXPECT_EQ(ErrorBeeps(), 0);
}

TEST_F(IniTest, PrototypeSample) {
    const QByteArray prototype = Sample("ZIVO.prototype.ini");
    EXPECT_TRUE(prototype.startsWith("PROTOTYPE\r\n"));
    WriteIni(prototype);
    ReadIniFile(1);
    ReadIniFile(2);
    EXPECT_EQ(SCL().DeviceModel.Text(), QStringLiteral("Vidrex"));
    EXPECT_TRUE(SCL().txtFirmware.Text().isEmpty());
    EXPECT_EQ(InstalledOptions, QStringLiteral("NONE"));
    EXPECT_EQ(IniPort, QStringLiteral("COM1"));
    // The unidentified model keeps every model-bound row except the negated ones.
    EXPECT_GT(Commands.Count(), 40);
    EXPECT_EQ(ErrorBeeps(), 0);
    EXPECT_TRUE(Boxes().isEmpty());
}
