#include "link/LineOwner.h"

#include "control/SclWindow.h"
#include "control/SettingsFile.h"
#include "link/CommandExchange.h"
#include "link/Packets.h"
#include "link/PortServices.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/widgets/WorkGate.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"

#include <algorithm>

namespace {
// MAXRETRY is a 16-bit count.
constexpr int kMaxAttempts = 32767;

LineTerms TermsFromWindow() {
    SclWindow& w = SCL();
    LineTerms terms;
    terms.simulate = w.chkSim.Value() == 1;
    // The reply timer takes 1 to 65535 ms; a zero or unreadable TIMEOUT would
    // leave the wait without an end, so it falls back to the built-in 250 ms.
    const double timeout = LeadingNumber(w.txtTO.Text());
    terms.replyTimeoutMs = !(timeout >= 1) ? 250 : timeout > 65535 ? 65535 : static_cast<int>(RoundHalfEven(timeout));
    terms.searchAttempts = BoundedInt(LeadingNumber(w.txtretry.Text()), 0, kMaxAttempts);
    return terms;
}

const LineWork* Outermost() { return TheLine.owners.empty() ? nullptr : TheLine.owners.front(); }

// The selections the processor has as the window shows them, where the
// processor reported them.
std::map<QString, QString> SelectionFromWindow() {
    SclWindow& w = SCL();
    std::map<QString, QString> selection;
    if (InputTabKnown) selection["4C"] = QString::number(w.SSTab1.Tab() + 1);
    if (OutputTypeKnown) selection["60"] = w.optDigital.Value() ? QStringLiteral("2") : QStringLiteral("1");
    if (PresetKnown && w.lstPreset.ListIndex() >= 0) selection["E1"] = QString::number(w.lstPreset.ListIndex());
    if (ProfileKnown && w.lstProfile.ListIndex() >= 0) selection["E0"] = QString::number(w.lstProfile.ListIndex());
    return selection;
}

bool IsSelectionCode(const QString& code) {
    return code == QLatin1String("4C") || code == QLatin1String("60") || code == QLatin1String("E1") ||
           code == QLatin1String("E0");
}

// What Yes to "end the program?" does to the work that runs, one question
// for each kind of work.
QString StopQuestionFor(const char* what) {
    static const std::map<QString, QString> questions = {
        {"the firmware load", "A firmware load runs. Abort it and end the program?\r\nThe boot loader gets the abort, "
                              "and the restart file stays for the next start."},
        {"the save", "The settings are being saved. Stop the save and end the program?\r\nSettings.txt stays as it "
                     "was, and the processor goes back to the input, output, preset and profile it had."},
        {"the restore", "The settings are being restored. Stop the restore and end the program?\r\nThe lines not yet "
                        "sent stay unsent, and the processor goes back to the input, output, preset and profile it had."},
        {"the settings read", "The settings are being read. Stop reading and end the program?"},
        {"Get Current State", "The settings are being read. Stop reading and end the program?"},
        {"the connection", "The program is connecting to the processor. Stop and end the program?"},
        {"the port scan", "The serial ports are being looked for. Stop and end the program?"},
        {"the input switch", "The input is being switched. Stop and end the program?\r\nThe processor goes back to "
                             "the input it had."},
        {"the output switch", "The output type is being switched. Stop and end the program?\r\nThe processor goes "
                              "back to the output type it had."},
        {"the change of a setting", "A setting is being changed. End the program once the processor has taken it "
                                    "(after a setting that restarts it, once it has restarted)?"},
    };
    const auto found = questions.find(QLatin1String(what));
    return found != questions.end()
               ? found->second
               : QStringLiteral("The processor is busy with a command of the program. Stop it and end the program?");
}

// The wait depth at which the running load acts for itself from a click on
// its own control (the Abort); -1 when it does not.
int g_actingForLoadDepth = -1;

// Whether the code running now is part of the work that owns the line: its
// own code, a handler of its own that one of its waits runs (its timers, the
// port's notifier), or the Abort's write of the abort string.
bool PartOfTheWork(const LineWork& owner) {
    const int depth = plat::WaitDepth();
    return plat::ActsForWork(owner.depth()) || depth <= g_actingForLoadDepth;
}

// Why the code running now may not use the line, or empty when it may: no
// work owns the line, or it runs inside a wait of the work that owns it
// without being part of it, or the program ends (a port may still be closed
// then).
QString WhyNotOnTheLine(bool closing) {
    const LineWork* owner = Outermost();
    if (!owner) return QStringLiteral("no work owns the line");
    if (!PartOfTheWork(*owner)) return QLatin1String(owner->what()) + QStringLiteral(" runs on the line");
    if (TheLine.quitAfterWork && !closing && plat::WaitDepth() != g_actingForLoadDepth)
        return QStringLiteral("the program ends");
    return QString();
}

// After work that the program's end stopped: the processor back on the
// input, output, preset and profile it had when the work began, each
// selection command once, with the usual time-out; what did not go back is
// in the trace and the log.
void PutBackSelection() {
    std::vector<std::pair<QString, QString>> due;
    for (const char* code : {"4C", "E1", "60", "E0"}) {
        const auto sent = TheLine.selectionSent.find(QLatin1String(code));
        const auto before = TheLine.selectionBefore.find(QLatin1String(code));
        if (sent == TheLine.selectionSent.end() || before == TheLine.selectionBefore.end()) continue;
        if (sent->second != before->second) due.emplace_back(QLatin1String(code), before->second);
    }
    TheLine.selectionSent.clear();
    if (due.empty()) return;
    const LineWork onLine("the put-back");
    for (const auto& [code, value] : due) {
        const CommandOutcome outcome = ChangeSetting(code, value, 1);
        if (outcome.answered())
            DebugTrace("Put back before the program ends: " + code + "=" + value);
        else
            DebugTrace("Not put back before the program ends: " + code + "=" + value + ", " +
                       (outcome.unsent() ? outcome.why : QStringLiteral("the processor did not answer")));
    }
}

void RunWhenFree() {
    if (!TheLine.whenFree || plat::WorkRunning()) return;
    if (LineBusy()) return;  // a reply still due to the work that ended holds it too
    const std::function<void()> action = std::move(TheLine.whenFree);
    TheLine.whenFree = nullptr;
    if (!plat::ProgramEnding()) action();
}

// What happens once no work runs any more: a start that waited for the
// line, or the end of the program the user asked for meanwhile.
void OnAllWorkEnded() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    plat::OnWorkEnded([] {
        if (TheLine.quitAfterWork) {
            TheLine.quitAfterWork = false;
            DebugTrace("The work on the line has ended: the program ends");
            PutBackSelection();
            plat::EndProgram(TheLine.quitExitCode);
            return;
        }
        RunWhenFree();
    });
}
}  // namespace

