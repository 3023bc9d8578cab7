// The one owner of the line: work begun inside a wait of the work that owns
// the line gets nothing of it (no command, no port change), the terms of a
// run hold from its start to its end, and the user's ending of the program
// waits for the work to stop.
#include "LinkTestSupport.h"
#include "common/ProgramState.h"
#include "control/ExitWindow.h"
#include "link/LineOwner.h"
#include "platform/core/Program.h"
#include "platform/widgets/Desktop.h"
#include "platform/widgets/WorkGate.h"
#include "startup/Messages.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <csignal>

using namespace linktest;

namespace {
class LineOwnerTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        UseFake();
        StartSim({});
        OpenLine();
        ClearLog();
    }
    // Runs `inside` from a timer while `work` waits in an event loop of its
    // own (as a click or a timer is handled inside a command's wait).
    static void InsideAWaitOf(const char* work, const std::function<void()>& inside) {
        const LineWork owner(work);
        bool ran = false;
        QObject context;
        QTimer::singleShot(0, &context, [&] {
            inside();
            ran = true;
        });
        plat::WaitFor([&ran] { return ran; }, 5000);
        EXPECT_TRUE(ran);
    }
};
}  // namespace

namespace {
// What a port is set to, for "nothing changed" checks.
struct PortLook {
    bool open;
    int number, baud, threshold;
    plat::Handshaking handshaking;
    plat::CommTimeouts timeouts;
    bool handlerSet;
    bool operator==(const PortLook&) const = default;
};
PortLook LookOf(const plat::SerialPort& port) {
    return {port.portOpen(), port.commPort(),   port.baudRate(), port.rThreshold(), port.handshaking(),
            port.commTimeouts(), static_cast<bool>(port.onComm())};
}

// Every use of a port, each returning whether it went through.
struct PortUse {
    const char* name;
    std::function<bool(plat::SerialPort&)> use;
};
const PortUse kPortUses[] = {
    {"open", [](plat::SerialPort& p) { return p.open() || p.lastError() != plat::SerialError::KeptOff; }},
    {"close", [](plat::SerialPort& p) { return p.close(); }},
    {"port number", [](plat::SerialPort& p) { return p.setCommPort(2) || p.lastError() != plat::SerialError::KeptOff; }},
    {"speed", [](plat::SerialPort& p) { return p.setSettings("57600,n,8,1"); }},
    {"handshaking", [](plat::SerialPort& p) { return p.setHandshaking(plat::Handshaking::None); }},
    {"time-outs", [](plat::SerialPort& p) { return p.setCommTimeouts({0, 0, 0, 0, 777}); }},
    {"time-outs by handle", [](plat::SerialPort& p) { return plat::SetCommTimeouts(p.commId(), {0, 0, 0, 0, 777}); }},
    {"receive threshold", [](plat::SerialPort& p) { return p.setRThreshold(0); }},
    {"receive handler", [](plat::SerialPort& p) { return p.setOnComm({}); }},
    {"write", [](plat::SerialPort& p) { return p.outputText("debug\r\n"); }},
    {"read", [](plat::SerialPort& p) {
         p.input();
         return p.lastError() != plat::SerialError::KeptOff;
     }},
    {"look at the line", [](plat::SerialPort& p) {
         p.pollInput();
         return p.lastError() != plat::SerialError::KeptOff;
     }},
    {"discard", [](plat::SerialPort& p) {
         p.discardInput();
         return p.lastError() != plat::SerialError::KeptOff;
     }},
};
}  // namespace

