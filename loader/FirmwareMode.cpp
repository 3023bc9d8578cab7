// Bringing the processor into its boot loader, and restoring its factory
// defaults after a load: by command on newer firmware, else through the
// processor's on-screen menu.
#include "control/SclWindow.h"
#include "link/CommandExchange.h"
#include "link/Connection.h"
#include "link/DeviceState.h"
#include "link/Packets.h"
#include "loader/LdrWindow.h"
#include "loader/Loader.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "startup/Globals.h"
#include "startup/IniFile.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"

namespace {
// The first firmware that takes the update and defaults commands directly.
constexpr double kDirectCommandVersion = 1.11;

bool SpeedsDiffer(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) != 0; }

bool ReplyIsError() { return ReplyPacket.mid(1, 2) == ReplyTypeError; }

void SendKey(const QString& key) { ChangeSetting("A2", key, 2); }
}  // namespace

double FirmwareVersionNumber(const QString& version) { return LeadingNumber(version.left(4)); }

bool SendFirmwareUpdateCommand() {
    SclWindow& scl = SCL();
    if (scl.chkNoFWupdate.Value() == 1) return true;
    const QString model = scl.DeviceModel.Text();
    const bool ktl8 = model.compare("KTL8", Qt::CaseInsensitive) == 0;
    const bool newKtl6 = model.compare("KTL6", Qt::CaseInsensitive) == 0 &&
                         FirmwareVersionNumber(FirmwareVersion) >= kDirectCommandVersion;
    if (!ktl8 && !newKtl6) return false;
    if (SpeedsDiffer(scl.txtCrntSpeed.Text(), scl.txtxfrspeed.Text())) SetKTL6BaudRate(scl.txtxfrspeed.Text());
    ChangeSetting("AD", "1");
    return !ReplyIsError();
}

bool SetFirmwareUpdateMode() {
    SclWindow& scl = SCL();
    const QString model = scl.DeviceModel.Text();
    if (SpeedsDiffer(scl.txtCrntSpeed.Text(), scl.txtxfrspeed.Text())) {
        SetKTL6BaudRate(scl.txtxfrspeed.Text());
        // Its boot loader would announce itself, and wait for the file, at
        // a speed nobody listens or sends at.
        if (SpeedsDiffer(scl.txtCrntSpeed.Text(), scl.txtxfrspeed.Text())) {
            DebugTrace("The " + model + " did not change to the transfer speed of " + scl.txtxfrspeed.Text() +
                       " baud, it is not sent to its boot loader");
            return false;
        }
    }
    LdrShowStatus("Setting " + model + " into Firmware Update Mode");
    // From here on bytes outside packets are boot-loader text, so an
    // announcement that follows the command at once is not missed.
    SetDeviceState("Waiting");
    BootLoaderReady = false;
    UserAbort = false;
    if (!SendFirmwareUpdateCommand()) {
        LdrShowStatus("Command failed, using Menu Navigation to set " + model + " into Firmware Update Mode");
        Navigate("4,6,1");
        if (scl.chkNoFWupdate.Value() == 1) {
            DebugTrace("Not navigating to firmware update, debug set so exiting");
            SendKey("7");
            Delay(250);
        } else {
            SendKey("6");
        }
    }
    // No time limit: the boot loader's announcement or the user's Abort ends it.
    plat::WaitWhile([] { return !BootLoaderReady && !UserAbort; });
    if (plat::ProgramEnding()) return false;
    SetDeviceState("OC Loading");
    LDR().lblMessage.SetCaption(QString());
    return true;
}

bool RestoreDeviceDefaults() {
    SclWindow& scl = SCL();
    if (FirmwareVersionNumber(FirmwareVersion) < kDirectCommandVersion) return false;
    if (SpeedsDiffer(scl.txtCrntSpeed.Text(), scl.txtOrigSpeed.Text())) SetKTL6BaudRate(scl.txtOrigSpeed.Text());
    ChangeSetting("AC", "1");
    return !ReplyIsError();
}

void RestoreDefaultsByMenu() {
    Navigate("4,5");
    if (SCL().chkNoFWupdate.Value() == 1) {
        ShowStatus("Sending Navigation Command: 'Exit'");
        SendKey("7");
        Delay(250);
    } else {
        ShowStatus("Sending Navigation Command: 'Enter'");
        SendKey("6");
    }
}
