// An emulated Vidrex processor: answers command packets, keeps its power,
// speed and settings, walks its remote-control menu, runs a boot loader that
// takes firmware files in 100-byte blocks, and a small debugger.
//
// The processor does not know what line it is on. It is given the bytes that
// arrive together with the speed the PC side of the line runs at, and hands
// its own bytes to `transmit`; bytes sent at another speed than its own are
// ignored both ways, as on a real line, and each way has its own speed (the
// PC's output speed for what the processor hears, its input speed for what
// the PC hears). Two lines exist: a pseudo-terminal
// (PtyLine) and the in-process fake port, with the processor on a thread of
// its own (ProcessorThread).
//
// Time: the processor keeps its own clock (the steady clock, in
// nanoseconds). Every delay it has (a reply delay, its busy time after a
// block, the quiet time that ends a file, a reboot) is an action due at a
// time of that clock (`afterMs`), and bytes from the PC come stamped with the
// time they left the PC's port. Everything happens in the order of those
// times, however late the thread that runs the processor gets to it: bytes
// sent before the quiet time ran out still belong to the file, a question
// sent after it never does. A new timed behaviour is one more `afterMs`.
#pragma once

#include "vidrex-sim/CommandTable.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class QTimer;

namespace vidrex {

// Faults a test can switch on.
struct Faults {
    bool echo = false;           // every packet comes back before its reply
    int fragmentBytes = 0;       // replies go out in pieces of this size (0: whole)
    QByteArray stray;            // bytes sent before every reply (empty: none)
    int oversizeBytes = 0;       // a packet of this many data bytes, longer than
                                 // any reply, before every reply (0: none)
    QSet<int> noReplyTo;         // commands (counted from 1) that get no reply
    QSet<int> stxLostTo;         // commands whose reply loses its STX on the line
    int errorCode = 0;           // answer with this error code ...
    QSet<int> errorTo;           // ... to these commands (empty: to every one)
};

struct Config {
    QString model = QStringLiteral("KTL6");  // named in the identity
    QString chip;                            // "YRT610" adds the chip to the identity
    QString identity;                        // whole A8 value; empty: made from model and chip
    QString firmware = QStringLiteral("1.10");
    QString firmwareAfterLoad;  // version after a loaded file; empty: unchanged
    int baud = 19200;
    bool startInBootLoader = false;  // starts waiting in its boot loader, as after a cut-off load
    int loaderBaud = 0;         // speed of its boot loader; 0: the speed it runs at
    bool poweredOn = false;     // starts in standby unless set
    bool answersInStandby = true;  // false: in standby only the power commands get a reply
    int powerOnAfter = 1;       // power-on commands needed before it switches on
    int powerOnDelayMs = 300;   // from the power-on command to "on"
    bool a3AnswerAtNewSpeed = true;  // switches speed before it answers A3
    bool a3KeepsSpeed = false;  // acknowledges a speed change but keeps its speed
    int replyDelayMs = 0;
    int rebootMs = 3000;        // silent after a reboot setting, a load or an abort
    int bootLoaderDelayMs = 200;// from the update command to the ready text
    int loaderBusyMs = 5;       // CTS held low after each 100-byte block
    int loaderBlockMs = 0;      // a block's sign comes this late (writing
                                // flash), nothing more is taken meanwhile
    int loaderFirstBlockMs = 0; // the same for the first block of a file
                                // (erasing the flash first); 0: as the others
    int loaderEndIdleMs = 500;  // quiet time that ends a file (at least 50 ms,
                                // whatever the time scale)
    int loaderFailAt = -1;      // bytes of a file after which the transfer fails
                                // (the file's size: it fails its final check)
    int loaderFailDelayMs = 0;  // from that byte to the failure text
    bool dropLineAfterFile = false;  // the line goes away once a file is taken
    int packetTimeoutMs = 100;  // a packet must be complete within this time
    // Running firmware prints this line (CR LF added) every statusEveryMs
    // while it runs normally; 0: never.
    QByteArray statusText = QByteArrayLiteral("Input 1 - 720p");
    int statusEveryMs = 0;
    // On a pseudo-terminal the bytes from the PC are taken no faster than
    // the line's speed (ten bits a byte, divided by the time scale), so that
    // what the PC writes runs ahead by the pseudo-terminal's buffer. (The
    // boot loader always has its bytes only as fast as the line carries
    // them; this is for normal operation.)
    bool linePaced = false;
    // No boot loader and no firmware that answers: it swallows every byte it
    // is sent and prints CR LF "-" once, this many milliseconds after the
    // first byte, and nothing more; -1: off.
    int loneSignAfterMs = -1;
    QStringList resetAtReboot;  // settings back at their first value after a reboot
    Faults faults;
    // Times are multiplied by the program's time scale (plat::ScaledMs),
    // so tests that shorten the program's waits shorten these as well.
};

class Processor : public QObject {
    Q_OBJECT
    template <typename F>
    auto locked(F f) const -> decltype(f()) {
        const std::lock_guard<std::recursive_mutex> guard(lock_);
        return f();
    }

public:
    enum class Mode { Normal, Rebooting, BootLoaderStarting, BootLoader, LoaderFailed };

