// Small fake boot loaders at the far end of the in-process port, which takes
// a whole file at once as a pseudo-terminal or a USB adapter's buffer does:
// signs that miss the file's line time never count a file, however short the
// line time, nor do signs read only after the program was held up past it,
// nor a port that echoes the file; a slow boot loader that signs now and then
// and says that it has the file always counts; the sign after the file comes
// after its last byte left, also when the program is held back right then;
// the failure prompt tells the bytes written from those the boot loader
// confirmed, a block for each of its signs.
#include "LoaderFixture.h"

#include "loader/LoaderSigns.h"
#include "loader/TransferPrompts.h"

#include <QThread>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace loadertest;

namespace {

// What the far end sends, and when: milliseconds after the file's first byte
// left the port, on the program's time scale.
struct Say {
    qint64 atMs;
    QByteArray bytes;
};

// Plays a script from the file's first byte on. Its timers run on the
// program's own thread: a program held back by a busy machine holds them back
// too, and due timers fire in the order they fell due, the program's own
// looks among them, so what the far end says after a look is never on the
// line when the program looks.
class ScriptedFarEnd {
public:
    ScriptedFarEnd(plat::FakeSerialPort& port, QList<Say> script) : port_(port), script_(std::move(script)) {
        port_.OnLineOutput = [this](const QByteArray& chunk) {
            if (sent == 0) start();
            sent += chunk.size();
        };
    }
    ~ScriptedFarEnd() { port_.OnLineOutput = nullptr; }
    ScriptedFarEnd(const ScriptedFarEnd&) = delete;
    ScriptedFarEnd& operator=(const ScriptedFarEnd&) = delete;

