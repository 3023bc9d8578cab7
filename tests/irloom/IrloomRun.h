// Runs the converter in-process with its messages captured, inside a
// scratch folder of its own.
#pragma once

#include "ccf.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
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

private:
    fs::path dir_;
};

}  // namespace irloomtest
