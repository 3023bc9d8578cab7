// Conversion time per code for a list of 10,000 codes, beside the time to copy
// the same list file (read, write, sync, as the converter's own output is);
// and what a user waits for: the irloom program started as its own process
// (as the IR window's "Gen ALL" starts it) until it has ended, beside the
// same conversion in this process.
//
//   bench_irloom [codes] [rounds] [irloom program]
#include "ccf.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string MakeList(int codes) {
    std::string text;
    char line[128];
    for (int n = 0; n < codes; ++n) {
        std::snprintf(line, sizeof line, "IR Data For Command Key = %d  Device Code: 76 Function: 76%d\r\n", n, n);
        text += line;
        // A typical learned code: preamble and 34 burst pairs.
        text += "0000 006D 0000 0022";
        for (int w = 0; w < 68; ++w) {
            std::snprintf(line, sizeof line, " %04X", (w == 0) ? 0x0156 : (w % 2 ? 0x0015 : 0x0040 + (n >> (w % 12) & 1) * 0x20));
            text += line;
        }
        text += "\r\n";
    }
    return text;
}

double CopyFile(const std::string& from, const std::string& to) {
    auto start = Clock::now();
    int in = ::open(from.c_str(), O_RDONLY);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0) std::exit(1);
    std::vector<char> buf(1 << 16);
    ssize_t n;
    while ((n = ::read(in, buf.data(), buf.size())) > 0)
        if (::write(out, buf.data(), size_t(n)) != n) std::exit(1);
    ::fsync(out);
    ::close(out);
    ::close(in);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds from starting the program until it has ended; negative when it
// could not start or failed.
double RunProcess(const std::string& program, const std::string& list, const std::string& ccf) {
    std::string a0 = program, a1 = list, a2 = ccf;
    char* args[] = {a0.data(), a1.data(), a2.data(), nullptr};
    auto start = Clock::now();
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, args, environ) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int codes = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
    const std::string program = argc > 3 ? argv[3] : IRLOOM_PROGRAM;
    std::string tmpl = (fs::temp_directory_path() / "irloom-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    const fs::path dir(tmpl);
    const std::string list = (dir / "Temp$$.hex").string();
    const std::string ccf = (dir / "remote.ccf").string();
    {
        std::string text = MakeList(codes);
        FILE* f = std::fopen(list.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    // The three take turns, so that a change of the machine's load falls on
    // all of them alike.
    std::vector<double> convert, copy, process;
    for (int r = 0; r < rounds; ++r) {
        std::string a0 = "irloom", a1 = list, a2 = ccf;
        char* args[] = {a0.data(), a1.data(), a2.data(), nullptr};
        auto start = Clock::now();
        if (irloom_main(3, args) != 0) return 1;
        convert.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        copy.push_back(CopyFile(list, (dir / "copy.hex").string()));
        const double whole = RunProcess(program, list, ccf);
        if (whole < 0) {
            std::fprintf(stderr, "bench_irloom: %s did not run the conversion\n", program.c_str());
            return 1;
        }
        process.push_back(whole);
    }
    const double tConvert = Median(convert), tCopy = Median(copy), tProcess = Median(process);
    std::printf("codes: %d, list: %ju bytes, CCF: %ju bytes, median of %d rounds\n", codes,
                uintmax_t(fs::file_size(list)), uintmax_t(fs::file_size(ccf)), rounds);
    std::printf("conversion: %.3f ms (%.3f us per code)\n", tConvert * 1e3, tConvert * 1e6 / codes);
    std::printf("copy:       %.3f ms (%.3f us per code)\n", tCopy * 1e3, tCopy * 1e6 / codes);
    std::printf("ratio conversion/copy: %.2f\n", tConvert / tCopy);
    std::printf("irloom as its own process, start to end: %.3f ms (%.3f us per code), beside the %.3f ms of "
                "the conversion in this process\n",
                tProcess * 1e3, tProcess * 1e6 / codes, tConvert * 1e3);
    fs::remove_all(dir);
    return 0;
}