    qint64 sent = 0;
    qint64 lastSaidMs = -1;  // when the script's last words went out

private:
    void start() {
        for (const Say& say : script_) {
            auto timer = std::make_unique<QTimer>();
            timer->setSingleShot(true);
            timer->setTimerType(Qt::PreciseTimer);
            QObject::connect(timer.get(), &QTimer::timeout, [this, bytes = say.bytes] {
                port_.sendToPort(bytes);
                lastSaidMs = plat::NowMs();
            });
            timer->start(static_cast<int>(say.atMs));
            timers_.push_back(std::move(timer));
        }
    }
    plat::FakeSerialPort& port_;
    QList<Say> script_;
    std::vector<std::unique_ptr<QTimer>> timers_;
};

// A far end on a thread of its own, on its own clock from the file's first
// byte: what it sends waits in the port while the program is held up, as a
// boot loader's signs wait in a pseudo-terminal or a USB adapter's buffer.
// It says its script's words at their times, and with echoBaud repeats every
// byte it is sent once a line at that speed has carried it.
class FarEndThread {
public:
    FarEndThread(plat::FakeSerialPort& port, int echoBaud, QList<Say> script = {})
        : port_(port), echoBaud_(echoBaud), script_(std::move(script)) {
        port_.OnLineOutput = [this](const QByteArray& chunk) {
            const std::lock_guard<std::mutex> lock(lock_);
            if (firstByteMs_ < 0) firstByteMs_ = plat::NowMs();
            received_ += chunk;
        };
        thread_ = std::thread([this] { run(); });
    }
    ~FarEndThread() {
        port_.OnLineOutput = nullptr;
        {
            const std::lock_guard<std::mutex> lock(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    FarEndThread(const FarEndThread&) = delete;
    FarEndThread& operator=(const FarEndThread&) = delete;

    // When the file's first byte reached it (-1: not yet).
    qint64 firstByteMs() const {
        const std::lock_guard<std::mutex> lock(lock_);
        return firstByteMs_;
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(lock_);
        qsizetype echoed = 0;
        qsizetype said = 0;
        while (!stop_) {
            if (firstByteMs_ >= 0) {
                const qint64 sinceMs = plat::NowMs() - firstByteMs_;
                QByteArray out;
                for (; said < script_.size() && script_[said].atMs <= sinceMs; ++said) out += script_[said].bytes;
                if (echoBaud_ > 0) {
                    // Ten bits a byte, on the program's time scale.
                    const auto carried = static_cast<qsizetype>(double(sinceMs) * echoBaud_ / 10000 / plat::TimeScale());
                    const qsizetype upTo = std::min(received_.size(), carried);
                    if (upTo > echoed) out += received_.mid(echoed, upTo - echoed);
                    echoed = std::max(echoed, upTo);
                }
                if (!out.isEmpty()) port_.sendToPort(out);
            }
            wake_.wait_for(lock, std::chrono::milliseconds(2));
        }
    }
    plat::FakeSerialPort& port_;
    const int echoBaud_;
    const QList<Say> script_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    qint64 firstByteMs_ = -1;
    QByteArray received_;
    std::thread thread_;
};

// The boot loader's sign: the first of a file starts a line, the others
// take the one before back.
QByteArray Sign(int n) {
    static const char spin[] = {'|', '/', '-', '\\'};
    return (n == 0 ? QByteArray("\r\n") : QByteArray("\b")) + spin[n % 4];
}
QByteArray Burst(int signs) {
    QByteArray bytes;
    for (int i = 0; i < signs; ++i) bytes += Sign(i);
    return bytes;
}
const QByteArray kReceived = "\r\nFile received, rebooting.\r\n";

// A slow boot loader: a sign as the first block is in (50 ms after the first
// byte), then one every 2.5 s while the line carries the file (and while its
// bytes still come, when the program sends them slower than the line would
// carry them), and 1 s after that its words that it has the file. On the
// program's thread and clock, as ScriptedFarEnd.
class SlowBootLoader {
public:
    SlowBootLoader(plat::FakeSerialPort& port, qint64 fileBytes, int baud)
        : port_(port), fileBytes_(fileBytes), lineMs_(LineTimeMs(fileBytes, baud)) {
        next_.setSingleShot(true);
        next_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&next_, &QTimer::timeout, [this] { say(); });
        port_.OnLineOutput = [this](const QByteArray& chunk) {
            if (sent_ == 0) {
                firstMs_ = plat::NowMs();
                next_.start(plat::ScaledMs(50));
            }
            sent_ += chunk.size();
            if (sent_ == fileBytes_) lastByteMs_ = plat::NowMs();
        };
    }
    ~SlowBootLoader() { port_.OnLineOutput = nullptr; }
    SlowBootLoader(const SlowBootLoader&) = delete;
    SlowBootLoader& operator=(const SlowBootLoader&) = delete;

    qint64 sent() const { return sent_; }
    qint64 wordsMs = -1;  // when it said that it has the file

private:
    void say() {
        if (wordsDue_) {
            port_.sendToPort(kReceived);
            wordsMs = plat::NowMs();
            return;
        }
        port_.sendToPort(Sign(signs_++));
        const qint64 now = plat::NowMs();
        const qint64 endMs = sent_ == fileBytes_ ? std::max(firstMs_ + lineMs_, lastByteMs_)
                                                 : std::numeric_limits<qint64>::max();
        // On its own clock: a sign that came late does not put off the next.
        const qint64 nextMs = firstMs_ + plat::ScaledMs(50) + qint64(signs_) * plat::ScaledMs(2500);
        if (nextMs < endMs) {
            next_.start(static_cast<int>(std::max<qint64>(0, nextMs - now)));
        } else {
            wordsDue_ = true;
            next_.start(static_cast<int>(std::max<qint64>(0, endMs + plat::ScaledMs(1000) - now)));
        }
    }
    plat::FakeSerialPort& port_;
    const qint64 fileBytes_, lineMs_;
    qint64 sent_ = 0, firstMs_ = -1, lastByteMs_ = -1;
    int signs_ = 0;
    bool wordsDue_ = false;
    QTimer next_;
};

class FakeBootLoaderTest : public FakeLineLoaderTest {
protected:
    void SetUp() override {
        FakeLineLoaderTest::SetUp();
        LogToFile = true;
    }
    // One transfer of a file of `size` bytes at `baud` (the window's state
    // as the load loop leaves it for each file).
    qint16 Transfer(int size, int baud) {
        Firmware("fw.yrt", size);
        return TransferAsWritten(baud);
    }
    // The same with the file fw.yrt as the test wrote it.
    qint16 TransferAsWritten(int baud) {
        SCL().txtxfrspeed.SetText(QString::number(baud));
        QFile::remove(InFolder("LogFile.txt"));
        LDR().txtFileName.SetText(InFolder("fw.yrt"));
        ClearTerminalBoxes();
        SetDeviceState("OC Loading");
        LDR().SetStartButton(true);
        return AsTheLoad([&] { return XfrOneFile(); });
    }
    // The log file holds what the transfer traced and showed.
    bool Traced(const QString& what) const { return !LogLines().filter(what).isEmpty(); }
};

struct Line {
    const char* name;
    int size, baud;
};
const Line kLines[] = {{"1 KB at 57600", 1024, 57600}, {"12 KB at 57600", 12 * 1024, 57600},
                       {"12 KB at 19200", 12 * 1024, 19200}};

}  // namespace

// Ten bits a byte (start, eight data, stop): 1 KB at 57600 is 0.18 s of
// line, 12 KB at 19200 6.4 s, 200 KB at 57600 35.6 s; on the time scale.
TEST(LineTime, TenBitsAByteAtTheTransferSpeed) {
    const struct {
        qint64 bytes;
        int baud;
        double scale;
        qint64 ms;
    } cases[] = {{1024, 57600, 1, 177},    {12288, 57600, 1, 2133}, {12288, 19200, 1, 6400},
                 {204800, 57600, 1, 35555}, {12288, 19200, 0.25, 1600}, {0, 19200, 1, 0}, {100, 0, 1, 0}};
    for (const auto& c : cases) {
        plat::SetTimeScale(c.scale);
        EXPECT_EQ(LineTimeMs(c.bytes, c.baud), c.ms) << c.bytes << " bytes at " << c.baud;
    }
    plat::SetTimeScale(1);
}

// Far ends that answer the file, but not while the line carries it: a sign
// every half second from 0.3 s after the line time on (0.48 s into a 1 KB
// file at 57600, 2.44 s into 12 KB), two bursts of 25 signs, and the words
// that the file was received alone. None counts, however short the line
// time: the look at its end finds no sign (or, for a line time of two
// watchdog periods and more, the watchdog does).
TEST_F(FakeBootLoaderTest, SignsThatMissTheLineTimeNeverCount) {
    // A quarter of the real times, on both sides: the far end's script
    // runs on the program's clock and thread.
    plat::SetTimeScale(0.25);
    const struct {
        const char* name;
        std::function<QList<Say>(qint64 lineMs)> script;
    } fakes[] = {
        {"a sign every half second after the line time",
         [](qint64 lineMs) {
             QList<Say> script;
             for (int i = 0; i < 6; ++i) script << Say{lineMs + plat::ScaledMs(300 + 500 * i), Sign(i)};
             return script;
         }},
        {"two bursts of 25 signs after the line time",
         [](qint64 lineMs) {
             return QList<Say>{{lineMs + plat::ScaledMs(300), Burst(25)}, {lineMs + plat::ScaledMs(800), Burst(25)}};
         }},
        {"its words alone after the line time",
         [](qint64 lineMs) { return QList<Say>{{lineMs + plat::ScaledMs(300), kReceived}}; }},
    };
    for (const Line& line : kLines) {
        for (const auto& fake : fakes) {
            const std::string name = std::string(line.name) + ", " + fake.name;
            ScriptedFarEnd farEnd(*port_, fake.script(LineTimeMs(line.size, line.baud)));
            LdrPromptAnswerer answers;
            answers.cancelOn = "Boot Loader timed out";
            EXPECT_EQ(Transfer(line.size, line.baud), -4) << name;
            ASSERT_EQ(answers.wholePrompts.size(), 1) << name;
            // A program that writes the file slower than the line carries
            // it (a busy machine) is stopped before its end.
            static const QRegularExpression shown(
                "^Confirm Operation: KTL8 Boot Loader timed out and aborted, (\\d+) Bytes processed\\.\r\n"
                "The boot loader confirmed 0 Bytes\\.\r\n");
            const QRegularExpressionMatch match = shown.match(answers.wholePrompts[0]);
            EXPECT_TRUE(match.hasMatch()) << name << ": " << answers.wholePrompts[0].toStdString();
            EXPECT_LE(match.captured(1).toInt(), line.size) << name;
            // Within two watchdog periods the look at the end of the line
            // time judges; beyond them the watchdog may judge first.
            const bool longLine = LineTimeMs(line.size, line.baud) >= 2 * plat::ScaledMs(kLoaderWatchdogMs);
            EXPECT_TRUE(Traced("the boot loader showed no sign while the line carried the file") ||
                        (longLine && Traced("no sign of the boot loader for")))
                << name;
            EXPECT_FALSE(Traced("Waiting 10 seconds")) << name;
        }
    }
    plat::SetTimeScale(1);
}

// A slow boot loader (SlowBootLoader) says that it has the file 1 s after
// the line time (12 KB at 19200: signs at 0.05, 2.55 and 5.05 s, the words at
// 7.4 s). Its words are the sign after the file, and the reboot wait runs
// 10 s from them. Also a file just over 64 KB at 57600. Where the line time
// spans watchdog periods, at half the real times: its signs come 0.5 s (real)
// inside each period, 250 ms here, which a busy machine's late timers do not
// eat.
TEST_F(FakeBootLoaderTest, ASlowBootLoaderThatSaysItHasTheFileCounts) {
    struct Case {
        Line line;
        double scale;
    };
    const Case cases[] = {
        {kLines[0], 0.25}, {kLines[1], 0.25}, {kLines[2], 0.5}, {{"66770 bytes at 57600", 66770, 57600}, 0.5}};
    for (const Case& c : cases) {
        plat::SetTimeScale(c.scale);
        SlowBootLoader bootLoader(*port_, c.line.size, c.line.baud);
        LdrPromptAnswerer answers;
        answers.cancelOn = "Boot Loader timed out";
        EXPECT_EQ(Transfer(c.line.size, c.line.baud), 0) << c.line.name;
        const qint64 endedAtMs = plat::NowMs();
        EXPECT_TRUE(answers.prompts.isEmpty()) << c.line.name << ": " << answers.prompts.join(" | ").toStdString();
        EXPECT_EQ(bootLoader.sent(), c.line.size) << c.line.name;
        ASSERT_GE(bootLoader.wordsMs, 0) << c.line.name;
        EXPECT_GE(endedAtMs - bootLoader.wordsMs, plat::ScaledMs(10000)) << c.line.name;
        EXPECT_TRUE(Traced("Waiting 10 seconds while KTL8 reboots")) << c.line.name;
    }
    plat::SetTimeScale(1);
}

// A boot loader that signs the first block and then stays silent for most
// of the line time of a 20 KB file at 19200 (10.7 s), while the port holds
// nothing back, and signs again towards its end and after it: a sign is owed
// in every watchdog period until the file's last byte has left, and the
// watchdog stops the file two periods into the silence. At full time: the
// silence is 9 s long, more than any stand-still of a busy machine that
// would let the program miss it.
TEST_F(FakeBootLoaderTest, ASilenceOfTwoWatchdogPeriodsWhileTheLineCarriesTheFileStopsIt) {
    plat::SetTimeScale(1);
    const qint64 lineMs = LineTimeMs(20 * 1024, 19200);
    QList<Say> script{{50, Sign(0)}};
    for (int i = 1; i <= 4; ++i) script << Say{lineMs - 1000 + 1000 * (i - 1), Sign(i)};
    script << Say{lineMs + 1000, kReceived};
    ScriptedFarEnd farEnd(*port_, script);
    LdrPromptAnswerer answers;
    answers.cancelOn = "Boot Loader timed out";
    EXPECT_EQ(Transfer(20 * 1024, 19200), -4);
    EXPECT_EQ(answers.prompts,
              QStringList{"Confirm Operation: KTL8 Boot Loader timed out and aborted, 20480 Bytes processed."});
    EXPECT_TRUE(Traced("no sign of the boot loader for"));
    EXPECT_FALSE(Traced("Waiting 10 seconds"));
}

// Two reads of signs and a line of text while a 20 KB file crosses the line
// at 38400 (5.3 s, less than two watchdog periods), and nothing after it: no
// read came after the file's last byte left, so nothing shows that the boot
// loader took its end. At full time: the last read is 5 s before the end of
// the line time, which a busy machine that holds the program back does not
// push past it.
TEST_F(FakeBootLoaderTest, ReadsWhileTheFileCrossesTheLineAreNoSignAfterIt) {
    plat::SetTimeScale(1);
    ScriptedFarEnd farEnd(*port_, {{50, Sign(0)}, {150, Sign(1)}, {250, "\r\nErasing done\r\n"}});
    LdrPromptAnswerer answers;
    answers.cancelOn = "Boot Loader timed out";
    EXPECT_EQ(Transfer(20 * 1024, 38400), -4);
    EXPECT_EQ(answers.prompts,
              QStringList{"Confirm Operation: KTL8 Boot Loader timed out and aborted, 20480 Bytes processed."});
    EXPECT_TRUE(Traced("no sign of its own after the file's last byte"));
    EXPECT_FALSE(Traced("Waiting 10 seconds"));
}

// The port holds the file's last block back (the far end keeps CTS low for
// longer than the line time), then lets it go and signs it at once; the
// program reads that sign and is then held back before it gets on to its
// wait after the file. The sign came after the last byte left, not before
// the program's wait began: the file counts.
TEST_F(FakeBootLoaderTest, TheSignReadBeforeTheProgramGetsToItsWaitAfterTheFileCounts) {
    // A fifth of the real times: 300 bytes take 31 ms of line at 19200,
    // the watchdog's period is 600 ms, the last block is held 200 ms.
    plat::SetTimeScale(0.2);
    qint64 sent = 0;
    bool signedLast = false, held = false;
    QTimer release;
    release.setSingleShot(true);
    QObject::connect(&release, &QTimer::timeout, [this] { port_->setCts(true); });
    port_->OnLineOutput = [&](const QByteArray& chunk) {
        if (sent == 0) port_->sendToPort(Sign(0));
        sent += chunk.size();
        if (sent == 200) {
            port_->setCts(false);
            release.start(plat::ScaledMs(1000));
        }
        if (sent == 300) {
            port_->sendToPort(Sign(1));
            signedLast = true;
        }
    };
    const auto onComm = port_->onComm();
    AsTheLoad([&] {
        return port_->setOnComm([&](int event) {
            onComm(event);
            if (signedLast && !held && event == plat::comm::EvReceive) {
                held = true;
                QThread::msleep(static_cast<unsigned long>(plat::ScaledMs(500)));
            }
        });
    });
    LdrPromptAnswerer answers;
    answers.cancelOn = "Boot Loader timed out";
    EXPECT_EQ(Transfer(300, 19200), 0);
    EXPECT_TRUE(held);
    EXPECT_TRUE(answers.prompts.isEmpty()) << answers.prompts.join(" | ").toStdString();
    AsTheLoad([&] { return port_->setOnComm(onComm); });
    port_->OnLineOutput = nullptr;
    plat::SetTimeScale(1);
}

// The boot loader fails at 5000 bytes of a 12 KB file that the port took
// whole: the prompt tells the bytes written and, apart, those the boot
// loader confirmed, a block for each of its signs. A boot loader slower than
// the line (one that holds CTS low between blocks on a real line) has
// confirmed no more than one at its pace; a program held back reads the
// same signs later and counts no more either. One that signs each block of
// a file of 250 bytes and then fails has confirmed the 250, not three whole
// blocks. While the prompt waits, Device State says how the file ended.
TEST_F(FakeBootLoaderTest, TheFailurePromptTellsWhatTheBootLoaderConfirmed) {
    // At full time: 2.6 s to the failure at the line's pace, 3.9 s at two
    // thirds of it.
    plat::SetTimeScale(1);
    const struct {
        double pace;
        int size, signs, failAt, confirmed;
    } cases[] = {{1.0, 12 * 1024, 49, 5000, 4900}, {1.5, 12 * 1024, 49, 5000, 4900}, {1.0, 250, 3, 250, 250}};
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.size) + " bytes at " + std::to_string(c.pace) + " times the line time";
        // Each sign 5 ms after the line carried its block (the boot loader
        // writes it first), the line's time stretched by pace.
        const auto at = [&c](int bytes) { return qint64(c.pace * double(LineTimeMs(bytes, 19200))) + 5; };
        QList<Say> script;
        for (int i = 0; i < c.signs; ++i) script << Say{at(std::min(100 * (i + 1), c.size)), Sign(i)};
        script << Say{at(c.failAt) + 1, "\r\nTransfer Failure. Power off and restart.\r\n"};
        ScriptedFarEnd farEnd(*port_, script);
        LdrPromptAnswerer answers;
        answers.cancelOn = "Transfer Failed";
        EXPECT_EQ(Transfer(c.size, 19200), -2) << name;
        ASSERT_EQ(answers.wholePrompts.size(), 1) << name;
        const QStringList lines = answers.wholePrompts[0].split("\r\n");
        ASSERT_GE(lines.size(), 3) << answers.wholePrompts[0].toStdString();
        EXPECT_EQ(lines[0], "Confirm Operation: Transfer Failed, " + QString::number(c.size) + " Bytes processed.")
            << name;
        EXPECT_EQ(lines[1], "The boot loader confirmed " + QString::number(c.confirmed) + " Bytes.") << name;
        EXPECT_EQ(answers.states, QStringList{"Load Failed"}) << name;
    }
}

