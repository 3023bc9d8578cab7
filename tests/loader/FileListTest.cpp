// Version numbers, progress text, file selection and the load loop without a
// processor (simulation mode and file problems).
#include "LoaderFixture.h"
#include "common/FileSizeLimit.h"
#include "loader/AdvWindow.h"
#include "loader/TransferPrompts.h"

#include <cstring>

using namespace loadertest;

TEST(FirmwareVersionNumber, FirstFourCharactersReadAsNumber) {
    const struct { const char* text; double number; } cases[] = {
        {"1.11", 1.11}, {"1.11B", 1.11}, {"1.2", 1.2}, {"", 0}, {"1.105", 1.10}, {"2", 2}, {"V1.2", 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(FirmwareVersionNumber(c.text), c.number) << c.text;
    EXPECT_GT(FirmwareVersionNumber("1.2"), FirmwareVersionNumber("1.11"));
}

TEST(XfrProgressText, EstimateInSecondsOrMinutes) {
    const QString seconds = ",   Approximate Time Remaining = ";
    struct Case {
        qint32 position, bytesLeft;
        int outCount;
        qint64 seconds;
        QString text;
    };
    // rate = (position + 100) / t; R = (bytesLeft - 100) / rate, both rounded half to even.
    const Case cases[] = {
        {0, 1000, 0, 0, "Bytes processed=100"},
        {900, 9100, 40, 2, "Bytes processed=960"},
        {900, 6100, 0, 10, "Bytes processed=1000" + seconds + "60 Seconds"},
        {900, 6200, 0, 10, "Bytes processed=1000" + seconds + "2 Minutes "},     // R = 61
        {900, 12100, 0, 10, "Bytes processed=1000" + seconds + "2 Minutes "},    // R = 120
        {900, 12200, 0, 10, "Bytes processed=1000" + seconds + "3 Minutes "},    // R = 121
        {1900, 50, 0, 10, "Bytes processed=2000" + seconds + "0 Seconds"},       // -50/200 rounds to 0
        {1900, 20, 0, 10, "Bytes processed=2000" + seconds + "0 Seconds"},       // -0.4
        {0, 2000, 0, 4, "Bytes processed=100" + seconds + "2 Minutes "},      // rate 25, R = 76
    };
    for (const Case& c : cases) {
        qint32 remaining = 0;
        EXPECT_EQ(XfrProgressText(c.position, 100, c.bytesLeft, c.outCount, c.seconds, remaining), c.text)
            << c.position << " " << c.bytesLeft;
    }
    // A negative estimate is shown unchanged.
    qint32 remaining = 0;
    EXPECT_EQ(XfrProgressText(900, 100, 0, 0, 1, remaining), "Bytes processed=1000");
    EXPECT_EQ(XfrProgressText(300, 100, -300, 0, 4, remaining), "Bytes processed=400" + seconds + "-4 Seconds");
    // A rate that rounds to 0 keeps the previous estimate.
    remaining = 17;
    EXPECT_EQ(XfrProgressText(0, 100, 5000, 0, 250, remaining), "Bytes processed=100" + seconds + "17 Seconds");
}

TEST_F(LoaderTest, DeveloperModeGathersFilesAndListsInOrder) {
    Write("b.yrl", "/fw/b1.yrt\r\n\r\n/fw/b3.YRT\r\n");
    auto& d = testsupport::Dialogs();
    d.QueueFile("/fw/a.yrt");
    d.QueueFile(InFolder("b.yrl"));
    d.QueueFile("/fw/c.YRT");
    d.QueueCancel();
    EXPECT_EQ(BuildFileList(1), 5);
    EXPECT_EQ(Read(kFileListName), "/fw/a.yrt\r\n/fw/b1.yrt\r\n\r\n/fw/b3.YRT\r\n/fw/c.YRT\r\n");
    // The first box opens in the firmware folder, the next ones where the last file was.
    ASSERT_EQ(d.shown.size(), 4u);
    EXPECT_EQ(d.shown[0].text, FirmwareFolder + "*.yr?");
    EXPECT_EQ(d.shown[0].title, "Select File to Load, Cancel to Stop Selection Process");
    EXPECT_EQ(d.shown[1].text, "/fw/*.yr?");
    EXPECT_EQ(d.shown[2].text, Folder() + "/*.yr?");
}

TEST_F(LoaderTest, SelectionFailuresKeepTheOldList) {
    Write(kFileListName, "/old.yrt\r\n");
    auto& d = testsupport::Dialogs();
    d.QueueCancel();
    EXPECT_EQ(BuildFileList(1), -2);
    d.QueueCancel();
    EXPECT_EQ(BuildFileList(0), -2);
    // A list file that does not open discards what was gathered.
    d.QueueFile("/fw/a.yrt");
    d.QueueFile(InFolder("missing.yrl"));
    EXPECT_EQ(BuildFileList(1), -2);
    EXPECT_TRUE(d.Messages().last().startsWith(
        "BuildFileList Multiple Files: Error opening yrt file for input\r\n" + InFolder("missing.yrl")));
    EXPECT_EQ(Read(kFileListName), "/old.yrt\r\n");
}

TEST_F(LoaderTest, SingleFileModeTakesTheChoiceUnchanged) {
    auto& d = testsupport::Dialogs();
    d.QueueFile("/fw/list.yrl");
    EXPECT_EQ(BuildFileList(0), 1);
    EXPECT_EQ(Read(kFileListName), "/fw/list.yrl\r\n");
    EXPECT_EQ(SelectedFirmwareFile, "/fw/list.yrl");
    EXPECT_EQ(d.shown.back().title, "Select file to load");
}

TEST(ReadTextLines, AnyLineEndAndEmptyLines) {
    EXPECT_EQ(ReadTextLines("a\r\n\r\nb\nc\rd"), (QStringList{"a", "", "b", "c", "d"}));
    EXPECT_EQ(ReadTextLines("a\r\n"), QStringList{"a"});
    EXPECT_TRUE(ReadTextLines("").isEmpty());
}

class SimulatedLoadTest : public LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        SclWindow& w = SCL();
        w.chkSim.SetValue(1);
        w.txtPort.SetText("COM3");
        w.txtOrigSpeed.SetText("19200");
        w.txtxfrspeed.SetText("57600");
    }
};

