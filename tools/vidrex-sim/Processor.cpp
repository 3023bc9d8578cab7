#include "vidrex-sim/Processor.h"

#include "platform/core/Program.h"

#include <QMetaObject>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cmath>

namespace vidrex {
namespace {
constexpr char STX = 2;
constexpr char ETX = 3;
constexpr int kBlockSize = 100;
// A packet that grows beyond this without its ETX is given up.
constexpr int kMaxPacketBytes = 600;
// Least quiet time before the file counts as ended.
constexpr int kMinFullBlockIdleMs = 50;
constexpr qint64 kNsPerMs = 1000000;

// The time a line at `baud` needs for `bytes` (ten bits a byte), on the
// time scale, rounded up: the emulated line is never faster than a real one.
qint64 LineNs(qsizetype bytes, int baud) {
    if (baud <= 0) return 0;
    return static_cast<qint64>(std::ceil(double(bytes) * 1e10 * plat::TimeScale() / baud));
}

QByteArray Printable(const QByteArray& bytes) {
    QByteArray out;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 2) out += "(STX)";
        else if (u == 3) out += "(ETX)";
        else if (u == 0) out += "(NUL)";
        else if (u == 13) out += "(CR)";
        else if (u == 10) out += "(LF)";
        else if (u == 8) out += "(BS)";
        else if (u < 32 || u > 126) out += "(" + QByteArray::number(u) + ")";
        else out += c;
    }
    return out;
}

bool IsWholeNumber(const QByteArray& text) {
    static const QRegularExpression re(QStringLiteral("^[+-]?\\d+$"));
    return re.match(QString::fromLatin1(text)).hasMatch();
}

// The selection whose state keeps a setting; empty for one kept once.
QString SelectorOf(Keeping keeping) {
    switch (keeping) {
    case Keeping::PerInput: return QStringLiteral("4C");
    case Keeping::PerOutput: return QStringLiteral("60");
    case Keeping::PerPreset: return QStringLiteral("E1");
    case Keeping::PerProfile: return QStringLiteral("E0");
    case Keeping::Once: break;
    }
    return QString();
}

// A selection's value as the processor stores it ("05" is input 5).
QString SelectValue(const QString& value) { return QString::number(value.trimmed().toInt()); }
// The error code for a value the setting does not take, else 0; *stored
// becomes the value as the processor keeps it.
int CheckedValue(const Setting& s, const QByteArray& value, QString* stored) {
    switch (s.kind) {
    case Setting::Kind::List:
        if (!IsWholeNumber(value)) return 8;
        if (!s.listValues.contains(value.toInt())) return 4;
        *stored = QString::number(value.toInt());
        break;
    case Setting::Kind::Range: {
        static const QRegularExpression re(QStringLiteral("^[+-]?\\d+(\\.(\\d+))?$"));
        const auto m = re.match(*stored);
        if (!m.hasMatch() || m.captured(2).size() > s.decimals) return 8;
        const double v = stored->toDouble();
        if (v < s.min || v > s.max) return 4;
        *stored = QString::number(v, 'f', s.decimals);
        break;
    }
    case Setting::Kind::Integer:
        if (!IsWholeNumber(value)) return 8;
        if (value.toDouble() < s.min || value.toDouble() > s.max) return 4;
        *stored = QString::number(value.toInt());
        break;
    case Setting::Kind::Byte: {
        // An ASCII row holds one character as it is, a blank as well.
        if (s.asciiByte) {
            if (value.size() != 1) return 9;
            break;
        }
        bool ok = false;
        int v = stored->toInt(&ok, 10);
        if (!ok && s.hexByte) v = QString(*stored).remove(QRegularExpression("^0[xX]")).toInt(&ok, 16);
        if (!ok) return 8;
        if (v < 0 || v > 255) return 4;
        break;
    }
    case Setting::Kind::None:
        break;
    }
    return 0;
}

}  // namespace

QByteArray Processor::Frame(const QByteArray& type, const QByteArray& data) {
    QByteArray p;
    p += STX;
    p += type;
    p += QByteArray::number(static_cast<int>(data.size()), 16).rightJustified(2, '0');
    p += data;
    unsigned sum = 0;
    for (char c : p) sum += static_cast<unsigned char>(c);
    p += QByteArray::number(sum & 0xFF, 16).toUpper().rightJustified(2, '0');
    p += ETX;
    return p;
}

