// The processor emulator, in-process behind the fake port and on a real
// pseudo-terminal with the termios port.
#include "common/TestSupport.h"
#include "common/When.h"
#include "doubles/FakeSerialPort.h"
#include "platform/core/Events.h"
#include "platform/serial/ComPorts.h"
#include "platform/serial/Termios2.h"
#include "platform/serial/TermiosSerialPort.h"
#include "vidrex-sim/CommandTable.h"
#include "vidrex-sim/Processor.h"
#include "vidrex-sim/ProcessorThread.h"
#include "vidrex-sim/PtyLine.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// How long a test waits for what must come: a wait ends as soon as it has
// come, and a busy machine may hold the emulator's thread back for seconds.
constexpr int kGenerousMs = 20000;

using vidrex::Processor;

const char kIni[] =
    "[SYSTEM]\r\n"
    "Model = KTL6\r\n"
    "[COMMANDS]\r\n"
    "Brightness /R /N = [1] B0;0..100\r\n"
    "Contrast = [1] B1;0..100   ' the usual range\r\n"
    "Hue = [2] B2;-1.5..1.25\r\n"
    "Mode = [2] B3;(0)Off, (1)On, (2)\"Auto, slow\"\r\n"
    "Sharpness = [3] B4;INTEGER; 0 to 20\r\n"
    "Colour = [3] B6;BYTE H;(0)No,(1)Yes\r\n"
    "Tag = [3] B5;BYTE A\r\n"
    "Reboot /W = [3] B7(1);(1)Go\r\n"
    "Loader = [3] B8(3);(1)Go\r\n"
    "Gamma (M:KTL8) = [1] B9;0..10\r\n";

QByteArray Packet(const QByteArray& type, const QByteArray& data) {
    return "\x02" + type + QByteArray::number(static_cast<int>(data.size()), 16).rightJustified(2, '0') + data + "\x03";
}
QByteArray Query(const char* code) { return Packet("20", QByteArray(code) + '\0'); }
QByteArray Set(const char* code, const QByteArray& value) {
    return Packet("30", QByteArray(code) + '\0' + value + '\0');
}
QByteArray Result(const char* code, const QByteArray& value) { return Processor::ResultReply(code, value); }

// The processor behind the in-process port; the test plays the program.
class SimFixture : public ::testing::Test {
protected:
    void SetUp() override { testsupport::PortsStandAlone(); }
    // A processor with short delays, but for the quiet time that ends a
    // file: 1 s, so that a test held back by a busy machine before it hands
    // over the next block does not end the file.
    void Start(vidrex::Config config = {}, const QString& ini = QString::fromLatin1(kIni)) {
        config.powerOnDelayMs = 20;
        config.rebootMs = 50;
        config.bootLoaderDelayMs = 10;
        config.loaderEndIdleMs = 1000;
        sim_ = vidrex::ProcessorThread(config, vidrex::ParseCommandTable(ini));
        vidrex::AttachToFake(sim_, port_);
        port_.setRThreshold(1);
        port_.setSettings(QString::number(config.baud) + ",n,8,1");
        port_.setOnComm([this](int ev) {
            if (ev == plat::comm::EvReceive) {
                ++receiveEvents_;
                rx_ += port_.input();
            }
            if (ev == plat::comm::EvCTS && !port_.ctsHolding()) ++ctsDrops_;
        });
        ASSERT_TRUE(port_.open());
    }
    // A processor with its own delays, as the program's tests run it, sent
    // into its boot loader over a handshaking line.
    void StartWithOwnDelaysInBootLoader() {
        vidrex::Config config;
        config.model = "KTL8";
        sim_ = vidrex::ProcessorThread(config);
        vidrex::AttachToFake(sim_, port_);
        port_.setRThreshold(1);
        port_.setOnComm([this](int ev) {
            if (ev == plat::comm::EvReceive) rx_ += port_.input();
        });
        port_.setSettings("19200,n,8,1");
        port_.setHandshaking(plat::Handshaking::RtsCts);
        ASSERT_TRUE(port_.open());
        port_.output(Set("AD", "1"));
        ASSERT_TRUE(WaitForText("yrt File now"));
    }
    // Writes a packet and returns what came back up to the first ETX, or
    // everything after `ms` without one.
    QByteArray Exchange(const QByteArray& packet, int ms = kGenerousMs) {
        rx_.clear();
        port_.output(packet);
        (void)QTest::qWaitFor([&] { return rx_.contains('\x03'); }, ms);
        // What the processor sent after it stays for WaitForText.
        const qsizetype etx = rx_.indexOf('\x03');
        return etx < 0 ? rx_ : rx_.left(etx + 1);
    }
    bool WaitForText(const QByteArray& text, int ms = kGenerousMs) {
        return QTest::qWaitFor([&] { return rx_.contains(text); }, ms);
    }
    plat::FakeSerialPort port_;
    vidrex::ProcessorThread sim_;
    QByteArray rx_;
    int receiveEvents_ = 0;
    int ctsDrops_ = 0;
};

TEST(VidrexFrames, RepliesAreFramedWithLengthAndChecksum) {
    EXPECT_EQ(Processor::Acknowledgement(), QByteArray("\x02" "01051\0" "30\0" "5C\x03", 13));
    const QByteArray power = Processor::ResultReply("A1", "1");
    EXPECT_EQ(power.left(9), QByteArray("\x02" "2105A1\0" "1", 9));
    unsigned sum = 0;
    for (int i = 0; i < power.size() - 3; ++i) sum += static_cast<unsigned char>(power[i]);
    EXPECT_EQ(power.mid(power.size() - 3, 2), QByteArray::number(sum & 0xFF, 16).toUpper().rightJustified(2, '0'));
    EXPECT_EQ(Processor::ErrorReply(4).left(6), "\x02" "02014");
    EXPECT_EQ(Processor::ErrorReply(11).left(7), "\x02" "020211");
    EXPECT_EQ(Processor::ResultReply("B1", QByteArray(20, '7')).mid(3, 2), "18");
}

