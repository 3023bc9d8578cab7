// Every control of every window, clicked and pressed as a user does it
// (through Qt's event path), at chosen moments of each long operation
// against the processor emulator. While the work runs only what belongs to
// it takes the input: a prompt's buttons, Cancel, the loader's Start or
// Abort, Exit (which asks first) and the IR window's Done. Everything else is
// refused, and the operation ends as it ends without the clicks: the same
// words, the same files, never two commands on the line at once, Simulate
// and the port as they were.
//
// The operations and their moments are the table below; the controls are
// whatever the walk of the windows' widgets finds, so a control added later
// is clicked too.
#include "LoaderFixture.h"

#include "common/ProgramState.h"
#include "common/UserClicks.h"
#include "control/Buttons.h"
#include "control/ExitWindow.h"
#include "control/SettingsFile.h"
#include "control/SettingsGrid.h"
#include "control/WindowOpeners.h"
#include "irgen/IrgWindow.h"
#include "link/LineOwner.h"
#include "link/LineSession.h"
#include "loader/AdvWindow.h"
#include "loader/DbgWindow.h"
#include "loader/DgWindow.h"
#include "loader/RsWindow.h"
#include "platform/widgets/WorkGate.h"
#include "startup/Globals.h"
#include "startup/helpers/ScopedFlag.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QWheelEvent>
#include <csignal>
#include <tuple>

using namespace loadertest;

namespace {

// The controls that take the user's input while work runs, as
// "WINDOW.control". The walk below must find no other.
const QStringList kUsableDuringWork = {"SCL.cmdContinue", "SCL.cmdCancel", "SCL.cmdEnd", "LDR.cmdStart", "RS.cmdReStart",
                                       "LDR.cmdContinue", "LDR.cmdCancel", "IRG.quit"};

// What an operation leaves behind, for the run with the clicks to be
// compared with the run without them.
struct Outcome {
    QStringList prompts;  // the main and loader windows' prompts, in order
    QString lastError;
    QString deviceState;
    QStringList rows;  // the settings' captions
    QByteArray settingsFile, restartFile, ccf, legend;
    QList<QByteArray> filesLoaded;
    int simulate = 0;
    int portIndex = 0, rateIndex = 0;
    QString port, speed;
    int overlapping = 0;  // commands the processor got before the one before was answered

    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "prompts [" << o.prompts.join(" | ").toStdString() << "], error '" << o.lastError.toStdString()
        << "', state " << o.deviceState.toStdString() << ", rows [" << o.rows.join(", ").toStdString()
        << "], Settings.txt " << o.settingsFile.size() << " bytes, restart file '" << o.restartFile.toStdString()
        << "', CCF " << o.ccf.size() << " bytes, legend " << o.legend.size() << " bytes, files loaded "
        << o.filesLoaded.size() << ", Simulate " << o.simulate << ", port " << o.port.toStdString() << " ("
        << o.portIndex << ") at " << o.speed.toStdString() << " (" << o.rateIndex << "), overlapping "
        << o.overlapping;
}

class OperationsTest;

// One moment of one operation: what the user has before it, the click that
// starts it (returning when the operation has ended), and when the moment
// has come.
struct Moment {
    const char* name;
    void (*prepare)(OperationsTest&);
    void (*start)(OperationsTest&);
    bool (*reached)(OperationsTest&);
    // The inputs come a few milliseconds' worth at a time, the program's own
    // work going on between them, as a user's clicks do: for a moment that
    // the far end does not wait on (a boot loader ends a file after half a
    // second without bytes). Sent in one go, they hold the program's thread
    // for as long as they take, seconds on a machine busy with other work.
    // The inputs start at the moment and stop where the work has ended.
    bool spread = false;
};

// What comes at the moment: nothing, the user's input, or what the window
// system and the program's own timers send that is no input.
enum class Inputs { None, Clicks, Events };

// How the user ends the program at the moment.
enum class EndBy { Exit, CloseBox, Sigterm, Sigint };

// What the program left when it ended at the moment.
struct Ending {
    int ends = 0, exitCode = -1;
    bool workRanAtEnd = true;
    qint64 msToEnd = -1;
    int aborts = 0, filesLoaded = 0;
    QMap<QString, QString> selectionBefore, selectionAfter;
    QByteArray settingsBefore, settingsAfter, ccfBefore, ccfAfter, legendBefore, legendAfter;
    bool restartFileAfter = false;
    bool abortOnTheLine = false;
    QString trace;  // the program's trace, newest first
};

// The operations of the table, run against the emulator, with what comes at
// their moments and what they leave behind.
class OperationsTest : public LoaderEmulatorTest {
public:
    // ---- what the moments use ----
    using LoaderEmulatorTest::config_;
    using LoaderEmulatorTest::Firmware;
    using LoaderEmulatorTest::InFolder;
    using LoaderEmulatorTest::sim_;
    using LoaderEmulatorTest::StartProcessor;
    using LoaderEmulatorTest::Write;
    // A connected processor, the window showing its settings.
    void Connected() {
        StartProcessor();
        BuildSettingsGrid();
        SetDeviceState("Powered");
        EnableButtons("ALL");
        ShowProcessorSelection();
        MarkLine();
    }
    // The input, output type, preset and profile as a connection's read
    // shows them: what the processor holds.
    void ShowProcessorSelection() {
        SclWindow& w = SCL();
        const ScopedFlag quietTabs(UpdatingInputTab);
        const ScopedFlag quietOutput(UpdatingOutputType);
        w.SSTab1.SetTab(sim_->value("4C").toInt() - 1);
        (sim_->value("60") == "2" ? w.optDigital : w.optAnalog).SetValue(true);
        w.lstPreset.SetListIndex(sim_->value("E1").toInt());
        w.lstProfile.SetListIndex(sim_->value("E0").toInt());
        InputTabKnown = OutputTypeKnown = PresetKnown = ProfileKnown = true;
    }
    void MarkLine() { mark_ = port_->lineLog().size(); }
    // Packets the processor was sent since the mark.
    int PacketsSinceMark() const { return static_cast<int>(port_->lineLog().mid(mark_).count('\x03')); }
    bool LineShowsSinceMark(const QByteArray& bytes) const { return port_->lineLog().mid(mark_).contains(bytes); }
    QByteArray firmware;