// Only work on the line uses a port: code run inside a wait of the work that
// owns it (a timer, anything that got past the gate), and code run while no
// work owns it, are refused every use, and the port stays as it was.
TEST_F(LineOwnerTest, NoUseOfThePortOutsideTheWorkThatOwnsTheLine) {
    plat::SerialPort& port = *fake_;
    const PortLook before = LookOf(port);
    for (const PortUse& use : kPortUses) {
        bool went = true;
        QString why;
        InsideAWaitOf("the save", [&] {
            port.clearError();
            went = use.use(port);
            why = port.lastErrorText();
        });
        EXPECT_FALSE(went) << use.name << ", inside a wait of the save";
        EXPECT_EQ(why, "not now, the save runs on the line") << use.name;
        EXPECT_EQ(LookOf(port), before) << use.name << ", inside a wait of the save";

        port.clearError();
        EXPECT_FALSE(use.use(port)) << use.name << ", no work owns the line";
        EXPECT_EQ(port.lastErrorText(), "not now, no work owns the line") << use.name;
        EXPECT_EQ(LookOf(port), before) << use.name << ", no work owns the line";
    }
    EXPECT_EQ(SentCount(), 0);
    // As work on the line, each goes through.
    for (const PortUse& use : kPortUses) {
        if (QLatin1String(use.name) == QLatin1String("open")) continue;  // it is open
        const LineWork work("the test's own work");
        port.clearError();
        if (!port.portOpen()) {
            ASSERT_TRUE(port.open());
        }
        EXPECT_TRUE(use.use(port)) << use.name << ", as work on the line: " << port.lastErrorText().toStdString();
    }
}

// Work begun inside a wait of the work that owns the line gets no line, and
// stops at once; its commands are kept off and say why.
TEST_F(LineOwnerTest, WorkBegunInsideAnotherWorksWaitGetsNoLine) {
    SclWindow& w = SCL();
    bool granted = true, stops = false;
    CommandOutcome sent;
    InsideAWaitOf("the save", [&] {
        const LineWork nested("a connection");
        granted = nested.granted();
        stops = nested.stopRequested();
        sent = QuerySetting("A9");
    });
    EXPECT_FALSE(granted);
    EXPECT_TRUE(stops);
    EXPECT_EQ(sent.kind, CommandOutcome::Kind::KeptOff);
    EXPECT_EQ(sent.why, "the save runs on the line");
    EXPECT_EQ(SentCount(), 0);
    EXPECT_TRUE(w.D1.Text().contains("Not sent, the save runs on the line: (STX)2003A9(NUL)(ETX)"));

    // Once that work has ended, the same work goes out.
    const LineWork connection("a connection");
    EXPECT_TRUE(QuerySetting("A9").answered());
}

// The Simulate box and the reply time-out are read when the work begins:
// a change meanwhile (nothing the user can make, as both are refused or
// greyed then) does not turn the rest of the run into simulated replies.
TEST_F(LineOwnerTest, TheRunKeepsTheTermsItBeganWith) {
    SclWindow& w = SCL();
    w.chkSim.SetValue(0);
    w.txtTO.SetText("400");
    {
        const LineWork save("the save");
        w.chkSim.SetValue(1);
        w.txtTO.SetText("30");
        EXPECT_FALSE(Simulating());
        EXPECT_EQ(ReplyTimeoutMs(), 400);
        EXPECT_TRUE(QuerySetting("A9").answered());
        EXPECT_EQ(SentCount(), 1) << "sent on the line, not simulated";
    }
    EXPECT_TRUE(Simulating());
    EXPECT_EQ(ReplyTimeoutMs(), 30);
}

// While work runs every other control greys or refuses its input, and the
// refusal says what runs; the words go when the work ends.
TEST_F(LineOwnerTest, InputDuringWorkIsRefusedAndTheRefusalIsToldUntilTheWorkEnds) {
    SclWindow& w = SCL();
    w.Show();
    w.cmdSave.SetEnabled(true);
    const int before = plat::InputsRefused();
    {
        const LineWork restore("the restore");
        EXPECT_FALSE(w.cmdSave.Widget()->isEnabled());
        EXPECT_TRUE(w.cmdSave.Enabled()) << "the program's own flag stays";
        w.optDigital.PerformClick();
        EXPECT_FALSE(w.optDigital.Value());
        EXPECT_EQ(plat::InputsRefused(), before + 1);
        EXPECT_EQ(w.lblMessage.Caption(), "Not started: the restore runs on the line; click again when it has ended");
    }
    EXPECT_TRUE(w.cmdSave.Widget()->isEnabled());
    ASSERT_TRUE(plat::WaitFor([&w] { return w.lblMessage.Caption().isEmpty(); }, 2000));
}

namespace {
// Presses and releases the mouse on the widget as the window system hands a
// click over; whether the gate let it through.
bool PressReached(QWidget* widget) {
    const int before = plat::InputsRefused();
    const QPoint at = widget->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
    return plat::InputsRefused() == before;
}
}  // namespace