TEST(VidrexFrames, CommandTableFromIni) {
    const vidrex::CommandTable t = vidrex::ParseCommandTable(
        QString::fromLatin1(kIni) + "[SYSTEM]\r\nBaud Rates = 9600:2, 115200:7\r\n");
    EXPECT_EQ(t.rows, 10);
    EXPECT_TRUE(t.byCode["B0"].readOnly);
    EXPECT_TRUE(t.byCode["B7"].writeOnly);
    EXPECT_EQ(t.byCode["B7"].action, QChar('1'));
    EXPECT_EQ(t.byCode["B2"].decimals, 2);
    EXPECT_EQ(t.byCode["B2"].initial, "0.00");
    EXPECT_EQ(t.byCode["B3"].listValues, (QList<int>{0, 1, 2}));
    EXPECT_EQ(t.byCode["B4"].max, 20);
    EXPECT_TRUE(t.byCode["B6"].hexByte);
    EXPECT_TRUE(t.byCode["B5"].asciiByte);
    EXPECT_TRUE(t.byCode.contains("B9"));  // the condition is dropped
    ASSERT_EQ(t.baudRates.size(), 2);
    EXPECT_EQ(t.baudRates[1], qMakePair(115200, QString("7")));
    // A second [COMMANDS] header starts the table again.
    EXPECT_EQ(vidrex::ParseCommandTable(QString(kIni) + "[COMMANDS]\r\nX = [1] C0;0..1\r\n").rows, 1);
}

TEST_F(SimFixture, SettingsAnswerByTheirRows) {
    Start();
    struct Case {
        QByteArray packet;
        QByteArray reply;
    };
    const Case cases[] = {
        {Query("B1"), Result("B1", "0")},
        {Set("B1", "50"), Processor::Acknowledgement()},
        {Query("b1"), Result("B1", "50")},
        {Set("B1", "101"), Processor::ErrorReply(4)},
        {Set("B1", "5x"), Processor::ErrorReply(8)},
        {Set("B0", "5"), Processor::ErrorReply(10)},  // read-only
        {Query("B7"), Processor::ErrorReply(2)},      // write-only
        {Query("ZZ"), Processor::ErrorReply(3)},
        {Set("ZZ", "1"), Processor::ErrorReply(3)},
        {Set("B2", "1.30"), Processor::ErrorReply(4)},
        {Set("B2", "1.125"), Processor::ErrorReply(8)},  // more decimals than the row
        {Set("B2", "-1.5"), Processor::Acknowledgement()},
        {Query("B2"), Result("B2", "-1.50")},
        {Set("B3", "2"), Processor::Acknowledgement()},
        {Set("B3", "3"), Processor::ErrorReply(4)},
        {Set("B4", "21"), Processor::ErrorReply(4)},
        {Set("B4", "20"), Processor::Acknowledgement()},
        {Set("B6", "FF"), Processor::Acknowledgement()},
        {Set("B6", "256"), Processor::ErrorReply(4)},
        {Set("B5", " "), Processor::Acknowledgement()},  // one character, a blank too
        {Query("B5"), Result("B5", " ")},
        {Set("B5", "Q1"), Processor::ErrorReply(9)},
        {Set("4C", "12"), Processor::Acknowledgement()},  // built in
        {Query("4C"), Result("4C", "12")},
        {Set("A9", "2.00"), Processor::ErrorReply(10)},
        {Packet("40", QByteArray("B1\0", 3)), Processor::ErrorReply(2)},
        {Packet("30", QByteArray("B1\0" "1\0" "2\0", 7)), Processor::ErrorReply(9)},
        {Packet("30", QByteArray("B1\0" "1", 4)), Processor::ErrorReply(7)},
        {Packet("30", QByteArray("B1\0", 3)), Processor::ErrorReply(9)},
        {QByteArray("\x02" "2009A1\0\x03", 9), Processor::ErrorReply(9)},  // length does not match
        {Packet("20", QByteArray("A1\x7f", 3)), Processor::ErrorReply(5)},
        {Packet("30", QByteArray("B1\0", 3) + QByteArray(300, '1') + '\0'), Processor::ErrorReply(11)},
    };
    for (const Case& c : cases) EXPECT_EQ(Exchange(c.packet), c.reply) << c.packet.toPercentEncoding().data();
}