QByteArray Processor::ResultReply(const QString& code, const QByteArray& value) {
    return Frame("21", code.toLatin1() + '\0' + value + '\0');
}

QByteArray Processor::Acknowledgement() { return Frame("01", QByteArray("1\0" "30\0", 5)); }

QByteArray Processor::ErrorReply(int code) { return Frame("02", QByteArray::number(code)); }

QByteArray Processor::ReadyText() { return "\r\nVidrex YRT Loader\r\nLoad yrt File now.\r\n"; }

QByteArray Processor::FailureText() { return "\r\nTransfer Failure. Power off and restart.\r\n"; }

Processor::Processor(Config config, CommandTable table, QObject* parent)
    : QObject(parent), config_(std::move(config)), table_(std::move(table)) {
    AddBuiltInSettings(&table_);
    for (const Setting& s : table_.byCode) values_[s.code] = s.initial;
    baud_ = runBaud_ = config_.baud;
    poweredOn_ = config_.poweredOn;
    if (config_.startInBootLoader) {
        // Switched on into its boot loader: its ready text went out before
        // anyone listened.
        mode_ = Mode::BootLoader;
        if (config_.loaderBaud > 0) baud_ = config_.loaderBaud;
    }
    now_ = SteadyNs();
    wake_ = new QTimer(this);
    wake_->setSingleShot(true);
    wake_->setTimerType(Qt::PreciseTimer);  // a delay of its own is never cut short
    connect(wake_, &QTimer::timeout, this, [this] { advance(); });
    if (config_.statusEveryMs > 0) scheduleStatus();
}

Processor::~Processor() = default;

// ---------------------------------------------------------- kept settings

QString Processor::initialOf(const QString& code) const { return table_.byCode.value(code.toUpper()).initial; }

QString Processor::value(const QString& code) const {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    const QString upper = code.toUpper();
    const QString selector = SelectorOf(table_.keepingOf(upper));
    if (selector.isEmpty()) return values_.value(upper, initialOf(upper));
    return heldValue(selector, values_.value(selector), upper);
}

void Processor::setValue(const QString& code, const QString& v) {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    const QString upper = code.toUpper();
    const QString selector = SelectorOf(table_.keepingOf(upper));
    if (selector.isEmpty()) values_[upper] = v;
    else held_[selector][SelectValue(values_.value(selector))][upper] = v;
}

QString Processor::heldValue(const QString& selectCode, const QString& selectValue, const QString& code) const {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    const QString upper = code.toUpper();
    return held_.value(selectCode.toUpper()).value(SelectValue(selectValue)).value(upper, initialOf(upper));
}

void Processor::setHeldValue(const QString& selectCode, const QString& selectValue, const QString& code,
                             const QString& v) {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    held_[selectCode.toUpper()][SelectValue(selectValue)][code.toUpper()] = v;
}

void Processor::recall(const QString& selectCode, const QString& category) {
    const QString selected = values_.value(selectCode);
    for (const QString& code : table_.paramsOf(category, selected)) {
        // A setting kept per preset (profile) changed with the selection itself.
        if (!table_.byCode.contains(code) || SelectorOf(table_.keepingOf(code)) == selectCode) continue;
        setValue(code, heldValue(selectCode, selected, code));
    }
    note(QStringLiteral("%1 %2 recalled").arg(category.toLower(), selected));
}

void Processor::store(const QString& selectCode, const QString& category, const QString& storeCode,
                      const QString& storeValue) {
    const QString into = table_.storedBy(storeCode, storeValue);
    if (into.isEmpty()) return;  // no row: nothing is held there
    for (const QString& code : table_.paramsOf(category, into))
        if (table_.byCode.contains(code)) setHeldValue(selectCode, into, code, value(code));
    note(QStringLiteral("%1 %2 stored").arg(category.toLower(), into));
}

qint64 Processor::SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ------------------------------------------------------------ its own time

void Processor::afterMs(int ms, std::function<void()> action) {
    at(now_ + qint64(std::max(0, ms)) * kNsPerMs, std::move(action));
}