    // Runs the moment's operation and ends the program at the moment, as
    // the user or the desktop does it; returns once the program has ended.
    Ending RunAndEnd(const Moment& moment, EndBy endBy) {
        moment.prepare(*this);
        ShowEveryWindow();
        plat::EndProgramOnSignals();
        Answerers answers;
        Ending e;
        const auto selection = [this] {
            QMap<QString, QString> values;
            for (const char* code : {"4C", "60", "E1", "E0"}) values[code] = sim_->value(code);
            return values;
        };
        e.selectionBefore = selection();
        e.settingsBefore = Read("Settings.txt");
        e.ccfBefore = Read("remote.ccf");
        e.legendBefore = Read("remote.txt");
        qint64 askedAt = -1;
        plat::SetEndProgramHandler([&](int code) {
            if (e.ends++ == 0) {
                e.exitCode = code;
                e.workRanAtEnd = plat::WorkRunning() || LoadRunning || ConverterBusy();
                e.msToEnd = plat::NowMs() - askedAt;
            }
        });
        QObject context;
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, &context, [&] {
            if (askedAt >= 0 || !moment.reached(*this)) return;
            askedAt = plat::NowMs();
            poll.stop();
            switch (endBy) {
            case EndBy::Exit: EXPECT_TRUE(testsupport::ClickControl(SCL().cmdEnd)); break;
            case EndBy::CloseBox: SCL().UserClose(); break;
            case EndBy::Sigterm: ::raise(SIGTERM); break;
            case EndBy::Sigint: ::raise(SIGINT); break;
            }
        });
        poll.start();
        moment.start(*this);
        poll.stop();
        EXPECT_GE(askedAt, 0) << moment.name << ": the moment never came";
        // Ended from the event loop once the work has stopped: the program's
        // waits return at once from then on, so the far end's side is
        // waited for here.
        QElapsedTimer waited;
        waited.start();
        while (e.ends == 0 && waited.elapsed() < 2 * plat::ScaledMs(kStopBoundMs)) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        for (int i = 0; i < 50; ++i) {  // what the line still carries reaches the emulator
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
        plat::SetEndProgramHandler([](int) {});
        e.aborts = sim_->aborts();
        e.filesLoaded = sim_->filesLoaded();
        e.selectionAfter = selection();
        e.settingsAfter = Read("Settings.txt");
        e.ccfAfter = Read("remote.ccf");
        e.legendAfter = Read("remote.txt");
        e.restartFileAfter = QFile::exists(InFolder(kRestartFileName));
        e.abortOnTheLine = port_->lineLog().contains("xxxxxxxxxx");
        e.trace = SCL().D1.Text();
        return e;
    }

