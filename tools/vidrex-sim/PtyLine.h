// The processor on a pseudo-terminal: the program opens the slave side as
// its serial port (directly or through a ComPorts/COMn link), the emulator
// holds the master. The master's termios report the speeds the program set
// on the slave: the processor hears the program only when the program's
// output speed is its own, and the program hears the processor only when the
// program's input speed is its own. As on a real cable, what the processor
// sends while the program has the port closed is lost.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;
class QTimer;

namespace vidrex {

class Processor;

class PtyLine : public QObject {
    Q_OBJECT
public:
    explicit PtyLine(Processor& processor, QObject* parent = nullptr);
    ~PtyLine() override;

    // Creates the pseudo-terminal; false and a reason on failure.
    bool open(QString* error = nullptr);
    QString slavePath() const { return slavePath_; }
    int masterFd() const { return master_; }
    // Makes `linkPath` a symbolic link to the slave (folders created, an old
    // link or file replaced). The link is removed again by the destructor.
    bool linkAs(const QString& linkPath, QString* error = nullptr);
    // The speed the program's side sends at now.
    int lineBaud() const;
    // The speed the program's side receives at now.
    int receiveBaud() const;
    // Whether the program has the slave open.
    bool farEndOpen() const;

    // The line vanishes: the pseudo-terminal goes (the program's open port
    // sees a hang-up) and its links are removed. plugIn() makes a new one
    // under the same links, as a USB adapter that is plugged in again.
    void unplug();
    bool plugIn(QString* error = nullptr);
    bool plugged() const { return master_ >= 0; }

    // Bytes the processor sent while the program had no port open on the
    // line, or while the line was unplugged.
    int bytesLost() const { return bytesLost_; }

private:
    void onReadable();
    // How many bytes the processor takes now: its room (a boot loader busy
    // with a block takes none) and, on a paced line, what the line's speed
    // has carried since the last read. The rest waits in the
    // pseudo-terminal, whose buffer fills as a driver's would.
    qint64 takesNow();
    void setRoom(int bytes);
    // Reads while the processor takes bytes; else waits for room or time.
    void updateReading();
    void pump();
    void farEndClosed();
    void checkFarEnd();
    void closeMaster();
    // Bytes waiting for a far end that is gone are lost, as on a real line.
    void dropPending();
    Processor& processor_;
    int master_ = -1;
    QString slavePath_;
    QStringList linkPaths_;
    QByteArray pending_;
    int bytesLost_ = 0;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    QTimer* openWatch_ = nullptr;  // looks for the program opening the slave
    QTimer* paceWake_ = nullptr;   // a paced line resumes reading
    int room_ = -1;                // bytes the processor takes; -1: any number
    double credit_ = 0;            // bytes a paced line has carried, not yet read
    qint64 creditAtNs_ = 0;
};

}  // namespace vidrex
