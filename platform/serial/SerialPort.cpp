/*
 * Implements the device-independent half of the serial port: property checks, the use guard, the
 * write queue and its time-outs, CTS tracking, the input buffer and event raising. Device work
 * goes through the driver* functions of a subclass. Writes enter queue_, and pump hands them on
 * until the driver is full, then waits for writable. Once handed, segments with a deadline move to
 * inDriver_, where checkDeadlines judges from byte counts whether they are still in the driver.
 * Open ports are registered under a handle in a process-wide table that GetCommTimeouts and
 * SetCommTimeouts use, and events go through raise.
 */
#include "platform/serial/SerialPort.h"

#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/core/Work.h"
#include "platform/serial/TermiosSerialPort.h"

#include <QElapsedTimer>
#include <QHash>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <algorithm>

namespace plat {
namespace {
// Handle to port; entries are added at open and removed by resetState or the destructor.
QHash<int, SerialPort*>& OpenPorts() {
    static QHash<int, SerialPort*> ports;
    return ports;
}
// Only ever incremented, so a handle is not handed out twice in a run and 0 marks a closed port.
int g_nextCommId = 1;
// Empty until SetSerialPortFactory installs one; CreateSerialPort then uses TermiosSerialPort.
SerialPortFactory& Factory() {
    static SerialPortFactory factory;
    return factory;
}
// How often the CTS line is read while a port with modem lines is open.
constexpr int kCtsPollMs = 10;
// Longest time close() lets queued output drain before it discards it.
constexpr int kCloseDrainMs = 100;
}  // namespace

// " 19200, E ,7,2" gives baud 19200, parity 'e', 7 data bits and 2 stop bits; "9600,n,8" fails for
// having three parts and "9600,m,8,1" for its parity. out is written only on success.
bool ParseLineSettings(const QString& text, LineSettings* out) {
    const QStringList parts = text.split(',');
    if (parts.size() != 4) return false;
    bool ok = false;
    LineSettings s;
    s.baud = parts[0].trimmed().toInt(&ok);
    if (!ok || s.baud <= 0) return false;
    const QString parity = parts[1].trimmed().toLower();
    if (parity != "n" && parity != "e" && parity != "o") return false;
    s.parity = parity[0].toLatin1();
    s.dataBits = parts[2].trimmed().toInt(&ok);
    if (!ok || s.dataBits < 5 || s.dataBits > 8) return false;
    s.stopBits = parts[3].trimmed().toInt(&ok);
    if (!ok || (s.stopBits != 1 && s.stopBits != 2)) return false;
    if (out) *out = s;
    return true;
}

SerialPort::SerialPort(QObject* parent) : QObject(parent) {
    // Parsing the default text keeps line_ in step with settings_ from the start.
    ParseLineSettings(settings_, &line_);
    ctsTimer_ = new QTimer(this);
    ctsTimer_->setInterval(kCtsPollMs);
    connect(ctsTimer_, &QTimer::timeout, this, [this] { pollCts(); });
    deadlineTimer_ = new QTimer(this);
    deadlineTimer_->setSingleShot(true);
    // Single shot, because scheduleDeadline restarts it for whichever deadline comes next.
    deadlineTimer_->setTimerType(Qt::PreciseTimer);
    connect(deadlineTimer_, &QTimer::timeout, this, [this] { checkDeadlines(); });
}

SerialPort::~SerialPort() {
    // Subclasses close their device in their own destructor; only the handle
    // registration is left to undo here.
    if (commId_) OpenPorts().remove(commId_);
}

namespace {
std::function<QString(SerialPort::Use)>& UseGuard() {
    static std::function<QString(SerialPort::Use)> guard;
    return guard;
}
}  // namespace

void SerialPort::SetUseGuard(std::function<QString(Use)> guard) { UseGuard() = std::move(guard); }

bool SerialPort::HasUseGuard() { return static_cast<bool>(UseGuard()); }

// eventDepth_ is -1 outside raise's handler and holds the wait depth at which the handler started,
// so a wait of another depth run by the handler no longer counts as the port's own event.
bool SerialPort::inOwnEvent() const { return eventDepth_ >= 0 && eventDepth_ == WaitDepth(); }

// A closed port hears nothing and its time-outs start afresh at the next
// open, which asks the guard: its owner wires it freely until then.
bool SerialPort::setRThreshold(int count) {
    if (open_ && guardRefuses(Use::Configure)) return false;
    rThreshold_ = count;
    return true;
}

bool SerialPort::setCommTimeouts(const CommTimeouts& t) {
    if (open_ && guardRefuses(Use::Configure)) return false;
    timeouts_ = t;
    return true;
}

bool SerialPort::setOnComm(std::function<void(int)> handler) {
    if (open_ && guardRefuses(Use::Configure)) return false;
    onComm_ = std::move(handler);
    return true;
}

bool SerialPort::guardRefuses(Use use) {
    if (!UseGuard()) return false;
    // A refusal only records a KeptOff error with the guard's text; no event is raised.
    const QString why = UseGuard()(use);
    if (why.isEmpty()) return false;
    fail(SerialError::KeptOff, why);
    return true;
}

void SerialPort::fail(SerialError error, const QString& text) {
    error_ = error;
    errorText_ = text;
}

void SerialPort::clearError() {
    error_ = SerialError::None;
    errorText_.clear();
}

bool SerialPort::setCommPort(int number) {
    if (guardRefuses(Use::Configure)) return false;
    // The guard is asked before the open check, so a refusal reports KeptOff even on an open port.
    if (open_) {
        fail(SerialError::PortAlreadyOpen, QStringLiteral("Port already open"));
        return false;
    }
    // The number is stored even when out of range, and open refuses it later with InvalidPort.
    commPort_ = number;
    if (number < 1 || number > 255) {
        fail(SerialError::InvalidPort, QStringLiteral("Invalid Port Number"));
        return false;
    }
    return true;
}

bool SerialPort::setSettings(const QString& text) {
    if (guardRefuses(Use::Configure)) return false;
    LineSettings parsed;
    if (!ParseLineSettings(text, &parsed)) {
        fail(SerialError::BadSettings, QStringLiteral("Invalid setting: ") + text);
        return false;
    }
    // The new text is stored trimmed once it parses, before the driver is asked, so it stays
    // stored even when driverConfigure fails.
    settings_ = text.trimmed();
    line_ = parsed;
    if (open_) return driverConfigure(line_, handshaking_);
    return true;
}

bool SerialPort::setHandshaking(Handshaking mode) {
    if (guardRefuses(Use::Configure)) return false;
    handshaking_ = mode;
    if (open_) return driverConfigure(line_, handshaking_);
    return true;
}

QString SerialPort::devicePath() const { return driverDevicePath(commPort_); }

bool SerialPort::open() {
    if (guardRefuses(Use::Open)) return false;
    if (open_) {
        fail(SerialError::PortAlreadyOpen, QStringLiteral("Port already open"));
        return false;
    }
    if (commPort_ < 1 || commPort_ > 255) {
        fail(SerialError::InvalidPort, QStringLiteral("Invalid Port Number"));
        return false;
    }
    if (!driverOpen(commPort_)) return false;
    // A configuration failure closes the device again, so the port is never left half open.
    if (!driverConfigure(line_, handshaking_)) {
        driverClose();
        return false;
    }
    open_ = true;
    commId_ = g_nextCommId++;
    OpenPorts().insert(commId_, this);
    handed_ = 0;
    rx_.clear();
    timeouts_ = CommTimeouts{};  // a fresh handle starts without time-outs
    bool cts = true;
    // A device without modem lines counts as CTS high and is not polled; polling runs only when
    // the driver does not report changes itself.
    modemLines_ = driverReadCts(&cts);
    cts_ = modemLines_ ? cts : true;
    if (modemLines_ && driverPollsCts()) ctsTimer_->start();
    return true;
}

bool SerialPort::close() {
    // Closing a port that is not open skips the guard and fails with PortNotOpen.
    if (open_ && guardRefuses(Use::Close)) return false;
    return closeUnguarded();
}

bool SerialPort::closeUnguarded() {
    if (!open_) {
        fail(SerialError::PortNotOpen, QStringLiteral("The port is not open"));
        return false;
    }
    // Let what was just written leave the line, but never wait on a CTS line
    // that the other side holds low.
    const bool held = handshaking_ == Handshaking::RtsCts && modemLines_ && !cts_;
    if (!held && outBufferCount() > 0) {
        QElapsedTimer t;
        t.start();
        // Drains for at most kCloseDrainMs, pumping and sleeping 1 ms between tries; the loop also
        // ends once the port stops being open.
        while (open_ && outBufferCount() > 0 && t.elapsed() < kCloseDrainMs) {
            pump();
            if (outBufferCount() > 0) QThread::msleep(1);
        }
    }
    if (!open_) return true;  // lost while draining
    // What is still queued is dropped: a close clears the buffers, and a
    // driver with modem lines would otherwise hold the close until CTS rises.
    // A line without them (a pseudo-terminal) never holds it, and keeps what
    // its far end has not read yet.
    if (modemLines_) driverDiscardOutput();
    driverClose();
    resetState();
    return true;
}

// Also reached from deviceLost. Settings, threshold, handler, time-outs and errors survive for a
// reopen, though open resets the time-outs.
void SerialPort::resetState() {
    open_ = false;
    if (commId_) OpenPorts().remove(commId_);
    commId_ = 0;
    queue_.clear();
    inDriver_.clear();
    rx_.clear();
    ctsTimer_->stop();
    deadlineTimer_->stop();
    cts_ = true;
    modemLines_ = false;
}

QByteArray SerialPort::input() {
    if (!inOwnEvent() && guardRefuses(Use::Read)) return {};
    QByteArray bytes;
    // Swapping hands the whole buffer over and leaves rx_ empty.
    bytes.swap(rx_);
    return bytes;
}

QString SerialPort::inputText() { return QString::fromLatin1(input()); }

void SerialPort::pollInput() {
    if (!inOwnEvent() && guardRefuses(Use::Read)) return;
    // On a closed port nothing is polled.
    if (open_) driverPollInput();
}

QByteArray SerialPort::discardInput() {
    if (guardRefuses(Use::Discard)) return {};
    if (open_) driverDiscardInput();
    QByteArray bytes;
    bytes.swap(rx_);
    return bytes;
}

bool SerialPort::output(const QByteArray& bytes) {
    if (guardRefuses(Use::Write)) return false;
    if (!open_) {
        fail(SerialError::PortNotOpen, QStringLiteral("The port is not open"));
        return false;
    }
    // An empty write succeeds without queueing.
    if (bytes.isEmpty()) return true;
    Segment seg;
    seg.bytes = bytes;
    // Multiplier 2, constant 100 and 50 bytes give a deadline 200 ms from now; both zero give
    // none. The sum is taken in 64 bits.
    const qint64 limit = qint64(timeouts_.WriteTotalTimeoutMultiplier) * bytes.size() +
                         qint64(timeouts_.WriteTotalTimeoutConstant);
    if (limit > 0) seg.deadline = NowMs() + limit;
    queue_.push_back(std::move(seg));
    // pump hands over what the driver takes now; scheduleDeadline then arms the timer for the
    // earliest deadline of both queues.
    pump();
    scheduleDeadline();
    return true;
}

bool SerialPort::outputText(const QString& text) { return output(text.toLatin1()); }

int SerialPort::outBufferCount() const {
    qint64 queued = 0;
    for (const Segment& s : queue_) queued += s.bytes.size() - s.sent;
    // On a closed port only the queue counts, which resetState has emptied.
    const int inDriver = open_ ? driverOutCount() : 0;
    return static_cast<int>(queued + inDriver);
}

void SerialPort::pump() {
    // pumping_ makes a call back into pump during a driver write return at once.
    if (pumping_ || !open_) return;
    pumping_ = true;
    while (open_ && !queue_.empty()) {
        Segment& head = queue_.front();
        // Writing starts at the head's first unsent byte, so a partial take resumes where it
        // stopped.
        const qint64 n = driverWrite(head.bytes.constData() + head.sent, head.bytes.size() - head.sent);
        if (n < 0 || !open_) break;  // the device was lost; queues are gone
        if (n == 0) {
            // The driver is full: ask for writable and leave the rest queued.
            driverWantWrite(true);
            break;
        }
        head.sent += n;
        handed_ += n;
        if (head.sent == head.bytes.size()) {
            // handedEnd is the running count after the segment's last byte: segments of 30 and 20
            // bytes after a fresh open get 30 and 50.
            head.handedEnd = handed_;
            // Segments without a deadline are forgotten once handed.
            if (head.deadline >= 0) inDriver_.push_back(std::move(head));
            queue_.pop_front();
        }
    }
    // Write interest is dropped once everything is handed.
    if (open_ && queue_.empty()) driverWantWrite(false);
    pumping_ = false;
}

void SerialPort::writable() {
    pump();
    scheduleDeadline();
}

void SerialPort::scheduleDeadline() {
    qint64 earliest = -1;
    auto consider = [&](const Segment& s) {
        if (s.deadline >= 0 && (earliest < 0 || s.deadline < earliest)) earliest = s.deadline;
    };
    for (const Segment& s : queue_) consider(s);
    for (const Segment& s : inDriver_) consider(s);
    if (earliest < 0) {
        deadlineTimer_->stop();
        return;
    }
    // Fires 1 ms after the earliest deadline and at least 1 ms from now, so checkDeadlines finds
    // it strictly past.
    deadlineTimer_->start(static_cast<int>(std::max<qint64>(0, earliest - NowMs()) + 1));
}

void SerialPort::checkDeadlines() {
    if (!open_) return;
    const qint64 now = NowMs();
    qint64 dropped = 0;
    // Handed to the driver: still there when the driver holds more bytes than
    // were handed after the segment's last one.
    const int driverCount = driverOutCount();
    bool discardDriver = false;
    for (auto it = inDriver_.begin(); it != inDriver_.end();) {
        // Bytes handed after this segment are handed_ minus handedEnd. With handed_ 50 and
        // handedEnd 30, a driver holding 25 still holds part of the segment (25 > 20); holding 15,
        // it holds none of it.
        const bool pending = driverCount > handed_ - it->handedEnd;
        if (!pending) {
            it = inDriver_.erase(it);
        } else if (it->deadline < now) {
            discardDriver = true;
            ++it;
        } else {
            ++it;
        }
    }
    if (discardDriver) {
        dropped += driverCount;
        // Driver output cannot be dropped segment by segment, so one overdue segment discards
        // everything the driver holds, later segments' bytes included.
        driverDiscardOutput();
        inDriver_.clear();
    }
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->deadline >= 0 && it->deadline < now) {
            // Only a segment's unsent bytes count as dropped.
            dropped += it->bytes.size() - it->sent;
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
    if (dropped > 0 || discardDriver) {
        ++writeTimeoutCount_;
        fail(SerialError::WriteTimeout,
             QStringLiteral("Write time-out on COM%1: %2 bytes dropped").arg(commPort_).arg(dropped));
        raise(comm::EventWriteTimeout);
        // open_ is checked again after raise, since the port may have closed by then.
        if (!open_) return;
    }
    pump();
    scheduleDeadline();
}

void SerialPort::pollCts() {
    if (!open_) return;
    bool cts = true;
    if (!driverReadCts(&cts)) {
        // A failed read means the modem lines are gone: polling stops and CTS counts as high,
        // raising EvCTS if it was low.
        modemLines_ = false;
        ctsTimer_->stop();
        cts = true;
    }
    if (!open_) return;
    if (cts != cts_) {
        cts_ = cts;
        raise(comm::EvCTS);
    }
}

void SerialPort::ctsChanged(bool high) {
    // Ignored for a closed port, a device without modem lines and a repeat of the current level.
    if (!open_ || !modemLines_ || high == cts_) return;
    cts_ = high;
    raise(comm::EvCTS);
}

void SerialPort::received(const QByteArray& bytes) {
    if (!open_ || bytes.isEmpty()) return;
    // With 65000 bytes held and 1000 arriving, room is 536, so 536 are kept and 464 dropped, and
    // EventRxOver comes before the receive event.
    const qsizetype room = kInBufferSize - rx_.size();
    if (bytes.size() > room) {
        rx_ += bytes.left(std::max<qsizetype>(0, room));
        fail(SerialError::InputOverflow,
             QStringLiteral("Input buffer of COM%1 full: %2 bytes dropped").arg(commPort_).arg(bytes.size() - room));
        raise(comm::EventRxOver);
        if (!open_) return;
    } else {
        rx_ += bytes;
    }
    if (rThreshold_ > 0 && !rx_.isEmpty()) raise(comm::EvReceive);
}

void SerialPort::deviceLost(const QString& why) {
    if (!open_) return;
    // The number is kept before resetState so the message can name it.
    const int port = commPort_;
    driverClose();
    resetState();
    fail(SerialError::DeviceLost, QStringLiteral("COM%1 was lost: %2").arg(port).arg(why));
    // Reported from the event loop: the loss may be found inside a call of
    // the program's own (a write), which must simply return first.
    QMetaObject::invokeMethod(this, [this] { raise(comm::EventDeviceLost); }, Qt::QueuedConnection);
}

void SerialPort::raise(int event) {
    // lastEvent_ is recorded even when no handler is set.
    lastEvent_ = event;
    if (!onComm_) return;
    RunHandler(DuringWork::Works, this, [this, event] {
        const int outer = eventDepth_;
        // The outer depth is restored afterwards, so a nested raise does not leave the outer
        // handler with the wrong depth.
        eventDepth_ = WaitDepth();
        const std::function<void(int)> handler = onComm_;  // it may set another
        handler(event);
        eventDepth_ = outer;
    });
}

bool GetCommTimeouts(int commId, CommTimeouts* timeouts) {
    SerialPort* port = OpenPorts().value(commId, nullptr);
    // Unknown handles, closed ports and a null pointer all give false.
    if (!port || !timeouts) return false;
    *timeouts = port->commTimeouts();
    return true;
}

bool SetCommTimeouts(int commId, const CommTimeouts& timeouts) {
    SerialPort* port = OpenPorts().value(commId, nullptr);
    // Goes through setCommTimeouts, so the use guard may refuse the change.
    return port && port->setCommTimeouts(timeouts);
}

std::unique_ptr<SerialPort> CreateSerialPort() {
    if (Factory()) return Factory()();
    return std::make_unique<TermiosSerialPort>();
}

void SetSerialPortFactory(SerialPortFactory factory) { Factory() = std::move(factory); }

}  // namespace plat