TEST_F(SimulatedLoadTest, EveryLineIsPassedOverAndTheRestartFileGoesAtTheEnd) {
    WriteList({"/fw/1.yrt", "/fw/2.yrt", "/fw/3.yrt"});
    RestartIndex = 1;
    EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(false); }), 0);
    EXPECT_EQ(LDR().txtFileName.Text(), "/fw/3.yrt");
    EXPECT_FALSE(QFile::exists(InFolder(kRestartFileName)));
    EXPECT_EQ(LDR().cmdStart.Caption(), "Start");
    EXPECT_TRUE(LDR().cmdReStart.Visible());
    // Written before each file; nothing was loaded, so the count stays.
    EXPECT_EQ(WriteRestartFile(1, nullptr), true);
    EXPECT_EQ(Read(kRestartFileName), "COM3,19200,57600,1\r\n");
}

TEST_F(SimulatedLoadTest, ListAndRestartFileProblems) {
    // No list at all.
    EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(false); }), -1);
    EXPECT_TRUE(LDR().lblMessage.Caption().startsWith("LoadTheFiles: Error opening file 'FileList.yrl' "));

    // A list exactly as long as the restart count: everything was loaded.
    WriteList({"/fw/1.yrt", "/fw/2.yrt"});
    Write(kRestartFileName, "COM3,19200,57600,2\r\n");
    RestartIndex = 2;
    EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(true); }), 0);
    EXPECT_FALSE(QFile::exists(InFolder(kRestartFileName)));

    // A shorter list is not the list of that load: nothing is reported as
    // loaded and the restart file stays.
    Write(kRestartFileName, "COM3,19200,57600,3\r\n");
    RestartIndex = 3;
    EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(true); }), -1);
    EXPECT_EQ(Read(kRestartFileName), "COM3,19200,57600,3\r\n");
    EXPECT_EQ(LDR().cmdStart.Caption(), "Start");

    // The restart file cannot be written (a folder holds its name).
    QFile::remove(InFolder(kRestartFileName));
    ASSERT_TRUE(QDir(Folder()).mkdir(kRestartFileName));
    RestartIndex = 0;
    EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(false); }), -1);
    EXPECT_TRUE(LDR().lblMessage.Caption().startsWith("LoadTheFiles: Error opening Loader Restart file for output; "));
}