void InstallLineOwner() {
    // Every open, close, setting, write, read and discard of a port asks the
    // owner first.
    plat::SerialPort::SetUseGuard([](plat::SerialPort::Use use) {
        const QString why = WhyNotOnTheLine(use == plat::SerialPort::Use::Close);
        if (!why.isEmpty()) DebugTrace("Port kept as it is: " + why);
        return why.isEmpty() ? QString() : "not now, " + why;
    });
}

LineWork::LineWork(const char* what, Kind kind) : what_(what), kind_(kind), depth_(plat::WaitDepth()) {
    std::vector<LineWork*>& owners = TheLine.owners;
    if (const LineWork* owner = Outermost(); owner && !PartOfTheWork(*owner)) {
        // Begun inside a wait of the work that owns the line: a timer or an
        // input that should never have got this far. It gets no line.
        granted_ = false;
        DebugTrace(QStringLiteral("Not started: %1, %2 runs on the line").arg(QLatin1String(what), QLatin1String(owner->what_)));
        return;
    }
    if (owners.empty()) {
        TheLine.terms = TermsFromWindow();
        TheLine.selectionBefore = SelectionFromWindow();
        TheLine.selectionSent.clear();
        busy_ = std::make_unique<plat::BusyWork>(QLatin1String(what) + QStringLiteral(" runs on the line"),
                                                 StopQuestionFor(what));
    }
    // A settings read that would begin while a load waits for the line (its
    // Start came during the connection before the read) does not begin.
    stopRequested_ = kind == Kind::SettingsRead && LineFreeAwaited();
    owners.push_back(this);
}