    // Runs the moment's operation once, with or without the clicks or events.
    Outcome Run(const Moment& moment, Inputs inputs) {
        const bool clicks = inputs == Inputs::Clicks;
        if (runs_++ > 0) Fresh();
        moment.prepare(*this);
        ShowEveryWindow();
        Answerers answers;
        bool reached = false;
        QObject context;
        QTimer poll;
        poll.setInterval(1);
        QTimer spread;
        spread.setInterval(0);
        QObject::connect(&spread, &QTimer::timeout, &context, [&] {
            if (!ClickOnward(5)) spread.stop();
        });
        QObject::connect(&poll, &QTimer::timeout, &context, [&] {
            if (reached || !moment.reached(*this)) return;
            reached = true;
            poll.stop();
            EXPECT_TRUE(plat::WorkRunning()) << "no work runs at the moment";
            if (inputs == Inputs::Events) SendEvents();
            if (!clicks) return;
            StartClicks();
            if (moment.spread) {
                if (ClickOnward(5)) spread.start();
            } else {
                ClickOnward(-1);
            }
        });
        poll.start();
        moment.start(*this);
        poll.stop();
        spread.stop();
        if (clicks) JudgeClicks();
        EXPECT_TRUE(reached) << moment.name << ": the moment never came";
        EXPECT_FALSE(plat::WorkRunning());
        if (inputs == Inputs::Events) {
            EXPECT_GT(held_, 0) << "nothing was held for the work's end";
            EXPECT_TRUE(plat::WaitFor([] { return plat::HandlersHeld() == 0; }, 5000))
                << plat::HandlersHeld() << " handlers still held after the work";
        }
        Outcome o = Snapshot();
        o.prompts = answers.prompts;
        return o;
    }

private:
    // Answers every prompt of both windows with Continue, and records it.
    class Answerers {
    public:
        Answerers() {
            timer_.setInterval(1);
            QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
                for (plat::CommandButton* cont : {&SCL().cmdContinue, &LDR().cmdContinue}) {
                    if (!cont->Visible()) continue;
                    const plat::Form* form = plat::FormOf(cont->Widget());
                    const plat::Label& line = form == &SCL() ? SCL().lblMessage : LDR().lblMessage;
                    prompts << line.Caption().section("\r\n", 0, 0);
                    cont->PerformClick();
                }
            });
            timer_.start();
        }
        QStringList prompts;