    explicit Processor(Config config, CommandTable table = {}, QObject* parent = nullptr);
    ~Processor() override;

    // ---- the line ----
    // Bytes from the PC, sent at `lineBaud`: the PC side's output speed
    // (0: unknown, taken as wrong), arriving now.
    void receive(const QByteArray& bytes, int lineBaud);
    // The same, for bytes that left the PC's port at `atNs` of the steady
    // clock (SteadyNs): whatever fell due before then happens first.
    void receiveAt(qint64 atNs, const QByteArray& bytes, int lineBaud);
    // Does what has fallen due by now. A line that carries bytes from
    // another thread sets lineNow: it hands over, with receiveAt, every byte
    // stamped before the time it returns.
    void advance();
    std::function<qint64()> lineNow;
    // The processor's clock: the steady clock in nanoseconds.
    static qint64 SteadyNs();
    std::function<void(const QByteArray&)> transmit;
    std::function<int()> lineBaud;          // the PC side's input speed now
    std::function<void(bool)> setCts;       // flow control, where the line has it
    std::function<void(int)> setFarRoom;    // bytes it takes before CTS drops
    std::function<void()> dropLine;         // the line goes away (dropLineAfterFile)

    // Switched off and on again (the mains switch, a power cut): it keeps its
    // settings and comes back in standby, at its own speed (or at comeBackAt,
    // when given: its speed was set apart from the program, on its menu),
    // after its reboot time. The line stays where it is.
    void restartInStandby(int comeBackAt = 0);

    // ---- state, for tests and the log ----
    // Safe from any thread: each look takes the processor's lock.
    Mode mode() const { return locked([this] { return mode_; }); }
    int baud() const { return locked([this] { return baud_; }); }
    bool poweredOn() const { return locked([this] { return poweredOn_; }); }
    QString firmware() const { return locked([this] { return config_.firmware; }); }
    // What a query of the code answers now: for a setting kept per input,
    // output type, preset or profile, its value in the one selected.
    QString value(const QString& code) const;
    void setValue(const QString& code, const QString& v);
    // The value kept for the state that a selection (4C, 60, E1 or E0 with
    // its value) selects, whether selected now or not. For a preset or
    // profile this is also what it holds of the settings it sets back.
    QString heldValue(const QString& selectCode, const QString& selectValue, const QString& code) const;
    void setHeldValue(const QString& selectCode, const QString& selectValue, const QString& code, const QString& v);
    bool debuggerOn() const { return locked([this] { return debugger_; }); }
    int commandsReceived() const { return locked([this] { return commands_; }); }
    // Commands that came while the reply to an earlier one was still to be
    // sent: a program that puts a second command on the line before the
    // first is answered (with replies quicker than its time-out, never).
    int commandsOverlapping() const { return locked([this] { return overlapping_; }); }
    int bytesIgnoredAtWrongSpeed() const { return locked([this] { return ignoredBytes_; }); }
    int bytesIgnoredWhileRebooting() const { return locked([this] { return rebootIgnoredBytes_; }); }
    // Bytes the PC did not hear.
    int bytesSentAtWrongSpeed() const { return locked([this] { return lostBytes_; }); }
    // Bytes taken and thrown away by a processor with loneSignAfterMs.
    int bytesSwallowed() const { return locked([this] { return swallowedBytes_; }); }
    // The last complete firmware file, and every one in order.
    QByteArray lastFile() const { return locked([this] { return lastFile_; }); }
    QList<QByteArray> files() const { return locked([this] { return files_; }); }
    int filesLoaded() const { return locked([this] { return filesLoaded_; }); }
    // Bytes of the file the boot loader is taking now.
    int fileBytesSoFar() const { return locked([this] { return static_cast<int>(file_.size()); }); }
    int aborts() const { return locked([this] { return aborts_; }); }
    int defaultsRestored() const { return locked([this] { return defaultsRestored_; }); }
    // Changed from another thread only while holding lock() (ProcessorThread's
    // -> does).
    Config& config() { return config_; }
    std::recursive_mutex& lock() const { return lock_; }
    // One line per event ("rx", "tx", "lost", ...), for --verbose.
    std::function<void(const QString&)> log;