// Settings are kept as the settings-by-state rows say: per input (also a
// setting no state row names), per output type, per preset or profile, or
// once; a preset or profile recalled sets back what it holds, and 53/52
// store into the one their row names.
TEST_F(SimFixture, SettingsAreKeptAsTheStateRowsSay) {
    const QString ini = QString::fromLatin1(kIni) +
                        "[COMMANDS]\r\n"
                        "Level = [1] B0;0..100\r\n"
                        "Size = [2] C2;-9..9\r\n"
                        "Resolution = [2] 61;(0)480p, (1)720p\r\n"
                        "Gamma = [2] 63;1.0..3.0\r\n"
                        "Code Byte = [3] C7;BYTE H\r\n"
                        "OSD = [3] 70;0..60\r\n"
                        "[SETTINGS BY STATE]\r\n"
                        "Input One = 4C,1 : 4C,1 ; [Level:B0]\r\n"
                        "Output Analog = 60,1 : 60,1 ; [Resolution:61]\r\n"
                        "Preset User 1 = E1,4 : 53,0 ; [Level:B0, Code:C7]\r\n"
                        "Display Profile 2 = E0,1 : 52,2 ; [Gamma:63]\r\n"
                        "[GENERAL SETTINGS]\r\n"
                        "OSD = 70\r\n";
    const vidrex::CommandTable table = vidrex::ParseCommandTable(ini);
    using vidrex::Keeping;
    EXPECT_EQ(table.keepingOf("B0"), Keeping::PerInput);
    EXPECT_EQ(table.keepingOf("C2"), Keeping::PerInput);  // no state row names it
    EXPECT_EQ(table.keepingOf("61"), Keeping::PerOutput);
    EXPECT_EQ(table.keepingOf("C7"), Keeping::PerPreset);
    EXPECT_EQ(table.keepingOf("63"), Keeping::PerProfile);
    EXPECT_EQ(table.keepingOf("70"), Keeping::Once);
    EXPECT_EQ(table.keepingOf("4C"), Keeping::Once);

    Start({}, ini);
    struct Step {
        QByteArray packet;
        QByteArray reply;
    };
    const QByteArray ack = Processor::Acknowledgement();
    const Step steps[] = {
        // Input 1, output 1, preset 0, profile 0 at the start.
        {Set("B0", "50"), ack}, {Set("C2", "3"), ack}, {Set("70", "30"), ack},
        {Set("4C", "2"), ack},
        {Query("B0"), Result("B0", "0")}, {Query("C2"), Result("C2", "0")}, {Query("70"), Result("70", "30")},
        {Set("C2", "-2"), ack},
        {Set("4C", "1"), ack},
        {Query("B0"), Result("B0", "50")}, {Query("C2"), Result("C2", "3")},
        {Set("61", "1"), ack}, {Set("60", "2"), ack}, {Query("61"), Result("61", "0")},
        {Set("60", "1"), ack}, {Query("61"), Result("61", "1")},
        // Preset 0 is selected: its code byte is FF; 53 0 stores level and
        // code byte into preset 4 (the Preset row's), which is then recalled.
        {Set("C7", "FF"), ack}, {Set("53", "0"), ack},
        {Set("B0", "10"), ack}, {Set("C7", "1"), ack},
        {Set("E1", "4"), ack}, {Query("B0"), Result("B0", "50")}, {Query("C7"), Result("C7", "FF")},
        {Set("C7", "2"), ack}, {Set("E1", "0"), ack}, {Query("C7"), Result("C7", "1")},
        {Set("E1", "4"), ack}, {Query("C7"), Result("C7", "2")},
        // Profiles likewise: 52 2 stores into profile 1 (E0 1).
        {Set("63", "2.2"), ack}, {Set("52", "2"), ack}, {Set("63", "1.8"), ack},
        {Set("E0", "1"), ack}, {Query("63"), Result("63", "2.2")},
        {Set("E0", "0"), ack}, {Query("63"), Result("63", "1.8")},
    };
    for (const Step& step : steps) EXPECT_EQ(Exchange(step.packet), step.reply) << step.packet.toPercentEncoding().data();
    EXPECT_EQ(sim_->heldValue("4C", "2", "C2"), "-2");
    sim_->setHeldValue("4C", "2", "B0", "77");
    EXPECT_EQ(Exchange(Set("4C", "2")), ack);
    EXPECT_EQ(sim_->value("B0"), "77");
}

TEST_F(SimFixture, AFirstValueComesBackWithAReboot) {
    vidrex::Config config;
    config.resetAtReboot = {"B1"};
    Start(config);
    EXPECT_EQ(Exchange(Set("B1", "40")), Processor::Acknowledgement());
    EXPECT_EQ(Exchange(Set("B3", "1")), Processor::Acknowledgement());
    EXPECT_EQ(Exchange(Set("B7", "1")), Processor::Acknowledgement());  // reboots
    EXPECT_EQ(sim_->mode(), Processor::Mode::Rebooting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim_->mode() == Processor::Mode::Normal; }, kGenerousMs));
    EXPECT_EQ(Exchange(Query("B1")), Result("B1", "0"));
    EXPECT_EQ(Exchange(Query("B3")), Result("B3", "1"));
}

TEST_F(SimFixture, PowerIdentityAndFirmware) {
    vidrex::Config config;
    config.chip = "YRT610";
    config.powerOnAfter = 2;
    Start(config);
    // Without a delay, a power-on that counted would be done before the next
    // query is even read.
    sim_->config().powerOnDelayMs = 0;
    EXPECT_EQ(Exchange(Query("A1")), Result("A1", "0"));
    EXPECT_EQ(Exchange(Set("A1", "1")), Processor::Acknowledgement());
    EXPECT_EQ(Exchange(Query("A1")), Result("A1", "0"));  // needs a second power-on
    sim_->config().powerOnDelayMs = 1000;  // long enough for a loaded machine to ask in between
    EXPECT_EQ(Exchange(Set("A1", "1")), Processor::Acknowledgement());
    EXPECT_EQ(Exchange(Query("A1")), Result("A1", "0"));  // not at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim_->poweredOn(); }, 10000));
    EXPECT_EQ(Exchange(Query("A1")), Result("A1", "1"));
    EXPECT_EQ(Exchange(Query("A8")), Result("A8", QByteArray("VIDREX\0KTL6 YRT610", 18)));
    EXPECT_EQ(Exchange(Query("A9")), Result("A9", "1.10"));
}

