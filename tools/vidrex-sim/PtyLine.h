// The processor on a pseudo-terminal: the program opens the slave side as
// its serial port (directly or through a ComPorts/COMn link), the emulator
// holds the master. The master's termios report the speed the program set
// on the slave, which decides whether the processor hears the bytes.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;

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
    // The speed the program's side runs at now.
    int lineBaud() const;

private:
    void onReadable();
    void pump();
    Processor& processor_;
    int master_ = -1;
    int slaveHold_ = -1;  // keeps the line up while the program has it closed
    QString slavePath_;
    QStringList linkPaths_;
    QByteArray pending_;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
};

}  // namespace vidrex
