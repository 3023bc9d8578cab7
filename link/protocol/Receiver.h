// The receive side of the link: what the processor sends, character by
// character. Packets are assembled from STX to ETX and matched against the
// command waiting; text outside packets is terminal text (of the boot loader
// or the debugger), where the boot loader's signs and words are looked for.
#pragma once

#include "link/protocol/LinkState.h"

#include <QString>

// One terminal box's text while a burst of characters is handled: a local
// copy that is edited, and the change at its end, which the box then takes
// in one step. A terminal that was not loaded takes nothing.
class TerminalText {
public:
    // Starts over from the box's text; no change is pending.
    void load(const QString& text);
    bool loaded() const { return loaded_; }
    const QString& text() const { return text_; }
    void append(QChar c);
    void chop();  // takes the last character off, if there is one
    // The change since load(): this many characters taken off the end of the
    // loaded text, then added() put after what is kept.
    int removed() const { return removed_; }
    const QString& added() const { return added_; }
    bool changed() const { return removed_ != 0 || !added_.isEmpty(); }

private:
    bool loaded_ = false;
    QString text_;
    int removed_ = 0;
    QString added_;
};

// What the receiver tells its user as it goes.
class ReceiveHooks {
public:
    virtual ~ReceiveHooks() = default;
    // A line for the trace (echoes, dropped replies and packets).
    virtual void trace(const QString& line) = 0;
    // A reply answered the command waiting: its reply timer stops.
    virtual void replyTaken() = 0;
    // The debugger's prompt came: what it printed so far is shown now (the
    // debugger terminal may be loaded again from its box).
    virtual void promptSeen() = 0;
};

struct ReceiveMode {
    // The processor talks as a terminal (its boot loader or debugger): text
    // outside packets goes to the terminals and is searched for the boot
    // loader's signs.
    bool terminal = false;
    // The debugger runs: '>' is its prompt, and the boot loader's words are
    // not looked for.
    bool debuggerActive = false;
};

// Handles a burst of received characters one by one. Terminal text goes to
// both terminals (those loaded); the boot loader's words are looked for in
// the loader's.
void ReceiveChars(const QString& chars, LinkState& link, ReceiveMode mode, TerminalText& loader,
                  TerminalText& debugger, ReceiveHooks& hooks);

// Why a complete reply does not answer the command now waiting (no command's
// time runs, or a result names another code than the one sent); empty when
// it does. Acknowledgements and error replies carry no code.
QString ReplyMismatch(const LinkState& link, const QString& reply);