TEST_F(SimFixture, SpeedChangeSwitchesBeforeTheAnswerAndWrongSpeedIsIgnored) {
    Start();
    EXPECT_EQ(Exchange(Set("A3", "6"), 300), "");  // the acknowledgement goes out at 57600
    EXPECT_EQ(sim_->baud(), 57600);
    EXPECT_EQ(Exchange(Query("A1"), 300), "");  // the program is still at 19200
    EXPECT_GT(sim_->bytesIgnoredAtWrongSpeed(), 0);
    port_.close();
    port_.setSettings("57600,n,8,1");
    ASSERT_TRUE(port_.open());
    EXPECT_EQ(Exchange(Set("A3", "6")), Processor::Acknowledgement());
    EXPECT_EQ(Exchange(Query("A3")), Result("A3", "6"));
    EXPECT_EQ(Exchange(Set("A3", "9")), Processor::ErrorReply(4));
    port_.setSettings("14400,n,8,1");
    EXPECT_EQ(Exchange(Set("A3", "3"), 300), "");
    EXPECT_EQ(sim_->baud(), 57600);  // heard nothing at 14400
}

TEST_F(SimFixture, SpeedChangeCanAnswerFirst) {
    vidrex::Config config;
    config.a3AnswerAtNewSpeed = false;
    Start(config);
    EXPECT_EQ(Exchange(Set("A3", "2")), Processor::Acknowledgement());
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim_->baud() == 9600; }, kGenerousMs));
}

TEST_F(SimFixture, MenuPathsReachFirmwareUpdateAndDefaults) {
    Start();
    auto keys = [&](const QList<int>& sequence) {
        for (int k : sequence) ASSERT_EQ(Exchange(Set("A2", QByteArray::number(k))), Processor::Acknowledgement());
    };
    Exchange(Set("B1", "40"));
    // "4,5" and Enter: Menu, 4 x Down, Enter, 5 x Down, Enter.
    keys({5, 4, 4, 4, 4, 6, 4, 4, 4, 4, 4, 6});
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim_->defaultsRestored() == 1; }, kGenerousMs));
    EXPECT_EQ(Exchange(Query("B1")), Result("B1", "0"));
    // "4,6,1" and Enter.
    keys({5, 4, 4, 4, 4, 6, 4, 4, 4, 4, 4, 4, 6, 4});
    EXPECT_EQ(sim_->mode(), Processor::Mode::Normal);
    rx_.clear();
    port_.output(Set("A2", "6"));
    EXPECT_TRUE(WaitForText("yrt File now"));
    EXPECT_EQ(sim_->mode(), Processor::Mode::BootLoader);
}

TEST_F(SimFixture, UpdateAndDefaultsCommandsDependOnModelAndFirmware) {
    struct Case {
        const char* model;
        const char* firmware;
        bool update;
        bool defaults;
    };
    const Case cases[] = {
        {"KTL6", "1.10", false, false}, {"KTL6", "1.11B", true, true}, {"KTL6", "1.2", true, true},
        {"KTL8", "", true, false},      {"KTL4", "1.20", false, true},
    };
    for (const Case& c : cases) {
        vidrex::Config config;
        config.model = c.model;
        config.firmware = c.firmware;
        Processor sim(config);
        QByteArray out;
        sim.transmit = [&](const QByteArray& b) { out += b; };
        sim.lineBaud = [] { return 19200; };
        sim.receive(Set("AC", "1"), 19200);
        (void)QTest::qWaitFor([&] { return out.contains('\x03'); }, kGenerousMs);
        EXPECT_EQ(out, c.defaults ? Processor::Acknowledgement() : Processor::ErrorReply(3)) << c.model << c.firmware;
        out.clear();
        sim.receive(Set("AD", "1"), 19200);
        (void)QTest::qWaitFor([&] { return out.contains('\x03'); }, kGenerousMs);
        EXPECT_EQ(out, c.update ? Processor::Acknowledgement() : Processor::ErrorReply(3)) << c.model << c.firmware;
        // The processor acts on an update command right after its reply has left.
        EXPECT_EQ(sim.mode() != Processor::Mode::Normal, c.update);
    }
}

TEST_F(SimFixture, BootLoaderTakesBlocksUnderFlowControlAndReboots) {
    vidrex::Config config;
    config.model = "KTL8";
    config.firmwareAfterLoad = "1.20";
    config.loaderBusyMs = 20;
    Start(config);
    sim_->config().rebootMs = 1000;  // long enough to see it rebooting on a loaded machine
    port_.setHandshaking(plat::Handshaking::RtsCts);
    rx_.clear();
    port_.output(Set("AD", "1"));
    ASSERT_TRUE(WaitForText("Load yrt File now."));
    QByteArray file;
    for (int i = 0; i < 250; ++i) file.append(static_cast<char>(i * 7));
    int heldOnce = 0;
    for (int at = 0; at < file.size(); at += 100) {
        port_.output(file.mid(at, 100));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            if (port_.outBufferCount() > 0 && !port_.ctsHolding()) ++heldOnce;
            return port_.outBufferCount() == 0;
        }, kGenerousMs));
    }
    EXPECT_TRUE(WaitForText("Load complete"));
    EXPECT_EQ(sim_->filesLoaded(), 1);
    EXPECT_EQ(sim_->lastFile(), file);
    EXPECT_GE(ctsDrops_, 2);  // after each full block
    EXPECT_TRUE(rx_.contains("\\") && rx_.contains("\b|") && rx_.contains("\b/"));
    EXPECT_EQ(sim_->mode(), Processor::Mode::Rebooting);
    EXPECT_EQ(Exchange(Query("A9"), 30), "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim_->mode() == Processor::Mode::Normal; }, 10000));
    EXPECT_EQ(Exchange(Query("A9")), Result("A9", "1.20"));
}