// A port that repeats what it is sent at the line's pace (a loop-back plug,
// a device with its echo on, the wrong port), with a file that holds no
// packet's framing, but backspaces all through it and at its end and a
// spinner at the start of a line: the file's own bytes coming back are no
// sign, and the file stops at once with words that say why.
TEST_F(FakeBootLoaderTest, APortThatEchoesTheFileIsNoBootLoader) {
    plat::SetTimeScale(0.25);
    const Line lines[] = {{"1 KB at 19200", 1024, 19200}, {"12 KB at 57600", 12 * 1024, 57600}};
    for (const Line& line : lines) {
        QByteArray bytes = Firmware("fw.yrt", line.size);
        for (int i = 36; i < line.size; i += 37) bytes[i] = '\b';
        bytes.replace(200, 3, "\r\n|");
        bytes[line.size - 1] = '\b';
        Write("fw.yrt", bytes);
        ASSERT_FALSE(bytes.contains('\x02') || bytes.contains('\x03'));
        FarEndThread echo(*port_, line.baud);
        LdrPromptAnswerer answers;
        answers.cancelOn = "Boot Loader timed out";
        EXPECT_EQ(TransferAsWritten(line.baud), -4) << line.name;
        ASSERT_EQ(answers.wholePrompts.size(), 1) << line.name;
        const QStringList said = answers.wholePrompts[0].split("\r\n");
        ASSERT_GE(said.size(), 4) << answers.wholePrompts[0].toStdString();
        EXPECT_TRUE(said[0].startsWith("Confirm Operation: KTL8 Boot Loader timed out and aborted, ")) << line.name;
        EXPECT_EQ(said[1], "The boot loader confirmed 0 Bytes.") << line.name;
        EXPECT_EQ(said[2], "The port echoes what is sent: no boot loader answers on COM1") << line.name;
        EXPECT_EQ(answers.states, QStringList{"Load Timed Out"}) << line.name;
        EXPECT_FALSE(Traced("Waiting 10 seconds")) << line.name;
    }
    plat::SetTimeScale(1);
}

