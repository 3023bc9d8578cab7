// Start and end of the CCF file, strings, and the file primitives the other
// writer units share. The output is written through what its path names: an
// ordinary file is replaced safely (written aside, renamed at the end); a
// file that must keep its inode, anything that is no regular file, and the
// process's own open descriptors (/dev/stdout) get the finished bytes, held
// in memory until then.
#include "ccf.h"
#include "list.h"
#include "panel.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
int no_setmode(int) { return 0; }
ssize_t sys_write(int fd, const void* buf, size_t n) { return ::write(fd, buf, n); }
ssize_t sys_read(int fd, void* buf, size_t n) { return ::read(fd, buf, n); }
off_t sys_lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
void* sys_calloc(size_t n, size_t size) { return std::calloc(n, size); }
int sys_rename(const char* from, const char* to) { return std::rename(from, to); }
int sys_fallocate(int fd, off_t offset, off_t len) { return ::fallocate(fd, 0, offset, len); }
int sys_fsync(int fd) { return ::fsync(fd); }
}  // namespace

ccf_io_calls ccf_io = {sys_write, sys_read, sys_lseek, no_setmode, sys_calloc, sys_rename, sys_fallocate, sys_fsync};
FILE* irloom_err = stderr;
FILE* irloom_out = stdout;
unsigned irloom_closed_standard = 0;

void ccf_io_reset() {
    ccf_io = {sys_write, sys_read, sys_lseek, no_setmode, sys_calloc, sys_rename, sys_fallocate, sys_fsync};
    irloom_err = stderr;
    irloom_out = stdout;
    irloom_closed_standard = 0;
}

namespace {
std::string format_line(const char* fmt, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, args);
    return text;
}
}  // namespace

void ccf_fail(int code, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string line = format_line(fmt, args);
    va_end(args);
    throw ccf_failure{code, line};
}

namespace {
// Warnings held while standard error is the output (see ccf_warn).
std::string g_held;
}  // namespace

void ccf_warn(t_ccf* ccf, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string line = format_line(fmt, args);
    va_end(args);
    if (!ccf->hold_warnings) {
        std::fputs(line.c_str(), irloom_err);
        return;
    }
    if (ccf->held_warnings++ == 0) g_held.clear();
    g_held += line;
}

void ccf_fail_errno(int code, int err, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string line = format_line(fmt, args);
    va_end(args);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    line += ": ";
    line += std::strerror(err);
    line += '\n';
    throw ccf_failure{code, line};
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

namespace {

// The temporary output an interrupt must remove. It is set and cleared with
// the signals blocked, so the handler never sees a name half made or freed;
// an atomic that needs no lock is safe to read in a signal handler.
std::atomic<char*> g_pending_tmp{nullptr};
static_assert(std::atomic<char*>::is_always_lock_free);
// The signals whose default ends the process and that come from outside it
// (a terminal, kill, a broken pipe, timers, the CPU time limit). Crash
// signals are left alone: after one, nothing of the process can be trusted.
constexpr int kCleanupSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGALRM,
                                   SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};
constexpr size_t kCleanupCount = std::size(kCleanupSignals);
struct sigaction g_old_actions[kCleanupCount];
bool g_installed[kCleanupCount];
struct sigaction g_old_xfsz;
bool g_xfsz_set;

class signals_blocked {
public:
    signals_blocked() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kCleanupSignals) sigaddset(&set, sig);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~signals_blocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    signals_blocked(const signals_blocked&) = delete;
    signals_blocked& operator=(const signals_blocked&) = delete;

private:
    sigset_t old_;
};

extern "C" void remove_pending_and_end(int sig) {
    if (char* name = g_pending_tmp.load()) ::unlink(name);
    // The action is back to the default (SA_RESETHAND): the signal ends the
    // process as it would have without this handler.
    ::raise(sig);
}

void set_pending_tmp(char* name) {
    signals_blocked block;
    g_pending_tmp.store(name);
}