TEST_F(SimFixture, BootLoaderThatErasesFirstAndAnswersEachBlockLate) {
    vidrex::Config config;
    config.model = "KTL8";
    config.loaderFirstBlockMs = 400;
    config.loaderBlockMs = 80;
    Start(config);
    port_.setHandshaking(plat::Handshaking::RtsCts);
    rx_.clear();
    port_.output(Set("AD", "1"));
    ASSERT_TRUE(WaitForText("Load yrt File now."));
    rx_.clear();
    // A block's sign comes when the block is written; the next block, sent
    // at once, does not leave the port before.
    const auto signs = [&] { return rx_.count('\\') + rx_.count('|') + rx_.count('/'); };
    // Half the delay: the wait below notices the block's leaving some
    // milliseconds after the emulator took it, more so on a busy machine.
    const qint64 least[] = {200, 40, 40};
    port_.output(QByteArray(100, 'y'));
    for (int block = 0; block < 3; ++block) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return port_.outBufferCount() == 0; }, kGenerousMs)) << block;
        QElapsedTimer sinceBlock;
        sinceBlock.start();
        if (block < 2) port_.output(QByteArray(100, 'y'));
        ASSERT_TRUE(QTest::qWaitFor([&] { return signs() > block; }, kGenerousMs)) << block;
        EXPECT_GE(sinceBlock.elapsed(), least[block]) << block;
        if (block < 2) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return port_.outBufferCount() == 0; }, kGenerousMs)) << block;
            EXPECT_GE(sinceBlock.elapsed(), least[block]) << "the next block waited behind block " << block;
        }
    }
    EXPECT_TRUE(WaitForText("Load complete"));
    EXPECT_EQ(sim_->lastFile().size(), 300);
}

TEST_F(SimFixture, RunningFirmwarePrintsItsStatusLineBetweenReplies) {
    vidrex::Config config;
    config.statusEveryMs = 30;
    Start(config);
    ASSERT_TRUE(WaitForText("\r\nInput 1 - 720p\r\n"));
    qsizetype lines = 0;
    for (int i = 0; i < 20; ++i) {
        QTest::qWait(10);
        lines += rx_.count("Input 1 - 720p");
        const QByteArray reply = Exchange(Query("A9"));
        ASSERT_TRUE(reply.endsWith(Result("A9", "1.10"))) << reply.toStdString();
    }
    EXPECT_GE(lines, 2);
}

TEST_F(SimFixture, FileOfWholeBlocksEndsAfterAQuietSpellAtAnyTimeScale) {
    // As the program's tests run it: every delay scaled down a hundredfold.
    plat::SetTimeScale(0.01);
    ASSERT_NO_FATAL_FAILURE(StartWithOwnDelaysInBootLoader());
    Processor& sim = *sim_;
    // Two full blocks with a pause between them longer than the quiet time
    // at this scale (5 ms) and shorter than the least quiet time after a
    // full block (50 ms), as a slow program leaves them: handed over with
    // the times they left the port, under the processor's lock, so that a
    // busy machine holding this test back does not stretch the pause.
    {
        const std::lock_guard<std::recursive_mutex> lock(sim.lock());
        const qint64 firstNs = Processor::SteadyNs();
        const qint64 pauseNs = qint64(plat::ScaledMs(sim.config().loaderEndIdleMs)) * 1000000 * 3;
        sim.receiveAt(firstNs, QByteArray(100, 'w'), 19200);
        sim.receiveAt(firstNs + pauseNs, QByteArray(100, 'w'), 19200);
    }
    // The program waits 10 s, scaled, before it asks for the firmware again:
    // by then the file has ended and the processor has rebooted.
    plat::WaitFor([] { return false; }, plat::ScaledMs(10000));
    EXPECT_EQ(Exchange(Query("A9")), Result("A9", "1.10"));
    EXPECT_EQ(sim.filesLoaded(), 1);
    EXPECT_EQ(sim.lastFile().size(), 200);
    plat::SetTimeScale(1);
}

TEST_F(SimFixture, AStallRightAfterTheFileStillEndsItBeforeTheProgramsRebootWait) {
    // In the tests the program runs in this process: a stall of the process
    // just after the file holds up the quiet time that ends the file and the
    // program's reboot wait alike. The file must end first, or the program's
    // next question would go into the file.
    plat::SetTimeScale(0.05);
    ASSERT_NO_FATAL_FAILURE(StartWithOwnDelaysInBootLoader());
    Processor& sim = *sim_;
    // Less than a block, which the boot loader has room for at once: no part
    // of the file waits for this process, which a busy machine may hold back
    // longer than the boot loader's quiet time at this scale.
    port_.output(QByteArray(50, 'w'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return port_.outBufferCount() == 0; }, kGenerousMs));
    const testsupport::After stall(1, [] { QThread::msleep(800); });
    plat::WaitFor([] { return false; }, plat::ScaledMs(10000));  // the program's reboot wait
    EXPECT_EQ(Exchange(Query("A9")), Result("A9", "1.10"));
    EXPECT_EQ(sim.filesLoaded(), 1);
    EXPECT_EQ(sim.lastFile().size(), 50);  // the question did not go into the file
    plat::SetTimeScale(1);
}