void Processor::at(qint64 dueNs, std::function<void()> action) {
    due_.push_back({std::max(dueNs, now_), nextDueOrder_++, std::move(action)});
    std::push_heap(due_.begin(), due_.end(), Due::Later);
    armWake();
}

void Processor::runDue(qint64 untilNs) {
    while (!due_.empty() && due_.front().atNs <= untilNs) {
        std::pop_heap(due_.begin(), due_.end(), Due::Later);
        Due next = std::move(due_.back());
        due_.pop_back();
        now_ = std::max(now_, next.atNs);
        next.action();
    }
    now_ = std::max(now_, untilNs);
}

void Processor::armWake() {
    if (due_.empty()) return;
    const qint64 dueNs = due_.front().atNs;
    if (wake_->isActive() && wakeAtNs_ <= dueNs) return;
    if (QThread::currentThread() != thread()) {
        // Armed from its own thread: a timer belongs to the thread it runs on.
        QMetaObject::invokeMethod(this, [this] { const std::lock_guard<std::recursive_mutex> lock(lock_); armWake(); },
                                  Qt::QueuedConnection);
        return;
    }
    wakeAtNs_ = dueNs;
    const qint64 waitNs = dueNs - SteadyNs();
    // Whole milliseconds, rounded up: the wake is never early.
    wake_->start(static_cast<int>(std::max<qint64>(0, (waitNs + kNsPerMs - 1) / kNsPerMs)));
}

void Processor::advance() {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    wake_->stop();
    // The line hands over every byte it carried before now first.
    const qint64 until = lineNow ? lineNow() : SteadyNs();
    runDue(until);
    armWake();
}

// ---------------------------------------------------------------- the line

void Processor::receive(const QByteArray& bytes, int lineBaud) { receiveAt(SteadyNs(), bytes, lineBaud); }

void Processor::receiveAt(qint64 atNs, const QByteArray& bytes, int lineBaud) {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    // What fell due before the bytes came happens first, however late this
    // thread got round to it.
    runDue(atNs);
    receiveNow(bytes, lineBaud);
    // Replies without a delay of their own leave at once.
    runDue(now_);
    armWake();
}

void Processor::swallow(const QByteArray& bytes) {
    if (swallowedBytes_ == 0) {
        afterMs(plat::ScaledMs(config_.loneSignAfterMs), [this] { send("\r\n-"); });
        note("swallowing every byte");
    }
    swallowedBytes_ += static_cast<int>(bytes.size());
}

void Processor::receiveNow(const QByteArray& bytes, int lineBaud) {
    if (bytes.isEmpty()) return;
    if (config_.loneSignAfterMs >= 0) {
        swallow(bytes);
        return;
    }
    if (mode_ == Mode::Rebooting) {
        rebootIgnoredBytes_ += bytes.size();
        note("rx while rebooting, ignored: " + Printable(bytes));
        return;
    }
    if (lineBaud != baud_) {
        // On a real line these are framing errors: nothing usable arrives,
        // and a packet being received is spoilt.
        ignoredBytes_ += bytes.size();
        inPacket_ = false;
        // A boot loader that took nothing is not busy: it keeps its room.
        if (mode_ == Mode::BootLoader && setFarRoom) {
            setFarRoom(kBlockSize - blockFill_);
            if (setCts) setCts(true);
        }
        note(QStringLiteral("rx at %1 baud while at %2, ignored: %3")
                 .arg(lineBaud)
                 .arg(baud_)
                 .arg(QString::fromLatin1(Printable(bytes))));
        return;
    }
    if (mode_ != Mode::Normal) {
        loaderBytes(bytes);
        return;
    }
    note("rx " + Printable(bytes));
    for (char c : bytes) {
        if (mode_ != Mode::Normal) break;  // a packet sent it elsewhere
        handleNormalByte(c);
    }
}

// Outgoing bytes leave in order: a reply never overtakes an earlier one
// that waits for its delay.
void Processor::send(const QByteArray& bytes, int delayMs) {
    sendAt(now_ + (delayMs > 0 ? qint64(plat::ScaledMs(delayMs)) * kNsPerMs : 0), bytes);
}

