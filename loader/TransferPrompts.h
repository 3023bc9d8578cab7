// What the loader window says about a transfer: the progress line after each
// block, and the Continue/Cancel prompt with which a failed, aborted or
// unanswered attempt stops, with the result its Cancel gives.
#pragma once

#include <QString>

// How one attempt at a file ended.
enum class TransferEnd {
    Taken,      // the whole file went out and the boot loader took it
    Failed,     // the boot loader's failure words, or the line lost (prompt A)
    Aborted,    // the user's Abort (prompt B)
    Quiet,      // no sign of the boot loader when one was due (prompt C)
    FileError,  // the file could not be read to its end
    Ending,     // the program ends
};

struct TransferPrompt {
    QString text;
    qint16 result;  // XfrOneFile's result after Cancel: -2, -3 or -4
    QString state;  // Device State while the prompt waits
};
// The prompt for an attempt that ended Failed, Aborted or Quiet, with the
// bytes accepted before the block that ended it, of those the bytes the boot
// loader confirmed (a line of its own after the first, once any were sent:
// a port's buffer takes many more than the boot loader has had), and the
// port's reason when it told one (a line of its own).
TransferPrompt PromptFor(TransferEnd end, qint32 position, qint32 confirmed, const QString& model,
                         const QString& cause = QString());

// The progress line after a block of `blockSize` bytes. remaining keeps the
// last estimate, which stays when the rate rounds to 0.
QString XfrProgressText(qint32 position, int blockSize, qint32 bytesLeft, int outCount, qint64 seconds,
                        qint32& remaining);