// The folder part of a path, with its slash ("" for a bare name).
std::string folder_of(const std::string& name) {
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// Follows the symbolic links of `path` to the name they finally give, which
// need not exist yet. A link of /proc (where /dev/stdout leads) names an open
// file rather than a path, so it is not followed: `*magic` says so.
int follow_links(const char* path, std::string* final, bool* magic) {
    std::string name = path;
    *magic = false;
    struct stat proc {};
    const bool have_proc = ::lstat("/proc", &proc) == 0;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0) {
            if (errno != ENOENT) return errno;
            break;
        }
        if (!S_ISLNK(st.st_mode)) break;
        if (have_proc && st.st_dev == proc.st_dev) {
            *magic = true;
            break;
        }
        if (hops == 40) return ELOOP;
        char link[PATH_MAX];
        ssize_t n = ::readlink(name.c_str(), link, sizeof link - 1);
        if (n < 0) return errno;
        link[n] = '\0';
        name = link[0] == '/' ? std::string(link) : folder_of(name) + link;
    }
    *final = name;
    return 0;
}

// The descriptor of this process that a /proc link such as /proc/self/fd/1
// (where /dev/stdout leads) or /dev/fd/3 names; -1 for any other path.
int own_descriptor(const std::string& link) {
    const size_t slash = link.rfind('/');
    if (slash == std::string::npos) return -1;
    const std::string number = link.substr(slash + 1);
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) return -1;
    char folder[PATH_MAX];
    if (!::realpath(link.substr(0, slash).c_str(), folder)) return -1;
    const std::string own = "/proc/" + std::to_string(::getpid());
    const std::string real = folder;
    // A thread's own folder (/proc/thread-self/fd) lies below the process's.
    const bool ours = real == own + "/fd" ||
                      (real.rfind(own + "/task/", 0) == 0 && real.size() > 3 && real.compare(real.size() - 3, 3, "/fd") == 0);
    return ours ? std::stoi(number) : -1;
}

