#include "startup/Messages.h"

#include "control/SclWindow.h"
#include "link/LineOwner.h"
#include "loader/LdrWindow.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/widgets/WorkGate.h"
#include "startup/FwrWindow.h"
#include "startup/Globals.h"
#include "startup/MdlWindow.h"
#include "startup/helpers/Helpers.h"

#include <QFile>
#include <QPointer>
#include <QTime>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace {
const QString kFiveBlanks = QStringLiteral("     ");
// A refusal stays on its line this long before progress text may take it:
// a save or a load writes its progress several times a second.
constexpr int kRefusalShownMs = 2000;

// The pieces both windows share: a message line, two prompt buttons, a
// countdown timer with its count, and the box that skips the simulation pause.
struct MessageTarget {
    plat::Label& line;
    plat::CommandButton& cont;
    plat::CommandButton& cancel;
    plat::Timer& timer;
    qint16& flashCount;
    plat::CheckBox& noPause;
};

MessageTarget Main() {
    SclWindow& w = SCL();
    return {w.lblMessage, w.cmdContinue, w.cmdCancel, w.tmrmessage, MessageFlashCount, w.chkNoFWupdate};
}

MessageTarget Loader() {
    LdrWindow& w = LDR();
    return {w.lblMessage, w.cmdContinue, w.cmdCancel, w.tmrmessage, LdrMessageFlashCount, w.chkNoFWupdate};
}

// The lasting error as the main message line shows it; empty when another
// message followed it.
QString g_lastingError;

void ShowErrorOn(MessageTarget t, const QString& text) {
    // The countdown of an error still shown stops before the beeps: its
    // last tick, run while they wait, would empty the line of this one.
    t.timer.SetEnabled(false);
    t.flashCount = 20;
    t.line.SetForeColor(255);
    LastErrorMessage = text + kFiveBlanks + MessageSuffix;
    t.line.EndHold();  // an error shows at once, as a question does
    t.line.SetCaption(LastErrorMessage);
    Beeps(3);
    WriteLog(text + kFiveBlanks);
    t.timer.SetInterval(250);
    t.timer.SetEnabled(true);
}

void ShowStatusOn(MessageTarget t, const QString& text, bool blankLogLine) {
    t.line.SetForeColor(0);
    QString suffix = MessageSuffix;
    if (!MessageSuffix.isEmpty()) suffix = MessageSuffix + ",  Data=" + SimulatedCommandText;
    if (!text.isEmpty()) t.line.SetCaption(text + kFiveBlanks + suffix);
    WriteLog(text + kFiveBlanks + suffix);
    if (blankLogLine) WriteLog(QString());
    t.line.SetVisible(true);
    if (!MessageSuffix.isEmpty()) {
        if (t.noPause.Value() != 1) Delay(1500);
        t.line.SetCaption(QString());
    }
}

// Words that hold only while work runs (a step of it, input refused
// meanwhile), and where they are shown: they go when the work ends, unless
// something else was said there meanwhile.
struct WorkWords {
    QPointer<QWidget> widget;  // the line's widget: gone with its window
    plat::Label* line = nullptr;
    QString text;
};

std::vector<WorkWords>& WordsOfWork() {
    static std::vector<WorkWords> shown;
    return shown;
}

void KeepUntilWorkEnds(plat::Label& line) {
    auto& shown = WordsOfWork();
    shown.erase(std::remove_if(shown.begin(), shown.end(), [&line](const WorkWords& w) { return w.line == &line; }),
                shown.end());
    if (!line.Caption().isEmpty()) shown.push_back({line.Widget(), &line, line.Caption()});
}

// Waits while Continue is shown; true when Cancel was not pressed.
bool WaitForAnswer(MessageTarget t) {
    plat::WaitWhile([&t] { return t.cont.Visible(); });
    return !t.cancel.Visible();
}
}  // namespace

QString TraceTimeStamp() {
    const QTime now = QTime::currentTime();
    return QStringLiteral("%1:%2.%3")
        .arg(now.minute(), 2, 10, QLatin1Char('0'))
        .arg(now.second(), 2, 10, QLatin1Char('0'))
        .arg(now.second());
}

void ShowError(const QString& text) {
    g_lastingError.clear();
    ShowErrorOn(Main(), text);
}

void ShowLastingError(const QString& text) {
    ShowError(text);
    g_lastingError = LastErrorMessage;
}

QString LineAfterErrorCountdown() { return g_lastingError == LastErrorMessage ? g_lastingError : QString(); }

void ForgetLastingError() { g_lastingError.clear(); }

void LdrShowError(const QString& text) { ShowErrorOn(Loader(), text); }

void ShowStatus(const QString& text, bool blankLogLine) {
    if (!text.isEmpty()) g_lastingError.clear();
    ShowStatusOn(Main(), text, blankLogLine);
}

void ShowWorkStatus(const QString& text) {
    ShowStatus(text);
    // In simulation the line is emptied already.
    KeepUntilWorkEnds(SCL().lblMessage);
}

void EndWorkStatus() {
    for (const WorkWords& w : WordsOfWork()) {
        if (!w.widget) continue;
        // Words of the work that ended hold no longer.
        w.line->EndHold();
        if (w.line->Caption() == w.text) w.line->SetCaption(QString());
    }
    WordsOfWork().clear();
}