// A box that the work shows (the desktop's own, with its event loop) is one
// of the work's waits: a timer that fires while it is shown is no part of the
// work and gets no line, a window's timer ticks only once the work has
// ended, and of the windows only the box takes the user's input.
TEST_F(LineOwnerTest, ARealBoxTheWorkShowsIsOneOfItsWaits) {
    plat::SetDialogService(&plat::DesktopDialogs());
    SclWindow& w = SCL();
    w.Show();
    w.cmdSave.SetEnabled(true);
    plat::Timer windowTimer("tmrOfAWindow", 60000);
    int ticks = 0;
    windowTimer.Tick = [&ticks] { ++ticks; };
    windowTimer.SetEnabled(true);
    bool granted = true, saveReached = true, boxReached = false;
    CommandOutcome sent;
    int ticksInside = -1;
    QObject context;
    {
        const LineWork load("the firmware load", LineWork::Kind::Load);
        QTimer::singleShot(0, &context, [&] {
            {
                const LineWork intruder("a timer's work");
                granted = intruder.granted();
                sent = QuerySetting("A9");
            }
            windowTimer.TickNow();
            ticksInside = ticks;
            saveReached = PressReached(w.cmdSave.Widget());
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            // The user's click answers it.
            boxReached = PressReached(box->button(QMessageBox::Ok));
        });
        // Shown by the work itself, at its own depth.
        EXPECT_EQ(plat::MsgBox("The load waits for this box"), plat::vbOK);
        EXPECT_FALSE(granted);
        EXPECT_EQ(sent.kind, CommandOutcome::Kind::KeptOff);
        EXPECT_EQ(ticksInside, 0) << "a window's timer ticked inside the work's box";
        EXPECT_FALSE(saveReached) << "a click reached the main window while the work's box waited";
        EXPECT_TRUE(boxReached) << "the box itself took no click";
    }
    EXPECT_TRUE(plat::WaitFor([&ticks] { return ticks == 1; }, 2000)) << "the held tick did not run once";
    EXPECT_EQ(SentCount(), 0);
}

// The refusal stays on the window's line for two seconds before the work's
// progress may replace it, so that it is seen; the work's end takes it.
TEST_F(LineOwnerTest, ARefusalIsSeenBeforeTheProgressReplacesIt) {
    SclWindow& w = SCL();
    w.Show();
    {
        const LineWork save("the save");
        const qint64 refusedAt = plat::NowMs();
        w.optDigital.PerformClick();
        const QString refusal = "Not started: the save runs on the line; click again when it has ended";
        ASSERT_EQ(w.lblMessage.Shown(), refusal);
        ShowStatus("Saving setting for state 1");
        EXPECT_EQ(w.lblMessage.Shown(), refusal) << "the progress took the refusal's place at once";
        EXPECT_TRUE(w.lblMessage.Caption().startsWith("Saving setting for state 1"));
        ASSERT_TRUE(plat::WaitFor([&w] { return w.lblMessage.Shown().startsWith("Saving setting"); }, 5000));
        // Measured from the click; the hold's timer may end up to 5% early.
        EXPECT_GE(plat::NowMs() - refusedAt, plat::ScaledMs(2000) * 9 / 10);
        // An error shows at once.
        w.optDigital.PerformClick();
        ASSERT_EQ(w.lblMessage.Shown(), refusal);
        ShowError("The processor did not answer");
        EXPECT_TRUE(w.lblMessage.Shown().startsWith("The processor did not answer"));
        w.optDigital.PerformClick();
    }
    ASSERT_TRUE(plat::WaitFor([&w] { return !w.lblMessage.Holding(); }, 2000));
    EXPECT_FALSE(w.lblMessage.Shown().startsWith("Not started"));
}

namespace {
// The program's end as the test entry records it: the first code, whether
// work still ran then, and when.
struct EndSeen {
    EndSeen() {
        plat::SetEndProgramHandler([this](int exitCode) {
            if (code >= 0) return;
            code = exitCode;
            workRan = plat::WorkRunning();
            at = plat::NowMs();
        });
    }
    ~EndSeen() { plat::SetEndProgramHandler([](int) {}); }
    int code = -1;
    bool workRan = false;
    qint64 at = -1;
};
}  // namespace