// Whether a new file may be created in the folder and renamed over `file`.
bool may_replace_in(const std::string& folder, const struct stat& file) {
    const char* dir = folder.empty() ? "." : folder.c_str();
    if (::faccessat(AT_FDCWD, dir, W_OK | X_OK, AT_EACCESS) != 0) return false;
    struct stat st {};
    if (::stat(dir, &st) != 0) return false;
    // In a sticky folder only the owner of the file or the folder may do so.
    const uid_t me = ::geteuid();
    return !(st.st_mode & S_ISVTX) || me == 0 || file.st_uid == me || st.st_uid == me;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The output may be the very file that standard output or standard error
// reaches: opened by name by the caller (2>out.ccf), or named through the
// process's own descriptors (/dev/stderr). Characters passed through to
// standard output are left out then. Warnings are held, and the file is
// written only when none came: a warning in the file would spoil the CCF,
// printed after it, it would still be in the file, and a file written aside
// and renamed would take the place of the file that holds it. A device (a
// terminal, /dev/null) keeps no file to spoil.
void check_standard_streams(t_ccf* ccf, const struct stat& file) {
    struct stat stream {};
    auto reaches = [&](FILE* f) {
        const int fd = f ? fileno(f) : -1;
        return fd >= 0 && ::fstat(fd, &stream) == 0 && same_file(stream, file);
    };
    if (reaches(irloom_out)) ccf->quiet_out = true;
    if (reaches(irloom_err) && !S_ISCHR(file.st_mode)) ccf->hold_warnings = true;
}

void check_standard_streams(t_ccf* ccf) {
    struct stat file {};
    if (::fstat(ccf->fd, &file) == 0) check_standard_streams(ccf, file);
}

// A file that may not be replaced, or something that is no regular file:
// opened as it is, and written with the finished bytes at the end.
void open_through(t_ccf* ccf, int mode) {
    ccf->mode = mode;
    ccf->fd = ::open(ccf->filename, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (ccf->fd < 0) ccf_fail_errno(IRLOOM_CREATE, errno, "Can't create file %s\n", ccf->filename);
    check_standard_streams(ccf);
}

// One of the caller's open descriptors: written as it stands, at its own
// position and with its own flags (append stays append), never reopened,
// moved or truncated.
void open_own(t_ccf* ccf, int own) {
    ccf->mode = CCF_OWN_FD;
    // A standard descriptor the caller closed holds /dev/null only so that
    // nothing else takes its number: writing the file there would lose it.
    if (own <= 2 && (irloom_closed_standard & (1u << own)))
        ccf_fail_errno(IRLOOM_CREATE, EBADF, "Can't create file %s\n", ccf->filename);
    const int flags = ::fcntl(own, F_GETFL);
    if (flags < 0) ccf_fail_errno(IRLOOM_CREATE, errno, "Can't create file %s\n", ccf->filename);
    if ((flags & O_ACCMODE) == O_RDONLY) ccf_fail_errno(IRLOOM_CREATE, EBADF, "Can't create file %s\n", ccf->filename);
    ccf->fd = ::fcntl(own, F_DUPFD_CLOEXEC, 3);
    if (ccf->fd < 0) ccf_fail_errno(IRLOOM_CREATE, errno, "Can't create file %s\n", ccf->filename);
    check_standard_streams(ccf);
}

// This process's start in clock ticks after the system's start (field 22
// of /proc/self/stat); 0 when it cannot be read.
unsigned long long own_start_time() {
    FILE* stat = std::fopen("/proc/self/stat", "r");
    if (!stat) return 0;
    char text[1024];
    const size_t n = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    text[n] = '\0';
    // pid (name) state ppid ...: the name may hold blanks and parentheses.
    const char* field = std::strrchr(text, ')');
    if (!field) return 0;
    for (int skipped = 0; skipped < 20; ++skipped) {
        field = std::strchr(field + 1, ' ');
        if (!field) return 0;
    }
    return std::strtoull(field + 1, nullptr, 10);
}

// A temporary name beside `target` that tells its owner as the windowed
// program's temporary files do (".out.ccf.zivo-PID-START-RANDOM"): a file
// that a killed run leaves behind is then known as a leftover, its owner
// gone, and swept. The target's name is cut so that the whole stays within
// a folder entry's 255 bytes, never inside a character.
std::string owned_temp_name(const std::string& target) {
    std::string name = target.substr(folder_of(target).size());
    size_t keep = std::min(name.size(), size_t(200));
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    name.resize(keep);
    unsigned random = 0;
    if (::getrandom(&random, sizeof random, 0) != ssize_t(sizeof random))
        random = unsigned(::time(nullptr)) ^ unsigned(::getpid()) * 2654435761u;
    std::string tag;
    do {
        tag.insert(tag.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[random % 36]);
        random /= 36;
    } while (random);
    return folder_of(target) + "." + name + ".zivo-" + std::to_string(::getpid()) + "-" +
           std::to_string(own_start_time()) + "-" + tag;
}

// The safe replace: a temporary file beside `target`, renamed over it at the
// end, so a failed run leaves the old file as it was.
void open_aside(t_ccf* ccf, const std::string& target, const struct stat* existing) {
    ccf->mode = CCF_REPLACE;
    ccf->target = ccf_strdup(target.c_str());
    int err = EEXIST;
    for (int attempt = 0; attempt < 100 && ccf->fd < 0 && err == EEXIST; ++attempt) {
        char* tmpname = ccf_strdup(owned_temp_name(target).c_str());
        {
            signals_blocked block;
            ccf->fd = ::open(tmpname, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);  // read back for the CRC
            err = ccf->fd < 0 ? errno : 0;
            if (ccf->fd >= 0) {
                ccf->tmpname = tmpname;
                g_pending_tmp.store(tmpname);
            }
        }
        if (ccf->fd < 0) std::free(tmpname);
    }
    if (ccf->fd < 0) ccf_fail_errno(IRLOOM_CREATE, err, "Can't create file %s\n", ccf->filename);
    // It is made private; an existing target keeps its owner and
    // permissions, a new one gets those a newly created file would have.
    if (existing) {
        (void)::fchown(ccf->fd, existing->st_uid, existing->st_gid);
        ::fchmod(ccf->fd, existing->st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(ccf->fd, 0666 & ~mask);
    }
}

void open_output(t_ccf* ccf) {
    const char* path = ccf->filename;
    struct stat st {};
    const bool exists = ::stat(path, &st) == 0;
    if (!exists && errno != ENOENT) ccf_fail_errno(IRLOOM_CREATE, errno, "Can't create file %s\n", path);
    // Emptying the input before it is read would lose the code list.
    if (exists && ccf->input_known && st.st_dev == ccf->input_dev && st.st_ino == ccf->input_ino)
        ccf_fail(IRLOOM_CREATE, "Can't create file %s: Same file as the input\n", path);
    if (exists) check_standard_streams(ccf, st);
    std::string target;
    bool magic = false;
    if (int err = follow_links(path, &target, &magic)) ccf_fail_errno(IRLOOM_CREATE, err, "Can't create file %s\n", path);
    if (magic) {
        if (int own = own_descriptor(target); own >= 0) return open_own(ccf, own);
    }
    if (exists) {
        if (S_ISDIR(st.st_mode)) ccf_fail_errno(IRLOOM_CREATE, EISDIR, "Can't create file %s\n", path);
        if (!S_ISREG(st.st_mode)) return open_through(ccf, CCF_STREAM);
        if (::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0)
            ccf_fail_errno(IRLOOM_CREATE, errno, "Can't create file %s\n", path);
    }
    // Renaming over a file with other names, or one reached through /proc,
    // would part it from them; a folder that forbids it leaves the file's
    // own inode as the one way to write.
    if (exists && (magic || st.st_nlink > 1 || !may_replace_in(folder_of(target), st)))
        return open_through(ccf, CCF_IN_PLACE);
    open_aside(ccf, target, exists ? &st : nullptr);
}

}  // namespace

int ccf_closed_standard_named(const char* path) {
    std::string target;
    bool magic = false;
    if (follow_links(path, &target, &magic) != 0 || !magic) return -1;
    const int own = own_descriptor(target);
    return own >= 0 && own <= 2 && (irloom_closed_standard & (1u << own)) ? own : -1;
}

namespace {

void fail_seek(off_t result) {
    if (result < 0) ccf_fail_errno(IRLOOM_SEEK, errno, "Seek error [0x%08x]\n", 0);
    ccf_fail(IRLOOM_SEEK, "Seek error [0x%08x]\n", 0);
}

void seek_to(int fd, off_t offset) {
    off_t result = ccf_io.lseek(fd, offset, SEEK_SET);
    if (result != offset) fail_seek(result);
}

void write_all(int fd, const unsigned char* bytes, size_t n) {
    while (n > 0) {
        ssize_t done = ccf_io.write(fd, bytes, n);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) ccf_fail_errno(IRLOOM_WRITE, errno, "Write error\n");
        if (done == 0) ccf_fail(IRLOOM_WRITE, "Write error\n");
        bytes += done;
        n -= size_t(done);
    }
}

// A file rewritten in place: its old content is overwritten only once the
// room for the new content is sure. The space is reserved first, and the
// part beyond the old end is written before any old byte; a full disk or a
// file size limit fails one of these two steps, and the file is cut back to
// its old length, whole.
void rewrite_in_place(t_ccf* ccf) {
    const off_t length = off_t(ccf->mem_len);
    struct stat st {};
    if (::fstat(ccf->fd, &st) != 0) ccf_fail_errno(IRLOOM_WRITE, errno, "Write error\n");
    const off_t old_length = st.st_size;
    const off_t head = std::min(length, old_length);
    try {
        // A file system that cannot reserve leaves the tail-first order alone.
        int reserved;
        do {
            reserved = ccf_io.fallocate(ccf->fd, 0, length);
        } while (reserved != 0 && errno == EINTR);
        if (reserved != 0 && errno != EOPNOTSUPP && errno != ENOSYS) ccf_fail_errno(IRLOOM_WRITE, errno, "Write error\n");
        if (length > head) {
            seek_to(ccf->fd, head);
            write_all(ccf->fd, ccf->mem + head, size_t(length - head));
        }
    } catch (const ccf_failure&) {
        (void)::ftruncate(ccf->fd, old_length);
        throw;
    }
    seek_to(ccf->fd, 0);
    write_all(ccf->fd, ccf->mem, size_t(head));
    if (::ftruncate(ccf->fd, length) != 0) ccf_fail_errno(IRLOOM_WRITE, errno, "Write error\n");
}

// The held file: written at the current position, growing as needed.
void mem_put(t_ccf* ccf, const void* buf, size_t n) {
    const size_t end = size_t(ccf->pos) + n;
    if (end > ccf->mem_cap) {
        size_t cap = ccf->mem_cap ? ccf->mem_cap : size_t(1) << 16;
        while (cap < end) cap *= 2;
        auto* grown = static_cast<unsigned char*>(std::realloc(ccf->mem, cap));
        if (!grown) ccf_fail(IRLOOM_ALLOC, "Can't alloc memory (size : %d\n)", int(cap));
        ccf->mem = grown;
        ccf->mem_cap = cap;
    }
    std::memcpy(ccf->mem + ccf->pos, buf, n);
    ccf->mem_len = std::max(ccf->mem_len, end);
}

}  // namespace

ccf_interrupt_guard::ccf_interrupt_guard() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    g_xfsz_set = ::sigaction(SIGXFSZ, &ignore, &g_old_xfsz) == 0;
    for (size_t s = 0; s < kCleanupCount; ++s) {
        g_installed[s] = false;
        struct sigaction old {};
        if (::sigaction(kCleanupSignals[s], nullptr, &old) != 0) continue;
        // A signal the caller ignores (nohup) stays ignored.
        if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = remove_pending_and_end;
        sigemptyset(&action.sa_mask);
        for (int sig : kCleanupSignals) sigaddset(&action.sa_mask, sig);
        action.sa_flags = SA_RESETHAND;
        g_installed[s] = ::sigaction(kCleanupSignals[s], &action, &g_old_actions[s]) == 0;
    }
}

