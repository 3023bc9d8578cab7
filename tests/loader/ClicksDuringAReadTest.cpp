// The loader's Start and the main window's Loader button clicked while a
// settings read waits for its replies, as the window system hands a click
// over: queued, and seen when the program next takes the user's input.
#include "LoaderFixture.h"

#include "common/QueuedInput.h"
#include "control/Buttons.h"
#include "control/SettingsGrid.h"
#include "link/LineOwner.h"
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

// The main window's Loader button is greyed while the read runs, and a
// click on it is refused: neither the warning nor the loader window opens
// in the middle of the read, which reads everything. Once the read has
// ended the button opens the loader as always.
TEST_F(ClicksDuringARead, TheLoaderButtonWaitsUntilTheReadHasEnded) {
    StartSlowProcessor();
    LDR().Hide();
    bool greyed = false;
    QObject context;
    QTimer::singleShot(600, &context, [&greyed] {
        QWidget* loader = SCL().cmdStart.Widget();
        greyed = !loader->isEnabled();
        EXPECT_TRUE(testsupport::QueueClickOnWidget(loader, loader->rect().center()));
    });

    ASSERT_TRUE(testsupport::ClickControl(SCL().cmdRefreshAll));
    EXPECT_TRUE(greyed);
    EXPECT_FALSE(DgLoaded() && DG().Visible());
    EXPECT_FALSE(LDR().Visible());
    EXPECT_GT(QueriesSent(), 40);
    EXPECT_TRUE(LogLines().filter("Settings read stopped").isEmpty());
    EXPECT_EQ(LogLines().filter("Input not acted on: Not started: Get Current State runs on the line").size(), 1);

    When warning([] { return DgLoaded() && DG().Visible(); }, [] { DG().Command1.PerformClick(); });
    ASSERT_TRUE(testsupport::ClickControl(SCL().cmdStart));
    EXPECT_TRUE(LDR().Visible());
}
