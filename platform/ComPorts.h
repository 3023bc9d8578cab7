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

// The text shown when the device may not be opened for lack of permission.
QString PermissionDeniedText(const QString& device);

// True when the kernel reports no UART behind a serial device node (a
// /dev/ttyS node the machine has no port for): its "type" in the tty class
// folder is 0. Readable without the rights to open the device.
bool NoUartBehind(const QString& device, const QString& ttyClassFolder = QStringLiteral("/sys/class/tty"));

}  // namespace plat