void Processor::sendAt(qint64 dueNs, const QByteArray& bytes) {
    const qint64 due = std::max(dueNs, lastOutNs_);
    lastOutNs_ = due;
    at(due, [this, bytes] { transmitNow(bytes); });
}

void Processor::queueAction(std::function<void()> action) {
    const qint64 due = std::max(now_, lastOutNs_);
    lastOutNs_ = due;
    at(due, std::move(action));
}

void Processor::transmitNow(const QByteArray& bytes) {
    {
        const int pcBaud = lineBaud ? lineBaud() : baud_;
        if (pcBaud != baud_) {
            lostBytes_ += bytes.size();
            note(QStringLiteral("tx at %1 baud lost, line at %2: %3")
                     .arg(baud_)
                     .arg(pcBaud)
                     .arg(QString::fromLatin1(Printable(bytes))));
            return;
        }
        note("tx " + Printable(bytes));
        if (transmit) transmit(bytes);
    }
}

void Processor::startPacketTimer() {
    const int token = ++packetTimerToken_;
    // Unscaled: never a timing error before the processor's own 100 ms.
    afterMs(config_.packetTimeoutMs, [this, token] {
        if (token != packetTimerToken_ || !inPacket_ || mode_ != Mode::Normal) return;
        inPacket_ = false;
        ++commands_;
        note("packet not complete in time: " + Printable(packet_));
        send(ErrorReply(6));
    });
}

// ------------------------------------------------------------- normal mode

void Processor::handleNormalByte(char c) {
    if (c == STX) {
        inPacket_ = true;
        packet_ = QByteArray(1, STX);
        startPacketTimer();
        return;
    }
    if (c == ETX) {
        if (!inPacket_) return;
        inPacket_ = false;
        ++packetTimerToken_;
        packet_ += ETX;
        handlePacket(packet_);
        return;
    }
    if (inPacket_) {
        packet_ += c;
        if (packet_.size() > kMaxPacketBytes) {
            inPacket_ = false;
            ++packetTimerToken_;
            ++commands_;
            send(ErrorReply(11));
        }
        return;
    }
    // Outside packets: text lines for the debugger.
    if (c == '\r' || c == '\n') {
        if (!textLine_.isEmpty()) {
            const QString line = QString::fromLatin1(textLine_);
            textLine_.clear();
            debuggerLine(line);
        }
        return;
    }
    textLine_ += c;
    if (textLine_.size() > 256) textLine_.remove(0, textLine_.size() - 256);
}

void Processor::handlePacket(const QByteArray& packet) {
    const int number = ++commands_;
    if (replyDueNs_ > now_) {
        ++overlapping_;
        note(QStringLiteral("command %1 came before the reply to the one before it had gone").arg(number));
    }
    const Faults& f = config_.faults;
    if (f.noReplyTo.contains(number)) {
        note(QStringLiteral("command %1 gets no reply").arg(number));
        return;
    }
    if (!poweredOn_ && !config_.answersInStandby && packet.mid(5, 2).toUpper() != "A1") {
        note(QStringLiteral("command %1 gets no reply in standby").arg(number));
        return;
    }
    QByteArray reply;
    std::function<void()> after;
    if (f.errorCode > 0 && (f.errorTo.isEmpty() || f.errorTo.contains(number))) {
        reply = ErrorReply(f.errorCode);
    } else {
        // STX, type (2), length (2, or 3 for long data), data, ETX.
        const QByteArray type = packet.mid(1, 2);
        const QByteArray body = packet.mid(3, packet.size() - 4);
        QByteArray data;
        bool framed = false;
        for (int digits : {2, 3}) {
            bool ok = false;
            const int length = body.left(digits).toInt(&ok, 16);
            if (ok && body.size() >= digits && length == body.size() - digits) {
                data = body.mid(digits);
                framed = true;
                break;
            }
        }
        bool badChar = type.size() != 2 || !IsWholeNumber(type);
        for (char c : data)
            if (c != 0 && (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)) badChar = true;
        if (badChar)
            reply = ErrorReply(5);
        else if (!framed)
            reply = ErrorReply(9);
        else if (data.size() > 255)
            reply = ErrorReply(11);
        else
            reply = answer(type, data, &after);
    }
    if (f.stxLostTo.contains(number) && reply.startsWith(STX)) {
        note(QStringLiteral("the reply to command %1 loses its STX").arg(number));
        reply.remove(0, 1);
    }
    if (f.echo) send(packet);
    if (!f.stray.isEmpty()) send(f.stray);
    if (f.oversizeBytes > 0) send(STX + QByteArray(f.oversizeBytes, 'x') + ETX);
    if (f.fragmentBytes > 0) {
        for (int i = 0; i < reply.size(); i += f.fragmentBytes) send(reply.mid(i, f.fragmentBytes), i ? 2 : 0);
    } else {
        send(reply, config_.replyDelayMs);
        replyDueNs_ = lastOutNs_;
    }
    if (after) {
        // Acts once the reply has left, in order with it.
        const int gen = generation_;
        queueAction([this, gen, action = std::move(after)] {
            if (gen == generation_) action();
        });
    }
}

