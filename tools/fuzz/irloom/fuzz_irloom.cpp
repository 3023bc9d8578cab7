// Fuzzes the converter with arbitrary code lists: no crash, no sanitizer
// report, and every file it writes passes the structural checker; a run that
// fails leaves no output behind. The input also goes to the checker as if it
// were a CCF file, which must not crash it.
//
//   fuzz_irloom -max_len=65536 corpus/
#include "CcfChecker.h"
#include "ccf.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// A folder for one input, removed with everything in it when the input is
// done, so the fuzzer leaves nothing in the temporary folder.
struct Scratch {
    std::string dir, in, out;
    Scratch() {
        std::string tmpl = (fs::temp_directory_path() / "irloom-fuzz-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        in = tmpl + "/in.hex";
        out = tmpl + "/out.ccf";
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

FILE* Discard() {
    static FILE* null = std::fopen("/dev/null", "w");
    return null;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    irloom_err = irloom_out = Discard();
    Scratch scratch;
    // The checker must stand any bytes too, as tests may hand it broken files.
    (void)ccfcheck::Check(std::vector<uint8_t>(data, data + size));

    {
        std::ofstream f(scratch.in, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    std::string a0 = "irloom", a1 = scratch.in, a2 = scratch.out;
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    int code = irloom_main(3, argv);
    if (code == 0) {
        std::ifstream f(scratch.out, std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
        auto check = ccfcheck::Check(bytes);
        if (!check.ok()) {
            std::fprintf(stderr, "checker:\n%s", check.report().c_str());
            std::abort();
        }
    } else if (code != IRLOOM_CREATE || fs::exists(scratch.out)) {
        // Only the input bounds can fail a run here, and they leave nothing.
        std::fprintf(stderr, "exit code %d\n", code);
        std::abort();
    }
    return 0;
}
