/*
 * A developers' window that shows and changes the process priority class, the thread priority and
 * the serial port's speed, and copies or deletes firmware file lists. The constructor creates and
 * places every control and routes each click to a member handler. Form_Activate reads the current
 * priorities and the speed shown in the SCL window and selects the matching options. While it does
 * so, UpdatingSpeedOption is set, so optSpeed_Click ignores those selections and reopens the port
 * only for other calls. One instance is reached through ADV().
 */
#include "loader/AdvWindow.h"

#include "control/Buttons.h"
#include "control/SclWindow.h"
#include "link/LineOwner.h"
#include "loader/Loader.h"
#include "loader/Priority.h"
#include "platform/core/DurableFile.h"
#include "platform/core/Program.h"
#include "platform/serial/SerialPort.h"
#include "startup/Globals.h"
#include "startup/IniFile.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"
#include "startup/helpers/ScopedFlag.h"

#include <QFile>

namespace {
// Bounds of the thread-priority box: StepThreadPriority beeps rather than step outside -15 to 15.
constexpr int kLowestThreadPriority = -15;
constexpr int kHighestThreadPriority = 15;

struct PriorityRow {
    int priorityClass;
    const char* caption;
};
// Each row's priority class is also its option's index. Form_Activate selects by the class
// GetPriorityClass returns, and a click passes that index straight to SetPriorityClass.
const PriorityRow kPriorityRows[] = {{priority::kNormal, "Normal"},
                                     {priority::kIdle, "Low (Idle)"},
                                     {priority::kHigh, "High"},
                                     {priority::kRealtime, "Realtime (Dangerous)"}};
// Each caption serves twice: as the speed in the port's settings string, and as the text looked up
// in the SCL window's lstRate.
const char* const kSpeeds[] = {"4800", "9600", "14400", "19200", "38400", "57600"};

plat::FormHolder<AdvWindow, plat::OnCreate::RunFormLoad> g_holder;
}  // namespace

AdvWindow& ADV() { return g_holder.Get(); }

void ShowAdvancedWindow() { ADV().Show(); }

AdvWindow::AdvWindow()
    : plat::Form("ADV", "Advanced Options", 6600, 4800),
      fraPriority(Client(), "fraPriority", "Set Process Priority Class"),
      optProcessPriority([this](int i) {
          return std::make_unique<plat::OptionButton>(fraPriority.Inner(), "optProcessPriority", "", i);
      }),
      lblThreadPriority(Client(), "lblThreadPriority", "Thread Priority"),
      txtThreadPriority(Client(), "txtThreadPriority"),
      cmdPriUP(Client(), "cmdPriUP", QString(QChar(0x25B2))),
      cmdPriDN(Client(), "cmdPriDN", QString(QChar(0x25BC))),
      fraSpeed(Client(), "fraSpeed", "Set Application Com Speed"),
      optSpeed([this](int i) { return std::make_unique<plat::OptionButton>(fraSpeed.Inner(), "optSpeed", "", i); }),
      cmdSaveFileList(Client(), "cmdSaveFileList", "Save File List"),
      cmdDelFileList(Client(), "cmdDelFileList", "Delete File List"),
      cmdDone(Client(), "cmdDone", "Done") {
    fraPriority.Move(120, 120, 2895, 1815);
    int top = 300;
    // Four options stacked 360 apart from 300: tops at 300, 660, 1020 and 1380.
    for (const PriorityRow& row : kPriorityRows) {
        plat::OptionButton& option = optProcessPriority.Load(row.priorityClass);
        option.SetCaption(row.caption);
        option.Move(180, top, 2535, 315);
        option.SetVisible(true);
        top += 360;
    }
    lblThreadPriority.Move(3240, 240, 1695, 255);
    txtThreadPriority.Move(3240, 600, 735, 315);
    cmdPriUP.Move(4080, 480, 375, 255);
    cmdPriDN.Move(4080, 780, 375, 255);
    fraSpeed.Move(120, 2040, 2895, 2175);
    top = 300;
    // The count of 6 has to match the six entries of kSpeeds. Tops run 300 apart from 300 to 1800,
    // so the last option ends at 2085, inside the frame's 2175.
    for (int i = 0; i < 6; ++i) {
        plat::OptionButton& option = optSpeed.Load(i);
        option.SetCaption(kSpeeds[i]);
        option.Move(180, top, 1695, 285);
        option.SetVisible(true);
        top += 300;
    }
    cmdSaveFileList.Move(3240, 2160, 1935, 375);
    cmdDelFileList.Move(3240, 2640, 1935, 375);
    cmdDone.Move(3240, 3840, 1935, 375);

    optProcessPriority.Click = [this](int index) { optProcessPriority_Click(index); };
    optSpeed.Click = [this](int index) { optSpeed_Click(index); };
    cmdPriUP.Click = [this] { cmdPriUP_Click(); };
    cmdPriDN.Click = [this] { cmdPriDN_Click(); };
    cmdSaveFileList.Click = [this] { cmdSaveFileList_Click(); };
    cmdDelFileList.Click = [this] { cmdDelFileList_Click(); };
    cmdDone.Click = [this] { cmdDone_Click(); };
    plat::OnFormActivate(*this, [this] { Form_Activate(); }, plat::ActivateOn::ShowToo);
}