// A stop that does not come to its end (work that never looks at it, a port
// that never lets go) does not keep the program: it ends at the stop's
// bound, with the exit code asked for.
TEST_F(LineOwnerTest, AStopThatDoesNotEndEndsTheProgramAtItsBound) {
    const EndSeen end;
    const qint64 askedAt = plat::NowMs();
    {
        const LineWork deaf("the test's own work");
        QObject context;
        QTimer::singleShot(0, &context, [] { StopWorkAndEndProgram(128 + SIGTERM); });
        plat::WaitFor([] { return false; }, 4 * plat::ScaledMs(kStopBoundMs));
    }
    EXPECT_EQ(end.code, 128 + SIGTERM);
    EXPECT_TRUE(end.workRan);
    EXPECT_GE(end.at - askedAt, plat::ScaledMs(kStopBoundMs) - 5);
}

// Asked again while the stop runs (a second signal, or a signal after Exit
// answered Yes), the program ends at once, with the second one's code.
TEST_F(LineOwnerTest, AskedAgainWhileTheStopRunsTheProgramEndsAtOnce) {
    plat::EndProgramOnSignals();
    const struct {
        const char* name;
        std::function<void()> first;
        int second, code;
    } cases[] = {{"SIGTERM, then SIGINT", [] { ::raise(SIGTERM); }, SIGINT, 128 + SIGINT},
                 {"Exit answered Yes, then SIGTERM", [] { StopWorkAndEndProgram(0); }, SIGTERM, 128 + SIGTERM}};
    for (const auto& c : cases) {
        SetUp();
        const EndSeen end;
        qint64 askedAgainAt = -1;
        {
            const LineWork deaf("the test's own work");
            QObject context;
            QTimer::singleShot(0, &context, c.first);
            QTimer::singleShot(plat::ScaledMs(2000), &context, [&c, &askedAgainAt] {
                askedAgainAt = plat::NowMs();
                ::raise(c.second);
            });
            plat::WaitFor([] { return false; }, 4 * plat::ScaledMs(kStopBoundMs));
        }
        EXPECT_EQ(end.code, c.code) << c.name;
        ASSERT_GE(askedAgainAt, 0) << c.name;
        EXPECT_LT(end.at - askedAgainAt, plat::ScaledMs(kStopBoundMs) / 2) << c.name << ": it waited for the bound";
        testsupport::ResetProgramState();
    }
}

// The Abort's write of the abort string is the one way past the owner, for
// that write only: work begun inside the load's wait after it still gets no
// line.
TEST_F(LineOwnerTest, TheAbortStringIsTheOneWayPastAndOnlyForItself) {
    bool written = false, granted = true;
    CommandOutcome sent;
    {
        const LineWork load("the firmware load", LineWork::Kind::Load);
        bool done = false;
        QObject context;
        QTimer::singleShot(0, &context, [&] {
            written = SendAbortStringForTheLoad();
            {
                const LineWork after("a timer's work");
                granted = after.granted();
                sent = QuerySetting("A9");
            }
            done = true;
        });
        ASSERT_TRUE(plat::WaitFor([&done] { return done; }, 5000));
    }
    EXPECT_TRUE(written);
    EXPECT_FALSE(granted);
    EXPECT_EQ(sent.kind, CommandOutcome::Kind::KeptOff);
    EXPECT_EQ(SentCount(), 0);
}

// A start that waits for the line (the loader's Start during other work)
// runs once no work runs and no exchange is open: a reply still due to the
// work that ended holds it, and a second start does not replace it.
TEST_F(LineOwnerTest, AStartThatWaitsForTheLineRunsOnceTheLineIsFreeAndIsNotReplaced) {
    QStringList started;
    {
        const LineWork read("the settings read", LineWork::Kind::SettingsRead);
        EXPECT_TRUE(WhenLineFree([&started] { started << "first"; }));
        EXPECT_FALSE(WhenLineFree([&started] { started << "second"; }));
        AwaitingReply = true;  // its last command's reply is still due
    }
    plat::WaitFor([] { return false; }, plat::ScaledMs(2000));
    EXPECT_TRUE(started.isEmpty()) << "it started while an exchange was open";
    AwaitingReply = false;
    { const LineWork next("the test's own work"); }  // whose end looks again
    EXPECT_TRUE(plat::WaitFor([&started] { return !started.isEmpty(); }, 2000));
    plat::WaitFor([] { return false; }, plat::ScaledMs(2000));
    EXPECT_EQ(started, QStringList{"first"});
}