ccf_interrupt_guard::~ccf_interrupt_guard() {
    for (size_t s = 0; s < kCleanupCount; ++s)
        if (g_installed[s]) ::sigaction(kCleanupSignals[s], &g_old_actions[s], nullptr);
    if (g_xfsz_set) ::sigaction(SIGXFSZ, &g_old_xfsz, nullptr);
}

uint32_t ccf_tell(t_ccf* ccf) { return ccf->pos; }

void ccf_seek0(t_ccf* ccf) {
    if (ccf->mode == CCF_REPLACE) {
        ccf_flush(ccf);
        off_t result = ccf_io.lseek(ccf->fd, 0, SEEK_SET);
        if (result != 0) fail_seek(result);
    }
    ccf->pos = 0;
}

void ccf_flush(t_ccf* ccf) {
    size_t n = ccf->wlen;
    ccf->wlen = 0;
    write_all(ccf->fd, ccf->wbuf, n);
    // The disk takes what is written while the rest is converted, so that the
    // fsync at the end waits for the last part only. It starts the writing
    // and does not wait; the fsync still decides.
    constexpr uint32_t kWritebackStep = 1u << 20;
    if (ccf->pos > ccf->writeback_from && ccf->pos - ccf->writeback_from >= kWritebackStep) {
        (void)::sync_file_range(ccf->fd, ccf->writeback_from, ccf->pos - ccf->writeback_from, SYNC_FILE_RANGE_WRITE);
        ccf->writeback_from = ccf->pos;
    }
}

