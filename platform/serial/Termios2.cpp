/*
 * Gets and sets a tty's speeds as plain numbers through TCGETS2 and TCSETS2. Each setter reads the
 * current settings first, so only the speed fields change, and a failed ioctl yields false or -1.
 */
#include "platform/serial/Termios2.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace plat::termios2 {

bool SetLineSpeed(int fd, int baud) { return SetLineSpeeds(fd, baud, baud); }

bool SetLineSpeeds(int fd, int inputBaud, int outputBaud) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) return false;
    // Clears the output speed code and the input speed code (shifted by IBSHIFT) and sets both to
    // BOTHER, so the driver reads c_ispeed and c_ospeed as numbers.
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(inputBaud);
    tio.c_ospeed = static_cast<speed_t>(outputBaud);
    return ioctl(fd, TCSETS2, &tio) == 0;
}

int GetLineSpeed(int fd) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) return -1;
    return static_cast<int>(tio.c_ospeed);
}

int GetInputSpeed(int fd) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) return -1;
    return static_cast<int>(tio.c_ispeed);
}

bool GetRtsCts(int fd) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) return false;
    return (tio.c_cflag & CRTSCTS) != 0;
}

}  // namespace plat::termios2