QByteArray Processor::answer(const QByteArray& type, const QByteArray& data, std::function<void()>* after) {
    if (type != "20" && type != "30") return ErrorReply(2);
    if (data.size() < 3) return ErrorReply(data.size() < 2 ? 9 : 7);
    if (data[2] != '\0') return ErrorReply(7);
    const QString code = QString::fromLatin1(data.left(2)).toUpper();
    if (type == "20") return data.size() == 3 ? answerQuery(code) : ErrorReply(9);
    const QByteArray valuePart = data.mid(3);
    if (valuePart.isEmpty()) return ErrorReply(9);
    if (!valuePart.endsWith('\0')) return ErrorReply(7);
    const QByteArray value = valuePart.chopped(1);
    if (value.isEmpty() || value.contains('\0')) return ErrorReply(9);
    return answerSet(code, value, after);
}

QByteArray Processor::answerQuery(const QString& code) {
    if (code == "A1") return ResultReply(code, poweredOn_ ? "1" : "0");
    if (code == "A3") {
        for (const auto& [rate, rateCode] : table_.baudRates)
            if (rate == baud_) return ResultReply(code, rateCode.toLatin1());
        return ResultReply(code, "0");
    }
    if (code == "A8") {
        QByteArray identity = config_.identity.toLatin1();
        if (identity.isEmpty()) {
            identity = QByteArray("VIDREX") + '\0' + config_.model.toLatin1();
            if (!config_.chip.isEmpty()) identity += " " + config_.chip.toLatin1();
        }
        identity.replace("\\0", QByteArray(1, '\0'));
        return ResultReply(code, identity);
    }
    if (code == "A9") return ResultReply(code, config_.firmware.toLatin1());
    if (code == "A2" || code == "AC" || code == "AD" || code == "AE") return ErrorReply(2);
    const auto it = table_.byCode.constFind(code);
    if (it == table_.byCode.constEnd()) return ErrorReply(3);
    if (it->writeOnly) return ErrorReply(2);
    return ResultReply(code, value(code).toLatin1());
}

// The commands of the processor itself (power, keys, speed, defaults, boot
// loader); nothing for a setting of the catalogue.
std::optional<QByteArray> Processor::answerSystemSet(const QString& code, const QByteArray& value,
                                                     std::function<void()>* after) {
    const int gen = generation_;
    if (code == "A1") {
        if (!IsWholeNumber(value)) return ErrorReply(8);
        if (value.toInt() == 0) {
            poweredOn_ = false;
        } else if (value.toInt() == 1) {
            if (++powerOnRequests_ >= config_.powerOnAfter && !poweredOn_) {
                afterMs(plat::ScaledMs(config_.powerOnDelayMs), [this, gen] {
                    if (gen == generation_) poweredOn_ = true;
                });
            }
        } else {
            return ErrorReply(4);
        }
        return Acknowledgement();
    }
    if (code == "A2") {
        if (!IsWholeNumber(value)) return ErrorReply(8);
        const int key = value.toInt();
        if (key < 1 || key > 7) return ErrorReply(4);
        *after = [this, key] { pressKey(key); };
        return Acknowledgement();
    }
    if (code == "A3") {
        int rate = 0;
        if (!speedCodeKnown(QString::fromLatin1(value), &rate)) return ErrorReply(IsWholeNumber(value) ? 4 : 8);
        if (config_.a3KeepsSpeed) {
            note(QStringLiteral("speed change to %1 acknowledged, kept at %2").arg(rate).arg(baud_));
        } else if (config_.a3AnswerAtNewSpeed) {
            setRunSpeed(rate);
        } else {
            *after = [this, rate] { setRunSpeed(rate); };
        }
        return Acknowledgement();
    }
    if (code == "A8" || code == "A9") return ErrorReply(10);
    if (code == "AC") {
        if (value != "1") return ErrorReply(4);
        if (versionNumber() < 1.11) return ErrorReply(3);
        *after = [this] { restoreDefaults(); };
        return Acknowledgement();
    }
    if (code == "AD") {
        if (value != "1") return ErrorReply(4);
        const QString model = config_.model.toUpper();
        if (!(model == "KTL8" || (model == "KTL6" && versionNumber() >= 1.11))) return ErrorReply(3);
        *after = [this] { enterBootLoader(); };
        return Acknowledgement();
    }
    if (code == "AE") return Acknowledgement();
    return std::nullopt;
}

