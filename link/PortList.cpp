#include "link/PortList.h"

#include "control/SclWindow.h"
#include "link/Connection.h"
#include "link/FpWindow.h"
#include "link/LineOwner.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/serial/ComPorts.h"
#include "platform/serial/SerialPort.h"
#include "startup/Globals.h"
#include "startup/IniWindow.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {
// Tells the user about ports that exist but did not open, each with its
// reason (and for a permission, the fix), wherever they may look for it.
void ReportUnopenedPorts(const QStringList& reasons, bool inABox = true) {
    if (reasons.isEmpty()) return;
    for (const QString& reason : reasons) {
        DebugTrace(reason);
        std::fprintf(stderr, "ZIVO_U2: %s\n", qPrintable(reason));
    }
    if (!inABox) return;
    plat::MsgBox("These COM ports exist but could not be opened:\r\n\r\n" + reasons.join("\r\n\r\n"),
                 plat::vbOKOnly | plat::vbExclamation);
}

// Ports whose ComPorts entry named a device that did not open in the last
// scan, each with the reason: the user set them up and wants to know.
QStringList& EntryProblems() {
    static QStringList problems;
    return problems;
}

bool HasComPortsEntry(int n) {
    const QFileInfo entry(plat::InProgramFolder("ComPorts/COM" + QString::number(n)));
    return entry.exists() || entry.isSymLink();
}

// Ports the last scan found held by another program: there, but not free.
QStringList& PortsInUse() {
    static QStringList ports;
    return ports;
}

// Where ports come from and what a user without one can do.
QString NoPortsText(const QString& headline) {
    const QString links = QDir::toNativeSeparators(plat::InProgramFolder("ComPorts"));
    QString text = headline + "\r\n\r\n";
    if (!PortsInUse().isEmpty()) {
        text += PortsInUse().join("\r\n") + "\r\n\r\nAnother program holds the port (another ZIVO_U2, a terminal "
                "program): end it, then start ZIVO_U2 again.";
        return text;
    }
    if (MaxPorts < 1) {
        text += "No port was tried: ZIVO.ini sets \"Max Ports\" to " + QString::number(MaxPorts) +
                "; set it to 16 to try COM1 to COM16.\r\n\r\n";
    } else {
        text += "COM1 to COM" + QString::number(MaxPorts) + " were tried (\"Max Ports\" in ZIVO.ini). Port n opens the device "
                "named by the entry COMn in " + links + " (a link to the device), otherwise by default " +
                plat::DefaultComPortsText(MaxPorts) + ". None of them is there.";
        if (!EntryProblems().isEmpty()) text += "\r\n\r\n" + EntryProblems().join("\r\n");
        text += "\r\n\r\n";
    }
    text += "To go on, plug in the USB-to-serial adapter or the serial cable and start ZIVO_U2 again (an adapter is "
            "usually /dev/ttyUSB0, which is COM5, or /dev/ttyACM0, COM13). A device by another name becomes a port "
            "by a link, for instance: ln -s /dev/ttyUSB0 '" + links + "/COM1'.\r\n\r\n"
            "Without a processor, the IR generator can be used alone: set \"Vidrex Connected = False\" in " +
            QDir::toNativeSeparators(plat::InProgramFolder("ZIVO.ini")) +
            ", or answer \"Yes\" to \"Configure as IR Generator only\" in the first-run window (start ZIVO_U2 "
            "/Reset to see it again).";
    return text;
}

// reportNoPorts: the caller tells of a scan that found no port to use.
void ScanComPorts(bool reportNoPorts) {
    const LineWork onLine("the port scan");
    SclWindow& scl = SCL();
    plat::SerialPort& port = scl.P1();
    scl.lstComPorts.Clear();
    int found = 0;
    QStringList unopened;
    QStringList& problems = EntryProblems();
    problems.clear();
    PortsInUse().clear();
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
            if (HasComPortsEntry(n)) problems << name + " (ComPorts/" + name + "): " + port.lastErrorText();
            // Only a missing device is an absent port. One the user may not
            // open is there (a connection reports it again); one that another
            // program holds is left out, as it may not be used now.
            const plat::SerialError error = port.lastError();
            if (error != plat::SerialError::PermissionDenied && error != plat::SerialError::PortInUse) continue;
            unopened << name + ": " + port.lastErrorText();
            if (error == plat::SerialError::PortInUse) {
                PortsInUse() << name + ": " + port.lastErrorText();
                continue;
            }
        } else {
            port.close();
        }
        scl.lstComPorts.AddItem(name);
        ++found;
        plat::DoEvents();
    }
    fp.Label1.SetCaption("Number of COM Ports Found = " + QString::number(found));
    Delay(kScanResultShownMs);
    PortsSearched = true;
    // Without any port to use, the start-up's own box names them.
    ReportUnopenedPorts(unopened, found > 0 || !reportNoPorts);
}
}  // namespace

void FindComPorts() { ScanComPorts(false); }

void FillPortList() {
    SclWindow& scl = SCL();
    if (scl.lstComPorts.ListCount() == 0) ScanComPorts(true);
    if (scl.lstComPorts.ListCount() == 0) {
        // The scan's window keeps the headline; the box waits for OK, naming
        // where ports come from and what to do. Ports that are there but held
        // by another program are no ports missing.
        const QString text = PortsInUse().isEmpty()
                                 ? QStringLiteral("There were no Com Ports found on this machine.")
                                 : QStringLiteral("The Com Ports on this machine are in use by another program.");
        WriteLog(text);
        if (MaxPorts > 0) FP().Label1.SetCaption(text);
        const QString full = NoPortsText(text);
        if (!plat::DialogsWriteToErrorOutput())
            std::fprintf(stderr, "ZIVO_U2: %s\n", qPrintable(QString(full).replace("\r\n", "\n")));
        plat::MsgBox(full, plat::vbOKOnly | plat::vbCritical);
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
