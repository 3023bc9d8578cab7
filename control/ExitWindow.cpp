/*
 * Ends the program from the main window, optionally setting a last serial speed on the unit first.
 * With no work running, a plain Exit sends ExitSpeed when it can, and a modifier key opens
 * ExWindow, whose six boxes choose the speed instead. With work running, EndProgramWhenWorkStopped
 * asks first, and a Yes passes to StopWorkAndEndProgram. That function aborts a load, answers
 * waiting prompts Cancel, and ends once the work stops or the time bound runs out.
 */
#include "control/ExitWindow.h"

#include "control/SclWindow.h"
#include "link/Connection.h"
#include "link/LineOwner.h"
#include "loader/LdrWindow.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/serial/SerialPort.h"
#include "platform/widgets/WorkGate.h"
#include "startup/Globals.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"

#include <QEvent>
#include <QWidget>

namespace {
const char* const kSpeeds[] = {"4800", "9600", "14400", "19200", "38400", "57600"};

plat::FormHolder<ExWindow> g_holder;
}  // namespace

ExWindow& EX() { return g_holder.Get(); }

bool ExLoaded() { return g_holder.Loaded(); }

ExWindow::ExWindow()
    : plat::Form("EX", "Final Speed Selection", 4560, 3390),
      Label1(Client(), "Label1", "Select the final serial port speed for the unit"),
      Check1([this](int i) { return std::make_unique<plat::CheckBox>(Client(), "Check1", QString(), i); }),
      cmdSetandExit(Client(), "cmdSetandExit", "Set and Exit"),
      cmdExit(Client(), "cmdExit", "Exit"),
      cmdCancel(Client(), "cmdCancel", "Cancel") {
    Label1.Move(240, 120, 4095, 255);
    Check1.Load(0).Move(360, 480, 1335, 255);
    for (int i = 0; i < 6; ++i) {
        plat::CheckBox& box = Check1.Load(i);
        box.SetCaption(kSpeeds[i]);
        // The boxes form two columns of three: box 4 ("38400") goes to left 360+1*1800=2160 and
        // top 480+1*360=840.
        box.Move(360 + (i / 3) * 1800, 480 + (i % 3) * 360, 1335, 255);
        box.SetVisible(true);
    }
    cmdSetandExit.Move(240, 1800, 1215, 495);
    cmdExit.Move(1680, 1800, 1215, 495);
    cmdCancel.Move(3120, 1800, 1215, 495);
    cmdSetandExit.Click = [this] { cmdSetandExit_Click(); };
    cmdExit.Click = [this] { cmdExit_Click(); };
    cmdCancel.Click = [this] { cmdCancel_Click(); };
    SetCancelButton(&cmdCancel);
    plat::OnFormActivate(*this, [this] { Form_Activate(); }, plat::ActivateOn::ActivationOnly);
    CenterForm(*this);
}

void ExWindow::ShowAndActivate() {
    Show();
    Form_Activate();
}

void ExWindow::Form_Activate() {
    const QString current = SCL().txtCrntSpeed.Text();
    for (int i = 0; i < 6; ++i) {
        // Ticks the first box whose caption equals the current speed, ignoring case; when nothing
        // matches, no box changes.
        if (Check1[i].Caption().compare(current, Qt::CaseInsensitive) == 0) {
            Check1[i].SetValue(1);
            return;
        }
    }
}

void ExWindow::cmdSetandExit_Click() {
    // onLine lives until the function returns, so the speed change and the Delay run under it.
    const LineWork onLine("the final speed change");
    const QString current = SCL().txtCrntSpeed.Text();
    for (int i = 0; i < 6; ++i) {
        if (Check1[i].Value() != 1) continue;
        // Sends the first ticked box that differs from the current speed; ticking only the current
        // speed sends nothing and just ends.
        if (Check1[i].Caption().compare(current, Qt::CaseInsensitive) == 0) continue;
        SetKTL6BaudRate(Check1[i].Caption());
        Delay(5000);
        break;
    }
    plat::EndProgram(0);
}

void ExWindow::cmdExit_Click() { plat::EndProgram(0); }

void ExWindow::cmdCancel_Click() { Hide(); }

void StopWorkAndEndProgram(int exitCode) {
    if (!plat::WorkRunning()) {
        plat::EndProgram(exitCode);
        return;
    }
    // A second request, made after a stop is already under way, ends at once instead of waiting
    // again.
    if (QuitAfterWorkRequested()) {
        DebugTrace("Asked again to end: the program ends now");
        plat::EndProgram(exitCode);
        return;
    }
    DebugTrace("The program ends once the work has stopped: " + plat::RunningWork());
    EndProgramAfterWork(exitCode);
    // A load stops as its Abort stops it; a prompt of the work waiting now is
    // answered Cancel.
    if (LoadOwnsLine()) AbortLoad();
    AnswerWaitingPromptsCancel();
    // A stop that hangs (a port that never lets go) does not keep the program.
    plat::RunAfter(plat::ScaledMs(kStopBoundMs), nullptr, plat::DuringWork::Users, [exitCode] {
        // Skipped when the program is already ending, for example because the work stopped within
        // the bound; otherwise it ends anyway after 30000/1000 = 30 seconds.
        if (plat::ProgramEnding()) return;
        DebugTrace("The work did not stop within " + QString::number(kStopBoundMs / 1000) + " seconds: the program ends now");
        plat::EndProgram(exitCode);
    });
}

void EndProgramWhenWorkStopped() {
    if (!plat::WorkRunning()) {
        plat::EndProgram(0);
        return;
    }
    if (QuitAfterWorkRequested()) return;  // asked and agreed already
    // The question does not hold the work up: a load goes on sending its
    // file while the box waits for the answer.
    QString question = plat::RunningWorkStopQuestion();
    // Used when the running work supplies no question of its own.
    if (question.isEmpty()) question = QStringLiteral("The program is busy. Stop what runs and end the program?");
    plat::MsgBoxLater(question, plat::vbYesNo | plat::vbQuestion, [](int answer) {
        // The box returns at once; only Yes stops the work and ends, and No leaves everything
        // running.
        if (answer == plat::vbYes) StopWorkAndEndProgram(0);
    });
}

void cmdEnd_MouseDown(int, int shift, double, double) {
    SclWindow& w = SCL();
    // Running work is checked first, so no final speed is set while work runs.
    if (plat::WorkRunning()) {
        EndProgramWhenWorkStopped();
        return;
    }
    if (DeviceNotFound) {
        w.cmdEnd.SetEnabled(false);
        // DoEvents lets the greyed button show before the close, which can take tens of seconds.
        plat::DoEvents();
        if (w.P1().portOpen()) {
            const LineWork onLine("the port's close");
            ShowError("Closing the Com Port. This will take a few tens of seconds, please wait");
            w.P1().close();
        }
        plat::EndProgram(0);
        return;
    }
    // Read before the modifier check; a final speed needs an open port, no simulation and a
    // non-empty ExitSpeed.
    const bool speedToSet = w.P1().portOpen() && !Simulating() && !ExitSpeed.isEmpty();
    w.lblWait.SetVisible(true);
    // Any modifier opens the speed window instead of ending, and the wait label is hidden again.
    if (shift != 0) {
        EX().ShowAndActivate();
        w.lblWait.SetVisible(false);
        return;
    }
    if (speedToSet) {
        const LineWork onLine("the final speed change");
        SetKTL6BaudRate(ExitSpeed);
    }
    plat::EndProgram(0);
}