QByteArray Processor::answerSet(const QString& code, const QByteArray& value, std::function<void()>* after) {
    if (const std::optional<QByteArray> reply = answerSystemSet(code, value, after)) return *reply;
    const auto it = table_.byCode.constFind(code);
    if (it == table_.byCode.constEnd()) return ErrorReply(3);
    const Setting& s = *it;
    if (s.readOnly) return ErrorReply(10);
    QString stored = QString::fromLatin1(value);
    if (const int error = CheckedValue(s, value, &stored)) return ErrorReply(error);
    setValue(code, stored);
    if (code == "E1") {
        recall("E1", "PRESET");
    } else if (code == "E0") {
        recall("E0", "DISPLAY");
    } else if (code == "53") {
        store("E1", "PRESET", code, stored);
    } else if (code == "52") {
        store("E0", "DISPLAY", code, stored);
    }
    if (s.action == '1' || s.action == '2')
        *after = [this] { reboot(); };
    else if (s.action == '3')
        *after = [this] { enterBootLoader(); };
    return Acknowledgement();
}

bool Processor::speedCodeKnown(const QString& code, int* rate) const {
    for (const auto& [r, c] : table_.baudRates) {
        if (c.compare(code.trimmed(), Qt::CaseInsensitive) == 0) {
            *rate = r;
            return true;
        }
    }
    return false;
}

double Processor::versionNumber() const {
    static const QRegularExpression re(QStringLiteral("^[+-]?\\d*(\\.\\d*)?"));
    const QString head = config_.firmware.left(4);
    return re.match(head).captured().toDouble();
}

void Processor::debuggerLine(const QString& text) {
    const QString line = text.trimmed();
    if (!debugger_) {
        if (line.compare("debug", Qt::CaseInsensitive) == 0) {
            debugger_ = true;
            send("\r\nVidrex debugger\r\n>");
        }
        return;
    }
    if (line.compare("exit", Qt::CaseInsensitive) == 0) {
        debugger_ = false;
        send("\r\nDebugger off\r\n");
        return;
    }
    QString response;
    if (line == "help")
        response = "help ver power speed exit";
    else if (line == "ver")
        response = config_.model + " " + config_.firmware;
    else if (line == "power")
        response = poweredOn_ ? "on" : "standby";
    else if (line == "speed")
        response = QString::number(baud_);
    else
        response = "Unknown command: " + line;
    send("\r\n" + response.toLatin1() + "\r\n>");
}

// -------------------------------------------------------------------- menu

void Processor::pressKey(int key) {
    enum { Left = 1, Right = 2, Up = 3, Down = 4, Menu = 5, Enter = 6, Exit = 7 };
    if (key == Menu) {
        menu_ = {0};
        return;
    }
    if (menu_.isEmpty()) return;
    switch (key) {
    case Down: ++menu_.last(); break;
    case Up:
        if (menu_.last() > 0) --menu_.last();
        break;
    case Enter:
    case Right:
        // System (4) holds Defaults (5) and Firmware (6); Firmware holds
        // Update (1). Other entries do nothing here.
        if (menu_ == QList<int>{4} || menu_ == QList<int>{4, 6}) {
            menu_.append(0);
        } else if (menu_ == QList<int>{4, 6, 1}) {
            menu_.clear();
            enterBootLoader();
        } else if (menu_ == QList<int>{4, 5}) {
            menu_.clear();
            restoreDefaults();
        }
        break;
    case Exit:
    case Left: menu_.removeLast(); break;
    }
}

