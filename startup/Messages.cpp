#include "startup/Messages.h"

#include "control/SclWindow.h"
#include "link/LineUse.h"
#include "loader/LdrWindow.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "startup/Globals.h"
#include "startup/helpers/Helpers.h"

#include <QFile>
#include <QPointer>
#include <QTime>
#include <QTimer>
#include <QWidget>

namespace {
const QString kFiveBlanks = QStringLiteral("     ");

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

// The work status on the main message line, and the timer that looks for
// the end of the work; it belongs to the window, and goes with it.
QString g_workStatusCaption;
QPointer<QTimer> g_workStatusTimer;
constexpr int kWorkEndLookMs = 50;

bool WorkOnLine() { return LineBusy() || LoadKeepsLine(); }

void WatchForWorkEnd() {
    if (!g_workStatusTimer) {
        g_workStatusTimer = new QTimer(SCL().Widget());
        g_workStatusTimer->setInterval(kWorkEndLookMs);
        QObject::connect(g_workStatusTimer, &QTimer::timeout, [] {
            if (!WorkOnLine()) EndWorkStatus();
        });
    }
    g_workStatusTimer->start();
}

bool IsRefusal(const QString& text) {
    return text.startsWith(QLatin1String("Not started: ")) || text.startsWith(QLatin1String("Not sent: "));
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
    if (IsRefusal(text)) {
        ShowWorkStatus(text);
        return;
    }
    ShowStatusOn(Main(), text, blankLogLine);
}

void ShowWorkStatus(const QString& text) {
    SclWindow& w = SCL();
    if (!text.isEmpty()) g_lastingError.clear();
    ShowStatusOn(Main(), text, false);
    // In simulation the line is emptied already.
    if (w.lblMessage.Caption().isEmpty()) return;
    g_workStatusCaption = w.lblMessage.Caption();
    WatchForWorkEnd();
}

void EndWorkStatus() {
    if (g_workStatusTimer) g_workStatusTimer->stop();
    if (!g_workStatusCaption.isEmpty() && SCL().lblMessage.Caption() == g_workStatusCaption)
        SCL().lblMessage.SetCaption(QString());
    g_workStatusCaption.clear();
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
    SclWindow& w = SCL();
    if (w.chkConfirm.Value() != 1 && !force) {
        ShowStatus(text, blankLogLine);
        return true;
    }
    Beeps(1);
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
    SclWindow& w = SCL();
    WriteLog(QString());
    WriteLog("Breakpoint: " + text);
    Beeps(1);
    w.cmdContinue.SetVisible(true);
    w.cmdContinue.SetFocus();
    w.lblMessage.SetCaption("Breakpoint: " + text + "\r\n" + QString(15, ' ') + " (Click 'Continue') ");
    WaitForAnswer(Main());
    w.lblMessage.SetCaption(QString());
}

bool LdrConfirmOperation(const QString& text, bool blankLogLine, bool force) {
    if (SCL().chkConfirm.Value() != 1 && !force) {
        LdrShowStatus(text, blankLogLine);
        return true;
    }
    LdrWindow& w = LDR();
    Beeps(1);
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
    LdrWindow& w = LDR();
    WriteLog(QString());
    WriteLog("Breakpoint: " + text);
    Beeps(1);
    w.cmdContinue.SetVisible(true);
    w.cmdContinue.SetFocus();
    w.lblMessage.SetCaption("Breakpoint: " + text + kFiveBlanks + " (Click 'Continue') ");
    WaitForAnswer(Loader());
    w.lblMessage.SetCaption(QString());
    w.cmdCancel.SetVisible(false);
}