TEST_F(SimFixture, FailedTransferSaysSoAndIsReadyAgain) {
    vidrex::Config config;
    config.model = "KTL8";
    config.loaderFailAt = 150;
    Start(config);
    rx_.clear();
    port_.output(Set("AD", "1"));
    ASSERT_TRUE(WaitForText("yrt File now"));
    rx_.clear();
    port_.output(QByteArray(300, 'f'));
    ASSERT_TRUE(WaitForText("restart."));
    EXPECT_TRUE(rx_.contains("Failure"));
    EXPECT_TRUE(WaitForText("yrt File now"));
    EXPECT_EQ(sim_->filesLoaded(), 0);
}

TEST_F(SimFixture, TenXAbortTheLoad) {
    vidrex::Config config;
    config.model = "KTL8";
    Start(config);
    port_.output(Set("AD", "1"));
    ASSERT_TRUE(WaitForText("yrt File now"));
    port_.output(QByteArray(100, 'd') + "xxxxxxxxx");
    // The bytes reach the processor as they leave the port.
    ASSERT_TRUE(QTest::qWaitFor([&] { return port_.outBufferCount() == 0; }, kGenerousMs));
    EXPECT_EQ(sim_->aborts(), 0);
    port_.output("x");
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim_->aborts() == 1; }, kGenerousMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim_->mode() == Processor::Mode::Normal; }, kGenerousMs));
    EXPECT_EQ(sim_->filesLoaded(), 0);
    EXPECT_EQ(Exchange(Query("A1")), Result("A1", "0"));
}

TEST_F(SimFixture, BootLoaderAtItsOwnSpeedAndFromTheStart) {
    vidrex::Config config;
    config.model = "KTL8";
    config.startInBootLoader = true;
    config.loaderBaud = 57600;
    Start(config);  // the port at 19200
    EXPECT_EQ(sim_->mode(), Processor::Mode::BootLoader);
    EXPECT_EQ(sim_->baud(), 57600);
    const QByteArray file(150, 'w');
    port_.output(file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim_->bytesIgnoredAtWrongSpeed() == 150; }, kGenerousMs));
    EXPECT_TRUE(rx_.isEmpty());
    port_.setSettings("57600,n,8,1");
    port_.output(file);
    ASSERT_TRUE(WaitForText("Load complete"));
    EXPECT_TRUE(rx_.contains('\\'));
    EXPECT_EQ(sim_->lastFile(), file);
    // Back at its own speed after the reboot; the update command sends it to
    // the boot loader at 57600 again, where the program at 19200 cannot hear it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim_->mode() == Processor::Mode::Normal; }, kGenerousMs));
    EXPECT_EQ(sim_->baud(), 19200);
    port_.setSettings("19200,n,8,1");
    EXPECT_EQ(Exchange(Set("AD", "1")), Processor::Acknowledgement());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim_->mode() == Processor::Mode::BootLoader; }, kGenerousMs));
    EXPECT_EQ(sim_->baud(), 57600);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim_->bytesSentAtWrongSpeed() > 0; }, kGenerousMs));
}

TEST_F(SimFixture, SpeedAcknowledgedButKept) {
    vidrex::Config config;
    config.a3KeepsSpeed = true;
    Start(config);
    EXPECT_EQ(Exchange(Set("A3", "6")), Processor::Acknowledgement());
    EXPECT_EQ(sim_->baud(), 19200);
    EXPECT_EQ(Exchange(Query("A3")), Result("A3", "4"));
}

TEST_F(SimFixture, LineDroppedOnceTheFileIsTaken) {
    vidrex::Config config;
    config.model = "KTL8";
    config.dropLineAfterFile = true;
    Start(config);
    bool lost = false;
    port_.setOnComm([&](int ev) {
        if (ev == plat::comm::EvReceive) rx_ += port_.input();
        lost = lost || ev == plat::comm::EventDeviceLost;
    });
    port_.output(Set("AD", "1"));
    ASSERT_TRUE(WaitForText("yrt File now"));
    port_.output(QByteArray(250, 'w'));
    EXPECT_TRUE(QTest::qWaitFor([&] { return lost; }, kGenerousMs));
    EXPECT_EQ(sim_->filesLoaded(), 1);
    EXPECT_FALSE(port_.portOpen());
}