void Processor::restoreDefaults() {
    for (const Setting& s : table_.byCode) values_[s.code] = s.initial;
    held_.clear();
    ++defaultsRestored_;
    note("defaults restored");
}

// ------------------------------------------------------------- boot loader

void Processor::enterBootLoader() {
    note("boot loader starting");
    ++generation_;
    replyDueNs_ = -1;  // what was to be sent goes with the reboot
    mode_ = Mode::BootLoaderStarting;
    menu_.clear();
    debugger_ = false;
    inPacket_ = false;
    ++packetTimerToken_;
    file_.clear();
    blockFill_ = 0;
    spinner_ = 0;
    xRun_ = 0;
    if (config_.loaderBaud > 0) baud_ = config_.loaderBaud;
    const int gen = generation_;
    afterMs(plat::ScaledMs(config_.bootLoaderDelayMs), [this, gen] {
        if (gen != generation_) return;
        mode_ = Mode::BootLoader;
        if (setFarRoom) setFarRoom(kBlockSize);
        if (setCts) setCts(true);
        send(ReadyText());
    });
}

void Processor::loaderBytes(const QByteArray& bytes) {
    // The line carries one byte after the other: however fast the PC's port
    // took them, the boot loader has each only when the line has carried it.
    // What it does with a block (its sign, the room for the next) waits for
    // the block's last byte.
    const qint64 lineFromNs = std::max(now_, lineFreeAtNs_);
    lineFreeAtNs_ = lineFromNs + LineNs(bytes.size(), baud_);
    qsizetype carried = 0;
    for (char c : bytes) {
        const qint64 arrivedNs = lineFromNs + LineNs(++carried, baud_);
        xRun_ = c == 'x' ? xRun_ + 1 : 0;
        if (xRun_ >= 10) {
            note("load aborted");
            ++aborts_;
            file_.clear();
            send("\r\nLoad aborted\r\n");
            reboot();
            return;
        }
        if (mode_ == Mode::BootLoaderStarting) continue;
        if (mode_ == Mode::LoaderFailed) {
            startLoaderIdle(plat::ScaledMs(config_.loaderEndIdleMs));
            continue;
        }
        file_ += c;
        ++blockFill_;
        if (config_.loaderFailAt >= 0 && file_.size() >= config_.loaderFailAt) {
            note("transfer fails");
            mode_ = Mode::LoaderFailed;
            file_.clear();
            blockFill_ = 0;
            if (setFarRoom) setFarRoom(-1);
            if (setCts) setCts(true);
            sendAt(arrivedNs + qint64(plat::ScaledMs(config_.loaderFailDelayMs)) * kNsPerMs, FailureText());
            loaderBusyUntilNs_ = std::max(loaderBusyUntilNs_, arrivedNs);
            startLoaderIdle(plat::ScaledMs(config_.loaderFailDelayMs + config_.loaderEndIdleMs));
            continue;
        }
        if (blockFill_ == kBlockSize) {
            blockFill_ = 0;
            loaderBlockDone(false, arrivedNs);
        }
    }
    if (mode_ == Mode::BootLoader && !file_.isEmpty()) {
        // The wait is never shorter than a busy event loop's pause: after a
        // full block more may come, and a short one may be the file's last
        // or only the first piece of a block still on the line.
        startLoaderIdle(std::max(plat::ScaledMs(config_.loaderEndIdleMs), kMinFullBlockIdleMs));
    }
}

