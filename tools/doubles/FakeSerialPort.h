// An in-process serial port for tests: the program's side behaves as the
// termios port does (same queue, time-outs and events), while the other end
// of the line is driven by the test or by an emulated device. Unlike a
// pseudo-terminal it has modem lines and a driver output count, so flow
// control can be tested: the far end holds CTS low and the bytes stay in the
// output buffer until it raises CTS again.
//
// The far end may run on another thread (a processor emulator with a clock
// of its own): the calls marked "any thread" hand their work to the port's
// thread, and what the far end reads of the line is kept in atomics.
#pragma once

#include "platform/serial/ComPorts.h"
#include "platform/serial/SerialPort.h"

#include <QSet>
#include <atomic>

namespace plat {

class FakeSerialPort : public SerialPort {
    Q_OBJECT
public:
    explicit FakeSerialPort(QObject* parent = nullptr);
    ~FakeSerialPort() override;

    // ---- which port numbers exist (default: COM1 only) ----
    void setExistingPorts(const QSet<int>& ports) { existing_ = ports; }
    void setPortsInUse(const QSet<int>& ports) { inUse_ = ports; }
    // Ports whose device the user may not open (root:dialout, the user not
    // in the group dialout).
    void setPortsDenied(const QSet<int>& ports) { denied_ = ports; }
    static DeviceAccess DeniedAccess();

    // ---- the far end of the line ----
    // Bytes that left the program's port, handed over from the event loop
    // of the port's thread.
    std::function<void(const QByteArray&)> OnLineOutput;
    // Bytes the far end sends (any thread); the program's receive event
    // follows from the event loop (never inside this call). Bytes sent while
    // the port is closed are lost, as are bytes still on their way when it
    // closes.
    void sendToPort(const QByteArray& bytes);
    // The far end's RTS as the program's CTS (any thread); every change
    // raises the CTS event from the event loop.
    void setCts(bool high);
    // Room in the far end's receive buffer (any thread): after this many
    // more bytes CTS drops by itself (as a busy device does); -1 for no limit.
    void setFarRoom(int bytes);
    // A stalled line moves no bytes at all, whatever CTS says.
    void setStalled(bool stalled);
    // Most bytes the driver holds before it refuses more (default 4096).
    void setDriverCapacity(int bytes) { capacity_ = bytes; }
    // The device goes away (any thread): the port reports the loss.
    void loseDevice();

    // What the far end can see of the line (any thread): the speed while
    // open, else 0, and the number of the open port, else 0.
    int lineBaud() const { return lineBaud_.load(); }
    int openPortNumber() const { return openPort_.load(); }
    bool lineRtsCts() const { return handshaking() == Handshaking::RtsCts; }
    int driverBytes() const { return static_cast<int>(driver_.size()); }
    // Every byte that ever left the port, in order.
    const QByteArray& lineLog() const { return lineLog_; }
    void clearLineLog() { lineLog_.clear(); }

protected:
    bool driverOpen(int number) override;
    void driverClose() override;
    bool driverConfigure(const LineSettings& line, Handshaking hs) override;
    qint64 driverWrite(const char* data, qint64 n) override;
    int driverOutCount() const override { return static_cast<int>(driver_.size()); }
    void driverDiscardOutput() override { driver_.clear(); }
    bool driverReadCts(bool* cts) override;
    QString driverDevicePath(int number) const override;
    void driverWantWrite(bool on) override { wantWrite_ = on; }
    bool driverPollsCts() const override { return false; }
    void driverPollInput() override;
    void driverDiscardInput() override { ++inputEpoch_; }

private:
    void scheduleTransmit();
    void setFarCts(bool high);
    void transmit();
    // True when called on another thread than the port's: f then runs on
    // the port's thread instead.
    bool onPortThread(std::function<void()> f);
    QSet<int> existing_{1};
    QSet<int> inUse_;
    QSet<int> denied_;
    QByteArray driver_;
    QByteArray lineLog_;
    bool farCts_ = true;
    int farRoom_ = -1;
    bool stalled_ = false;
    int capacity_ = 4096;
    static constexpr int kChunk = 16;  // bytes handed to the far end at a time
    bool wantWrite_ = false;
    bool transmitQueued_ = false;
    bool lost_ = false;
    std::atomic<int> session_{0};  // counts the opens, so bytes never reach a later one
    std::atomic<int> inputEpoch_{0};  // counts input discards: bytes on their way before one are gone
    std::atomic<int> openPort_{0};
    std::atomic<int> lineBaud_{0};
};

}  // namespace plat