// A fake that signs every half second from just after the line time of
// 12 KB at 57600 (2.13 s), on its own clock, while the program is held up
// from 1 s into the file for 4 s: its signs wait in the port, and when the
// program gets to its look at the end of the line time nothing tells whether
// they came within it. They do not count for it, and the file stops with
// words that say why. At full time: the look's allowance ends 3 s before the
// program goes on, and the hold-up starts 1 s before the look is due.
TEST_F(FakeBootLoaderTest, SignsReadOnlyAfterAHoldUpPastTheLineTimeDoNotCountForIt) {
    plat::SetTimeScale(1);
    const qint64 lineMs = LineTimeMs(12 * 1024, 57600);
    QList<Say> script;
    for (int i = 0; i < 12; ++i) script << Say{lineMs + 50 + 500 * i, Sign(i)};
    script << Say{lineMs + 6500, kReceived};
    FarEndThread farEnd(*port_, 0, script);
    When heldUp(
        [&farEnd] {
            const qint64 firstMs = farEnd.firstByteMs();
            return firstMs >= 0 && plat::NowMs() - firstMs >= 1000;
        },
        [] { QThread::msleep(4000); });
    LdrPromptAnswerer answers;
    answers.cancelOn = "Boot Loader timed out";
    EXPECT_EQ(Transfer(12 * 1024, 57600), -4);
    EXPECT_TRUE(heldUp.done);
    ASSERT_EQ(answers.wholePrompts.size(), 1);
    EXPECT_TRUE(answers.wholePrompts[0].contains(
        "\r\nThe program was held up past the line time of the file: the boot loader's signs could not be timed\r\n"))
        << answers.wholePrompts[0].toStdString();
    EXPECT_TRUE(Traced("the program was held up past the line time of the file"));
    EXPECT_FALSE(Traced("Waiting 10 seconds"));
}

