#include "link/Connection.h"

#include "control/Buttons.h"
#include "control/SclWindow.h"
#include "control/SettingsGrid.h"
#include "link/CommandExchange.h"
#include "link/DeviceState.h"
#include "link/LineOwner.h"
#include "link/Packets.h"
#include "loader/LdrWindow.h"
#include "platform/core/Program.h"
#include "startup/FwrWindow.h"
#include "startup/Globals.h"
#include "startup/MdlWindow.h"
#include "startup/Messages.h"
#include "startup/Startup.h"
#include "startup/Version.h"
#include "startup/helpers/Helpers.h"
#include "startup/helpers/ScopedFlag.h"

namespace {
QString Model() { return SCL().DeviceModel.Text(); }

// The value of a result reply for `code`, or false when the reply is of no
// use: another type or code, or a length field that does not fit the packet.
bool ResultValue(const QString& code, QString* value) {
    if (ReplyPacket.mid(1, 2) != ReplyTypeResult || ReplyPacket.mid(5, 2).compare(code, Qt::CaseInsensitive) != 0)
        return false;
    const QString lengthField = ReplyPacket.mid(3, 2);
    bool ok = false;
    const int length = lengthField.toInt(&ok, 16);
    // Code, NUL, value, NUL: at least four characters, all inside the packet
    // (before its checksum and ETX).
    if (!ok || length < 4 || 5 + length + 3 > ReplyPacket.size()) return false;
    *value = ReplyPacket.mid(8, length - 4);
    return true;
}

void FailedConnection() {
    EnableButtons("OPEN SUPPORT IR END");
    ResetLoaderForm();
}
}  // namespace

bool ConnectDevice() {
    const LineWork onLine("the connection");
    SclWindow& scl = SCL();
    scl.txtState.SetText("Attempting to Connect");
    // What an earlier connection read is not this one's: the rows stay
    // blank until this connection reads them.
    ShowSettingsUnread();
    scl.cmdOpen.SetEnabled(false);
    scl.cmdSupport.SetEnabled(false);
    scl.cmdDecodeIR.SetEnabled(false);

    if (Simulating()) {
        scl.lstPort.SetListIndex(0);
        scl.lstRate.SetListIndex(0);
        scl.txtPort.SetText("COM1");
        scl.txtOrigSpeed.SetText("19200");
        scl.txtCrntSpeed.SetText("19200");
        scl.txtxfrspeed.SetText("57600");
        scl.txtFirmware.SetText("1.10");
        PowerState = "ON";
        SetDeviceState("Powered");
        EnableButtons("ALL");
        return false;
    }
    if (UserLevel == 1) {
        scl.lstPort.SetListIndex(0);
        scl.lstRate.SetListIndex(0);
    }
    scl.lblWait.SetVisible(true);

    ProbeMode = static_cast<qint16>(GetProbeMode());
    if (ProbeMode == -1) {
        ShowError("Could not asctertain the Port and Speed to use to find the " + Model());
        SetDeviceState("Not Connected");
        FailedConnection();
        return false;
    }

    PowerState.clear();
    if (!FindDevice(ProbeMode)) {
        if (plat::ProgramEnding()) return false;
        // A port that could not be opened is named with why, and the fix
        // where there is one: the search may never have reached the processor.
        const QStringList notOpened = PortsNotOpenedInSearch();
        ShowLastingError("All requested Com Ports Checked, No Vidrex Device Found" +
                         (notOpened.isEmpty() ? QString() : ". Not opened: " + notOpened.join("; ")));
        DeviceNotFound = true;
        scl.txtCrntSpeed.SetText(QString());
        scl.txtPort.SetText(QString());
        SetDeviceState("Not Connected");
        FailedConnection();
        return false;
    }

    DeviceNotFound = false;  // an earlier failed search no longer holds

    if (!ConfirmOperation(Model() + " Found on " + scl.txtPort.Text() + " Operating @ " + scl.txtCrntSpeed.Text() +
                              " baud",
                          true)) {
        EnableButtons("OPEN SUPPORT IR END");
        SetDeviceState("Not Connected");
        ResetLoaderForm();
        return false;
    }

    GetFirmwareVersion();
    GetDeviceModel();
    ShowSDITab();
    scl.SetCaption(Model() + " Utility Program   v" + QString::number(AppMajor) + "." + QString::number(AppMinor) +
                   "." + QString::number(AppRevision));
    PowerUp();

    if (PowerState == QLatin1String("ON")) {
        SetDeviceState("Powered");
        if (scl.txtxfrspeed.Text().isEmpty()) scl.txtxfrspeed.SetText(IniTransferSpeed);
        scl.lblWait.SetVisible(false);
        EnableButtons("ALL");
        ArrangeForUserLevel(UserLevel);
        return true;
    }
    ShowLastingError("Could not Power up the " + Model());
    PowerState = "STANDBY";
    SetDeviceState("Standby");
    ResetLoaderForm();
    // The user's own level: a beginner keeps the narrow window.
    ArrangeForUserLevel(UserLevel);
    EnableButtons("OPEN SUPPORT IR END");
    return false;
}

