// The sequence around a firmware load: readiness, speed change, file choice,
// the load, and afterwards finding the processor again and putting back its
// speed, defaults and settings.
#include "control/SclWindow.h"
#include "control/SettingsFile.h"
#include "link/CommandExchange.h"
#include "link/Connection.h"
#include "link/DeviceState.h"
#include "link/LineOwner.h"
#include "loader/LdrWindow.h"
#include "loader/Loader.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/core/Work.h"
#include "platform/serial/SerialPort.h"
#include "startup/Globals.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"

namespace {
constexpr int kRebootSearchMs = 30000;

bool Differ(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) != 0; }

QString Model() { return SCL().DeviceModel.Text(); }

// Without a transfer speed the processor would be sent into its boot loader
// and then wait there for a file at a speed nobody sends at.
bool TransferSpeedKnown(const QString& speed) {
    if (Simulating()) return true;
    plat::LineSettings line;
    if (plat::ParseLineSettings(speed + ",n,8,1", &line)) return true;
    LdrShowError("No firmware transfer speed is known: set TRANSFERSPEED in ZIVO.ini to one of the speeds of the "
                 "speed list");
    return false;
}

// A processor that did not move to the transfer speed would be sent to its
// boot loader at a speed other than the one the file goes at, or announce it
// where the program does not listen: the load stops before that.
bool TransferSpeedTaken() {
    SclWindow& scl = SCL();
    if (!Differ(scl.txtCrntSpeed.Text(), scl.txtxfrspeed.Text())) return true;
    LdrShowError("Firmware load stopped: the " + Model() + " did not change to the transfer speed of " +
                 scl.txtxfrspeed.Text() + " baud");
    return false;
}

void CriticalSituation() {
    plat::MsgBox("Critical Situation\r\nThe " + Model() +
                     " no longer appears to have valid firmware loaded.\r\nA load must be performed now using 'RESTART'",
                 plat::vbOKOnly | plat::vbCritical);
}
}  // namespace

bool CheckReadyToLoad() {
    SclWindow& scl = SCL();
    // The connection below takes the box from ZIVO.ini when it is empty.
    const QString speed = scl.txtxfrspeed.Text().isEmpty() ? IniTransferSpeed : scl.txtxfrspeed.Text();
    if (!TransferSpeedKnown(speed)) {
        ResetLoaderForm();
        return false;
    }
    if (PowerState != QLatin1String("ON")) ConnectDevice();
    if (DeviceState.compare("POWERED", Qt::CaseInsensitive) != 0 &&
        DeviceState.compare("Idle", Qt::CaseInsensitive) != 0) {
        ShowStatus("Unable to locate or Power UP the " + Model() + ", " + Model() + " state = " + DeviceState);
        ResetLoaderForm();
        return false;
    }
    // What is put back after the load is what is saved now: after a save
    // that failed or was cancelled, an older Settings.txt would be restored.
    // (A catalogue without settings unticks the box: nothing to put back.)
    if (scl.chkSaveRestore.Value() == 1 && !SaveAllSettings() && scl.chkSaveRestore.Value() == 1) {
        // The advice names only what the window offers now: after a
        // connection at the advanced level, and at the beginner level, the
        // box is ticked and cannot be changed.
        const bool boxFree = scl.chkSaveRestore.Enabled() && scl.chkSaveRestore.Visible();
        LdrShowError(QString("The load has not started: the settings were not saved (the main window's message "
                             "line says why); press Start again once they can be saved") +
                     (boxFree ? ", or untick 'Save Settings' to load without them" : QString()));
        ResetLoaderForm();
        return false;
    }
    ClearTerminalBoxes();
    return true;
}

qint16 PrepareAndLoadFirmware(bool restart) {
    SclWindow& scl = SCL();
    qint16 result = -3;
    bool load = restart && TransferSpeedKnown(scl.txtxfrspeed.Text());
    if (!restart) {
        if (PowerState != QLatin1String("ON")) ConnectDevice();
        bool speedOk = true;
        if (Differ(scl.txtCrntSpeed.Text(), scl.txtxfrspeed.Text())) {
            speedOk = ConfirmOperation(Model() + " Speed is " + scl.txtCrntSpeed.Text() + ", Setting the " + Model() +
                                           " baud rate to 57600",
                                       true);
            if (speedOk) {
                SetKTL6BaudRate(scl.txtxfrspeed.Text());
                speedOk = TransferSpeedTaken();
            }
        }
        if (speedOk) {
            const qint16 selection = BuildFileList(DebugMode ? 1 : 0);
            RestartIndex = 0;
            load = selection != -2 && ConfirmOperation("Ready to load selected Firmware", true);
        }
    }
    if (load) result = LoadTheFiles(restart);
    ResetLoaderForm();
    return result;
}

void FinishFirmwareLoad(qint16 result) {
    SclWindow& scl = SCL();
    switch (result) {
        case 0: {
            if (!ConfirmOperation("Load complete, Ready to start search for " + Model() +
                                      " after reboot, speed should be 57600",
                                  true))
                return;
            const bool found = ReconnectAfterReboot();
            if (found && scl.chkDefaults.Value() == 1 && !Simulating()) {
                if (!RestoreDeviceDefaults()) RestoreDefaultsByMenu();
            }
            if (scl.chkSaveRestore.Value() == 1) RestoreAllSettings();
            break;
        }
        case -1:
            if (FirmwareValid)
                ShowStatus("Load could not start, file problems. The " + Model() + " may have to be power cycled");
            else
                CriticalSituation();
            break;
        case -2:
            if (FirmwareValid)
                ShowStatus("The Load failed, but the firmware in the device still may be valid.");
            else
                CriticalSituation();
            break;
        default:
            break;
    }
}

bool ReconnectAfterReboot() {
    SclWindow& scl = SCL();
    plat::Timer& timer = scl.tmrFindKTL6;
    timer.SetEnabled(false);
    timer.SetInterval(kRebootSearchMs);
    timer.SetEnabled(true);
    bool found = false;
    // The limit is looked at between two searches only; each search
    // dispatches events, and so does this loop, so the timer's tick ends it.
    while (timer.Enabled() && !found && !plat::ProgramEnding() && !plat::WorkStopRequested()) {
        found = FindDevice(11);
        if (!found) Delay(100);
    }
    if (!found) {
        ShowError("Communications was not re-established with the " + Model());
        SetDeviceState("?????");
        return false;
    }
    timer.SetEnabled(false);
    if (Differ(scl.txtOrigSpeed.Text(), scl.txtCrntSpeed.Text())) {
        if (ConfirmOperation("Should the Baud rate be Back to the original from " + scl.txtCrntSpeed.Text() + " baud",
                             true))
            SetKTL6BaudRate(scl.txtOrigSpeed.Text());
    }
    SetDeviceState("Idle");
    ShowStatus("Communications re-established with the " + Model());
    return true;
}
