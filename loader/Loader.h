// The firmware loader: putting the processor into its boot loader, choosing
// the files, the load loop with its restart file, the block transfer, and the
// orchestration around them. Everything runs on the user-interface thread and
// waits by dispatching events.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// What the loader window shows of the device state and the CTS line (lamp,
// Done button, wait label); a window made later starts from it.
struct LoaderLook {
    std::optional<bool> cts = true;
    bool lamp = false;
    bool done = true;
    bool wait = false;
};

// The state of the firmware load, in one object for the process: a fresh
// one (`TheLoad = LoadRun{}`) is the loader as a new process has it.
struct LoadRun {
    bool userAbort = false;        // the loader window's Abort was pressed
    qint16 restartIndex = 0;       // list lines to pass over before loading
    QString selectedFirmwareFile;  // the last single-file choice
    // A load runs inside a Start or Restart click (from the readiness check
    // to the end of the finish); a second start waits for it to end.
    bool running = false;
    bool restartInProgress = false;  // the load began in the restart window
    // The transfer.
    qint16 xfrBlockSize = 100;
    QByteArray xfrBuffer;
    qint32 xfrBytesLeft = 0;
    qint32 xfrFileSize = 0;
    bool wholeFileCarried = false;  // the line has carried the file's last byte (LoaderSigns)
    qint64 xfrStartTime = 0;  // plat::NowMs() when the transfer (re)started
    bool xfrIdle = false;
    LoaderLook look;
};

inline LoadRun TheLoad;

// ---- shared flags, by their names ----
inline bool& UserAbort = TheLoad.userAbort;
inline qint16& RestartIndex = TheLoad.restartIndex;
inline QString& SelectedFirmwareFile = TheLoad.selectedFirmwareFile;
inline bool& LoadRunning = TheLoad.running;
inline bool& RestartInProgress = TheLoad.restartInProgress;

// ---- transfer state ----
inline qint16& XfrBlockSize = TheLoad.xfrBlockSize;
inline QByteArray& XfrBuffer = TheLoad.xfrBuffer;
inline qint32& XfrBytesLeft = TheLoad.xfrBytesLeft;
inline qint32& XfrFileSize = TheLoad.xfrFileSize;
inline bool& WholeFileCarried = TheLoad.wholeFileCarried;
inline qint64& XfrStartTime = TheLoad.xfrStartTime;
inline bool& XfrIdle = TheLoad.xfrIdle;
// Watchdog period of tmrload: a boot loader that owes a sign and shows none
// for one to two periods counts as gone quiet.
constexpr int kLoaderWatchdogMs = 3000;
// The largest file the transfer's 32-bit positions can count, with room for
// one more block.
constexpr qint64 kMaxFirmwareBytes = 0x7fffffff - 100;

// File names in the program folder.
inline const QString kFileListName = QStringLiteral("FileList.yrl");
inline const QString kRestartFileName = QStringLiteral("RestartLoader.txt");

// ---- update mode and defaults ----
// The numeric value of the first four characters of a firmware version text.
double FirmwareVersionNumber(const QString& version);
bool SetFirmwareUpdateMode();
bool SendFirmwareUpdateCommand();
bool RestoreDeviceDefaults();
// The menu path to the factory defaults, for processors without the command.
void RestoreDefaultsByMenu();

// ---- orchestration ----
bool CheckReadyToLoad();
// 0 loaded, -1 did not start or go on, -2 a transfer failed, -3 cancelled.
qint16 PrepareAndLoadFirmware(bool restart);
void FinishFirmwareLoad(qint16 result);
bool ReconnectAfterReboot();

// ---- file selection ----
// mode 0: open box for firmware and list files; 1: open box for list files;
// 2: save box for list files. Empty when cancelled.
QString SelectFirmwareFile(const QString& folder, const QString& title = QString(), int mode = 0);
// Writes FileList.yrl; the number of paths, or -2.
qint16 BuildFileList(qint16 multiple);
// The one file `path` as the file list, as if chosen in BuildFileList's
// dialog (a name typed instead); -2 when the list cannot be written.
qint16 UseFirmwareFile(const QString& path);
// The lines of a list file: CR LF, LF or CR end a line.
QStringList ReadTextLines(const QByteArray& bytes);

// ---- load loop ----
qint16 LoadTheFiles(bool restart);
// Writes the restart file's one line; false (and the reason) when it fails.
bool WriteRestartFile(qint16 filesDone, QString* error);

// ---- transfer ----
// 0 sent (or skipped by the test switch), -1 file not opened, -2 boot-loader
// failure, -3 user abort, -4 boot loader quiet.
qint16 XfrOneFile();
void RestartTransfer();

// Empties the loader window's and (when it exists) the debugger window's
// terminal boxes.
void ClearTerminalBoxes();
