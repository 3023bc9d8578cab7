// Line speed by number through the kernel's termios2 interface, so that rates
// without a Bxxxx constant (14400) can be set. Kept apart from <termios.h>,
// whose definitions clash with the kernel header this needs.
#pragma once

namespace plat::termios2 {

// Sets input and output speed of an open tty to `baud` bits per second.
// Returns false (errno set) when the driver refuses it.
bool SetLineSpeed(int fd, int baud);
// Sets each direction on its own (a line whose two speeds differ).
bool SetLineSpeeds(int fd, int inputBaud, int outputBaud);

// The output speed of an open tty, or -1 (errno set). On a pseudo-terminal's
// master this is the speed the slave side was given.
int GetLineSpeed(int fd);

// The input speed of an open tty, or -1 (errno set).
int GetInputSpeed(int fd);

// Whether RTS/CTS handshaking is on for the tty (master side: the slave's).
bool GetRtsCts(int fd);

}  // namespace plat::termios2