    // The packet of a reply, as the processor frames it.
    static QByteArray Frame(const QByteArray& type, const QByteArray& data);
    static QByteArray ResultReply(const QString& code, const QByteArray& value);
    static QByteArray Acknowledgement();
    static QByteArray ErrorReply(int code);
    static QByteArray ReadyText();
    static QByteArray FailureText();

private:
    // ---- its own time ----
    struct Due {
        qint64 atNs;
        quint64 order;  // same time: in the order they were made
        std::function<void()> action;
        static bool Later(const Due& a, const Due& b) {
            return a.atNs != b.atNs ? a.atNs > b.atNs : a.order > b.order;
        }
    };
    void afterMs(int ms, std::function<void()> action);
    void at(qint64 dueNs, std::function<void()> action);
    void runDue(qint64 untilNs);
    void armWake();
    void receiveNow(const QByteArray& bytes, int lineBaud);
    void swallow(const QByteArray& bytes);
    void transmitNow(const QByteArray& bytes);
    void startPacketTimer();

    void handleNormalByte(char c);
    void handlePacket(const QByteArray& packet);
    QByteArray answer(const QByteArray& type, const QByteArray& data, std::function<void()>* after);
    QByteArray answerQuery(const QString& code);
    QByteArray answerSet(const QString& code, const QByteArray& value, std::function<void()>* after);
    std::optional<QByteArray> answerSystemSet(const QString& code, const QByteArray& value,
                                              std::function<void()>* after);
    void debuggerLine(const QString& line);
    void pressKey(int key);
    void restoreDefaults();
    QString initialOf(const QString& code) const;
    // A preset (E1) or profile (E0) just selected sets back what it holds
    // of its rows' parameters; a store command (53, 52) keeps the working
    // values of those parameters in the one its row names.
    void recall(const QString& selectCode, const QString& category);
    void store(const QString& selectCode, const QString& category, const QString& storeCode, const QString& storeValue);
    void enterBootLoader();
    void loaderBytes(const QByteArray& bytes);
    // A block is in since arrivedNs; finalBlock: the short last block,
    // taken when the file has ended.
    void loaderBlockDone(bool finalBlock, qint64 arrivedNs);
    void startLoaderIdle(int ms);
    void scheduleStatus();
    void loaderIdle();
    void reboot();
    void setRunSpeed(int rate) { baud_ = runBaud_ = rate; }
    bool speedCodeKnown(const QString& code, int* rate) const;
    double versionNumber() const;
    void send(const QByteArray& bytes, int delayMs = 0);
    void sendAt(qint64 dueNs, const QByteArray& bytes);
    void queueAction(std::function<void()> action);
    void note(const QString& line) { if (log) log(line); }

    Config config_;
    CommandTable table_;
    QMap<QString, QString> values_;  // settings kept once, the selections among them
    // Select code, its value, setting code: the values kept per state.
    QMap<QString, QMap<QString, QMap<QString, QString>>> held_;
    Mode mode_ = Mode::Normal;
    int baud_;
    int runBaud_;  // the speed of normal operation, which a reboot comes back to
    bool poweredOn_;
    int powerOnRequests_ = 0;
    bool inPacket_ = false;
    QByteArray packet_;
    QByteArray textLine_;
    bool debugger_ = false;
    int commands_ = 0;
    int overlapping_ = 0;
    qint64 replyDueNs_ = -1;  // when the last reply scheduled goes out
    int ignoredBytes_ = 0;
    int rebootIgnoredBytes_ = 0;
    int lostBytes_ = 0;
    int swallowedBytes_ = 0;
    // Menu: empty when closed, else the cursor at each level.
    QList<int> menu_;
    // Boot loader.
    QByteArray file_;
    QByteArray lastFile_;
    QList<QByteArray> files_;
    int blockFill_ = 0;
    int spinner_ = 0;
    int xRun_ = 0;
    int filesLoaded_ = 0;
    int aborts_ = 0;
    int defaultsRestored_ = 0;
    // A new start of these timers makes the pending one lapse.
    int loaderIdleToken_ = 0;
    int packetTimerToken_ = 0;
    int generation_ = 0;  // bumps at a reboot: pending delayed actions lapse
    mutable std::recursive_mutex lock_;
    qint64 now_ = 0;                // the time of what is happening now
    std::vector<Due> due_;          // a heap, soonest first
    quint64 nextDueOrder_ = 0;
    qint64 lastOutNs_ = 0;          // when the last queued output leaves
    qint64 loaderBusyUntilNs_ = 0;  // the boot loader works on a block until then
    qint64 lineFreeAtNs_ = 0;       // the line has carried the boot loader's bytes by then
    QTimer* wake_ = nullptr;        // at the soonest due time
    qint64 wakeAtNs_ = 0;
};

}  // namespace vidrex
