// Bytes that the far end of the line sends back as they were written: a
// loop-back plug, a device with its echo on, or a port with something else
// at its far end that returns what it is sent. While a firmware file goes
// out, the receiver takes a byte that repeats the next written byte not yet
// repeated (the file's own bytes, at their positions, in order) as that
// byte's echo: never a sign of the boot loader, never its words, whatever the
// file holds.
#pragma once

#include <QByteArray>
#include <QtGlobal>

class LineEcho {
public:
    // A run of this many bytes, each the echo of the one written after the
    // one before, shows a line that repeats what is written. A boot loader
    // writes a sign of two characters for each block; the file's bytes would
    // have to be such signs, one after the other, to look the same.
    static constexpr int kRun = 16;
    // Bytes written this long before the latest are no longer waited for as
    // an echo: no buffer between a port and its far end holds so many.
    static constexpr qsizetype kWindow = qsizetype(1) << 20;

    // Watching from now on: nothing written, nothing repeated.
    void start();
    // No longer watching: every byte read is the far end's own. What was
    // found stays readable.
    void stop() { watching_ = false; }
    bool watching() const { return watching_; }
    // Bytes about to be written.
    void written(const QByteArray& bytes);
    // Whether `byte`, just read, is the echo of the next byte written and not
    // yet repeated; it is then taken as that echo.
    bool takes(uchar byte);
    // The line repeats what is written: a run of kRun bytes (all that was
    // written, when less) came back one after the other as they were written.
    bool echoes() const { return echoes_; }
    // Bytes taken as echoes since the start.
    qint64 repeated() const { return repeated_; }

private:
    QByteArray pending_;  // written and not yet repeated, from head_ on
    qsizetype head_ = 0;
    qint64 written_ = 0;
    qint64 repeated_ = 0;
    qint64 run_ = 0;
    bool watching_ = false;
    bool echoes_ = false;
};