TEST_F(SimFixture, RebootSettingGoesQuietThenAnswers) {
    Start();
    // The processor keeps its own time: long enough that a loaded machine
    // still asks while it reboots.
    sim_->config().rebootMs = 1000;
    EXPECT_EQ(Exchange(Set("B7", "1")), Processor::Acknowledgement());
    EXPECT_EQ(Exchange(Query("A1"), 20), "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim_->mode() == Processor::Mode::Normal; }, kGenerousMs));
    EXPECT_EQ(sim_->bytesIgnoredWhileRebooting(), Query("A1").size());
    EXPECT_EQ(Exchange(Query("A1")), Result("A1", "0"));
    EXPECT_EQ(Exchange(Set("B8", "1")), Processor::Acknowledgement());
    EXPECT_TRUE(WaitForText("yrt File now"));
}

// Switched off and on: quiet for its reboot time, then in standby with the
// settings it held.
TEST_F(SimFixture, SwitchedOffAndOnItComesBackInStandbyWithItsSettings) {
    vidrex::Config config;
    config.poweredOn = true;
    Start(config);
    EXPECT_EQ(Exchange(Set("B1", "40")), Processor::Acknowledgement());
    sim_->config().rebootMs = 1000;  // long enough that a loaded machine still asks meanwhile
    sim_->restartInStandby();
    EXPECT_EQ(Exchange(Query("A1"), 20), "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim_->mode() == Processor::Mode::Normal; }, 5000));
    EXPECT_EQ(Exchange(Query("A1")), Result("A1", "0"));
    EXPECT_EQ(Exchange(Query("B1")), Result("B1", "40"));
    // One that answers only the power commands in standby.
    sim_->config().answersInStandby = false;
    EXPECT_EQ(Exchange(Query("B1"), 200), "");
    EXPECT_EQ(Exchange(Query("A1")), Result("A1", "0"));
}

TEST_F(SimFixture, DebuggerTurnsOnAndOff) {
    Start();
    rx_.clear();
    port_.output("\r\n\r\ndebug\r\n");
    ASSERT_TRUE(WaitForText(">"));
    EXPECT_TRUE(sim_->debuggerOn());
    rx_.clear();
    port_.output("ver\r\n");
    EXPECT_TRUE(WaitForText("KTL6 1.10\r\n>"));
    // Packets still work while the debugger runs.
    EXPECT_EQ(Exchange(Query("A1")), Result("A1", "0"));
    port_.output("exit\r\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sim_->debuggerOn(); }, kGenerousMs));
}

TEST_F(SimFixture, IncompletePacketGetsTheTimingError) {
    Start();
    EXPECT_EQ(Exchange(QByteArray("\x02" "2003A1\0", 8)), Processor::ErrorReply(6));
}

TEST_F(SimFixture, FaultSwitches) {
    struct Case {
        const char* name;
        std::function<void(vidrex::Faults&)> set;
        QList<QByteArray> expected;  // what each of three queries gets back
    };
    const QByteArray ack = Processor::Acknowledgement();
    const QByteArray packet = Set("B1", "7");
    const Case cases[] = {
        {"echo", [](vidrex::Faults& f) { f.echo = true; }, {packet + ack, packet + ack, packet + ack}},
        {"stray", [](vidrex::Faults& f) { f.stray = "\r\n~"; }, {"\r\n~" + ack, "\r\n~" + ack, "\r\n~" + ack}},
        {"no reply", [](vidrex::Faults& f) { f.noReplyTo = {2}; }, {ack, "", ack}},
        {"error", [](vidrex::Faults& f) { f.errorCode = 1; f.errorTo = {1, 3}; },
         {Processor::ErrorReply(1), ack, Processor::ErrorReply(1)}},
        {"fragments", [](vidrex::Faults& f) { f.fragmentBytes = 3; }, {ack, ack, ack}},
        {"oversize", [](vidrex::Faults& f) { f.oversizeBytes = 9; },
         {"\x02xxxxxxxxx\x03" + ack, "\x02xxxxxxxxx\x03" + ack, "\x02xxxxxxxxx\x03" + ack}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port_.close();
        vidrex::Config config;
        c.set(config.faults);
        Start(config);
        // One packet at a time, each once the processor heard the one before.
        rx_.clear();
        QByteArray all;
        for (const QByteArray& expected : c.expected) {
            const int heard = sim_->commandsReceived();
            all += expected;
            port_.output(packet);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return sim_->commandsReceived() > heard && rx_.size() >= all.size(); }, 10000));
        }
        if (c.expected.contains(QByteArray())) {
            // Replies leave in order: a reply to the packet that should get
            // none would stand before the answer to this query.
            all += Result("A1", "0");
            port_.output(Query("A1"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return rx_.endsWith(Result("A1", "0")); }, 10000));
        }
        EXPECT_EQ(rx_, all);
    }
    EXPECT_GE(receiveEvents_, 4);  // the fragments came in several events
}

// ------------------------------------------------------ on a pseudo-terminal

class PtySim : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::PortsStandAlone();
        ASSERT_TRUE(dir_.isValid());
        plat::SetProgramFolder(dir_.path());
        vidrex::Config config;
        config.baud = 14400;
        sim_ = std::make_unique<Processor>(config);
        line_ = std::make_unique<vidrex::PtyLine>(*sim_);
        ASSERT_TRUE(line_->open());
        ASSERT_TRUE(line_->linkAs(dir_.path() + "/ComPorts/COM1"));
        port_.setCommPort(1);
        port_.setRThreshold(1);
        port_.setHandshaking(plat::Handshaking::RtsCts);
        port_.setOnComm([this](int ev) {
            if (ev == plat::comm::EvReceive) rx_ += port_.input();
        });
    }
    QByteArray Exchange(const QByteArray& packet, int ms = kGenerousMs) {
        rx_.clear();
        port_.output(packet);
        (void)QTest::qWaitFor([&] { return rx_.contains('\x03'); }, ms);
        return rx_;
    }
    QTemporaryDir dir_;
    std::unique_ptr<Processor> sim_;
    std::unique_ptr<vidrex::PtyLine> line_;
    plat::TermiosSerialPort port_;
    QByteArray rx_;
};