TEST(TransferPrompt, TheConfirmedBytesStandOnALineOfTheirOwnOnceAnyWereSent) {
    EXPECT_EQ(PromptFor(TransferEnd::Failed, 12288, 4900, "KTL6").text,
              "Transfer Failed, 12288 Bytes processed.\r\nThe boot loader confirmed 4900 Bytes.\r\n" +
                  QString(15, ' ') + "Click 'Continue' to restart transfer");
    EXPECT_EQ(PromptFor(TransferEnd::Quiet, 300, 0, "KTL6", "The line was lost").text,
              "KTL6 Boot Loader timed out and aborted, 300 Bytes processed.\r\nThe boot loader confirmed 0 Bytes.\r\n"
              "The line was lost\r\n" + QString(30, ' ') + "Click 'Continue' to restart transfer");
    EXPECT_EQ(PromptFor(TransferEnd::Aborted, 0, 0, "KTL6").text,
              "User aborted the transfer, 0 Bytes processed.\r\n" + QString(30, ' ') +
                  "Click 'Continue' to restart transfer");
    EXPECT_EQ(PromptFor(TransferEnd::Aborted, 100, 0, "KTL6").result, -3);
    // While each waits, Device State says how the file ended.
    EXPECT_EQ(PromptFor(TransferEnd::Failed, 100, 0, "KTL6").state, "Load Failed");
    EXPECT_EQ(PromptFor(TransferEnd::Aborted, 100, 0, "KTL6").state, "Load Aborted");
    EXPECT_EQ(PromptFor(TransferEnd::Quiet, 100, 0, "KTL6").state, "Load Timed Out");
}

