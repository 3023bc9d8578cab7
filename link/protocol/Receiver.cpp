#include "link/protocol/Receiver.h"

#include "link/protocol/Packet.h"
#include "platform/core/Program.h"
#include "startup/helpers/Helpers.h"

#include <limits>

void TerminalText::load(const QString& text) {
    loaded_ = true;
    text_ = text;
    removed_ = 0;
    added_.clear();
}

void TerminalText::append(QChar c) {
    if (!loaded_) return;
    text_ += c;
    added_ += c;
}

void TerminalText::chop() {
    if (!loaded_ || text_.isEmpty()) return;
    text_.chop(1);
    if (added_.isEmpty()) ++removed_;
    else added_.chop(1);
}

QString ReplyMismatch(const LinkState& link, const QString& reply) {
    if (!link.awaitingReply && !link.exchangeOpen) return QStringLiteral("Late reply dropped, no command waits: ");
    if (reply.mid(1, 2) != ReplyTypeResult) return QString();
    const QString sent = CommandCodeOf(link.lastSentPacket);
    if (!sent.isEmpty() && reply.mid(5, 2).compare(sent, Qt::CaseInsensitive) != 0)
        return "Reply to another command dropped, " + sent + " waits: ";
    return QString();
}

namespace {
constexpr QChar kStx(2), kEtx(3), kCr(13), kLf(10), kBackspace(8);

// Whether the loader terminal's text holds the boot loader's words. After
// one character was put at the end, only a word that ends with it can be
// new: the look is then at the end alone, not through the whole text.
class BootLoaderWords {
public:
    // The text changed in some other way than by one character at its end.
    void changed() { known_ = Known::No; }
    void appended() { known_ = known_ == Known::Yes ? Known::ButTheEnd : Known::No; }
    void lookAt(const QString& text) {
        if (known_ == Known::No) {
            failure_ = text.contains(kFailure, Qt::CaseInsensitive);
            restart_ = text.contains(kRestart, Qt::CaseInsensitive);
            ready_ = text.contains(kReady, Qt::CaseInsensitive);
        } else if (known_ == Known::ButTheEnd) {
            failure_ = failure_ || text.endsWith(kFailure, Qt::CaseInsensitive);
            restart_ = restart_ || text.endsWith(kRestart, Qt::CaseInsensitive);
            ready_ = ready_ || text.endsWith(kReady, Qt::CaseInsensitive);
        }
        known_ = Known::Yes;
    }
    bool failure() const { return failure_ && restart_; }
    bool ready() const { return ready_; }

private:
    static constexpr QLatin1StringView kFailure{"Failure"}, kRestart{"restart."}, kReady{"yrt file now"};
    enum class Known { No, ButTheEnd, Yes } known_ = Known::No;
    bool failure_ = false, restart_ = false, ready_ = false;
};

// One burst of characters, taken one by one.
class CharReceiver {
public:
    // A character of terminal text that is no sign was taken (line ends and
    // blanks alone are no text).
    bool textSeen = false;

    CharReceiver(LinkState& link, ReceiveMode mode, TerminalText& loader, TerminalText& debugger,
                 ReceiveHooks& hooks)
        : link_(link), mode_(mode), ldr_(loader), dbg_(debugger), hooks_(hooks) {}

    void take(QChar c) {
        if (link_.droppingTail && c != kStx) {
            // The rest of a packet that was dropped for its length ends with
            // its ETX; an STX before that starts a packet of its own.
            if (c == kEtx) link_.droppingTail = false;
        } else if (c == kCr || c == kLf) {
            lineEnd(c);
        } else if (c == kBackspace) {
            backspace();
        } else if (c == kStx) {
            packetStart();
        } else if (c == kEtx) {
            packetEnd();
        } else if (link_.inPacket) {
            packetChar(c);
        } else if (mode_.terminal) {
            terminalChar(c);
        }
        // Anything else outside a packet and outside terminal mode is dropped.
        if (mode_.debuggerActive) debuggerPrompt(c);
        else bootLoaderWords();
    }

private:
    // A line end is kept in the terminals, never in a packet, and never
    // starts an empty terminal.
    void lineEnd(QChar c) {
        if (!mode_.terminal) return;
        if (!ldr_.text().isEmpty()) ldr_.append(c), words_.appended();
        if (!dbg_.text().isEmpty()) dbg_.append(c);
    }

    void backspace() {
        if (link_.inPacket) {
            // Inside a packet it is neither kept nor a sign of the boot loader.
            link_.firmwareValid = true;
            return;
        }
        if (mode_.terminal) {
            ldr_.chop(), words_.changed();
            dbg_.chop();
        }
        bootLoaderSign();
    }

