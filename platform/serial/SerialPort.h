// The serial port object of the program (P1): port number, line settings,
// flow control, events and buffers over a device driver that a subclass
// supplies.
//
// Everything runs on the thread that owns the port (the user-interface
// thread): received bytes and CTS changes arrive as events from the Qt event
// loop, never from another thread. Writes go into a user-space queue that is
// fed to the driver as it takes bytes, so Output never blocks.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>

class QTimer;

namespace plat {

// The port's time-outs, five fields in this order, in milliseconds.
// Only the write fields act: a write that has not left the port within
// WriteTotalTimeoutMultiplier * bytes + WriteTotalTimeoutConstant is dropped
// and reported; both 0 means no write time-out.
struct CommTimeouts {
    quint32 ReadIntervalTimeout = 0;
    quint32 ReadTotalTimeoutMultiplier = 0;
    quint32 ReadTotalTimeoutConstant = 0;
    quint32 WriteTotalTimeoutMultiplier = 0;
    quint32 WriteTotalTimeoutConstant = 0;
    bool operator==(const CommTimeouts&) const = default;
};

enum class Handshaking { None = 0, RtsCts = 2 };

// Event codes passed to OnComm: bytes received, a CTS change, and this
// layer's own reports.
namespace comm {
constexpr int EvReceive = 2;
constexpr int EvCTS = 3;
constexpr int EventRxOver = 1008;        // input buffer full, bytes dropped
constexpr int EventDeviceLost = 1100;    // the device went away (EIO, hang-up)
constexpr int EventWriteTimeout = 1101;  // a write was dropped at its time-out
}  // namespace comm

// Error numbers of the port (lastError). 8012 is the one callers test for.
enum class SerialError {
    None = 0,
    InvalidPort = 8002,        // port number out of range
    PortAlreadyOpen = 8005,    // property change or open while open
    DeviceUnavailable = 8010,  // no such device, or it does not answer
    PermissionDenied = 8011,
    PortNotOpen = 8012,
    PortInUse = 8013,  // another program holds the device
    BadSettings = 8015,
    DeviceLost = 8020,
    WriteTimeout = 8021,
    IoError = 8022,
    InputOverflow = 8023,
    KeptOff = 8030,  // the program's own rule kept this use off the line (SetUseGuard)
};

struct LineSettings {
    int baud = 9600;
    char parity = 'n';  // n, e, o
    int dataBits = 8;
    int stopBits = 1;
};
// Reads "19200,n,8,1"; false when the text is not a usable setting.
bool ParseLineSettings(const QString& text, LineSettings* out);

class SerialPort : public QObject {
    Q_OBJECT
public:
    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    // CommPort: the port number; cannot change while the port is open.
    int commPort() const { return commPort_; }
    bool setCommPort(int number);
    // Settings: "speed,parity,data,stop"; applied at once when open.
    QString settings() const { return settings_; }
    bool setSettings(const QString& text);
    int baudRate() const { return line_.baud; }
    Handshaking handshaking() const { return handshaking_; }
    bool setHandshaking(Handshaking mode);
    // RThreshold: 0 switches the receive event off, any other value raises it
    // whenever bytes have arrived.
    int rThreshold() const { return rThreshold_; }
    bool setRThreshold(int count);

    // PortOpen. open() and close() report failure by their result and by
    // lastError()/lastErrorText(); neither ever blocks for long.
    bool portOpen() const { return open_; }
    bool open();
    bool close();

    // The device file the open port uses, or the one the number resolves to.
    QString devicePath() const;

    // Input: all bytes received so far, taken out of the input buffer. The
    // buffer holds at most kInBufferSize bytes; what arrives beyond that
    // while nobody reads is dropped (EventRxOver). The port's own receive
    // event takes what it announced without asking the use guard; any other
    // reader asks it.
    static constexpr int kInBufferSize = 65536;
    QByteArray input();
    QString inputText();  // Latin-1: one character per byte
    int inBufferCount() const { return static_cast<int>(rx_.size()); }
    // Takes in at once what the device holds for the port but the event
    // loop has not delivered yet; the receive event follows as usual. A look
    // that judges the far end by what it sent reads the line first.
    void pollInput();
    // Drops what was received and not yet taken, the device's own input
    // buffer too; returns the bytes that were in the port's buffer.
    QByteArray discardInput();

    // Output: the bytes go out in one piece, in order behind earlier writes.
    // False when the port is not open.
    bool output(const QByteArray& bytes);
    bool outputText(const QString& text);  // Latin-1
    // Bytes not yet on the line: the user-space queue plus the driver's.
    int outBufferCount() const;

    // CTSHolding: the CTS line is high. A device without modem lines
    // (a pseudo-terminal) counts as CTS high.
    bool ctsHolding() const { return cts_; }

    // The handle of the open port (CommID), 0 when closed; see GetCommTimeouts.
    int commId() const { return commId_; }
    CommTimeouts commTimeouts() const { return timeouts_; }
    bool setCommTimeouts(const CommTimeouts& t);

