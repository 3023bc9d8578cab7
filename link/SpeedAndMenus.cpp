/*
 * Changes the device's line speed and steps through its menus, sending commands through
 * ChangeSetting and QuerySetting. A LineWork object holds the line for the whole operation.
 * SetKTL6BaudRate turns its input into a code and rate pair from BaudRates and then makes up to
 * five attempts. Each attempt sends the change; when it is not confirmed, the PC port moves to the
 * new rate and the device is asked for its speed code. When every attempt fails, the rate list is
 * reset and the connection starts over. Navigate sends menu, down and enter steps that follow a
 * comma-separated path.
 */
#include "control/SclWindow.h"
#include "link/CommandExchange.h"
#include "link/Connection.h"
#include "link/LineOwner.h"
#include "link/Packets.h"
#include "link/PortServices.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Program.h"
#include "platform/serial/SerialPort.h"
#include "startup/Globals.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"

#include <limits>

namespace {
// Bounds for numbers taken from ZIVO.ini: rates and codes of the speed table
// and the steps of a menu path.
constexpr int kMaxBaud = std::numeric_limits<int>::max();
// The cap keeps a huge number in a path field from driving the loop of down steps without limit.
constexpr int kMaxMenuSteps = 32767;

// The text goes both to the main status and to the loader's status.
void StatusBoth(const QString& text) {
    ShowStatus(text);
    LdrShowStatus(text);
}

// The change took only when the processor acknowledged it and the PC port
// runs at the new rate as well. An error reply, an unknown reply or an
// acknowledgement that came at the old speed (the processor switches after
// answering) leads to the check instead.
bool ChangeAcknowledged(const CommandOutcome& change, const QString& rate) {
    if (!change.answered()) return false;
    // In a simulated run, any answer counts as acknowledged.
    if (Simulating()) return true;
    // Characters 1 and 2 of the reply hold its type.
    if (change.reply.mid(1, 2) != ReplyTypeAck) return false;
    // The rate text is parsed and clamped to int before it is compared with P1's actual baud rate.
    return SCL().P1().portOpen() && SCL().P1().baudRate() == BoundedInt(LeadingNumber(rate), 0, kMaxBaud);
}
}  // namespace

void SetKTL6BaudRate(QString rateOrCode) {
    const LineWork onLine("the speed change");
    WriteLog("Starting program SetKTL6BaudRate with input=" + rateOrCode);
    SclWindow& scl = SCL();
    const QString model = scl.DeviceModel.Text();
    QString code, rate;
    const double number = LeadingNumber(rateOrCode);
    // Below 100 the input is a code, such as "5". From 100 up it must equal a rate's text exactly,
    // so "9600.0" is turned away.
    if (number < 100) {
        for (const NameValue& row : BaudRates) {
            if (row.Value.compare(rateOrCode, Qt::CaseInsensitive) == 0) {
                code = row.Value;
                rate = row.Name;
                break;
            }
        }
        if (code.isEmpty()) {
            const QString text = rateOrCode + " is not a proper serial port rate index for the " + model;
            ShowError(text);
            LdrShowError(text);
            return;
        }
    } else {
        for (const NameValue& row : BaudRates) {
            if (row.Name == rateOrCode) {
                code = row.Value;
                break;
            }
        }
        if (code.isEmpty()) {
            const QString text = rateOrCode + " is not a proper serial port rate for the " + model;
            ShowError(text);
            LdrShowError(text);
            return;
        }
        rate = rateOrCode;
    }

    bool done = false;
    for (int attempt = 0; attempt < 5 && !done; ++attempt) {
        StatusBoth("Sending command to set " + model + " baud rate to " + rate);
        const CommandOutcome change = ChangeSetting("A3", code, 1);
        // When the program is ending, nothing more is shown and no reconnect is tried.
        if (plat::ProgramEnding()) return;
        if (ChangeAcknowledged(change, rate)) {
            done = true;
            break;
        }
        // The PC port follows the device to the new rate before the check. If the open fails, the
        // reason goes on the message line, and the result is not looked at.
        SetPortSpeed(rate);
        // Clearing the code first means only a value stored by the query below can count as a
        // match.
        DeviceSpeedCode.clear();
        StatusBoth("Sending command to check " + model + " baud rate");
        scl.txtCrntSpeed.SetText("?????");
        QuerySetting("A3", 1);
        if (plat::ProgramEnding()) return;
        if (DeviceSpeedCode == code) done = true;
    }

    if (done) {
        // The code goes through a number, so "05" becomes "5" before the look-up.
        scl.txtCrntSpeed.SetText(BaudRateFromCode(QString::number(BoundedInt(LeadingNumber(code), 0, kMaxBaud))));
        StatusBoth("Established Communications with the " + model + " @ " + scl.txtCrntSpeed.Text() + " Baud");
        return;
    }
    const QString lost = "Lost communications with " + model + " trying to set Baud Rate to " + rate + " baud";
    StatusBoth(lost);
    plat::MsgBox(lost);
    // Entry 0 is the one GetProbeMode treats as no speed given.
    scl.lstRate.SetListIndex(0);
    ConnectDevice();
}

void Navigate(QString path) {
    const LineWork onLine("the menu steps");
    WriteLog("Starting subroutine Navigate with input=" + path);
    ShowStatus("Sending Navigation Command: 'Menu'");
    // Each step's status line names the key that is sent.
    ChangeSetting("A2", "5", 2);
    Delay(250);
    // For "2,0,3" this sends menu, 2 downs, enter, enter, and then 3 downs. There is no enter
    // after the last field.
    while (!path.isEmpty()) {
        // The check for a program ending runs once per field, not between down steps.
        if (plat::ProgramEnding()) return;
        const QString field = GetToken(path, ",");
        // Negative counts are clamped to 0.
        const int downs = BoundedInt(LeadingNumber(field), 0, kMaxMenuSteps);
        for (int i = 0; i < downs; ++i) {
            ShowStatus("Sending Navigation Command: 'Down'");
            ChangeSetting("A2", "4", 2);
            Delay(500);
        }
        if (!path.isEmpty()) {
            ShowStatus("Sending Navigation Command: 'Enter'");
            ChangeSetting("A2", "6", 2);
            Delay(500);
        }
    }
}
