// Start and end of the CCF file, strings, and the file primitives the other
// writer units share.
#include "ccf.h"
#include "list.h"
#include "panel.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
int no_setmode(int) { return 0; }
ssize_t sys_write(int fd, const void* buf, size_t n) { return ::write(fd, buf, n); }
ssize_t sys_read(int fd, void* buf, size_t n) { return ::read(fd, buf, n); }
off_t sys_lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
void* sys_calloc(size_t n, size_t size) { return std::calloc(n, size); }
int sys_rename(const char* from, const char* to) { return std::rename(from, to); }
}  // namespace

ccf_io_calls ccf_io = {sys_write, sys_read, sys_lseek, no_setmode, sys_calloc, sys_rename};
FILE* irloom_err = stderr;
FILE* irloom_out = stdout;

void ccf_io_reset() {
    ccf_io = {sys_write, sys_read, sys_lseek, no_setmode, sys_calloc, sys_rename};
    irloom_err = stderr;
    irloom_out = stdout;
}

void ccf_fail(int code, const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    throw ccf_failure{code, text};
}

void* ccf_alloc(size_t size) {
    void* p = ccf_io.calloc(1, size);
    // The line end before the parenthesis is how the message has always read.
    if (!p) ccf_fail(IRLOOM_ALLOC, "Can't alloc memory (size : %d\n)", int(size));
    return p;
}

char* ccf_strdup(const char* str) {
    size_t n = std::strlen(str);
    auto* copy = static_cast<char*>(ccf_alloc(n + 1));
    std::memcpy(copy, str, n);
    return copy;
}

uint32_t ccf_tell(t_ccf* ccf) { return ccf->pos; }

void ccf_seek0(t_ccf* ccf) {
    ccf_flush(ccf);
    if (ccf_io.lseek(ccf->fd, 0, SEEK_SET) != 0) ccf_fail(IRLOOM_SEEK, "Seek error [0x%08x]\n", 0);
    ccf->pos = 0;
}

void ccf_flush(t_ccf* ccf) {
    const unsigned char* bytes = ccf->wbuf;
    size_t n = ccf->wlen;
    ccf->wlen = 0;
    while (n > 0) {
        ssize_t done = ccf_io.write(ccf->fd, bytes, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) ccf_fail(IRLOOM_WRITE, "Write error\n");
        bytes += done;
        n -= size_t(done);
    }
}

void ccf_write(t_ccf* ccf, const void* buf, size_t n) {
    // Positions are 32-bit fields; the input bounds keep files far smaller.
    if (uint64_t(ccf->pos) + n > UINT32_MAX) ccf_fail(IRLOOM_WRITE, "Output file too large\n");
    ccf->pos += uint32_t(n);
    auto* bytes = static_cast<const unsigned char*>(buf);
    while (n > 0) {
        size_t take = std::min(n, sizeof ccf->wbuf - ccf->wlen);
        std::memcpy(ccf->wbuf + ccf->wlen, bytes, take);
        ccf->wlen += take;
        bytes += take;
        n -= take;
        if (ccf->wlen == sizeof ccf->wbuf) ccf_flush(ccf);
    }
}

void ccf_close(t_ccf* ccf) {
    if (ccf->fd < 0) return;
    ccf_flush(ccf);
    int fd = ccf->fd;
    ccf->fd = -1;
    // Data that never reached the disk is a write error too.
    if (::fsync(fd) != 0 && errno != EINVAL) {
        ::close(fd);
        ccf_fail(IRLOOM_WRITE, "Write error\n");
    }
    if (::close(fd) != 0) ccf_fail(IRLOOM_WRITE, "Write error\n");
}

void ccf_write_string(t_ccf* ccf, be32* offset_ptr, const char* str) {
    be32_set(offset_ptr, ccf_tell(ccf));
    size_t n = std::strlen(str);
    unsigned char len = static_cast<unsigned char>(n);
    ccf_write(ccf, &len, 1);
    ccf_write(ccf, str, n);
}

void ccf_write_start(t_ccf* ccf) {
    ccf->fd = -1;
    // Written under a temporary name beside the target and renamed at the end,
    // so a failed run leaves an existing file of that name untouched.
    static const char kTmpName[] = ".irloom-XXXXXX";
    const char* slash = std::strrchr(ccf->filename, '/');
    size_t folder = slash ? size_t(slash - ccf->filename) + 1 : 0;
    ccf->tmpname = static_cast<char*>(ccf_alloc(folder + sizeof kTmpName));
    std::memcpy(ccf->tmpname, ccf->filename, folder);
    std::memcpy(ccf->tmpname + folder, kTmpName, sizeof kTmpName);
    ccf->fd = ::mkstemp(ccf->tmpname);
    if (ccf->fd < 0) {
        std::free(ccf->tmpname);
        ccf->tmpname = nullptr;
        ccf_fail(IRLOOM_CREATE, "Can't create file %s\n", ccf->filename);
    }
    // mkstemp makes the file private; give it the permissions a newly
    // created file would have (an existing target keeps its own).
    struct stat existing;
    if (::stat(ccf->filename, &existing) == 0) {
        ::fchmod(ccf->fd, existing.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(ccf->fd, 0666 & ~mask);
    }
    if (ccf_io.setmode(ccf->fd) != 0) ccf_fail(IRLOOM_SETMODE, "setmode error\n");
    off_t start = ccf_io.lseek(ccf->fd, 0, SEEK_CUR);
    if (start != 0) ccf_fail(IRLOOM_SEEK, "Seek error [0x%08x]\n", 0);
    ccf->pos = 0;
    ccf->wlen = 0;

    ccf_write(ccf, &ccf->header, sizeof ccf->header);  // provisional, rewritten at the end
    icon_button_create(ccf);
    ccf_write_string(ccf, &ccf->header.version, "irloom v1.0");
    ccf_write_string(ccf, &ccf->home.name, "HOME");
    ccf_write_string(ccf, &ccf->ir_code_label, "Learned");
    button_next_prev(ccf);
}

void ccf_write_end(t_ccf* ccf) {
    panel_write_all(ccf, ccf->panel_list);
    device_write_home(ccf, &ccf->header, &ccf->home);

    // The CRC covers the file as it finally stands up to the CRC itself, so
    // the header goes in with its final positions before the CRC pass.
    uint32_t crc_pos = ccf_tell(ccf);
    be32_set(&ccf->header.crc1Pos, crc_pos);
    be32_set(&ccf->header.crc2Pos, crc_pos);
    ccf_seek0(ccf);
    ccf_write(ccf, &ccf->header, sizeof ccf->header);

    uint16_t crc = crc_compute(ccf, crc_pos);
    be16 stored;
    be16_set(&stored, crc);
    ccf_write(ccf, &stored, sizeof stored);
    ccf_close(ccf);

    if (ccf_io.rename(ccf->tmpname, ccf->filename) != 0)
        ccf_fail(IRLOOM_CREATE, "Can't create file %s\n", ccf->filename);
    std::free(ccf->tmpname);
    ccf->tmpname = nullptr;
}

void ccf_discard(t_ccf* ccf) {
    if (ccf->fd >= 0) ::close(ccf->fd);
    ccf->fd = -1;
    ccf->wlen = 0;
    if (ccf->tmpname) ::unlink(ccf->tmpname);
    std::free(ccf->tmpname);
    ccf->tmpname = nullptr;
}

void ccf_free(t_ccf* ccf) {
    list_free(ccf->panel_list, panel_free);
    ccf->panel_list = nullptr;
}
