/*
 * Shows the processor's state word in the state box, keeps it upper-cased in DeviceState, and
 * clears LoaderFailed. A word found in the table below then sets the loader window's lamp, Done
 * button and wait label; any other word, the load-ending states among them, leaves those as they
 * are. BootLoaderState reads DeviceState back without regard to case.
 */
#include "link/DeviceState.h"

#include "control/SclWindow.h"
#include "loader/LdrWindow.h"
#include "platform/serial/SerialPort.h"
#include "startup/Globals.h"

void SetDeviceState(QString& state) {
    if (state.compare("Firmware", Qt::CaseInsensitive) == 0) state = FirmwareValid ? "Idle" : "Invalid";
    SCL().txtState.SetText(state);
    DeviceState = state.toUpper();
    LoaderFailed = false;

    // Keep leaves the wait label untouched, so "Waiting" gives ShowLoaderState(false, false,
    // nullopt).
    enum { Keep = -1, Off = 0, On = 1 };
    struct Row { const char* state; int lamp, done, wait; };
    static const Row rows[] = {
        {"NOT AVAILABLE", Off, On, Off}, {"?????", Off, On, Off},    {"NOT CONNECTED", Off, On, Off},
        {"POWERED", Off, On, Off},       {"STANDBY", Off, On, Off},  {"IDLE", Off, On, Off},
        {"WAITING", Off, Off, Keep},     {"WAIT", Off, Off, Keep},   {"OC LOADING", On, Off, On},
        {"INVALID", Off, On, Off},       {"RESETTING", Off, Off, Off}};
    for (const Row& r : rows) {
        if (DeviceState != QLatin1String(r.state)) continue;
        // The lamp shows the line as it is now, also when CTS never changes.
        if (r.lamp == On) ShowLoaderLine();
        ShowLoaderState(r.lamp == On, r.done == On, r.wait == Keep ? std::nullopt : std::optional<bool>(r.wait == On));
        break;
    }
}

void SetDeviceState(const QString& state) {
    // The copy lets "Firmware" be mapped without writing back into the caller's constant.
    QString copy = state;
    SetDeviceState(copy);
}

bool BootLoaderState() {
    for (const QString& state : {QStringLiteral("WAITING"), QStringLiteral("OC LOADING"), kStateLoadFailed,
                                 kStateLoadAborted, kStateLoadTimedOut})
        if (DeviceState.compare(state, Qt::CaseInsensitive) == 0) return true;
    return false;
}
