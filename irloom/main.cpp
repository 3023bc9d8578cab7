// The converter's run: code list in, CCF file out. Every failure prints one
// line on standard error and ends the run with its own exit code.
#include "ccf.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Returns which of them were closed (bit 0, 1, 2).
unsigned open_standard_descriptors() {
    unsigned closed = 0;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        closed |= 1u << fd;
        // open takes the lowest free number, which is fd. Without /dev/null a
        // descriptor of the root folder holds the place: it reads and writes
        // nothing.
        int held = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (held < 0) held = ::open("/", O_PATH);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
    return closed;
}

int irloom_main(int argc, char** argv) {
    // A standard descriptor the caller closed would be taken by the input or
    // the output, and messages or passed-through characters would land there.
    irloom_closed_standard = open_standard_descriptors();
    if (argc < 3) {
        std::fputs("Need argument\n", irloom_err);
        usage();
        return IRLOOM_ARGS;
    }

    t_ccf ccf;
    std::memset(&ccf, 0, sizeof ccf);
    ccf.fd = -1;
    const char* filename = argv[1];
    ccf.filename = argv[2];

    // The input is opened first, so a missing list costs no existing CCF file.
    // A closed standard input holds /dev/null only to keep its number: read
    // as the list, it would make an empty CCF file.
    struct stat input {};
    int open_error = 0;
    const bool closed_standard = ccf_closed_standard_named(filename) >= 0;
    yyin = closed_standard ? nullptr : std::fopen(filename, "r");
    if (!yyin)
        open_error = closed_standard ? EBADF : errno;
    else if (::fstat(fileno(yyin), &input) != 0)
        open_error = errno;
    else if (S_ISDIR(input.st_mode))  // opens, but no read would succeed
        open_error = EISDIR;
    if (open_error) {
        if (yyin) std::fclose(yyin);
        yyin = nullptr;
        std::fprintf(irloom_err, "%s\n", std::strerror(open_error));
        return IRLOOM_INPUT;
    }
    ccf.input_known = true;
    ccf.input_dev = input.st_dev;
    ccf.input_ino = input.st_ino;

    int code = IRLOOM_OK;
    ccf_interrupt_guard interrupts;
    try {
        header_init(&ccf.header);
        device_init(&ccf.home);
        ccf_write_start(&ccf);
        yylex(&ccf);
        ccf_write_end(&ccf);
    } catch (const ccf_failure& failure) {
        std::fputs(failure.message.c_str(), irloom_err);
        ccf_discard(&ccf);
        code = failure.code;
    }
    std::fclose(yyin);
    yyin = nullptr;
    std::fflush(irloom_out);
    yylex_free();
    ccf_free(&ccf);
    return code;
}