TEST_F(LoaderTest, EmptyLineOrEmptyFileIsNoFirmware) {
    SclWindow& w = SCL();
    w.txtPort.SetText("COM1");
    w.txtOrigSpeed.SetText("19200");
    w.txtxfrspeed.SetText("57600");
    Write("empty.yrt", "");
    // Sparse: takes no room, and its size counted in 32 bits is 150.
    QFile huge(InFolder("huge.yrt"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize((qint64(1) << 32) + 150));
    huge.close();
    for (const QString& entry : {QString(), InFolder("empty.yrt"), InFolder("missing.yrt"), InFolder("huge.yrt")}) {
        WriteList({"   ", entry});
        RestartIndex = 1;  // the first line is passed over
        FirmwareValid = false;
        EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(true); }), -1) << entry.toStdString();
        EXPECT_TRUE(LDR().lblMessage.Caption().startsWith("Could not set up the file transfer, Problems opening file(s)"));
        EXPECT_EQ(Read(kRestartFileName), "COM1,19200,57600,1\r\n");
        EXPECT_EQ(DeviceState, "INVALID");
    }
    EXPECT_FALSE(QFile::exists(InFolder("missing.yrt")));
}

// A full disk: the file list, the restart file and a list saved under
// another name used to be left empty while the program went on as if they
// had been written.
TEST_F(SimulatedLoadTest, TheLoadersFilesAreKeptWhenTheDiskIsFull) {
    const QString tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG));
    auto& d = testsupport::Dialogs();
    Write(kFileListName, "/fw/old.yrt\r\n");
    Write(kRestartFileName, "COM9,19200,57600,1\r\n");
    Write("saved.yrl", "/fw/saved.yrt\r\n");
    {
        testsupport::FileSizeLimit limit(8);
        d.QueueFile("/fw/a-new-firmware-file.yrt");
        EXPECT_EQ(BuildFileList(0), -2);
        EXPECT_EQ(d.Messages().last(), "BuildFileList error opening file \r\n" + Folder() + "/" + kFileListName +
                                           "\r\n" + tooLarge);

        RestartIndex = 0;
        EXPECT_EQ(AsTheLoad([&] { return LoadTheFiles(false); }), -1);
        EXPECT_TRUE(LDR().lblMessage.Caption().startsWith(
            "LoadTheFiles: Error opening Loader Restart file for output; " + tooLarge));

        ADV().Show();
        d.QueueFile(InFolder("saved.yrl"));
        ADV().cmdSaveFileList.PerformClick();
        EXPECT_TRUE(LastErrorMessage.startsWith("The file list could not be saved as " + InFolder("saved.yrl") +
                                                ": " + tooLarge))
            << LastErrorMessage.toStdString();
    }
    EXPECT_EQ(Read(kFileListName), "/fw/old.yrt\r\n");
    EXPECT_EQ(Read(kRestartFileName), "COM9,19200,57600,1\r\n");
    EXPECT_EQ(Read("saved.yrl"), "/fw/saved.yrt\r\n");
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^\\.")), QStringList());
}
