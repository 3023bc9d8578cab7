#include "link/PortList.h"

#include "control/SclWindow.h"
#include "link/Connection.h"
#include "link/FpWindow.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/Program.h"
#include "platform/SerialPort.h"
#include "startup/Globals.h"
#include "startup/Helpers.h"
#include "startup/IniWindow.h"
#include "startup/Messages.h"

#include <cstdio>

namespace {
// Tells the user about ports that exist but did not open, each with its
// reason (and for a permission, the fix), wherever they may look for it.
void ReportUnopenedPorts(const QStringList& reasons) {
    if (reasons.isEmpty()) return;
    for (const QString& reason : reasons) {
        DebugTrace(reason);
        std::fprintf(stderr, "ZIVO_U2: %s\n", qPrintable(reason));
    }
    plat::MsgBox("These COM ports exist but could not be opened:\r\n\r\n" + reasons.join("\r\n\r\n"),
                 plat::vbOKOnly | plat::vbExclamation);
}
}  // namespace

void FindComPorts() {
    SclWindow& scl = SCL();
    plat::SerialPort& port = scl.P1();
    scl.lstComPorts.Clear();
    int found = 0;
    QStringList unopened;
    FpWindow& fp = FP();
    fp.Label1.SetCaption(QString());
    fp.Show();
    for (int n = 1; n <= MaxPorts; ++n) {
        const QString name = "COM" + QString::number(n);
        fp.Label1.SetCaption("Checking for port " + name);
        port.clearError();
        const bool closed = port.close();
        if (!closed && port.lastError() != plat::SerialError::PortNotOpen) continue;
        port.clearError();
        if (!port.setCommPort(n)) continue;
        if (!port.open()) {
            // Only a missing device is an absent port. One the user may not
            // open is there (a connection reports it again); one that another
            // program holds is left out, as it may not be used now.
            const plat::SerialError error = port.lastError();
            if (error != plat::SerialError::PermissionDenied && error != plat::SerialError::PortInUse) continue;
            unopened << name + ": " + port.lastErrorText();
            if (error == plat::SerialError::PortInUse) continue;
        } else {
            port.close();
        }
        scl.lstComPorts.AddItem(name);
        ++found;
        plat::DoEvents();
    }
    fp.Label1.SetCaption("Number of COM Ports Found = " + QString::number(found));
    Delay(2000);
    PortsSearched = true;
    ReportUnopenedPorts(unopened);
}

void FillPortList() {
    SclWindow& scl = SCL();
    if (scl.lstComPorts.ListCount() == 0) FindComPorts();
    if (scl.lstComPorts.ListCount() == 0) {
        const QString text = "There were no Com Ports found on this machine.";
        WriteLog(text);
        std::fprintf(stderr, "ZIVO_U2: %s\n", qPrintable(text));
        if (MaxPorts > 0) {
            FP().Label1.SetCaption(text);
            Delay(5000);
        } else {
            plat::MsgBox(text);
        }
        plat::EndProgram(1);  // the program could not start
        return;
    }
    UnloadFP();

    scl.lstTemp.Clear();
    for (const QString& entry : scl.lstComPorts.Items())
        scl.lstTemp.AddItem(entry.size() == 4 ? entry.left(3) + "0" + entry.mid(3) : entry);
    scl.lstPort.Clear();
    scl.lstPort.AddItem("?????");
    for (const QString& entry : scl.lstTemp.Items())
        scl.lstPort.AddItem(entry.mid(3, 1) == QLatin1String("0") ? entry.left(3) + entry.mid(4) : entry);

    // A first-run window created later fills its port list itself, choosing
    // the first port.
    if (!IniLoaded()) return;
    IniWindow& ini = INI();
    if (ini.lstPorts.ListCount() > 0) ini.lstPorts.SetListIndex(0);
}

void SelectIniPortAndBaud() {
    SclWindow& scl = SCL();
    if (!IniPort.isEmpty()) {
        scl.lblWait.SetVisible(true);
        for (int i = 1; i < scl.lstPort.ListCount(); ++i) {
            if (scl.lstPort.List(i).compare(IniPort, Qt::CaseInsensitive) == 0) {
                scl.lstPort.SetListIndex(i);
                break;
            }
        }
        scl.lblWait.SetVisible(false);
    }
    if (!IniBaud.isEmpty()) {
        for (int i = 1; i < scl.lstRate.ListCount(); ++i) {
            if (scl.lstRate.List(i).compare(IniBaud, Qt::CaseInsensitive) == 0) {
                scl.lstRate.SetListIndex(i);
                break;
            }
        }
    }
}