    private:
        QTimer timer_;
    };

    // The program, its folder and the processor as at the start of the test.
    void Fresh() {
        sim_.reset();
        testsupport::ResetProgramState();
        QDir folder(Folder());
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
            folder.remove(name);
        LoaderEmulatorTest::SetUp();
    }

    // Every window a user can have open beside the work.
    static void ShowEveryWindow() {
        Open(Openers().ir);
        Open(Openers().gamma);
        Open(Openers().support);
        ShowDebuggerWindow();
        ShowAdvancedWindow();
        RS().Show();
        EX().Show();
        DG().Show();
        SCL().Show();
        LDR().Show();
    }
    static std::vector<plat::Form*> Windows() {
        return {&SCL(), &LDR(), &RS(), &DBG(), &ADV(), &EX(), &DG(), &IRG()};
    }

    // "WINDOW.control" for a widget: the nearest one with a name of the
    // program's (Qt's own parts of a control have none, or one of Qt's).
    static QString NameOf(const QWidget* w) {
        const plat::Form* form = plat::FormOf(w);
        for (const QWidget* p = w; p; p = p->parentWidget()) {
            const QString name = p->objectName();
            if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")))
                return (form ? form->Name() : QStringLiteral("?")) + "." + name;
        }
        return QStringLiteral("?");
    }

    // Clicks, double clicks, right clicks and key presses on every widget
    // shown at the moment; each must be refused. The wheel only scrolls where
    // it is let through; the close boxes must not close.
    void StartClicks() {
        targets_.clear();
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || !plat::FormOf(window)) continue;
            targets_ << window;
            for (QWidget* w : window->findChildren<QWidget*>()) targets_ << w;
        }
        closesDone_ = false;
        acted_.clear();
        usable_.clear();
    }
    // Sends the inputs still to send, for about `ms` (all of them when
    // negative); false once all are sent or the work has ended.
    bool ClickOnward(int ms) {
        QElapsedTimer took;
        took.start();
        while (!targets_.isEmpty()) {
            if (!plat::WorkRunning()) return false;
            if (ms >= 0 && took.elapsed() >= ms) return true;
            const QPointer<QWidget> w = targets_.takeFirst();
            if (!w || !w->isVisible() || qobject_cast<QScrollBar*>(w.data())) continue;  // scrolling is allowed
            const QString name = NameOf(w);
            if (plat::UserMayUse(w)) {
                if (!usable_.contains(name)) usable_ << name;
                continue;
            }
            // A window that holds its own input (the IR window while Gen ALL
            // runs) swallows it before the gate counts it.
            QStringList swallowed;
            Press(w, name, plat::FormOf(w)->InputHeld() ? swallowed : acted_);
            // One input let through fails the moment; what it started would
            // only hold up the rest for a minute or more.
            if (!acted_.isEmpty()) {
                targets_.clear();
                closesDone_ = true;
                return false;
            }
        }
        if (!closesDone_ && plat::WorkRunning()) PressCloses(acted_);
        closesDone_ = true;
        return false;
    }
    void JudgeClicks() const {
        EXPECT_TRUE(acted_.isEmpty()) << "input not refused while work ran: " << acted_.join(", ").toStdString();
        for (const QString& name : usable_)
            EXPECT_TRUE(kUsableDuringWork.contains(name)) << name.toStdString() << " takes input during work";
    }
    // Every shown window brought to the front, shown and hidden again as the
    // window system tells it; the focus moved through each box; every timer
    // that is not the work's own ticks. None of it is input: it must wait for
    // the work's end (or be dropped), never run inside the work's wait.
    void SendEvents() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || !plat::FormOf(window)) continue;
            for (QEvent::Type type : {QEvent::WindowActivate, QEvent::WindowDeactivate, QEvent::Hide, QEvent::Show,
                                      QEvent::WindowActivate}) {
                QEvent event(type);
                QCoreApplication::sendEvent(window, &event);
            }
            for (QWidget* w : window->findChildren<QWidget*>()) {
                if (!w->isVisible() || !(qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w))) continue;
                QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason), out(QEvent::FocusOut, Qt::TabFocusReason);
                QCoreApplication::sendEvent(w, &in);
                QCoreApplication::sendEvent(w, &out);
            }
        }
        for (plat::Timer* timer : plat::LiveTimers())
            if (timer->TicksDuringWork() != plat::DuringWork::Works) timer->TickNow();
        held_ = plat::HandlersHeld();
    }
    int held_ = 0;

    QList<QPointer<QWidget>> targets_;
    bool closesDone_ = false;
    QStringList acted_, usable_;

    // The close boxes, and Escape, which presses a window's Cancel button:
    // the main window asks and the IR window's is Done (both usable), the
    // main and loader windows' Cancel belongs to the work.
    static void PressCloses(QStringList& acted) {
        for (plat::Form* form : Windows()) {
            if (!form->Visible() || plat::UserMayUse(form->Widget())) continue;
            if (form->CancelButton() && form->CancelButton()->Widget()->isVisible() && form != &SCL() &&
                form != &LDR()) {
                const int before = plat::InputsRefused();
                QTest::keyClick(form->Widget(), Qt::Key_Escape);
                if (!form->Visible() || plat::InputsRefused() == before) acted << form->Name() + " (Escape)";
            }
            if (form == &SCL() || form == &IRG()) continue;
            const int before = plat::InputsRefused();
            form->UserClose();
            if (!form->Visible() || plat::InputsRefused() == before) acted << form->Name() + " (close box)";
        }
    }

    static void Press(QWidget* w, const QString& name, QStringList& acted) {
        const QPoint c = w->rect().center();
        const struct {
            const char* what;
            std::function<void()> send;
        } inputs[] = {
            {"click", [&] { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, c); }},
            {"Shift+click", [&] { QTest::mouseClick(w, Qt::LeftButton, Qt::ShiftModifier, c); }},
            {"double click", [&] { QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, c); }},
            {"right click", [&] { QTest::mouseClick(w, Qt::RightButton, Qt::NoModifier, c); }},
            {"Space", [&] { QTest::keyClick(w, Qt::Key_Space); }},
            {"Return", [&] { QTest::keyClick(w, Qt::Key_Return); }},
            {"a", [&] { QTest::keyClick(w, Qt::Key_A); }},
            {"Down", [&] { QTest::keyClick(w, Qt::Key_Down); }},
            {"Tab", [&] { QTest::keyClick(w, Qt::Key_Tab); }},
        };
        for (const auto& input : inputs) {
            const int before = plat::InputsRefused();
            input.send();
            if (plat::InputsRefused() == before) acted << name + " (" + input.what + ")";
        }
        // Refused without a word: it would only have scrolled, or changed a value.
        QWheelEvent wheel(QPointF(c), QPointF(w->mapToGlobal(c)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w, &wheel);
    }

    Outcome Snapshot() const {
        SclWindow& w = SCL();
        Outcome o;
        o.lastError = LastErrorMessage;
        o.deviceState = DeviceState;
        for (const CommandRecord& row : Commands) {
            if (row.LabelIndex == 0 || row.Group < 1 || row.Group > 3) continue;
            auto& labels = row.Group == 1 ? w.lblSettingTop : row.Group == 2 ? w.lblSettingMid : w.lblSettingBtm;
            if (labels.Exists(row.LabelIndex)) o.rows << labels[row.LabelIndex].Caption();
        }
        o.settingsFile = Read("Settings.txt");
        o.restartFile = Read(kRestartFileName);
        o.ccf = Read("remote.ccf");
        o.legend = Read("remote.txt");
        o.filesLoaded = sim_->files();
        o.simulate = w.chkSim.Value();
        o.portIndex = w.lstPort.ListIndex();
        o.rateIndex = w.lstRate.ListIndex();
        o.port = w.txtPort.Text();
        o.speed = w.txtCrntSpeed.Text();
        o.overlapping = sim_->commandsOverlapping();
        return o;
    }

    qsizetype mark_ = 0;
    int runs_ = 0;
};

// ---- the operations ----

void Connected(OperationsTest& t) { t.Connected(); }

