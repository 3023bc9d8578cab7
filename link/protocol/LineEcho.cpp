/*
 * Pairs bytes that are read with the bytes that were written, in order. written appends to
 * pending_; takes moves head_ past one byte when the byte read equals the next one not yet
 * repeated. A run of such matches in a row sets echoes_.
 */
#include "link/protocol/LineEcho.h"

#include <algorithm>

void LineEcho::start() {
    *this = LineEcho();
    watching_ = true;
}

void LineEcho::written(const QByteArray& bytes) {
    if (!watching_) return;
    pending_ += bytes;
    written_ += bytes.size();
    // Bytes that fall out of the window are skipped, and the run starts again.
    if (pending_.size() - head_ > kWindow) {
        head_ = pending_.size() - kWindow;
        run_ = 0;
    }
    // What came back is dropped from time to time, not at every byte.
    if (head_ > 4096 && head_ > pending_.size() / 2) {
        pending_.remove(0, head_);
        head_ = 0;
    }
}

bool LineEcho::takes(uchar byte) {
    if (!watching_) return false;
    if (head_ >= pending_.size() || static_cast<uchar>(pending_[head_]) != byte) {
        run_ = 0;
        return false;
    }
    ++head_;
    ++repeated_;
    ++run_;
    // When fewer bytes than kRun were written, for example 5, a run of 5 is enough.
    if (run_ >= std::min<qint64>(kRun, written_)) echoes_ = true;
    return true;
}
