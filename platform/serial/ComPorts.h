// COM port numbers on Linux. "COMn" stays the port's name everywhere; the
// number resolves to a device file: an entry ComPorts/COMn in the program
// folder (a symbolic link to the device, or a file whose first line names the
// device path) wins, otherwise a fixed default table.
#pragma once

#include <QString>

namespace plat {

// Highest port number the layer accepts (COM1 .. COM255).
constexpr int kMaxComPortNumber = 255;

// The device path of port n, or an empty text for a number out of range.
// A port that was found through its ComPorts entry in this run keeps meaning
// that entry: once the entry is gone the port has no device (empty text)
// rather than falling back to a default device of another meaning.
// Defaults: COM1-4 /dev/ttyS0-3, COM5-12 /dev/ttyUSB0-7, COM13-16
// /dev/ttyACM0-3, COM17-24 /dev/ttyUSB8-15, COM25-32 /dev/ttyACM4-11,
// COM33 and up /dev/ttyS4 and up. When a ComPorts entry went away, *why (if
// given) says so.
QString ComPortDevice(int portNumber, QString* why = nullptr);

// Tests switch the fixed defaults off, so that only ComPorts entries of their
// own program folder resolve and the machine's real serial devices stay alone.
void SetDefaultComPortsEnabled(bool enabled);

// The fixed default only, without looking at the program folder.
QString DefaultComPortDevice(int portNumber);

// Who may open a device, as the file system tells it.
struct DeviceAccess {
    bool known = false;  // the device could be looked at
    QString owner;       // user and group names (numbers where they have none)
    QString group;
    unsigned mode = 0;   // permission bits, 0777 at most
    bool ownedByUser = false;  // the user running the program owns it
    // The group database lists the user in the device's group, but this
    // session began before that (it lacks the group until the next login).
    bool groupJoinedSinceLogin = false;
};
DeviceAccess DeviceAccessOf(const QString& device);

// The text shown when the device may not be opened for lack of permission:
// the device's owner, group and mode, and the fix that suits them (the group
// dialout is suggested only for a device that belongs to it).
QString PermissionDeniedText(const QString& device, const DeviceAccess& access);
QString PermissionDeniedText(const QString& device);

// The default devices of ports 1 to maxPorts in ranges: "COM1-4 /dev/ttyS0-3,
// COM5-12 /dev/ttyUSB0-7, ...".
QString DefaultComPortsText(int maxPorts);

// True when the kernel reports no UART behind a serial device node (a
// /dev/ttyS node the machine has no port for): its "type" in the tty class
// folder is 0. Readable without the rights to open the device.
bool NoUartBehind(const QString& device, const QString& ttyClassFolder = QStringLiteral("/sys/class/tty"));

}  // namespace plat