// Connect with the speed to be searched: 14400 first, which the processor
// does not hear, then 19200.
void ToConnect(OperationsTest& t) {
    t.StartProcessor();
    BuildSettingsGrid();
    PowerState.clear();
    SetDeviceState("?????");
    EnableButtons("OPEN SUPPORT IR END");
    SclWindow& w = SCL();
    w.lstPort.SetListIndex(1);
    w.lstRate.SetListIndex(0);
    t.MarkLine();
}
void ClickConnect(OperationsTest&) { ASSERT_TRUE(testsupport::ClickControl(SCL().cmdOpen)); }

void ClickGetCurrentState(OperationsTest&) { ASSERT_TRUE(testsupport::ClickControl(SCL().cmdRefreshAll)); }
void ClickSave(OperationsTest&) { ASSERT_TRUE(testsupport::ClickControl(SCL().cmdSave)); }
void ClickRestore(OperationsTest&) { ASSERT_TRUE(testsupport::ClickControl(SCL().cmdRestore)); }
void ClickThirdInput(OperationsTest&) { ASSERT_TRUE(testsupport::ClickTab(SCL().SSTab1, 2)); }

// A settings file to restore: what the processor holds, saved before.
void ToRestore(OperationsTest& t) {
    t.Connected();
    // The save ends with its closing words, which wait for Continue.
    QObject context;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, &context, [] {
        if (SCL().cmdContinue.Visible()) SCL().cmdContinue.PerformClick();
    });
    answer.start(1);
    ASSERT_TRUE(SaveAllSettings());
    t.MarkLine();
}

// Video Standard reboots the processor: the window waits for it.
void ChooseRebootingSetting(OperationsTest&) {
    SclWindow& w = SCL();
    const int row = [] {
        for (int i = 1; i <= Commands.UBound(); ++i)
            if (Commands[i].Name == "Video Standard") return i;
        return 0;
    }();
    ASSERT_GT(row, 0);
    ASSERT_TRUE(testsupport::ClickControl(w.lblSettingBtm[Commands[row].LabelIndex]));
    ASSERT_TRUE(w.frmSelect.Visible());
    ASSERT_TRUE(testsupport::ClickListRow(w.lstSelect, 1));
}

// A firmware file chosen in Start's file dialog; the boot loader takes its
// time to announce itself, and every reply its 50 ms, so that the waits for
// them are moments of their own.
void ToLoad(OperationsTest& t) {
    t.config_.bootLoaderDelayMs = 2000;
    t.config_.replyDelayMs = 250;
    t.config_.firmwareAfterLoad = "1.12";
    t.Connected();
    t.firmware = t.Firmware("fw.yrt", 3000);
    testsupport::Dialogs().QueueFile(t.InFolder("fw.yrt"));
}
void ClickStart(OperationsTest&) { ASSERT_TRUE(testsupport::ClickControl(LDR().cmdStart)); }
// With "Save Settings" ticked: the load saves them first and puts them back
// after the file.
void ToLoadKeepingSettings(OperationsTest& t) {
    ToLoad(t);
    SCL().chkSaveRestore.SetValue(1);
    ASSERT_EQ(SCL().chkSaveRestore.Value(), 1) << "the sample catalogue names settings to save";
}
bool Runs(const char* what) {
    return std::any_of(TheLine.owners.begin(), TheLine.owners.end(),
                       [what](const LineWork* w) { return QLatin1String(w->what()) == QLatin1String(what); });
}

