// The model and firmware prompts and what they write back to ZIVO.ini.
#include "LinkTestSupport.h"
#include "startup/FwrWindow.h"
#include "startup/IniFile.h"
#include "startup/MdlWindow.h"

using namespace linktest;

namespace {
// The tests compare the whole file after a prompt. The comment line, the [COMMANDS] section and
// the CRLF line ends must survive byte for byte, and only the line that was answered may change.
const QByteArray kIni =
    "' user file\r\n[SYSTEM]\r\nModel = KTL4   ' the box\r\nCurrent Firmware = 1.01\r\n[COMMANDS]\r\nX = [1] B0;0..1\r\n";

// Each test gets a fresh ZIVO.ini and a known model list before any prompt is shown.
class PromptTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        testsupport::WriteFile(Folder() + "/ZIVO.ini", kIni);
        VidrexModelList() = QStringList{"None", "KTL4", "KTL6", "KTL8"};
    }
    QByteArray Ini() const { return testsupport::ReadFile(Folder() + "/ZIVO.ini"); }
    // Runs `prompt` with `answer` called once the window is shown.
    template <typename W>
    void Run(void (*prompt)(), W& (*window)(), bool (*loaded)(), const std::function<void(W&)>& answer) {
        // The tests read results right after Run, so this timer must fire while prompt() is still
        // waiting for its window. It polls every 2 ms and stops before answering, so the answer
        // runs only once. If the window never shows, the fixture's 60 s timer ends the test.
        QTimer timer;
        timer.setInterval(2);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (loaded() && window().Visible()) {
                timer.stop();
                answer(window());
            }
        });
        timer.start();
        prompt();
    }
};
}  // namespace

TEST_F(PromptTest, ModelChoiceSetsTheBoxAndWritesTheKey) {
    struct Case {
        int index;
        QString model;
    } cases[] = {{0, "Vidrex"}, {3, "KTL8"}};
    for (const Case& c : cases) {
        // The file is rewritten each round, so the second case also starts from "Model = KTL4".
        testsupport::WriteFile(Folder() + "/ZIVO.ini", kIni);
        QStringList offered;
        Run<MdlWindow>(RunModelPrompt, MDL, MdlLoaded, [&](MdlWindow& w) {
            offered = w.lstModels.Items();
            EXPECT_EQ(w.Caption(), "Enter Vidrex Model Number");
            w.lstModels.SetListIndex(c.index);
        });
        EXPECT_EQ(offered, (QStringList{"None", "KTL4", "KTL6", "KTL8"}));  // offered at every show
        EXPECT_EQ(SCL().DeviceModel.Text(), c.model);
        // The whole Model line is replaced, including its trailing "' the box" comment. No other
        // byte changes.
        EXPECT_EQ(Ini(), QByteArray(kIni).replace("Model = KTL4   ' the box", "Model = " + c.model.toLatin1()));
        // Answering unloads the window, not just hides it.
        EXPECT_FALSE(MdlLoaded());
    }
}

// Even with an empty model list, "None" is offered.
TEST_F(PromptTest, ModelListAlwaysOffersNone) {
    VidrexModelList().clear();
    QStringList offered;
    Run<MdlWindow>(RunModelPrompt, MDL, MdlLoaded, [&](MdlWindow& w) {
        offered = w.lstModels.Items();
        w.UserClose();
    });
    EXPECT_EQ(offered, QStringList{"None"});
}

TEST_F(PromptTest, FirmwareOkWritesOnlyWhatWasTyped) {
    struct Case {
        QString typed, shown;
        bool written;
    } cases[] = {{"", "", false}, {"   ", "", false}, {" 1.07 ", "1.07", true}};
    for (const Case& c : cases) {
        testsupport::WriteFile(Folder() + "/ZIVO.ini", kIni);
        SCL().txtFirmware.SetText("old");
        QString text;
        Run<FwrWindow>(RunFirmwarePrompt, FWR, FwrLoaded, [&](FwrWindow& w) {
            text = w.Label1.Caption();
            // The text field starts empty at every show, even after an earlier case typed into it.
            EXPECT_TRUE(w.Text1.Text().isEmpty());
            w.Text1.SetText(c.typed);
            w.Command1.PerformClick();
        });
        EXPECT_EQ(SCL().txtFirmware.Text(), c.shown);
        EXPECT_EQ(Ini(), c.written ? QByteArray(kIni).replace("Current Firmware = 1.01", "Current Firmware = 1.07")
                                   : kIni);
        EXPECT_TRUE(text.startsWith("If you know the firmware currently loaded"));
        EXPECT_TRUE(text.contains("right.\r\n\r\nThe format is N.NN where N are digits (e.g. 1.07).\r\n\r\nClick 'OK'"
                                  "\r\n\r\nIf you do not know the firmware loaded just click 'OK'"));
    }
}

// A version that is not digits and dots is refused, by OK and by Enter,
// before anything is taken or written; the window stays for the correction.
TEST_F(PromptTest, AVersionThatIsNotDigitsAndDotsIsRefusedAndTheWindowStays) {
    SCL().txtFirmware.SetText("old");
    Run<FwrWindow>(RunFirmwarePrompt, FWR, FwrLoaded, [](FwrWindow& w) {
        // A non-ASCII character makes the version invalid. Each refusal gives exactly one message
        // box, so two refusals give two boxes.
        w.Text1.SetText(QString::fromUtf8("1.1\u20ac"));
        w.Command1.PerformClick();
        EXPECT_TRUE(w.Visible());
        w.Text1.SetText(QString());
        // The "\r" acts as Enter and is refused just as OK was.
        w.Text1.TypeText("1.x\r");
        EXPECT_TRUE(w.Visible());
        EXPECT_EQ(SCL().txtFirmware.Text(), "old");
        w.Text1.SetText("1.12");
        w.Command1.PerformClick();
    });
    const QStringList boxes = testsupport::Dialogs().Messages();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[0].startsWith(QString::fromUtf8("\"1.1\u20ac\" is no firmware version: a version is digits and dots")));
    EXPECT_TRUE(boxes[1].startsWith("\"1.x\" is no firmware version"));
    EXPECT_EQ(SCL().txtFirmware.Text(), "1.12");
    EXPECT_EQ(Ini(), QByteArray(kIni).replace("Current Firmware = 1.01", "Current Firmware = 1.12"));
}

// Enter takes the trimmed text into the box, but unlike OK it writes nothing to the file.
TEST_F(PromptTest, EnterSetsTheBoxWithoutWriting) {
    Run<FwrWindow>(RunFirmwarePrompt, FWR, FwrLoaded, [](FwrWindow& w) { w.Text1.TypeText(" 2.00 \r"); });
    EXPECT_EQ(SCL().txtFirmware.Text(), "2.00");
    EXPECT_EQ(Ini(), kIni);
}

// Closing either window by its close box changes neither box nor file, even with "3.3" typed.
TEST_F(PromptTest, CloseBoxSetsAndWritesNothing) {
    SCL().DeviceModel.SetText("KTL6");
    SCL().txtFirmware.SetText("1.10");
    Run<MdlWindow>(RunModelPrompt, MDL, MdlLoaded, [](MdlWindow& w) { w.UserClose(); });
    Run<FwrWindow>(RunFirmwarePrompt, FWR, FwrLoaded, [](FwrWindow& w) {
        w.Text1.SetText("3.3");
        w.UserClose();
    });
    EXPECT_EQ(SCL().DeviceModel.Text(), "KTL6");
    EXPECT_EQ(SCL().txtFirmware.Text(), "1.10");
    EXPECT_EQ(Ini(), kIni);
}