void Processor::loaderBlockDone(bool finalBlock, qint64 arrivedNs) {
    static const char spin[] = {'\\', '|', '/', '-'};
    QByteArray activity;
    if (spinner_ > 0) activity += '\b';
    activity += spin[spinner_ % 4];
    // Writing the block (the first one erases the flash before): its sign
    // comes when that is done.
    const int workMs = spinner_ == 0 && config_.loaderFirstBlockMs > 0 ? config_.loaderFirstBlockMs
                                                                        : config_.loaderBlockMs;
    ++spinner_;
    const int gen = generation_;
    const qint64 fromNs = std::max(now_, arrivedNs);
    if (finalBlock) {
        send(activity);
        return;
    }
    at(fromNs + qint64(plat::ScaledMs(workMs)) * kNsPerMs, [this, gen, activity] {
        if (gen == generation_ && mode_ == Mode::BootLoader) send(activity);
    });
    // Busy with the block: CTS stays low (the far end's room ran out) until
    // the block is in and written, then room for the next one.
    const int busyMs = plat::ScaledMs(std::max(config_.loaderBusyMs, workMs));
    loaderBusyUntilNs_ = fromNs + qint64(std::max(0, busyMs)) * kNsPerMs;
    at(loaderBusyUntilNs_, [this, gen] {
        if (gen != generation_ || mode_ != Mode::BootLoader) return;
        if (setFarRoom) setFarRoom(kBlockSize);
        if (setCts) setCts(true);
    });
}

void Processor::scheduleStatus() {
    afterMs(plat::ScaledMs(config_.statusEveryMs), [this] {
        // Between packets only, as a line of its own.
        if (mode_ == Mode::Normal && !inPacket_) send("\r\n" + config_.statusText + "\r\n");
        scheduleStatus();
    });
}

// The quiet time runs from the last byte's arrival on the processor's own
// clock; bytes that came before it ended are taken first, however late.
void Processor::startLoaderIdle(int ms) {
    const int token = ++loaderIdleToken_;
    // A boot loader still busy with a block (or with bytes still on the
    // line) is not yet listening for more; a block sent as soon as it
    // listens again is on the line for its line time before its last byte
    // is in.
    const qint64 listensNs = std::max({now_, loaderBusyUntilNs_, lineFreeAtNs_}) + LineNs(kBlockSize, baud_);
    at(listensNs + qint64(std::max(0, ms)) * kNsPerMs, [this, token] {
        if (token == loaderIdleToken_) loaderIdle();
    });
}

void Processor::loaderIdle() {
    if (mode_ == Mode::LoaderFailed) {
        mode_ = Mode::BootLoader;
        file_.clear();
        blockFill_ = 0;
        spinner_ = 0;
        if (setFarRoom) setFarRoom(kBlockSize);
        if (setCts) setCts(true);
        send(ReadyText());
        return;
    }
    if (mode_ != Mode::BootLoader || file_.isEmpty()) return;
    if (blockFill_ > 0) loaderBlockDone(true, now_);
    lastFile_ = file_;
    files_.append(file_);
    file_.clear();
    ++filesLoaded_;
    if (!config_.firmwareAfterLoad.isEmpty()) config_.firmware = config_.firmwareAfterLoad;
    note(QStringLiteral("file of %1 bytes loaded").arg(lastFile_.size()));
    send("\r\nLoad complete, rebooting\r\n");
    reboot();
    if (config_.dropLineAfterFile) {
        queueAction([this] {
            note("line dropped");
            if (dropLine) dropLine();
        });
    }
}

void Processor::restartInStandby(int comeBackAt) {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    note("switched off and on again");
    poweredOn_ = false;
    powerOnRequests_ = 0;
    if (comeBackAt > 0) runBaud_ = comeBackAt;
    reboot();
    armWake();
}

void Processor::reboot() {
    note("rebooting");
    for (const QString& code : config_.resetAtReboot) setValue(code, initialOf(code));
    ++generation_;
    replyDueNs_ = -1;  // what was to be sent goes with the reboot
    mode_ = Mode::Rebooting;
    menu_.clear();
    debugger_ = false;
    inPacket_ = false;
    ++packetTimerToken_;
    ++loaderIdleToken_;
    if (setFarRoom) setFarRoom(-1);
    if (setCts) setCts(true);
    const int gen = generation_;
    afterMs(plat::ScaledMs(config_.rebootMs), [this, gen] {
        if (gen != generation_) return;
        // Up again at its own speed (the boot loader's last words have left
        // at the boot loader's).
        baud_ = runBaud_;
        mode_ = Mode::Normal;
        note("running");
    });
}

}  // namespace vidrex
