// The loader's Start and the main window's Loader button clicked while a
// settings read waits for its replies, as the window system hands a click
// over: queued, and seen when the program next takes the user's input.
#include "LoaderFixture.h"

#include "common/QueuedInput.h"
#include "control/Buttons.h"
#include "control/SettingsGrid.h"
#include "link/LineUse.h"
#include "loader/DgWindow.h"

using namespace loadertest;

namespace {
constexpr char kWaitsForTheRead[] = "The load starts as soon as the settings read has stopped";

class ClicksDuringARead : public LoaderEmulatorTest {
protected:
    // A processor that answers every command 150 ms late, and the main
    // window ready for Get Current State.
    void StartSlowProcessor() {
        plat::SetTimeScale(0.2);
        config_.model = "KTL8";
        config_.replyDelayMs = 750;  // 150 ms at this time scale
        StartProcessor();
        SCL().DeviceModel.SetText("KTL8");
        BuildSettingsGrid();
        EnableButtons("ALL");
        port_->clearLineLog();
    }
    int QueriesSent() const { return static_cast<int>(port_->lineLog().count("\x02" "2003")); }
};
}  // namespace

// Start 0.6 s into the read: the loader's message line says what the load
// waits for before the read's next query goes out, the read stops at that
// query, and the file goes to the boot loader without another click.
TEST_F(ClicksDuringARead, StartIsSeenAtOnceTheReadStopsAndTheLoadFollows) {
    StartSlowProcessor();
    const QByteArray bytes = Firmware("fw.yrt", 1234);
    testsupport::Dialogs().QueueFile(InFolder("fw.yrt"));
    LdrPromptAnswerer answers;
    int queriesAtClick = -1, queriesAtWords = -1;
    const testsupport::After click(600, [&] {
        queriesAtClick = QueriesSent();
        EXPECT_TRUE(testsupport::QueueClick(LDR().cmdStart));
    });
    When words([] { return LDR().lblMessage.Caption().startsWith(kWaitsForTheRead); },
               [&] {
                   queriesAtWords = QueriesSent();
                   sim_->config().replyDelayMs = 0;  // the load itself need not be slow
               });

    ASSERT_TRUE(testsupport::ClickControl(SCL().cmdRefreshAll));  // returns when the read has stopped
    ASSERT_GE(queriesAtClick, 1);
    // A read that stopped at once may have ended before the watcher looked.
    if (!words.done && LDR().lblMessage.Caption().startsWith(kWaitsForTheRead)) queriesAtWords = QueriesSent();
    ASSERT_GE(queriesAtWords, 0);
    sim_->config().replyDelayMs = 0;
    EXPECT_LE(queriesAtWords, queriesAtClick + 1);
    EXPECT_LE(QueriesSent(), queriesAtClick + 1);
    EXPECT_LT(QueriesSent(), 20);  // a whole read asks some 45
    ASSERT_TRUE(plat::WaitFor([] { return !LineFreeAwaited() && !LoadRunning; }, 60000));
    EXPECT_EQ(sim_->files(), QList<QByteArray>{bytes});
    EXPECT_TRUE(answers.prompts.isEmpty()) << answers.prompts.join(" | ").toStdString();
    EXPECT_FALSE(LogLines().filter("Settings read stopped").isEmpty());
}

// Start while Get Current State still connects (the processor was in
// standby for the window): the read that would follow the connection does
// not begin, and the load follows.
TEST_F(ClicksDuringARead, StartDuringTheConnectionBeforeTheReadLeavesTheReadOut) {
    StartSlowProcessor();
    SclWindow& w = SCL();
    w.lstPort.SetListIndex(1);
    w.lstRate.SetListIndex(w.lstRate.Find("19200"));
    PowerState = "STANDBY";
    const QByteArray bytes = Firmware("fw.yrt", 1234);
    testsupport::Dialogs().QueueFile(InFolder("fw.yrt"));
    LdrPromptAnswerer answers;
    When start([this] { return port_->lineLog().contains("\x02" "2003A9"); },
               [] { EXPECT_TRUE(testsupport::QueueClick(LDR().cmdStart)); });
    When words([] { return LDR().lblMessage.Caption().startsWith("The load starts as soon as"); },
               [this] { sim_->config().replyDelayMs = 0; });

    ASSERT_TRUE(testsupport::ClickControl(w.cmdRefreshAll));
    ASSERT_TRUE(start.done);
    EXPECT_TRUE(words.done || LDR().lblMessage.Caption().startsWith("The load starts as soon as"));
    sim_->config().replyDelayMs = 0;
    EXPECT_EQ(DeviceState, "POWERED");
    EXPECT_FALSE(port_->lineLog().contains("\x02" "20034C"));  // the read's first query
    ASSERT_TRUE(plat::WaitFor([] { return !LineFreeAwaited() && !LoadRunning; }, 60000));
    EXPECT_EQ(sim_->files(), QList<QByteArray>{bytes});
    EXPECT_TRUE(answers.prompts.isEmpty()) << answers.prompts.join(" | ").toStdString();
}

// The Loader button during the read opens the loader window (after the
// warning about USB-to-serial converters) while the read still runs; the
// read, which the window does not stop, then reads everything.
TEST_F(ClicksDuringARead, TheLoaderButtonOpensTheLoaderWhileTheReadRuns) {
    StartSlowProcessor();
    LDR().Hide();
    bool openedDuringTheRead = false;
    When warning([] { return DgLoaded() && DG().Visible(); }, [] { DG().Command1.PerformClick(); });
    When opened([] { return LDR().Visible(); }, [&] { openedDuringTheRead = LineBusy(); });
    const testsupport::After click(600, [] { EXPECT_TRUE(testsupport::QueueClick(SCL().cmdStart)); });

    ASSERT_TRUE(testsupport::ClickControl(SCL().cmdRefreshAll));
    EXPECT_TRUE(warning.done);
    ASSERT_TRUE(opened.done);
    EXPECT_TRUE(openedDuringTheRead);
    EXPECT_GT(QueriesSent(), 40);
    EXPECT_TRUE(LogLines().filter("Settings read stopped").isEmpty());
}