// Gen ALL to a CCF file, with a converter that takes half a second before
// it does its work.
void ToGenAll(OperationsTest& t) {
    t.Connected();
    const QString real = QStringLiteral(ZIVO_BINARY_DIR) + "/bin/irloom";
    ASSERT_TRUE(QFile::exists(real));
    t.Write("irloom", ("#!/bin/sh\nsleep 0.5\nexec '" + real + "' \"$@\"\n").toUtf8());
    QFile::setPermissions(t.InFolder("irloom"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    testsupport::Dialogs().QueueFile(t.InFolder("remote.ccf"));
}
void ClickGenAll(OperationsTest&) {
    ASSERT_TRUE(testsupport::ClickControl(IRG().cmdGenAll));
    ASSERT_TRUE(plat::WaitFor([] { return !ConverterBusy(); }, 30000));
}

void PrintTo(const Moment& m, std::ostream* os) { *os << m.name; }

const Moment kMoments[] = {
    {"ConnectWhileItSearches", ToConnect, ClickConnect,
     [](OperationsTest&) { return SCL().txtCrntSpeed.Text() == "14400" && AwaitingReply; }},
    {"ConnectWhileItReads", ToConnect, ClickConnect,
     [](OperationsTest& t) { return t.LineShowsSinceMark("\x02" "20034C"); }},
    {"GetCurrentState", Connected, ClickGetCurrentState,
     [](OperationsTest& t) { return t.PacketsSinceMark() >= 10; }},
    {"Save", Connected, ClickSave, [](OperationsTest& t) { return t.PacketsSinceMark() >= 6; }},
    {"Restore", ToRestore, ClickRestore, [](OperationsTest& t) { return t.PacketsSinceMark() >= 4; }},
    {"InputSwitch", Connected, ClickThirdInput, [](OperationsTest& t) { return t.PacketsSinceMark() >= 3; }},
    {"RebootingSetting", Connected, ChooseRebootingSetting,
     [](OperationsTest&) { return SCL().lblWait.Visible() && SCL().lblWait.Caption() == "WAIT - Rebooting"; }},
    {"LoadBeforeTheFirstBlock", ToLoad, ClickStart, [](OperationsTest&) { return DeviceState == "WAITING"; }},
    {"LoadMidFile", ToLoad, ClickStart, [](OperationsTest&) { return XfrPosition >= 1000 && XfrBytesLeft > 0; },
     true},
    {"LoadAfterTheLastBlock", ToLoad, ClickStart,
     [](OperationsTest&) {
         return XfrFileSize > 0 && XfrBytesLeft == 0 && DeviceState == "OC LOADING" &&
                !LDR().lblMessage.Caption().startsWith("Waiting");
     }},
    {"LoadRebootWait", ToLoad, ClickStart,
     [](OperationsTest&) { return LDR().lblMessage.Caption().startsWith("Waiting 10 seconds while"); }},
    {"LoadFirmwareQuery", ToLoad, ClickStart,
     [](OperationsTest& t) { return t.sim_->filesLoaded() == 1 && AwaitingReply && LastSentPacket.contains("A9"); }},
    {"LoadPutBack", ToLoadKeepingSettings, ClickStart,
     [](OperationsTest& t) { return t.sim_->filesLoaded() == 1 && Runs("the restore") && t.PacketsSinceMark() >= 4; }},
    {"GenAllConverter", ToGenAll, ClickGenAll, [](OperationsTest&) { return ConverterBusy(); }},
};

class ClicksDuringWork : public OperationsTest, public ::testing::WithParamInterface<Moment> {};
}  // namespace

TEST_P(ClicksDuringWork, EveryOtherControlIsRefusedAndTheOperationEndsAsWithoutTheClicks) {
    const Moment& moment = GetParam();
    const Outcome alone = Run(moment, Inputs::None);
    ASSERT_FALSE(HasFailure());
    const Outcome clicked = Run(moment, Inputs::Clicks);
    EXPECT_EQ(alone.overlapping, 0);
    EXPECT_EQ(clicked, alone);
}

TEST_P(ClicksDuringWork, WhatIsNoInputWaitsForTheWorksEndAndChangesNothing) {
    const Moment& moment = GetParam();
    const Outcome alone = Run(moment, Inputs::None);
    ASSERT_FALSE(HasFailure());
    const Outcome withEvents = Run(moment, Inputs::Events);
    EXPECT_EQ(withEvents, alone);
}

INSTANTIATE_TEST_SUITE_P(Operations, ClicksDuringWork, ::testing::ValuesIn(kMoments),
                         [](const ::testing::TestParamInfo<Moment>& info) { return std::string(info.param.name); });

namespace {
class EndingDuringWork : public OperationsTest, public ::testing::WithParamInterface<std::tuple<Moment, EndBy>> {};

bool IsLoad(const Moment& m) { return QLatin1String(m.name).startsWith(QLatin1String("Load")); }
// The moments at which the boot loader waits for the file or takes it.
bool InTheFile(const Moment& m) {
    return QLatin1String(m.name) == QLatin1String("LoadBeforeTheFirstBlock") ||
           QLatin1String(m.name) == QLatin1String("LoadMidFile");
}
}  // namespace

// Exit and the close box answered Yes, SIGTERM and SIGINT end the program in
// one way, at every moment of every operation: the work stops as its own
// Cancel or Abort stops it (a load in its file gets the abort string and
// keeps its restart file, Gen ALL's converter ends and replaces nothing, a
// save replaces nothing), the processor is back on the input, output,
// preset and profile it had before the work, and the program ends once the
// work has stopped, within the stop's bound, with the exit code that says
// how.
TEST_P(EndingDuringWork, TheWorkStopsAsItsOwnCancelDoesAndTheProgramEndsAfterIt) {
    const auto& [moment, endBy] = GetParam();
    const Ending e = RunAndEnd(moment, endBy);
    ASSERT_EQ(e.ends, 1) << "the program did not end once; its trace:\n" << e.trace.left(3000).toStdString();
    const int expectedCode = endBy == EndBy::Sigterm ? 128 + SIGTERM : endBy == EndBy::Sigint ? 128 + SIGINT : 0;
    EXPECT_EQ(e.exitCode, expectedCode);
    EXPECT_FALSE(e.workRanAtEnd) << "the program ended while its work still ran";
    EXPECT_LE(e.msToEnd, plat::ScaledMs(kStopBoundMs));
    EXPECT_EQ(sim_->commandsOverlapping(), 0);
    // (The load's own save before its file is a finished save.)
    if (QLatin1String(moment.name) != QLatin1String("LoadPutBack")) {
        EXPECT_EQ(e.settingsAfter, e.settingsBefore) << "Settings.txt was replaced";
    }
    EXPECT_EQ(e.ccfAfter, e.ccfBefore) << "the CCF file was replaced";
    EXPECT_EQ(e.legendAfter, e.legendBefore) << "the legend was replaced";
    if (InTheFile(moment)) {
        EXPECT_TRUE(e.abortOnTheLine) << "no abort string on the line";
        // Taking the file, the boot loader answered the abort before the end.
        if (QLatin1String(moment.name) == QLatin1String("LoadMidFile")) {
            EXPECT_EQ(e.aborts, 1) << "the boot loader had not taken the abort when the program ended";
            EXPECT_TRUE(e.trace.contains("The boot loader was quiet after the abort")) << "the line closed before its answer";
        }
        EXPECT_EQ(e.filesLoaded, 0);
        EXPECT_TRUE(e.restartFileAfter) << "the restart file is gone";
    } else if (IsLoad(moment)) {
        // The whole file was on its way: the load ended as without the stop.
        EXPECT_FALSE(e.abortOnTheLine) << "an abort string followed the whole file";
        EXPECT_EQ(e.filesLoaded, 1);
        EXPECT_FALSE(e.restartFileAfter) << "a loaded file is still to load";
    }
    if (!IsLoad(moment)) {
        EXPECT_FALSE(e.abortOnTheLine);
    }
    if (!IsLoad(moment) || QLatin1String(moment.name) == QLatin1String("LoadPutBack")) {
        EXPECT_EQ(e.selectionAfter, e.selectionBefore) << "the processor was left on another selection";
    }
}

namespace {
std::string EndingName(const ::testing::TestParamInfo<std::tuple<Moment, EndBy>>& info) {
    static const char* const kEnds[] = {"Exit", "CloseBox", "Sigterm", "Sigint"};
    return std::string(std::get<0>(info.param).name) + "_" + kEnds[static_cast<int>(std::get<1>(info.param))];
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(Ends, EndingDuringWork,
                         ::testing::Combine(::testing::ValuesIn(kMoments), ::testing::Values(EndBy::Exit, EndBy::CloseBox,
                                                                                             EndBy::Sigterm, EndBy::Sigint)),
                         EndingName);

namespace {
// The program's end as the test entry records it, with what ran then.
class EndRecorder {
public:
    EndRecorder() {
        plat::SetEndProgramHandler([this](int exitCode) {
            if (ends++ == 0) code = exitCode;
            workRanAtEnd = plat::WorkRunning() || LoadRunning;
        });
    }
    ~EndRecorder() { plat::SetEndProgramHandler([](int) {}); }
    int ends = 0, code = -1;
    bool workRanAtEnd = false;
};

class EndDuringWork : public LoaderEmulatorTest {
protected:
    // A load of a file long enough to be closed in the middle of.
    QByteArray StartLoad() {
        StartProcessor();
        BuildSettingsGrid();
        SetDeviceState("Powered");
        EnableButtons("ALL");
        const QByteArray bytes = Firmware("fw.yrt", 6000);
        testsupport::Dialogs().QueueFile(InFolder("fw.yrt"));
        return bytes;
    }
    static QStringList Questions() {
        QStringList out;
        for (const QString& text : testsupport::Dialogs().Messages())
            if (text.contains("end the program?")) out << text;
        return out;
    }
};
}  // namespace

// The close box in the middle of a file: the program asks; on Yes the load
// stops as its Abort stops it, and the program ends once it has stopped,
// with the restart file kept for the next start.
TEST_F(EndDuringWork, TheCloseBoxMidFileAbortsTheLoadAndEndsAfterIt) {
    StartLoad();
    EndRecorder end;
    LdrPromptAnswerer answers;
    When midFile([] { return XfrPosition >= 1000 && XfrBytesLeft > 0; }, [] { SCL().UserClose(); });
    ASSERT_TRUE(testsupport::ClickControl(LDR().cmdStart));
    ASSERT_TRUE(midFile.done);
    EXPECT_EQ(Questions(), QStringList{"A firmware load runs. Abort it and end the program?\r\nThe boot loader gets the "
                                       "abort, and the restart file stays for the next start."});
    // From the event loop, once the work has ended.
    EXPECT_TRUE(plat::WaitFor([&end] { return end.ends == 1; }, 5000));
    EXPECT_FALSE(end.workRanAtEnd) << "the program ended in the middle of the load";
    EXPECT_TRUE(plat::WaitFor([this] { return sim_->aborts() == 1; }, 5000, plat::Wake::Polling));
    EXPECT_EQ(sim_->filesLoaded(), 0);
    EXPECT_TRUE(answers.prompts.isEmpty()) << answers.prompts.join(" | ").toStdString();
    EXPECT_TRUE(QFile::exists(InFolder(kRestartFileName)));
    EXPECT_TRUE(SCL().Visible()) << "the window stays until the program ends";
}

// No: the load goes on to its end, and the program with it.
TEST_F(EndDuringWork, NoToTheQuestionLetsTheLoadFinish) {
    const QByteArray bytes = StartLoad();
    EndRecorder end;
    LdrPromptAnswerer answers;
    testsupport::Dialogs().answers.push_back(plat::vbNo);
    When midFile([] { return XfrPosition >= 1000 && XfrBytesLeft > 0; }, [] { SCL().UserClose(); });
    ASSERT_TRUE(testsupport::ClickControl(LDR().cmdStart));
    EXPECT_EQ(Questions().size(), 1);
    plat::DoEvents();
    EXPECT_EQ(end.ends, 0);
    EXPECT_EQ(sim_->files(), QList<QByteArray>{bytes});
    EXPECT_FALSE(QFile::exists(InFolder(kRestartFileName)));
}

// Exit during a save: the save stops at its next command and replaces
// nothing; the program ends once it has stopped, without its final speed.
TEST_F(EndDuringWork, ExitDuringASaveKeepsTheOldSettingsFile) {
    config_.replyDelayMs = 250;  // 50 ms at this time scale
    StartProcessor();
    BuildSettingsGrid();
    SetDeviceState("Powered");
    EnableButtons("ALL");
    ExitSpeed = "57600";
    Write("Settings.txt", "SetParameter=Brightness, B050\r\n");
    EndRecorder end;
    port_->clearLineLog();
    When midway([this] { return port_->lineLog().count('\x03') >= 6; },
                [] { EXPECT_TRUE(testsupport::ClickControl(SCL().cmdEnd)); });
    ASSERT_TRUE(testsupport::ClickControl(SCL().cmdSave));
    ASSERT_TRUE(midway.done);
    EXPECT_EQ(Questions(), QStringList{"The settings are being saved. Stop the save and end the program?\r\nSettings.txt "
                                       "stays as it was, and the processor goes back to the input, output, preset and "
                                       "profile it had."});
    EXPECT_TRUE(plat::WaitFor([&end] { return end.ends == 1; }, 5000));
    EXPECT_FALSE(end.workRanAtEnd);
    EXPECT_EQ(Read("Settings.txt"), "SetParameter=Brightness, B050\r\n");
    EXPECT_TRUE(ErrorLine().startsWith("The settings were not saved: commands of the save could not be sent"))
        << ErrorLine().toStdString();
    EXPECT_FALSE(port_->lineLog().contains("A3")) << "no final speed after a stopped save";
    EXPECT_LT(port_->lineLog().count('\x03'), 12) << "the save stopped at its next command";
}

// SIGTERM in the middle of the restart window's load (a logout while a
// processor waits in its boot loader): the boot loader gets its abort, the
// restart file stays, and the load's end shows no box (the critical
// situation it tells would wait for an OK nobody gives): its words go to the
// error output, and the program ends once the load has stopped.
TEST_F(EndDuringWork, SigtermDuringARestartLoadEndsWithoutWaitingForItsBoxes) {
    config_.model = "KTL8";
    config_.startInBootLoader = true;
    StartProcessor();
    SCL().DeviceModel.SetText("KTL8");
    Firmware("fw.yrt", 6000);
    WriteList({InFolder("fw.yrt")});
    Write(kRestartFileName, "COM1,19200,19200,0\r\n");
    plat::EndProgramOnSignals();
    EndRecorder end;
    LdrPromptAnswerer answers;
    When midFile([] { return XfrPosition >= 1000 && XfrBytesLeft > 0; }, [] { ::raise(SIGTERM); });
    RS().Show();
    RS().Check1.SetValue(1);
    RS().cmdReStart.PerformClick();
    ASSERT_TRUE(midFile.done);
    EXPECT_TRUE(plat::WaitFor([&end] { return end.ends > 0; }, 5000));
    EXPECT_EQ(end.code, 128 + SIGTERM);
    EXPECT_FALSE(end.workRanAtEnd);
    EXPECT_TRUE(port_->lineLog().contains("xxxxxxxxxx"));
    EXPECT_EQ(sim_->aborts(), 1) << "the program ended before the boot loader answered the abort";
    EXPECT_TRUE(SCL().D1.Text().contains("The boot loader was quiet after the abort")) << "the line closed before its answer";
    EXPECT_EQ(sim_->filesLoaded(), 0);
    EXPECT_EQ(Read(kRestartFileName), "COM1,19200,19200,0\r\n");
    EXPECT_TRUE(testsupport::Dialogs().Messages().isEmpty()) << testsupport::Dialogs().Messages().join(" | ").toStdString();
}
