#include "link/PortServices.h"

#include "control/SclWindow.h"
#include "link/Connection.h"
#include "link/Packets.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Program.h"
#include "startup/Globals.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"

namespace {
// The rate followed by no parity, 8 data bits and 1 stop bit, so "19200" gives "19200,n,8,1".
QString LineSettingsOf(const QString& rate) { return rate + ",n,8,1"; }

// What the port layer last put on the message line about a port that did
// not open (TheLine.portFailureCaption). It stays until the port opens
// again, and goes then: a line that came back is no longer gone.
void ForgetPortFailure() {
    // The caption is cleared only while it still shows the recorded failure, so a newer message
    // that other code put there is kept.
    if (!TheLine.portFailureCaption.isEmpty() && SCL().lblMessage.Caption() == TheLine.portFailureCaption)
        SCL().lblMessage.SetCaption(QString());
    TheLine.portFailureCaption.clear();
}

// The program ends here, so callers return straight after this call.
void CouldNotReopen(const QString& whatIsUnknown) {
    plat::MsgBox("Unable to re-open the com port.  It was never opened.\r\n" + whatIsUnknown +
                 "\r\n Program will end, restart and click 'Open Port'");
    plat::EndProgram(0);
}
}  // namespace

void ShowPortFailure(const QString& text) {
    SCL().lblMessage.SetCaption(text);
    TheLine.portFailureCaption = text;
}

int PortNumberOf(const QString& port) {
    // mid(3) skips the first three characters, so "COM12" is read from "12".
    const double n = LeadingNumber(port.mid(3));
    // !(n >= 0) turns away negatives and NaN, and the 1e6 cap keeps the cast inside int range.
    if (!(n >= 0) || n > 1e6) return 0;
    // Halves round to even, so "COM2.5" gives 2.
    return static_cast<int>(RoundHalfEven(n));
}

// No line settings are applied here, so the port opens at whatever settings P1 already has. The
// error shown is the one from the step that failed.
bool OpenComPort(const QString& port) {
    AttachLinkEvents();
    plat::SerialPort& p1 = SCL().P1();
    p1.close();
    p1.clearError();
    bool ok = p1.setCommPort(PortNumberOf(port));
    if (ok) ok = p1.setHandshaking(plat::Handshaking::RtsCts);
    if (ok) ok = p1.open();
    if (ok)
        ForgetPortFailure();
    else
        ShowPortFailure("Port " + port + " " + p1.lastErrorText());
    return ok;
}

void ReopenComPort() {
    SclWindow& scl = SCL();
    // When the port or the speed is not known, ConnectDevice runs instead of the reopen, and the
    // reopen is skipped even when ConnectDevice succeeds.
    if (scl.txtPort.Text().isEmpty()) {
        if (!ConnectDevice()) CouldNotReopen("The Port the device is on is not known");
        return;
    }
    if (scl.txtCrntSpeed.Text().isEmpty()) {
        if (!ConnectDevice()) CouldNotReopen("The Serial Port Speed for the device is not known");
        return;
    }
    AttachLinkEvents();
    plat::SerialPort& p1 = scl.P1();
    p1.close();
    p1.clearError();
    bool ok = p1.setCommPort(PortNumberOf(scl.txtPort.Text()));
    if (ok) ok = p1.setSettings(LineSettingsOf(scl.txtCrntSpeed.Text()));
    if (ok) ok = p1.setHandshaking(plat::Handshaking::RtsCts);
    // This step runs whether or not the earlier steps succeeded.
    p1.setRThreshold(1);
    if (ok) ok = p1.open();
    if (ok)
        ForgetPortFailure();
    else
        ShowPortFailure(p1.lastErrorText());
}

void ClosePort() { SCL().P1().close(); }

bool SetPortSpeed(const QString& rateOrCode) {
    QString rate = rateOrCode;
    // An input with a leading number below 10 is a code: "3" is looked up in BaudRates, while
    // "9600" is used as it stands.
    if (LeadingNumber(rateOrCode) < 10) {
        rate = BaudRateFromCode(rateOrCode);
        // An unknown code returns before the port is touched.
        if (rate == QLatin1String("?????")) return false;
    }
    AttachLinkEvents();
    SclWindow& scl = SCL();
    plat::SerialPort& p1 = scl.P1();
    p1.close();
    // The open is not tried when setSettings rejects the rate. The port number and handshaking
    // stay as they were.
    const bool open = p1.setSettings(LineSettingsOf(rate)) && p1.open();
    // The processor was told to go to this speed: the next send looks for it there.
    scl.txtCrntSpeed.SetText(rate);
    if (open) {
        ForgetPortFailure();
    } else {
        DebugTrace("Port " + scl.txtPort.Text() + " could not be opened at " + rate + ": " + p1.lastErrorText());
        ShowPortFailure("Port " + scl.txtPort.Text() + " " + p1.lastErrorText());
    }
    return open;
}

void SetWriteTimeout(int commId, int milliseconds) {
    // Each call saves the current time-outs, so each call should be followed by
    // RestoreCommTimeouts before the next one. Otherwise the changed values are what gets saved.
    plat::GetCommTimeouts(commId, &SavedCommTimeouts);
    XfrCommTimeouts = SavedCommTimeouts;
    // A negative time is clamped to 0.
    XfrCommTimeouts.WriteTotalTimeoutConstant = static_cast<quint32>(qMax(0, milliseconds));
    plat::SetCommTimeouts(commId, XfrCommTimeouts);
}

void RestoreCommTimeouts(int commId) { plat::SetCommTimeouts(commId, SavedCommTimeouts); }

QString BaudRateFromCode(const QString& code) {
    // The first row whose code matches, ignoring case, gives its rate.
    for (const NameValue& row : BaudRates)
        if (row.Value.compare(code, Qt::CaseInsensitive) == 0) return row.Name;
    return QStringLiteral("?????");
}

QString SpeedCodeToBaud(const QString& code) {
    const double wanted = LeadingNumber(code);
    for (const NameValue& row : BaudRates)
        if (LeadingNumber(row.Value) == wanted) return row.Name;
    return QStringLiteral("19200");
}

int BaudRateIndex(const QString& rate) {
    // A rate that is no number ("?????") matches no row.
    const QString trimmed = rate.trimmed();
    if (trimmed.isEmpty() || !(trimmed[0].isDigit() || trimmed[0] == '.' || trimmed[0] == '+')) return 0;
    const double wanted = LeadingNumber(rate);
    // The search starts at row 1, so 0 means that no rate matched.
    for (int i = 1; i <= BaudRates.UBound(); ++i)
        if (LeadingNumber(BaudRates[i].Name) == wanted) return i;
    return 0;
}
