// Runs the converter in-process with its messages captured, or as the real
// program in a child process, inside a scratch folder of its own.
#pragma once

#include "ccf.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <initializer_list>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace irloomtest {

namespace fs = std::filesystem;

struct RunResult {
    int code = -1;
    std::string err;  // standard error
    std::string out;  // standard output
};

inline std::string ReadText(FILE* f) {
    std::string text;
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    return text;
}

inline RunResult Convert(std::vector<std::string> args) {
    args.insert(args.begin(), "irloom");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    FILE* err = std::tmpfile();
    FILE* out = std::tmpfile();
    irloom_err = err;
    irloom_out = out;
    RunResult r;
    r.code = irloom_main(int(args.size()), argv.data());
    irloom_err = stderr;
    irloom_out = stdout;
    r.err = ReadText(err);
    r.out = ReadText(out);
    return r;
}

inline std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string DataFile(const std::string& name) {
    return std::string(ZIVO_SOURCE_DIR) + "/tests/irloom/data/" + name;
}

// A fresh folder for one test, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = (fs::temp_directory_path() / "irloom-test-XXXXXX").string();
        dir_ = ::mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::path();
    }
    ~ScratchDir() {
        std::error_code ec;
        // Folders a test made read-only must open again to be removed.
        for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    fs::path operator/(const std::string& name) const { return dir_ / name; }
    const fs::path& path() const { return dir_; }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Every name below the folder, as relative paths; links are not followed.
    std::vector<std::string> AllNames() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir_)) names.push_back(e.path().lexically_relative(dir_).string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path dir_;
};

// The user an unprivileged run drops to when the tests run as root.
constexpr uid_t kNobody = 65534;

inline std::string IrloomProgram() { return std::string(ZIVO_BINARY_DIR) + "/bin/irloom"; }

// Whether a child of this process can run the program as an ordinary user in
// a folder below `tmp`: as root it must be able to give up root, and that
// user must reach the program and the folder.
inline bool CanRunUnprivileged(const fs::path& tmp) {
    if (::geteuid() != 0) return true;
    const std::string program = IrloomProgram();
    pid_t pid = ::fork();
    if (pid == 0) {
        const bool ok = ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 &&
                        ::access(program.c_str(), X_OK) == 0 && ::access(tmp.c_str(), X_OK) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Hands a folder and everything in it to the unprivileged user (as root).
inline void GiveToUnprivileged(const fs::path& dir) {
    if (::geteuid() != 0) return;
    ::lchown(dir.c_str(), kNobody, kNobody);
    for (const auto& e : fs::recursive_directory_iterator(dir)) ::lchown(e.path().c_str(), kNobody, kNobody);
}

struct ProcResult {
    int status = -1;  // as waitpid gives it
    std::string err;
    std::string out;
    int code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};

// What the caller of the program does to its process before it starts, as a
// shell's redirections, `ulimit` and `trap` would.
struct ChildSetup {
    bool unprivileged = false;    // as root, the child runs as kNobody
    std::vector<int> closed;      // standard descriptors closed (0, 1, 2)
    int standardOutput = -1;      // a descriptor of the test's that becomes standard output
    int standardError = -1;       // one that becomes standard error (the same as above: 2>&1)
    long long fileSizeLimit = -1; // RLIMIT_FSIZE in bytes; -1 leaves it
    bool ignoreFileSizeSignal = false;  // SIGXFSZ ignored, as `trap "" XFSZ` does
    int standardInput = -1;       // a descriptor of the test's that becomes standard input
};

// The real irloom program in a child process, with its standard error and
// output read through pipes (unless the setup closes or replaces them).
class IrloomProcess {
public:
    IrloomProcess(std::vector<std::string> args, bool unprivileged = false)
        : IrloomProcess(std::move(args), ChildSetup{unprivileged, {}, -1, -1, -1, false}) {}

    IrloomProcess(std::vector<std::string> args, const ChildSetup& setup) {
        args.insert(args.begin(), IrloomProgram());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int err[2], out[2];
        if (::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        const bool drop = setup.unprivileged && ::geteuid() == 0;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and exec.
            ::dup2(err[1], 2);
            ::dup2(out[1], 1);
            if (setup.standardOutput >= 0) ::dup2(setup.standardOutput, 1);
            if (setup.standardError >= 0) ::dup2(setup.standardError, 2);
            if (setup.standardInput >= 0) ::dup2(setup.standardInput, 0);
            for (int fd : setup.closed) ::close(fd);
            // A program ended by a signal must never leave a core file here.
            const struct rlimit noCore = {0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            if (setup.fileSizeLimit >= 0) {
                const struct rlimit size = {rlim_t(setup.fileSizeLimit), rlim_t(setup.fileSizeLimit)};
                if (::setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(124);
            }
            struct sigaction xfsz {};
            xfsz.sa_handler = setup.ignoreFileSizeSignal ? SIG_IGN : SIG_DFL;
            ::sigaction(SIGXFSZ, &xfsz, nullptr);
            if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) _exit(125);
            ::execv(argv[0], argv.data());
            _exit(127);
        }
        ::close(err[1]);
        ::close(out[1]);
        err_ = err[0];
        out_ = out[0];
    }
    ~IrloomProcess() {
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
    }
    IrloomProcess(const IrloomProcess&) = delete;
    IrloomProcess& operator=(const IrloomProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Reads the child's messages and `extra` (an open non-blocking descriptor,
    // such as a FIFO's read end, or -1) until the child has ended.
    ProcResult Wait(int extra = -1, std::string* extraBytes = nullptr) {
        ProcResult r;
        if (pid_ <= 0) return r;
        std::pair<int, std::string*> streams[] = {{err_, &r.err}, {out_, &r.out}, {extra, extraBytes}};
        char buf[4096];
        for (;;) {
            pollfd fds[3];
            int n = 0;
            for (auto& s : streams) fds[n++] = {s.first, POLLIN, 0};
            if (streams[0].first < 0 && streams[1].first < 0) break;
            if (::poll(fds, 3, -1) < 0 && errno != EINTR) break;
            for (int i = 0; i < 3; ++i) {
                if (streams[i].first < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ssize_t got = ::read(streams[i].first, buf, sizeof buf);
                if (got > 0) {
                    streams[i].second->append(buf, size_t(got));
                } else if (got == 0 || errno != EAGAIN) {
                    if (i < 2) ::close(streams[i].first);
                    streams[i].first = -1;
                }
            }
        }
        // The child has closed its pipes: what it wrote elsewhere is there too.
        if (streams[2].first >= 0) {
            ssize_t got;
            while ((got = ::read(streams[2].first, buf, sizeof buf)) > 0) extraBytes->append(buf, size_t(got));
        }
        ::waitpid(pid_, &r.status, 0);
        waited_ = true;
        return r;
    }

private:
    pid_t pid_ = -1;
    int err_ = -1;
    int out_ = -1;
    bool waited_ = false;
};

}  // namespace irloomtest