TEST_F(PtySim, AnswersOnlyAtItsOwnSpeed) {
    port_.setSettings("19200,n,8,1");
    ASSERT_TRUE(port_.open()) << port_.lastErrorText().toStdString();
    EXPECT_EQ(line_->lineBaud(), 19200);
    // Judged by what the processor did, not by a silence of some length,
    // which a busy machine holding back its reads would fake.
    port_.output(Query("A1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim_->bytesIgnoredAtWrongSpeed() > 0; }, kGenerousMs));
    EXPECT_EQ(sim_->commandsReceived(), 0);
    port_.setSettings("14400,n,8,1");
    EXPECT_EQ(Exchange(Query("A1")), Result("A1", "0"));
    // Switched before it answers: the answer is lost at 14400.
    rx_.clear();
    port_.output(Set("A3", "6"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim_->bytesSentAtWrongSpeed() > 0; }, kGenerousMs));
    EXPECT_EQ(sim_->baud(), 57600);
    EXPECT_EQ(rx_, "");
    port_.close();
    port_.setSettings("57600,n,8,1");
    ASSERT_TRUE(port_.open());
    EXPECT_EQ(Exchange(Query("A3")), Result("A3", "6"));
}

TEST_F(PtySim, EachDirectionIsHeardOnlyAtTheProcessorsSpeed) {
    port_.setSettings("14400,n,8,1");
    ASSERT_TRUE(port_.open()) << port_.lastErrorText().toStdString();
    // The port sends at 14400 but receives at 19200: the processor hears the
    // query and its answer is lost.
    ASSERT_TRUE(plat::termios2::SetLineSpeeds(port_.fd(), 19200, 14400));
    EXPECT_EQ(line_->lineBaud(), 14400);
    EXPECT_EQ(line_->receiveBaud(), 19200);
    port_.output(Query("A1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim_->bytesSentAtWrongSpeed() > 0; }, kGenerousMs));
    EXPECT_EQ(sim_->commandsReceived(), 1);
    // The other way round the processor hears nothing.
    ASSERT_TRUE(plat::termios2::SetLineSpeeds(port_.fd(), 14400, 19200));
    port_.output(Query("A1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim_->bytesIgnoredAtWrongSpeed() > 0; }, kGenerousMs));
    EXPECT_EQ(sim_->commandsReceived(), 1);
    // Both right: one answer, the only one the port ever got.
    port_.setSettings("14400,n,8,1");
    EXPECT_EQ(Exchange(Query("A1")), Result("A1", "0"));
    EXPECT_EQ(sim_->commandsReceived(), 2);
}

TEST_F(PtySim, WhatTheProcessorSendsWhileThePortIsClosedIsLost) {
    sim_->config().replyDelayMs = 100;
    port_.setSettings("14400,n,8,1");
    ASSERT_TRUE(port_.open());
    port_.output(Query("A1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim_->commandsReceived() == 1; }, kGenerousMs));
    port_.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return line_->bytesLost() > 0; }, kGenerousMs));
    EXPECT_FALSE(line_->farEndOpen());
    ASSERT_TRUE(port_.open());
    sim_->config().replyDelayMs = 0;
    EXPECT_EQ(Exchange(Query("A3")), Result("A3", "3"));  // the A1 answer never comes
}

TEST_F(PtySim, LineCanVanishAndComeBack) {
    plat::SetDefaultComPortsEnabled(true);  // a vanished COM1 must not become /dev/ttyS0
    port_.setSettings("14400,n,8,1");
    ASSERT_TRUE(port_.open());
    bool lost = false;
    port_.setOnComm([&](int ev) {
        if (ev == plat::comm::EvReceive) rx_ += port_.input();
        lost = lost || ev == plat::comm::EventDeviceLost;
    });
    line_->unplug();
    EXPECT_TRUE(QTest::qWaitFor([&] { return lost; }, kGenerousMs));
    EXPECT_FALSE(port_.open());
    EXPECT_TRUE(port_.lastErrorText().contains("ComPorts/COM1")) << port_.lastErrorText().toStdString();
    ASSERT_TRUE(line_->plugIn());
    ASSERT_TRUE(port_.open()) << port_.lastErrorText().toStdString();
    EXPECT_EQ(Exchange(Query("A1")), Result("A1", "0"));
}

TEST_F(PtySim, ABusyBootLoaderLeavesWhatIsWrittenInThePseudoTerminal) {
    sim_->config().model = "KTL8";
    sim_->config().loaderBlockMs = 200;
    port_.setSettings("14400,n,8,1");
    ASSERT_TRUE(port_.open());
    port_.output(Set("AD", "1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rx_.contains("yrt File now"); }, kGenerousMs));
    // Written at once, taken a block at a time: the program's side has long
    // handed over what the processor has not read yet.
    port_.output(QByteArray(10000, 'y'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return port_.outBufferCount() == 0; }, kGenerousMs));
    QTest::qWait(100);
    EXPECT_LE(sim_->fileBytesSoFar(), 200);
    EXPECT_GE(sim_->fileBytesSoFar(), 100);
}

TEST_F(PtySim, APacedLineCarriesNoMoreThanItsSpeed) {
    sim_->config().linePaced = true;
    // At 19200 the processor at 14400 hears nothing but counts what comes.
    port_.setSettings("19200,n,8,1");
    ASSERT_TRUE(port_.open());
    port_.output(QByteArray(20000, 'y'));
    QElapsedTimer clock;
    clock.start();
    // However slowly a busy machine runs the test, the line never carries
    // more than its speed allows for the time that passed (the line takes
    // its bytes on this thread, so none went before the clock started). How
    // near it comes to its speed is bench_serial's figure.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim_->bytesIgnoredAtWrongSpeed() >= 500; }, 30000));
    const double carried = sim_->bytesIgnoredAtWrongSpeed();
    const double lineCould = clock.elapsed() * 1920.0 / 1000.0;
    EXPECT_LE(carried, lineCould + 100);
}

TEST_F(PtySim, LinkGoesWithTheEmulator) {
    const QString link = dir_.path() + "/ComPorts/COM1";
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), line_->slavePath());
    line_.reset();
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

TEST_F(PtySim, ProgramSeesTheLineGoWhenTheEmulatorEnds) {
    port_.setSettings("14400,n,8,1");
    ASSERT_TRUE(port_.open());
    bool lost = false;
    port_.setOnComm([&](int ev) { lost = lost || ev == plat::comm::EventDeviceLost; });
    line_.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return lost; }, kGenerousMs));
    EXPECT_FALSE(port_.portOpen());
}

}  // namespace