void LdrShowStatus(const QString& text, bool blankLogLine) { ShowStatusOn(Loader(), text, blankLogLine); }

void DebugTrace(const QString& text) {
    // The box keeps the newest lines of a long session; the log has them all.
    constexpr int kTraceBoxChars = 256 * 1024;
    SCL().D1.PrependText(TraceTimeStamp() + "  " + text + "\r\n", kTraceBoxChars);
    WriteLog(text);
}

void Beeps(int count) {
    for (int i = 1; i < count; ++i) {
        plat::Beep();
        Delay(250);
    }
    plat::Beep();
}

void WriteLog(const QString& text) {
    if (!LogToFile) return;
    if (text.isEmpty() && LastLogLineBlank) return;
    LastLogLineBlank = text.isEmpty();
    QFile file(plat::InProgramFolder("LogFile.txt"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;  // a log that cannot be written is skipped
    file.write(text.toLatin1());
    file.write("\r\n");
}

bool ConfirmOperation(const QString& text, bool blankLogLine, bool force) {
    // The user ended the program: the work stops at its next question.
    if (QuitAfterWorkRequested()) return false;
    SclWindow& w = SCL();
    if (w.chkConfirm.Value() != 1 && !force) {
        ShowStatus(text, blankLogLine);
        return true;
    }
    Beeps(1);
    w.lblMessage.EndHold();  // a question shows at once
    w.lblMessage.SetCaption("Confirm Operation: " + text + "\r\n" + QString(30, ' ') +
                           " (Click 'Continue' or 'Cancel')");
    w.cmdContinue.SetVisible(true);
    w.cmdCancel.SetVisible(true);
    w.cmdContinue.SetFocus();  // Return answers Continue, Escape Cancel
    const bool answer = WaitForAnswer(Main());
    w.cmdCancel.SetVisible(false);
    w.lblMessage.SetCaption(QString());
    return answer;
}

void Breakpoint(const QString& text) {
    if (QuitAfterWorkRequested()) return;
    SclWindow& w = SCL();
    WriteLog(QString());
    WriteLog("Breakpoint: " + text);
    Beeps(1);
    w.cmdContinue.SetVisible(true);
    w.cmdContinue.SetFocus();
    w.lblMessage.EndHold();
    w.lblMessage.SetCaption("Breakpoint: " + text + "\r\n" + QString(15, ' ') + " (Click 'Continue') ");
    WaitForAnswer(Main());
    w.lblMessage.SetCaption(QString());
}

bool LdrConfirmOperation(const QString& text, bool blankLogLine, bool force) {
    if (QuitAfterWorkRequested()) return false;
    if (SCL().chkConfirm.Value() != 1 && !force) {
        LdrShowStatus(text, blankLogLine);
        return true;
    }
    LdrWindow& w = LDR();
    Beeps(1);
    w.lblMessage.EndHold();
    w.lblMessage.SetCaption("Confirm Operation: " + text);
    w.cmdContinue.SetVisible(true);
    w.cmdCancel.SetVisible(true);
    w.cmdContinue.SetFocus();
    const bool answer = WaitForAnswer(Loader());
    w.cmdCancel.SetVisible(false);
    w.lblMessage.SetCaption(QString());
    return answer;
}

void LdrBreakpoint(const QString& text) {
    if (QuitAfterWorkRequested()) return;
    LdrWindow& w = LDR();
    WriteLog(QString());
    WriteLog("Breakpoint: " + text);
    Beeps(1);
    w.cmdContinue.SetVisible(true);
    w.cmdContinue.SetFocus();
    w.lblMessage.EndHold();
    w.lblMessage.SetCaption("Breakpoint: " + text + kFiveBlanks + " (Click 'Continue') ");
    WaitForAnswer(Loader());
    w.lblMessage.SetCaption(QString());
    w.cmdCancel.SetVisible(false);
}

namespace {
void ShowRefusal(QWidget* widget, const QString& text) {
    DebugTrace("Input not acted on: " + text);
    plat::Label* line = nullptr;
    const plat::Form* form = plat::FormOf(widget);
    if (LdrLoaded() && form == &LDR()) {
        // A prompt of the work keeps its words and its buttons.
        if (LDR().cmdContinue.Visible()) return;
        line = &LDR().lblMessage;
    } else if (form && form != &SCL() && form->RefusalLine()) {
        line = form->RefusalLine();
        line->SetVisible(true);
    } else {
        if (SCL().cmdContinue.Visible()) return;
        line = &SCL().lblMessage;
    }
    line->SetForeColor(0);
    line->HoldCaption(text, plat::ScaledMs(kRefusalShownMs));
    KeepUntilWorkEnds(*line);
}
}  // namespace

void InstallWorkRefusalMessages() {
    plat::SetRefusalHandler(ShowRefusal);
    plat::OnWorkEnded(EndWorkStatus);
}

void AnswerWaitingPromptsCancel() {
    // Continue hidden with Cancel still shown is the Cancel answer.
    if (SCL().cmdContinue.Visible()) SCL().cmdContinue.SetVisible(false);
    if (LdrLoaded() && LDR().cmdContinue.Visible()) LDR().cmdContinue.SetVisible(false);
    // The firmware and model questions go unanswered.
    if (FwrLoaded() && FWR().Visible()) FWR().Hide();
    if (MdlLoaded() && MDL().Visible()) MDL().Hide();
}
