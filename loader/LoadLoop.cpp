// The load loop: every file of FileList.yrl in turn, with the restart file
// recording how far the load has come.
#include "control/SclWindow.h"
#include "link/Connection.h"
#include "link/DeviceState.h"
#include "link/LineOwner.h"
#include "loader/LdrWindow.h"
#include "loader/Loader.h"
#include "platform/core/Dialogs.h"
#include "platform/core/DurableFile.h"
#include "platform/core/Program.h"
#include "startup/Globals.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"

#include <QFile>
#include <QFileInfo>

namespace {
// Outcome of a file when the processor could not be switched to its boot loader.
constexpr qint16 kUpdateModeNotSet = -100;

void EndingSteps() {
    LdrWindow& ldr = LDR();
    ldr.cmdReStart.SetVisible(true);
    ldr.SetStartButton(false);
}

qint16 Fail(const QString& message, qint16 result) {
    LdrShowError(message);
    EndingSteps();
    return result;
}

struct OutcomeRow {
    qint16 outcome;
    const char* message;
    qint16 result;
};
const OutcomeRow kOutcomes[] = {
    {-1, "Could not set up the file transfer, Problems opening file(s)", -1},
    {-2, "Device unable to load firmware, possible line problem or corrupt file", -2},
    {-3, "End user selecetd to abort the Firmware load in progress", -2},
    {-4, "Load process timed out during the Firmware load process, possible line problem or currupt file", -2},
    {kUpdateModeNotSet, "Could not set the Firmware update mode", -1},
};
}  // namespace

bool WriteRestartFile(qint16 filesDone, QString* error) {
    SclWindow& scl = SCL();
    const QByteArray line = (scl.txtPort.Text() + "," + scl.txtOrigSpeed.Text() + "," + scl.txtxfrspeed.Text() + "," +
                             QString::number(filesDone) + "\r\n")
                                .toLatin1();
    // Replaced as a whole: a write that fails leaves the previous line.
    return plat::WriteFileDurably(plat::InProgramFolder(kRestartFileName), line, error);
}

qint16 LoadTheFiles(bool restart) {
    LdrWindow& ldr = LDR();
    SclWindow& scl = SCL();
    ldr.cmdReStart.SetVisible(false);
    ldr.SetStartButton(true);

    QFile list(plat::InProgramFolder(kFileListName));
    if (!list.open(QIODevice::ReadOnly))
        return Fail("LoadTheFiles: Error opening file 'FileList.yrl' " + list.errorString(), -1);
    const QStringList lines = ReadTextLines(list.readAll());
    list.close();

    qint16 filesDone = RestartIndex;
    // A list that holds fewer files than the restart file says were loaded is
    // not the list of that load: loading nothing would report a success while
    // the processor still waits in its boot loader.
    if (RestartIndex > lines.size())
        return Fail("LoadTheFiles: 'FileList.yrl' holds " + QString::number(lines.size()) +
                        " file(s), the restart file counts " + QString::number(RestartIndex) + " loaded",
                    -1);

    bool switchNeeded = !restart;
    for (qsizetype i = RestartIndex; i < lines.size(); ++i) {
        QString error;
        if (!WriteRestartFile(filesDone, &error))
            return Fail("LoadTheFiles: Error opening Loader Restart file for output; " + error, -1);
        scl.lblWait.SetVisible(true);
        ldr.txtFileName.SetText(TrimBlanks(lines[i]));

        if (!Simulating()) {
            ClearTerminalBoxes();
            qint16 outcome;
            // A file that cannot be read is found before the processor is sent
            // into its boot loader, where it would wait without firmware.
            // (The size counted in full: a 32-bit count of a file of 4 GB
            // and more looks small.)
            const QFileInfo firmware(TrimBlanks(lines[i]));
            if (GetFileLength(firmware.filePath()) <= 0 || firmware.size() > kMaxFirmwareBytes) {
                LdrShowError(kOutcomes[0].message);
                SetDeviceState("Firmware");
                EndingSteps();
                return kOutcomes[0].result;
            }
            // An Abort left from before this file (a restart does not go
            // through the switch, which clears it) must not abort it.
            UserAbort = false;
            if (switchNeeded && !SetFirmwareUpdateMode()) {
                outcome = kUpdateModeNotSet;
            } else {
                SetDeviceState("OC Loading");
                outcome = XfrOneFile();
            }
            if (plat::ProgramEnding()) return -2;
            if (outcome == 0) {
                // The transfer has waited out the reboot, so the boot loader
                // can no longer reject the file: only now does it count.
                // Its "ready" words must not count against the firmware's
                // replies from here on.
                ClearTerminalBoxes();
                FirmwareValid = true;
                ++filesDone;
                if (!WriteRestartFile(filesDone, &error)) {
                    plat::MsgBox("LoadTheFiles: error opening file for output\r\n" + plat::ProgramFolder() + "/" +
                                 kRestartFileName + "\r\n" + error);
                    EndingSteps();
                    return -1;
                }
                ldr.lblMessage.SetCaption(QString());
                GetFirmwareVersion();
                SetDeviceState("Idle");
                // After a loaded file the processor runs its new firmware, so
                // the next file of a restart needs the switch as well.
                switchNeeded = true;
            } else {
                for (const OutcomeRow& row : kOutcomes) {
                    if (row.outcome != outcome) continue;
                    LdrShowError(row.message);
                    SetDeviceState("Firmware");
                    EndingSteps();
                    return row.result;
                }
            }
        }
        SetDeviceState("Idle");
    }
    QFile::remove(plat::InProgramFolder(kRestartFileName));
    EndingSteps();
    return 0;
}