    void packetStart() {
        link_.droppingTail = false;
        link_.inPacket = true;
        link_.rxPacket = StxChar;
        link_.firmwareValid = true;
    }

    void packetEnd() {
        if (!link_.inPacket) {
            // The end of a packet whose start was lost (or a stray ETX): what
            // it held is gone, so it answers nothing; the command waits on for
            // its reply, and is sent again within its attempts if none comes.
            hooks_.trace(QStringLiteral("Fragment dropped, an ETX without its STX"));
            return;
        }
        link_.inPacket = false;
        takeReply(link_.rxPacket + EtxChar);
        link_.rxPacket.clear();
    }

    void packetChar(QChar c) {
        if (link_.rxPacket.size() >= kMaxRxPacket) {
            // A line that never ends its packet: forget it rather than grow,
            // and its rest with it.
            hooks_.trace("Packet dropped, no ETX after " + QString::number(link_.rxPacket.size()) + " characters");
            link_.inPacket = false;
            link_.droppingTail = true;
            link_.rxPacket.clear();
        } else {
            link_.rxPacket += c;
        }
        link_.firmwareValid = true;
    }

    void terminalChar(QChar c) {
        // The boot loader's spinner stands alone: at the start of a line, or
        // where its backspace took the one before. The same character inside
        // a line of text ("Input 1 - 720p") is no sign of it.
        const QString& shown = ldr_.text();
        const bool lineStart = shown.isEmpty() || shown.endsWith(kCr) || shown.endsWith(kLf);
        ldr_.append(c), words_.appended();
        dbg_.append(c);
        if ((c == '\\' || c == '/' || c == '|' || c == '-') && lineStart) {
            bootLoaderSign();
            ++link_.spinnerSignsTotal;
        } else if (c.unicode() > ' ' && c.unicode() != 0x7f) {
            textSeen = true;
        }
    }

    void bootLoaderSign() {
        // Activity counts are only ever compared with small numbers; stop at
        // the top instead of wrapping to a negative count.
        if (link_.loaderRxCount < std::numeric_limits<qint16>::max()) ++link_.loaderRxCount;
        ++link_.loaderActivityTotal;
        link_.firmwareValid = false;
    }

    void debuggerPrompt(QChar c) {
        if (c != '>') return;
        link_.firmwareValid = true;
        hooks_.promptSeen();
    }

    // "Failure ... restart." and "yrt file now" act at every character after
    // they came, packet characters included.
    void bootLoaderWords() {
        words_.lookAt(ldr_.text());
        if (words_.failure()) {
            link_.loaderFailed = true;
            link_.firmwareValid = false;
        }
        if (words_.ready()) {
            link_.bootLoaderReady = true;
            link_.firmwareValid = false;
        }
    }

    // A complete packet from the processor: an echo of the own packet, the
    // answer to the command now waiting, or a reply that belongs to no
    // command waiting now, which is dropped.
    void takeReply(const QString& reply) {
        if (reply.compare(link_.lastSentPacket, Qt::CaseInsensitive) == 0) {
            hooks_.trace("Echo: " + ShowCtrlChars(reply));
            if (link_.awaitingReply) link_.replyPacket.clear();
            return;
        }
        ++link_.packetsReceivedTotal;
        link_.firmwareValid = true;
        if (link_.repliesDue > 0) --link_.repliesDue;
        const QString mismatch = ReplyMismatch(link_, reply);
        if (!mismatch.isEmpty()) {
            hooks_.trace(mismatch + ShowCtrlChars(reply));
            return;
        }
        link_.replyPacket = reply;
        hooks_.replyTaken();
        link_.replyTimedOut = false;
        link_.awaitingReply = false;
    }

    LinkState& link_;
    const ReceiveMode mode_;
    TerminalText& ldr_;
    TerminalText& dbg_;
    ReceiveHooks& hooks_;
    BootLoaderWords words_;
};
}  // namespace

void ReceiveChars(const QString& chars, LinkState& link, ReceiveMode mode, TerminalText& loader,
                  TerminalText& debugger, ReceiveHooks& hooks) {
    CharReceiver receiver(link, mode, loader, debugger, hooks);
    const quint32 signsBefore = link.loaderActivityTotal;
    for (const QChar c : chars) {
        // The line's echo of the file is not the far end's own.
        if (link.fileEcho.takes(static_cast<uchar>(c.unicode()))) continue;
        receiver.take(c);
    }
    if (link.loaderActivityTotal != signsBefore) {
        ++link.signBurstsTotal;
        link.lastSignBurstMs = plat::NowMs();
        if (link.firstSignBurstMs < 0) link.firstSignBurstMs = link.lastSignBurstMs;
    } else if (receiver.textSeen) {
        ++link.textBurstsTotal;
        link.lastTextBurstMs = plat::NowMs();
    }
}
