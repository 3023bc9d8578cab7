// A processor that runs its firmware answers a file's framed pieces with
// packets: two of them stop the load, as no boot loader takes the file. One
// alone may be the late answer to the command before the file, and does not.
#include "LoaderFixture.h"

#include "loader/RsWindow.h"

#include <atomic>

using namespace loadertest;

TEST_F(LoaderEmulatorTest, TwoPacketsInAnswerToTheFileStopItAndOneDoesNot) {
    // At full time: the answers must be taken in within the watchdog's
    // period of 3 s, which the test's usual scale would make a moment.
    plat::SetTimeScale(1.0);
    SCL().txtTO.SetText(testsupport::GenerousReplyLimit());
    config_.baud = 57600;
    for (const int pieces : {1, 2}) {
        SCOPED_TRACE(std::to_string(pieces) + " framed pieces");
        StartProcessor();
        // Every packet the processor sends, counted on its own thread.
        std::atomic<int> answers{0};
        {
            const std::lock_guard<std::recursive_mutex> lock(sim_->lock());
            sim_->log = [this, &answers](const QString& line) {
                if (line.startsWith("tx ") && line.contains("(STX)")) ++answers;
                const std::lock_guard<std::mutex> logLock(simLogLock_);
                simLog_ << QString::number(plat::NowMs()) + " " + line;
                if (simLog_.size() > 20) simLog_.removeFirst();
            };
        }
        // A framed piece in each of the first blocks, plain bytes after them.
        QByteArray bytes = Firmware("fw.yrt", 3000);
        for (int i = 0; i < pieces; ++i) bytes.replace(40 + 100 * i, 5, QByteArray("\x02" "zz0\x03", 5));
        Write("fw.yrt", bytes);
        // Not where the case before ended.
        XfrPosition = 0;
        port_->setStalled(false);
        // Should the file reach the block after the pieces first, the line
        // holds it until the program has taken in the processor's answers:
        // however late either thread runs, they are in before that block is
        // judged.
        const quint32 packetsBefore = PacketsReceivedTotal;
        When stall([pieces] { return XfrPosition >= 100 * pieces; }, [this] { port_->setStalled(true); });
        When resume([&] { return stall.done && PacketsReceivedTotal - packetsBefore >= quint32(pieces); },
                    [this] { port_->setStalled(false); });
        // Two blocks later the line holds the file for good: a load that goes
        // on ends by the watchdog, without the wait after a whole file.
        When hold([pieces] { return XfrPosition >= 100 * pieces + 200; }, [this] { port_->setStalled(true); });
        testsupport::Dialogs().Clear();
        LdrPromptAnswerer prompts;
        prompts.cancelOn = "Boot Loader timed out";
        QFile::remove(InFolder("LogFile.txt"));

        // Started into the boot loader by hand, as the user believed.
        ChooseForRestartByHand("fw.yrt").cmdReStart.PerformClick();

        EXPECT_EQ(answers, pieces);
        bool stoppedByPackets = false;
        for (const QString& line : LogLines())
            stoppedByPackets = stoppedByPackets || line.contains("the processor answers the file with packets");
        EXPECT_EQ(stoppedByPackets, pieces == 2);
        ASSERT_EQ(prompts.prompts.size(), 1);
        EXPECT_TRUE(prompts.prompts[0].startsWith("Confirm Operation: KTL6 Boot Loader timed out and aborted, "))
            << prompts.prompts[0].toStdString();
        EXPECT_EQ(sim_->filesLoaded(), 0);
        EXPECT_EQ(sim_->mode(), vidrex::Processor::Mode::Normal);
    }
}
