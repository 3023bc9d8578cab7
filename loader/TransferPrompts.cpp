/*
 * Builds the loader window's texts from plain numbers. PromptFor picks the text, the Cancel result
 * and the device state from how an attempt ended. XfrProgressText estimates the time left from the
 * average rate since the start.
 */
#include "loader/TransferPrompts.h"

#include "link/DeviceState.h"

#include <cmath>

namespace {
// nearbyint rounds in the current rounding mode, half to even by default: 2.5 gives 2.
qint32 RoundToInt(double value) { return static_cast<qint32>(std::nearbyint(value)); }

const QString kContinueLine = QStringLiteral("Click 'Continue' to restart transfer");
}  // namespace

TransferPrompt PromptFor(TransferEnd end, qint32 position, qint32 confirmed, const QString& model,
                         const QString& cause) {
    QString bytes = QString::number(position) + " Bytes processed.\r\n";
    // The confirmed line appears only once bytes were processed.
    if (position > 0) bytes += "The boot loader confirmed " + QString::number(confirmed) + " Bytes.\r\n";
    if (!cause.isEmpty()) bytes += cause + "\r\n";
    switch (end) {
    case TransferEnd::Aborted:
        return {"User aborted the transfer, " + bytes + QString(30, ' ') + kContinueLine, -3, kStateLoadAborted};
    case TransferEnd::Quiet:
        return {model + " Boot Loader timed out and aborted, " + bytes + QString(30, ' ') + kContinueLine, -4,
                kStateLoadTimedOut};
    // Failed and every other end share this prompt and result -2.
    default:
        return {"Transfer Failed, " + bytes + QString(15, ' ') + kContinueLine, -2, kStateLoadFailed};
    }
}

QString XfrProgressText(qint32 position, int blockSize, qint32 bytesLeft, int outCount, qint64 seconds,
                        qint32& remaining) {
    // outCount is subtracted: position 4096, block 1024 and outCount 512 give 4608.
    const QString processed = "Bytes processed=" + QString::number(position + blockSize - outCount);
    // In the first two seconds no rate is taken, and remaining keeps its value.
    if (seconds <= 2) return processed;
    const qint32 rate = RoundToInt(static_cast<double>(position + blockSize) / static_cast<double>(seconds));
    // 5120 bytes in 10 s is 512 a second; with 20480 left, (20480 - 1024) / 512 gives 38 seconds.
    if (rate != 0) remaining = RoundToInt(static_cast<double>(bytesLeft - blockSize) / rate);
    if (remaining <= 60)
        return processed + ",   Approximate Time Remaining = " + QString::number(remaining) + " Seconds";
    // Above 60 seconds the estimate is rounded up to minutes: 125 gives 3.
    return processed + ",   Approximate Time Remaining = " + QString::number((remaining + 59) / 60) + " Minutes ";
}