void AdvWindow::Form_Load() { CenterForm(*this); }

void AdvWindow::Form_Activate() {
    const int priorityClass = priority::GetPriorityClass();
    // A class that none of the four rows names leaves the options as they were.
    if (optProcessPriority.Exists(priorityClass)) optProcessPriority[priorityClass].SetValue(true);
    txtThreadPriority.SetText(QString::number(priority::GetThreadPriority()));
    // UpdatingSpeedOption stays set until this method returns, so the SetValue calls below do not
    // reopen the port through optSpeed_Click.
    const ScopedFlag quietSpeeds(UpdatingSpeedOption);
    const QString speed = SCL().txtCrntSpeed.Text();
    int match = -1;
    for (int i : optSpeed.Indexes()) {
        // Captions match the SCL speed text regardless of case, so "19200" selects index 3.
        if (optSpeed[i].Caption().compare(speed, Qt::CaseInsensitive) == 0) {
            match = i;
            break;
        }
    }
    // A speed none of the options names leaves none selected, rather than
    // one that no longer tells the port's speed.
    for (int i : optSpeed.Indexes()) optSpeed[i].SetValue(i == match);
}

void AdvWindow::optProcessPriority_Click(int index) {
    QString error;
    if (!priority::SetPriorityClass(index, &error))
        DebugTrace("Process priority class " + QString::number(index) + " was not set: " + error);
}

void AdvWindow::StepThreadPriority(int step) {
    // Checked before the conversion: the box may hold any number, even one
    // that no int can take.
    const double next = RoundHalfEven(LeadingNumber(txtThreadPriority.Text())) + step;
    // Any value outside -15 to 15 fails this test and leaves both the box and the thread
    // unchanged; for example, 15 + 1 = 16 beeps.
    if (!(next >= kLowestThreadPriority && next <= kHighestThreadPriority)) {
        Beeps(1);
        return;
    }
    const int value = static_cast<int>(next);
    // The box shows the requested value before the call, so it keeps that number if the call
    // fails.
    txtThreadPriority.SetText(QString::number(value));
    QString error;
    if (!priority::SetThreadPriority(value, &error)) {
        DebugTrace("Thread priority " + QString::number(value) + " was not set: " + error);
        return;
    }
    // At the ends of the class's range the system holds the thread where it
    // is: the box shows what the thread has.
    txtThreadPriority.SetText(QString::number(priority::GetThreadPriority()));
}

void AdvWindow::cmdPriUP_Click() { StepThreadPriority(1); }
void AdvWindow::cmdPriDN_Click() { StepThreadPriority(-1); }

void AdvWindow::optSpeed_Click(int index) {
    // Selections that Form_Activate makes end here, without touching the port.
    if (UpdatingSpeedOption) return;
    const LineWork onLine("the speed change");
    SclWindow& scl = SCL();
    plat::SerialPort& port = scl.P1();
    if (!port.portOpen()) {
        ShowError("The com port has not been initialized yet, Can not change speed");
        return;
    }
    const QString caption = optSpeed[index].Caption();
    // Close, reconfigure and open run in order and stop at the first failure, so a failed
    // setSettings or open leaves the port closed. A caption of "9600" gives "9600,n,8,1".
    if (!port.close() || !port.setSettings(caption + ",n,8,1") || !port.open()) {
        ShowError("The com port could not be opened at " + caption + " baud: " + port.lastErrorText());
        Form_Activate();  // the options show the speed the port keeps
        return;
    }
    // A speed that lstRate does not list leaves its selection unchanged.
    const int at = scl.lstRate.Find(caption);
    if (at >= 0) scl.lstRate.SetListIndex(at);
}

void AdvWindow::cmdSaveFileList_Click() {
    const QString target = SelectFirmwareFile(FirmwareFolder, "Save File As...", 2);
    if (target.isEmpty()) return;
    const QString list = plat::InProgramFolder(kFileListName);
    // This check runs only after a target has been chosen.
    if (!QFile::exists(list)) {
        ShowError("There is no current file list to save");
        return;
    }
    // An existing list of that name is replaced only by a complete copy.
    QString error;
    // A copy can succeed and still fill error; that case gets its own message built from
    // NotSyncedNote.
    if (!plat::CopyFileDurably(list, target, &error))
        ShowError("The file list could not be saved as " + target + ": " + error);
    else if (!error.isEmpty())
        ShowError("The file list was saved as " + target + ", but " + plat::NotSyncedNote(error));
}

void AdvWindow::cmdDelFileList_Click() {
    const QString target = SelectFirmwareFile(FirmwareFolder, "Select File to be deleted", 1);
    if (!target.isEmpty()) QFile::remove(target);
}

// The window is hidden, not closed, so the same instance is shown again next time.
void AdvWindow::cmdDone_Click() { Hide(); }
