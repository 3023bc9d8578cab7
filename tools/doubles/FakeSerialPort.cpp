/*
 * Implements the driver side of the test port. Opening checks the test's sets of existing, denied
 * and busy port numbers, and writes land in a byte buffer capped by the driver capacity. Queued
 * transmit calls then hand that buffer to the far end in chunks of kChunk bytes. Far-end input,
 * CTS changes and device loss arrive as calls queued on the port's own object, so they run from
 * its thread's event loop, and driverPollInput delivers them at once. The session and input-epoch
 * counters stamp each queued input, so a later open or an input discard drops bytes still on their
 * way.
 */
#include "doubles/FakeSerialPort.h"

#include "platform/serial/ComPorts.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace plat {

FakeSerialPort::FakeSerialPort(QObject* parent) : SerialPort(parent) {}

FakeSerialPort::~FakeSerialPort() {
    if (portOpen()) closeUnguarded();
}

QString FakeSerialPort::driverDevicePath(int number) const { return QStringLiteral("fake:COM%1").arg(number); }

DeviceAccess FakeSerialPort::DeniedAccess() {
    DeviceAccess access;
    access.known = true;
    access.owner = QStringLiteral("root");
    access.group = QStringLiteral("dialout");
    access.mode = 0660;
    return access;
}

bool FakeSerialPort::driverOpen(int number) {
    // The checks run in this order: a number that does not exist fails as unavailable even when it
    // is also listed as denied or in use.
    if (!existing_.contains(number)) {
        fail(SerialError::DeviceUnavailable, QStringLiteral("No device at fake:COM%1").arg(number));
        return false;
    }
    if (denied_.contains(number)) {
        fail(SerialError::PermissionDenied, PermissionDeniedText(driverDevicePath(number), DeniedAccess()));
        return false;
    }
    if (inUse_.contains(number)) {
        fail(SerialError::PortInUse, QStringLiteral("fake:COM%1 is in use by another program").arg(number));
        return false;
    }
    // A fresh open starts with an empty driver buffer and a live device; incrementing session_
    // makes input queued for an earlier open fail its session check in sendToPort.
    driver_.clear();
    lost_ = false;
    ++session_;
    openPort_ = number;
    return true;
}

void FakeSerialPort::driverClose() {
    driver_.clear();
    openPort_ = 0;
    // A lineBaud_ of 0 is what lineBaud() shows the far end while the port is closed.
    lineBaud_ = 0;
}

bool FakeSerialPort::driverConfigure(const LineSettings& line, Handshaking) {
    lineBaud_ = line.baud;
    scheduleTransmit();  // handshaking off releases bytes held by CTS
    return true;
}

bool FakeSerialPort::onPortThread(std::function<void()> f) {
    // Returns false on the port's own thread, so the caller does the work itself; otherwise the
    // work is queued to run from the port's event loop and the caller returns at once.
    if (QThread::currentThread() == thread()) return false;
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
    return true;
}

qint64 FakeSerialPort::driverWrite(const char* data, qint64 n) {
    if (lost_) {
        deviceLost(QStringLiteral("Input/output error"));
        return -1;
    }
    // Takes only what fits under capacity_: with 4096 and 4090 bytes held, a write of 10 takes 6
    // and returns 6, and a full buffer returns 0; room clamps at 0 if the capacity was lowered
    // below the bytes held.
    const qint64 room = std::max<qint64>(0, capacity_ - driver_.size());
    const qint64 taken = std::min(room, n);
    driver_.append(data, taken);
    if (taken > 0) scheduleTransmit();
    return taken;
}

void FakeSerialPort::driverPollInput() {
    // What the far end sent waits as posted calls on this port.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

bool FakeSerialPort::driverReadCts(bool* cts) {
    *cts = farCts_;
    return true;
}

void FakeSerialPort::sendToPort(const QByteArray& bytes) {
    // Session and epoch are captured at the call, so the queued delivery reaches only the same
    // open and only if no input discard came in between; while closed the bytes are dropped at
    // once.
    const int session = session_;
    const int epoch = inputEpoch_;
    if (openPort_ == 0) return;
    // Posted with the port as context: it never runs after the port is gone.
    QMetaObject::invokeMethod(
        this,
        [this, bytes, session, epoch] {
            if (portOpen() && session_ == session && inputEpoch_ == epoch) received(bytes);
        },
        Qt::QueuedConnection);
}

void FakeSerialPort::setCts(bool high) {
    if (onPortThread([this, high] { setCts(high); })) return;
    setFarCts(high);
    if (high) scheduleTransmit();
}

void FakeSerialPort::setFarRoom(int bytes) {
    if (onPortThread([this, bytes] { setFarRoom(bytes); })) return;
    farRoom_ = bytes;
}

void FakeSerialPort::setFarCts(bool high) {
    // Only a real change queues ctsChanged, and the QPointer skips it if the port is destroyed
    // before the event loop runs it.
    if (high == farCts_) return;
    farCts_ = high;
    QPointer<FakeSerialPort> self(this);
    QMetaObject::invokeMethod(
        this, [self, high] { if (self) self->ctsChanged(high); }, Qt::QueuedConnection);
}

void FakeSerialPort::setStalled(bool stalled) {
    stalled_ = stalled;
    if (!stalled) scheduleTransmit();
}

void FakeSerialPort::loseDevice() {
    if (onPortThread([this] { loseDevice(); })) return;
    lost_ = true;
    QPointer<FakeSerialPort> self(this);
    QMetaObject::invokeMethod(
        this, [self] { if (self && self->portOpen()) self->deviceLost(QStringLiteral("hang-up")); },
        Qt::QueuedConnection);
}

void FakeSerialPort::scheduleTransmit() {
    // transmitQueued_ keeps at most one transmit call pending; an empty buffer queues nothing.
    if (transmitQueued_ || driver_.isEmpty()) return;
    transmitQueued_ = true;
    QPointer<FakeSerialPort> self(this);
    QMetaObject::invokeMethod(this, [self] { if (self) self->transmit(); }, Qt::QueuedConnection);
}

void FakeSerialPort::transmit() {
    transmitQueued_ = false;
    const bool flowControlled = handshaking() == Handshaking::RtsCts;
    // Chunk by chunk, so that the far end can drop CTS part-way through.
    while (portOpen() && !stalled_ && !driver_.isEmpty() && !(flowControlled && !farCts_)) {
        int n = std::min<int>(kChunk, driver_.size());
        // With flow control and a far-end limit, farRoom_ caps the chunk: at 10 a 16-byte chunk
        // becomes 10, farRoom_ reaches 0, CTS drops and the loop ends with the rest still held.
        if (flowControlled && farRoom_ >= 0) n = std::min(n, farRoom_);
        if (n <= 0) {
            setFarCts(false);  // no room left at the far end
            break;
        }
        const QByteArray bytes = driver_.left(n);
        driver_.remove(0, n);
        lineLog_ += bytes;
        if (flowControlled && farRoom_ >= 0) {
            farRoom_ -= n;
            if (farRoom_ == 0) setFarCts(false);
        }
        if (OnLineOutput) OnLineOutput(bytes);
        // The writable callback runs only while the base class wants write readiness and the port
        // is still open after OnLineOutput.
        if (portOpen() && wantWrite_) writable();
    }
}

}  // namespace plat