LineWork::~LineWork() {
    std::vector<LineWork*>& owners = TheLine.owners;
    owners.erase(std::remove(owners.begin(), owners.end(), this), owners.end());
    // Work that ended by itself leaves nothing to put back.
    if (owners.empty() && !TheLine.quitAfterWork) TheLine.selectionSent.clear();
}

bool LineWork::stopRequested() const { return !granted_ || stopRequested_ || TheLine.quitAfterWork; }

bool LineOwned() { return !TheLine.owners.empty(); }

bool LoadOwnsLine() {
    return std::any_of(TheLine.owners.begin(), TheLine.owners.end(),
                       [](const LineWork* w) { return w->kind() == LineWork::Kind::Load; });
}

LineTerms CurrentLineTerms() { return LineOwned() ? TheLine.terms : TermsFromWindow(); }

bool Simulating() { return CurrentLineTerms().simulate; }

QString LineUseRefusal(const QString& whatWasKeptOff) {
    const QString why = WhyNotOnTheLine(false);
    if (!why.isEmpty()) DebugTrace("Not sent, " + why + ": " + whatWasKeptOff);
    return why;
}

bool LineUseRefused(const QString& whatWasKeptOff) { return !LineUseRefusal(whatWasKeptOff).isEmpty(); }

bool LineBusy() { return LineOwned() || ExchangeOpen || AwaitingReply; }

bool StopSettingsReads() {
    bool any = false;
    for (LineWork* work : TheLine.owners) {
        if (work->kind_ != LineWork::Kind::SettingsRead) continue;
        work->stopRequested_ = true;
        any = true;
    }
    return any;
}

bool WhenLineFree(std::function<void()> action) {
    if (TheLine.whenFree) return false;
    TheLine.whenFree = std::move(action);
    OnAllWorkEnded();
    if (!plat::WorkRunning()) plat::RunAfter(0, nullptr, plat::DuringWork::Later, RunWhenFree);
    return true;
}

bool LineFreeAwaited() { return static_cast<bool>(TheLine.whenFree); }

bool SendAbortStringForTheLoad() {
    if (!LoadOwnsLine()) return false;
    // The click runs inside one of the load's waits; what it does on the
    // line is the load's own.
    const int outer = g_actingForLoadDepth;
    g_actingForLoadDepth = plat::WaitDepth();
    plat::SerialPort& port = SCL().P1();
    if (!port.portOpen()) {
        DebugTrace("Loader aborting, attempted to send 'xxxxxxxx', Port is closed");
        ReopenComPort();
    }
    const bool written = port.portOpen() && port.outputText(QStringLiteral("xxxxxxxxxx"));
    g_actingForLoadDepth = outer;
    return written;
}

void EndProgramAfterWork(int exitCode) {
    if (!plat::WorkRunning()) {
        plat::EndProgram(exitCode);
        return;
    }
    TheLine.quitAfterWork = true;
    TheLine.quitExitCode = exitCode;
    plat::RequestWorkStop();
    StopSettingsReads();
    OnAllWorkEnded();
}

void NoteSelectionSent(const QString& code, const QString& value) {
    if (LineOwned() && IsSelectionCode(code)) TheLine.selectionSent[code] = value;
}

void NoteSelectionBeforeWork(const QString& code, const QString& value) {
    if (LineOwned() && IsSelectionCode(code)) TheLine.selectionBefore[code] = value;
}

bool QuitAfterWorkRequested() { return TheLine.quitAfterWork; }