    // The last event code raised (CommEvent).
    int commEvent() const { return lastEvent_; }

    SerialError lastError() const { return error_; }
    int lastErrorNumber() const { return static_cast<int>(error_); }
    QString lastErrorText() const { return errorText_; }
    void clearError();

    // Writes dropped at their time-out since the port was made.
    int writeTimeouts() const { return writeTimeoutCount_; }

    // The program's rule for who may use a port now: asked before every open,
    // close, change of number, speed or handshaking, write, read and discard,
    // and every change of an open port's time-outs, receive threshold or
    // receive handler. An empty answer
    // lets the use go on; any other text refuses it (the call fails with
    // that text as its error). One rule for every port of the process; none
    // by default.
    enum class Use { Open, Close, Configure, Write, Read, Discard };
    static void SetUseGuard(std::function<QString(Use)> guard);
    static bool HasUseGuard();

    // OnComm: raised from the event loop with the event code, as the
    // handler of the work that owns the line (plat::DuringWork::Works).
    bool setOnComm(std::function<void(int)> handler);
    const std::function<void(int)>& onComm() const { return onComm_; }

protected:
    // ---- driver interface of the subclasses ----
    // Opens the device of `number` (path as resolved); on failure sets the
    // error through fail() and returns false.
    virtual bool driverOpen(int number) = 0;
    virtual void driverClose() = 0;
    // Applies line settings and handshaking to the open device.
    virtual bool driverConfigure(const LineSettings& line, Handshaking hs) = 0;
    // Takes up to n bytes; returns how many were taken (0 when the driver is
    // full), or -1 on a device error (then the device counts as lost).
    virtual qint64 driverWrite(const char* data, qint64 n) = 0;
    // Bytes taken by the driver that have not left the line yet.
    virtual int driverOutCount() const = 0;
    // Drops the driver's untransmitted output.
    virtual void driverDiscardOutput() = 0;
    // Reads the CTS line; false when the device has no modem lines.
    virtual bool driverReadCts(bool* cts) = 0;
    virtual QString driverDevicePath(int number) const = 0;
    // When the driver cannot take more bytes, it calls writable() once it can.
    virtual void driverWantWrite(bool on) = 0;
    // Hands over, through received(), what the device holds now.
    virtual void driverPollInput() {}
    // Drops what the device has received and not handed over.
    virtual void driverDiscardInput() {}
    // False when the driver reports every CTS change itself (ctsChanged), so
    // that the line needs no polling.
    virtual bool driverPollsCts() const { return true; }

    // ---- calls back from the subclasses ----
    void received(const QByteArray& bytes);  // raises the receive event
    void writable();                         // the driver has room again
    void deviceLost(const QString& why);     // EIO, hang-up: closes the port
    void ctsChanged(bool high);              // CTS now is `high`
    void fail(SerialError error, const QString& text);
    // close() without the use guard: for a port object that goes away.
    bool closeUnguarded();

private:
    struct Segment {
        QByteArray bytes;
        qint64 sent = 0;       // bytes already handed to the driver
        qint64 deadline = -1;  // NowMs() limit for leaving the port, -1 none
        qint64 handedEnd = 0;  // handed_ count once its last byte was handed
    };
    void pump();
    void checkDeadlines();
    void scheduleDeadline();
    void pollCts();
    void raise(int event);
    bool guardRefuses(Use use);
    // Inside the port's own receive event, not in a wait it runs.
    bool inOwnEvent() const;
    void resetState();

    int commPort_ = 1;
    QString settings_ = QStringLiteral("9600,n,8,1");
    LineSettings line_;
    Handshaking handshaking_ = Handshaking::None;
    int rThreshold_ = 0;
    bool open_ = false;
    int commId_ = 0;
    QByteArray rx_;
    std::deque<Segment> queue_;     // not yet fully handed to the driver
    std::deque<Segment> inDriver_;  // handed, with a time-out still to watch
    qint64 handed_ = 0;             // bytes handed to the driver since open
    bool cts_ = true;
    bool modemLines_ = false;
    CommTimeouts timeouts_;
    int lastEvent_ = 0;
    SerialError error_ = SerialError::None;
    QString errorText_;
    int writeTimeoutCount_ = 0;
    QTimer* ctsTimer_ = nullptr;
    QTimer* deadlineTimer_ = nullptr;
    bool pumping_ = false;
    std::function<void(int)> onComm_;
    int eventDepth_ = -1;  // the wait depth of the event being raised
};

// The time-outs of an open port, reached by its handle (commId); false for an
// unknown handle, or a change the use guard refused.
bool GetCommTimeouts(int commId, CommTimeouts* timeouts);
bool SetCommTimeouts(int commId, const CommTimeouts& timeouts);

// The port the program makes for P1: the termios port unless a test has
// installed another factory (an in-process fake).
using SerialPortFactory = std::function<std::unique_ptr<SerialPort>()>;
std::unique_ptr<SerialPort> CreateSerialPort();
void SetSerialPortFactory(SerialPortFactory factory);  // empty: back to termios

}  // namespace plat