void PowerUp() {
    WriteLog("Starting Subroutine PowerUp");
    if (PowerState != QLatin1String("STANDBY")) return;
    for (int pass = 0; pass < 5 && PowerState != QLatin1String("ON"); ++pass) {
        ShowWorkStatus("Sending command to Power up KTL6");
        ChangeSetting("A1", "1");
        Delay(1000);
        ShowWorkStatus("Sending command to check " + Model() + " Power state");
        QuerySetting("A1");
        Delay(1000);
        if (plat::ProgramEnding()) return;
    }
    // The steps' words go with the power-up; its outcome follows.
    EndWorkStatus();
    if (PowerState == QLatin1String("STANDBY")) ShowError("UNABLE TO POWER UP THE " + Model().toUpper());
}

void ShowProcessorSilent() {
    SclWindow& scl = SCL();
    // Nothing is known of its power now: the next refresh connects first,
    // which searches for it, at every speed of the port (it may have come
    // back at another), as after a speed change that lost it.
    PowerState.clear();
    scl.lstRate.SetListIndex(0);
    ShowSettingsUnread();
    SetDeviceState("Not Connected");
    ShowLastingError("The " + Model() + " does not answer on " + scl.txtPort.Text() + " at " +
                     scl.txtCrntSpeed.Text() + " Baud; Connect searches for it");
}

bool ProcessorStillAnswers() {
    const CommandOutcome power = QuerySetting("A1", 1);
    if (ReportIfUnreachable(power)) return false;
    if (power.kind == CommandOutcome::Kind::TimedOut) {
        ShowProcessorSilent();
        return false;
    }
    // Device State is what it answered.
    if (power.reply.mid(1, 6) == QLatin1String("2105A1"))
        SetDeviceState(PowerState == QLatin1String("ON") ? "Powered" : "Standby");
    return true;
}

void GetFirmwareVersion() {
    QuerySetting("A9");
    QString value;
    if (!ResultValue("A9", &value)) {
        RunFirmwarePrompt();
        return;
    }
    FirmwareVersion = value;
    const QString upper = FirmwareVersion.toUpper();
    const bool hidden = upper == QLatin1String("1.87B") || upper == QLatin1String("1.87F") ||
                        upper == QLatin1String("1.87G");
    SCL().txtFirmware.SetText(DebugMode || !hidden ? FirmwareVersion : QString());
}

void GetDeviceModel() {
    QuerySetting("A8");
    QString value;
    if (!ResultValue("A8", &value)) {
        RunModelPrompt();
        return;
    }
    const int lastNul = value.lastIndexOf(QChar(0));
    if (lastNul >= 0) value = value.mid(lastNul + 1);
    static const char* const names[][2] = {
        {"KTL4", "KTL4"}, {"KTL6", "KTL6"}, {"KTL8", "KTL8"}, {"VIDREX", "Vidrex"}};
    for (const auto& name : names) {
        if (value.contains(QLatin1String(name[0]), Qt::CaseInsensitive)) {
            SCL().DeviceModel.SetText(QString::fromLatin1(name[1]));
            break;
        }
    }
    if (value.contains("YRT610") && !InstalledOptions.contains("YRTDI"))
        InstalledOptions = TrimBlanks(InstalledOptions + " YRTDI");
}

void ShowSDITab() {
    const ScopedFlag quietTabs(UpdatingInputTab);
    if (InstalledOptions.contains("SDI", Qt::CaseInsensitive)) {
        SCL().SSTab1.SetTabs(12);
    } else {
        DebugTrace("There is no SDI interface module installed in the device");
        SCL().SSTab1.SetTabs(11);
    }
}

void EnsureModelAndFirmware() {
    SclWindow& scl = SCL();
    const auto generic = [&scl] { return scl.DeviceModel.Text().compare("Vidrex", Qt::CaseInsensitive) == 0; };
    if (!Simulating() && (scl.txtFirmware.Text().isEmpty() || generic())) ConnectDevice();
    if (plat::ProgramEnding()) return;
    if (generic()) RunModelPrompt();
    if (scl.txtFirmware.Text().isEmpty()) RunFirmwarePrompt();
}