// The largest file the transfer's 32-bit positions count goes out (sparse,
// so it takes no room; the user aborts after its first block); one byte more
// is refused before a byte is sent.
TEST_F(FakeBootLoaderTest, TheLargestFileGoesOutAndOneByteMoreIsRefused) {
    plat::SetTimeScale(0.05);
    for (const qint64 size : {kMaxFirmwareBytes + 1, kMaxFirmwareBytes}) {
        QFile big(InFolder("big.yrt"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(size));
        big.close();
        SCL().txtxfrspeed.SetText("19200");
        LDR().txtFileName.SetText(InFolder("big.yrt"));
        SetDeviceState("OC Loading");
        LDR().SetStartButton(true);
        port_->clearLineLog();
        LastErrorMessage.clear();
        LdrPromptAnswerer answers;
        answers.cancelOn = "User aborted";
        When sending([] { return XfrPosition >= 100; }, [] { LDR().cmdStart.PerformClick(); });
        const qint16 result = AsTheLoad([&] { return XfrOneFile(); });
        if (size == kMaxFirmwareBytes) {
            EXPECT_EQ(result, -3);
            EXPECT_TRUE(sending.done);
            EXPECT_TRUE(port_->lineLog().startsWith(QByteArray(100, '\0')));
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(LastErrorMessage.contains("The file is too large")) << LastErrorMessage.toStdString();
            EXPECT_TRUE(port_->lineLog().isEmpty());
        }
    }
    QFile::remove(InFolder("big.yrt"));
    plat::SetTimeScale(1);
}
