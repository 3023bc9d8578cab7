#include "control/SclWindow.h"
#include "link/CommandExchange.h"
#include "link/Connection.h"
#include "link/Packets.h"
#include "link/PortServices.h"
#include "platform/core/Program.h"
#include "platform/serial/SerialPort.h"
#include "startup/Globals.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"

void InstallLinkHandlers(SclWindow& window) {
    window.T1.Tick = [] { T1_Timer(); };
    window.tmrFindKTL6.Tick = [] { tmrFindKTL6_Timer(); };
    window.P1().setOnComm([](int event) { P1_OnComm(event); });
}

namespace {
// The last "skipped" line of the search (TheLine.lastSkipNote). The search
// after a reboot (plan 11) runs again and again for half a minute: a port
// that stays gone is named once, not every few hundred milliseconds.
QString& LastSkipNote = TheLine.lastSkipNote;

QStringList& NotOpened() { return TheLine.portsNotOpened; }

void NoteNotOpened(const QString& port, const QString& why) {
    const QString note = port + ": " + why;
    if (!NotOpened().contains(note)) NotOpened() << note;
}
}  // namespace

QStringList PortsNotOpenedInSearch() { return NotOpened(); }

void tmrFindKTL6_Timer() { SCL().tmrFindKTL6.SetEnabled(false); }

int GetProbeMode() {
    WriteLog("Starting Subroutine GetProbeMode");
    SclWindow& scl = SCL();
    // A list with no entry selected (no PORT in ZIVO.ini, or one that was
    // not found) names nothing, just as its "?????" entry.
    const bool portGiven = scl.lstPort.ListIndex() > 0;
    const bool speedGiven = scl.lstRate.ListIndex() > 0;
    int mode;
    QString text;
    if (!portGiven && !speedGiven) {
        mode = 0;
        text = "Niether the Com Port nor the Baud rate is provided, a full Search will be done";
    } else if (!portGiven) {
        mode = 1;
        text = "The Com Port is not provided, a search of all ports will be done at " + scl.lstRate.Text();
    } else if (!speedGiven) {
        mode = 2;
        text = "A Baud Rate is not provided, a search of " + scl.lstPort.Text() + " at all Baud Rates will be done";
    } else {
        mode = 3;
        text = "The KTL 6 will be checked to be on port " + scl.lstPort.Text() + " @ " + scl.lstRate.Text() + " Baud";
    }
    return ConfirmOperation(text) ? mode : -1;
}

bool FindDevice(int mode) {
    SclWindow& scl = SCL();
    const int lastPort = scl.lstPort.ListCount() - 1;
    const int lastRate = scl.lstRate.ListCount() - 1;
    int portFrom = 1, portTo = lastPort, rateFrom = 1, rateTo = lastRate;
    switch (mode) {
        case 0: break;
        case 1: rateFrom = rateTo = scl.lstRate.ListIndex(); break;
        case 2: portFrom = portTo = scl.lstPort.ListIndex(); break;
        case 3:
            portFrom = portTo = scl.lstPort.ListIndex();
            rateFrom = rateTo = scl.lstRate.ListIndex();
            break;
        case 11: {
            const int at = scl.lstPort.Find(scl.txtPort.Text());
            portFrom = portTo = at < 0 ? 0 : at;
            break;
        }
        default: return false;
    }
    NotOpened().clear();
    // A list with nothing selected names no port or speed: nothing to try.
    if (portFrom < 0 || rateFrom < 0) return false;
    for (int i = portFrom; i <= portTo && i <= lastPort; ++i) {
        scl.txtPort.SetText(LeftOfSeparator(scl.lstPort.List(i), " "));
        ShowStatus("Checking Com Port " + scl.txtPort.Text(), true);
        if (OpenComPort(scl.txtPort.Text())) {
            LastSkipNote.clear();
            const QString speed = ProbeBaudRates(scl.txtPort.Text(), rateFrom, rateTo);
            if (!speed.isEmpty()) {
                scl.txtCrntSpeed.SetText(speed);
                if (scl.txtOrigSpeed.Text().isEmpty()) scl.txtOrigSpeed.SetText(speed);
                return true;
            }
        } else {
            // Ports that may not be opened or vanished are skipped with a trace line.
            const QString note = "Port " + scl.txtPort.Text() + " skipped: " + scl.P1().lastErrorText();
            if (mode != 11 || note != LastSkipNote) DebugTrace(note);
            NoteNotOpened(scl.txtPort.Text(), scl.P1().lastErrorText());
            LastSkipNote = note;
            Delay(100);
            scl.lblMessage.SetCaption(QString());
        }
        if (plat::ProgramEnding()) return false;
    }
    return false;
}

QString ProbeBaudRates(const QString&, int fromIndex, int toIndex) {
    SclWindow& scl = SCL();
    plat::SerialPort& port = scl.P1();
    AttachLinkEvents();
    for (int i = fromIndex; i <= toIndex && i < scl.lstRate.ListCount(); ++i) {
        const QString speed = scl.lstRate.List(i);
        // Only rates are probed; the "?????" entry is no speed.
        if (i <= 0 || speed.isEmpty() || !speed[0].isDigit()) continue;
        scl.txtCrntSpeed.SetText(speed);
        port.close();
        port.setHandshaking(plat::Handshaking::None);
        port.setSettings(speed + ",n,8,1");
        port.setRThreshold(1);
        if (!port.open()) {
            // The port went away or may not be used: the write would try to
            // reopen it, so the port is given up here.
            DebugTrace("Port " + scl.txtPort.Text() + " could not be opened at " + speed + ": " + port.lastErrorText());
            NoteNotOpened(scl.txtPort.Text(), port.lastErrorText());
            break;
        }
        SetWriteTimeout(port.commId(), 100);
        if (SendCommandRetry("20", "A1" + NulChar)) {
            RestoreCommTimeouts(port.commId());
            port.close();
            port.setHandshaking(plat::Handshaking::RtsCts);
            // The processor answered at this speed: it stays the speed found,
            // and the next send opens the port again if this open failed.
            if (!port.open()) {
                DebugTrace("Port " + scl.txtPort.Text() + " could not be opened again at " + speed + ": " +
                           port.lastErrorText());
                ShowPortFailure("Port " + scl.txtPort.Text() + " " + port.lastErrorText());
            }
            return speed;
        }
        if (plat::ProgramEnding()) break;
    }
    RestoreCommTimeouts(port.commId());
    port.close();
    return QString();
}