void ccf_write(t_ccf* ccf, const void* buf, size_t n) {
    // Positions are 32-bit fields; the input bounds keep files far smaller.
    if (uint64_t(ccf->pos) + n > UINT32_MAX) ccf_fail(IRLOOM_WRITE, "Output file too large\n");
    if (ccf->mode != CCF_REPLACE) {
        mem_put(ccf, buf, n);
        ccf->pos += uint32_t(n);
        return;
    }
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
    if (ccf->held_warnings > 0) {
        // Nothing of the file has been written yet: the warnings go out, the
        // file does not.
        std::fputs(g_held.c_str(), irloom_err);
        g_held.clear();
        ccf_fail(IRLOOM_CREATE, "Can't create file %s: standard error is the same file, and %u warning(s) would land in it\n",
                 ccf->filename, ccf->held_warnings);
    }
    if (ccf->mode == CCF_REPLACE) {
        ccf_flush(ccf);
    } else if (ccf->mode == CCF_IN_PLACE) {
        rewrite_in_place(ccf);
    } else {
        // The whole file goes out at once, its CRC already in place.
        write_all(ccf->fd, ccf->mem, ccf->mem_len);
    }
    int fd = ccf->fd;
    ccf->fd = -1;
    // Data that never reached the disk is a write error too.
    if (ccf->mode != CCF_STREAM && ccf_io.fsync(fd) != 0 && errno != EINVAL) {
        const int err = errno;
        ::close(fd);
        ccf_fail_errno(IRLOOM_WRITE, err, "Write error\n");
    }
    if (::close(fd) != 0) ccf_fail_errno(IRLOOM_WRITE, errno, "Write error\n");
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
    ccf->pos = 0;
    ccf->writeback_from = 0;
    ccf->wlen = 0;
    open_output(ccf);
    if (ccf_io.setmode(ccf->fd) != 0) ccf_fail(IRLOOM_SETMODE, "setmode error\n");
    if (ccf->mode == CCF_REPLACE) {
        off_t start = ccf_io.lseek(ccf->fd, 0, SEEK_CUR);
        if (start != 0) fail_seek(start);
    }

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

    if (ccf->mode != CCF_REPLACE) return;
    {
        signals_blocked block;
        if (ccf_io.rename(ccf->tmpname, ccf->target) != 0)
            ccf_fail_errno(IRLOOM_CREATE, errno, "Can't create file %s\n", ccf->filename);
        g_pending_tmp.store(nullptr);
    }
    std::free(ccf->tmpname);
    ccf->tmpname = nullptr;
    // The new name is on the disk only once its folder is. A file system
    // that cannot sync a folder (EINVAL) needs nothing more. The file is in
    // place whatever happens here: a failure says so, with its own code.
    const std::string folder = folder_of(ccf->target);
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int synced = dir < 0 ? errno : 0;
    if (dir >= 0) {
        synced = ccf_io.fsync(dir) == 0 || errno == EINVAL ? 0 : errno;
        ::close(dir);
    }
    if (synced != 0)
        throw ccf_failure{IRLOOM_NOT_SYNCED, std::string(ccf->filename) +
                                                 " was written, but its folder could not be synced to the disk (" +
                                                 std::strerror(synced) + "), so a crash of the system may still lose it\n"};
}

void ccf_discard(t_ccf* ccf) {
    if (ccf->fd >= 0) ::close(ccf->fd);
    ccf->fd = -1;
    ccf->wlen = 0;
    if (ccf->tmpname) {
        set_pending_tmp(nullptr);
        ::unlink(ccf->tmpname);
    }
    std::free(ccf->tmpname);
    ccf->tmpname = nullptr;
}

void ccf_free(t_ccf* ccf) {
    list_free(ccf->panel_list, panel_free);
    ccf->panel_list = nullptr;
    std::free(ccf->target);
    ccf->target = nullptr;
    std::free(ccf->mem);
    ccf->mem = nullptr;
    ccf->mem_len = ccf->mem_cap = 0;
}
