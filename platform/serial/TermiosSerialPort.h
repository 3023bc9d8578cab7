// The serial port on a POSIX tty: raw 8-bit line at any speed (both
// directions set by number through termios2), exclusive use, non-blocking
// I/O watched by the Qt event loop.
#pragma once

#include "platform/serial/SerialPort.h"

class QSocketNotifier;

namespace plat {

class TermiosSerialPort : public SerialPort {
    Q_OBJECT
public:
    explicit TermiosSerialPort(QObject* parent = nullptr);
    ~TermiosSerialPort() override;

    int fd() const { return fd_; }

protected:
    bool driverOpen(int number) override;
    void driverClose() override;
    bool driverConfigure(const LineSettings& line, Handshaking hs) override;
    qint64 driverWrite(const char* data, qint64 n) override;
    int driverOutCount() const override;
    void driverDiscardOutput() override;
    bool driverReadCts(bool* cts) override;
    QString driverDevicePath(int number) const override;
    void driverWantWrite(bool on) override;
    void driverPollInput() override;
    void driverDiscardInput() override;

private:
    void onReadable();
    int fd_ = -1;
    QString path_;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
};

}  // namespace plat
