// The real program under what its caller may do to its process: standard
// descriptors closed, a file size limit, an appended standard output. Every
// file it touches lies in the test's own folder.
#include "CcfChecker.h"
#include "IrloomRun.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>

using namespace irloomtest;

namespace {

const std::string kOld = "an older remote file";

std::string ReadAll(const fs::path& path) {
    auto bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Entries of which the scanner passes "76-" through to standard output (a
// negative value) and entries it skips with a warning on standard error,
// enough of them that either stream outgrows a stdio buffer.
std::string NoisyList() {
    std::string list;
    for (int n = 0; n < 3000; ++n) {
        list += "IR Data For Command Input = Off  Device Code: 76 Function: 76-1\r\n0000 006C 0000 0002\r\n";
        list += "IR Data For Command Input = Bad  Device Code: 76 Function: 7x\r\n0000 006C\r\n";
    }
    return list;
}

// The list converted in this process, with its two streams as usual.
struct Reference {
    RunResult run;
    std::string ccf;
};

Reference ConvertHere(const std::string& list) {
    ScratchDir dir;
    WriteBytes(dir / "in.hex", list);
    Reference ref;
    ref.run = Convert({(dir / "in.hex").string(), (dir / "out.ccf").string()});
    ref.ccf = ReadAll(dir / "out.ccf");
    return ref;
}

TEST(StandardDescriptors, ClosedOnesGetNoTextIntoTheFile) {
    const std::string list = NoisyList();
    const Reference ref = ConvertHere(list);
    ASSERT_EQ(ref.run.code, 0);
    ASSERT_TRUE(ccfcheck::Check(std::vector<uint8_t>(ref.ccf.begin(), ref.ccf.end())).ok());
    ASSERT_GT(ref.run.out.size(), 8192u);
    ASSERT_GT(ref.run.err.size(), 10000u);

    const std::vector<int> closedSets[] = {{1, 2}, {0, 1}, {0, 1, 2}, {2}};
    for (const auto& closed : closedSets) {
        std::string which;
        for (int fd : closed) which += std::to_string(fd) + " ";
        SCOPED_TRACE("closed: " + which);
        ScratchDir dir;
        WriteBytes(dir / "in.hex", list);
        ChildSetup setup;
        setup.closed = closed;
        IrloomProcess run({(dir / "in.hex").string(), (dir / "out.ccf").string()}, setup);
        ProcResult r = run.Wait();
        EXPECT_EQ(r.code(), 0) << r.err;
        const std::string ccf = ReadAll(dir / "out.ccf");
        EXPECT_TRUE(ccf == ref.ccf) << "file of " << ccf.size() << " bytes, expected " << ref.ccf.size();
        // A stream left open still says what it says as usual.
        if (std::find(closed.begin(), closed.end(), 2) == closed.end()) {
            EXPECT_EQ(r.err, ref.run.err);
        }
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.hex", "out.ccf"}));
    }
}

// A list whose CCF file is about 400 KB: 50 entries of 4000 words.
std::string LargeList() {
    std::string words;
    for (int n = 0; n < 4000; ++n) words += n ? " 00AB" : "00AB";
    std::string list;
    for (int n = 0; n < 50; ++n) list += "Device Code: 76 Function: " + std::to_string(n) + "\r\n" + words + "\r\n";
    return list;
}

struct LimitCase {
    const char* what;
    // Lays out the folder (in.hex is there) and gives the output's name.
    std::function<std::string(const fs::path& dir)> arrange;
    bool unprivileged;   // permissions refuse nothing to root
    bool ignoreSignal;   // `trap "" XFSZ`
    std::vector<std::string> keepOld;  // files that must still hold the old content
    std::vector<std::string> names;    // everything in the folder afterwards
};

// A file size limit below the new file's size ends the run with a write
// error, whether SIGXFSZ is ignored or not; the old content stays whole
// under every name, and no temporary file stays behind.
TEST(FileSizeLimit, WriteErrorKeepsTheOldFileWhole) {
    const std::string list = LargeList();
    ASSERT_GT(ConvertHere(list).ccf.size(), 400000u);
    const LimitCase cases[] = {
        {"replaced file", [](const fs::path& d) { WriteBytes(d / "out.ccf", kOld); return "out.ccf"; }, false, false,
         {"out.ccf"}, {"in.hex", "out.ccf"}},
        {"new file", [](const fs::path&) { return "out.ccf"; }, false, false, {}, {"in.hex"}},
        {"hard link, signal ignored",
         [](const fs::path& d) {
             WriteBytes(d / "out.ccf", kOld);
             fs::create_hard_link(d / "out.ccf", d / "other.ccf");
             return "out.ccf";
         },
         false, true, {"out.ccf", "other.ccf"}, {"in.hex", "other.ccf", "out.ccf"}},
        {"hard link",
         [](const fs::path& d) {
             WriteBytes(d / "out.ccf", kOld);
             fs::create_hard_link(d / "out.ccf", d / "other.ccf");
             return "out.ccf";
         },
         false, false, {"out.ccf", "other.ccf"}, {"in.hex", "other.ccf", "out.ccf"}},
        {"folder that may not be written",
         [](const fs::path& d) {
             fs::create_directory(d / "sub");
             WriteBytes(d / "sub" / "out.ccf", kOld);
             fs::permissions(d / "sub", fs::perms::owner_read | fs::perms::owner_exec);
             return "sub/out.ccf";
         },
         true, false, {"sub/out.ccf"}, {"in.hex", "sub", "sub/out.ccf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        if (c.unprivileged && !CanRunUnprivileged(dir.path().parent_path())) {
            std::printf("skipped \"%s\": an ordinary user cannot be had as root here\n", c.what);
            continue;
        }
        WriteBytes(dir / "in.hex", list);
        const std::string out = (dir / c.arrange(dir.path())).string();
        if (c.unprivileged) GiveToUnprivileged(dir.path());
        ChildSetup setup;
        setup.unprivileged = c.unprivileged;
        setup.fileSizeLimit = 300 * 1024;
        setup.ignoreFileSizeSignal = c.ignoreSignal;
        IrloomProcess run({(dir / "in.hex").string(), out}, setup);
        ProcResult r = run.Wait();
        EXPECT_TRUE(WIFEXITED(r.status)) << "ended by signal " << (WIFSIGNALED(r.status) ? WTERMSIG(r.status) : 0);
        EXPECT_EQ(r.code(), 3);
        EXPECT_EQ(r.err, "Write error: File too large\n");
        for (const auto& name : c.keepOld) EXPECT_EQ(ReadAll(dir / name), kOld) << name;
        EXPECT_EQ(dir.AllNames(), c.names) << "and no temporary file";
    }
}

// The output named by the process's own standard output is written through
// that descriptor as the caller opened it: appending to a file keeps what the
// file held, and the characters the scanner passes through stay out of it.
TEST(StandardOutput, AppendedFileKeepsItsContent) {
    const std::string list = NoisyList();
    const Reference ref = ConvertHere(list);
    ASSERT_EQ(ref.run.code, 0);
    ScratchDir dir;
    WriteBytes(dir / "in.hex", list);
    WriteBytes(dir / "log.txt", "earlier line\n");
    const int log = ::open((dir / "log.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(log, 0);
    ChildSetup setup;
    setup.standardOutput = log;
    IrloomProcess run({(dir / "in.hex").string(), "/proc/self/fd/1"}, setup);
    ProcResult r = run.Wait();
    ::close(log);
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(r.err, ref.run.err);
    const std::string text = ReadAll(dir / "log.txt");
    EXPECT_TRUE(text == "earlier line\n" + ref.ccf)
        << "file of " << text.size() << " bytes, starting \"" << text.substr(0, 13) << "\"";
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.hex", "log.txt"}));
}

// Standard error sharing the output's file: a warning used to land in front
// of the CCF, with exit code 0, or, where the output was written aside and
// renamed, in the old file that the rename then replaced. However standard
// error reaches the file (through /dev/stderr, or opened on the output's
// name by the caller: 2>out.ccf, >out.ccf 2>&1, 2>>out.ccf), the warnings
// are held; the file is written when none came and refused (exit code 2)
// before writing when some did, the warnings then readable in it.
TEST(StandardError, NeverLetsAWarningIntoTheFile) {
    const std::string clean = "Device Code: 76 Function: 761\r\n0000 006C 0000 0002\r\n";
    const std::string noisy = clean + "Device Code: 76 Function: 7x\r\n0000 006C\r\n";
    const std::string warning = "Warning: line 3: malformed function field, entry skipped\n";
    const Reference ref = ConvertHere(clean);
    ASSERT_EQ(ref.run.code, 0);
    ASSERT_EQ(ConvertHere(noisy).ccf, ref.ccf);
    const struct {
        const char* what;
        const char* output;  // as named on the command line; empty: the file's own path
        const char* through; // another name of the file, a symbolic link to it, the output names
        bool outputToo;      // standard output is the file as well (>out.ccf 2>&1)
        bool append;         // the caller opened it for appending (2>>out.ccf)
    } cases[] = {
        {"/dev/stdout 2>&1", "/dev/stdout", nullptr, true, false},
        {"/dev/stderr", "/dev/stderr", nullptr, true, false},
        {"/proc/self/fd/2", "/proc/self/fd/2", nullptr, true, false},
        {"out.ccf 2>out.ccf", "", nullptr, false, false},
        {"out.ccf >out.ccf 2>&1", "", nullptr, true, false},
        {"out.ccf 2>>out.ccf", "", nullptr, false, true},
        {"link.ccf 2>out.ccf", "", "link.ccf", false, false},
    };
    for (const auto& c : cases) {
        for (const bool warnings : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (warnings ? ", with a warning" : ", clean"));
            ScratchDir dir;
            WriteBytes(dir / "in.hex", warnings ? noisy : clean);
            WriteBytes(dir / "out.ccf", kOld);
            if (c.through) fs::create_symlink("out.ccf", dir / c.through);
            const int file = ::open((dir / "out.ccf").c_str(),
                                    O_WRONLY | O_CLOEXEC | (c.append ? O_APPEND : O_TRUNC));
            ASSERT_GE(file, 0);
            const std::string output =
                *c.output ? std::string(c.output) : (dir / (c.through ? c.through : "out.ccf")).string();
            ChildSetup setup;
            if (c.outputToo) setup.standardOutput = file;
            setup.standardError = file;
            IrloomProcess run({(dir / "in.hex").string(), output}, setup);
            ProcResult r = run.Wait();
            ::close(file);
            const std::string written = ReadAll(dir / "out.ccf");
            const std::string before = c.append ? kOld : std::string();
            if (!warnings) {
                EXPECT_EQ(r.code(), 0);
                EXPECT_TRUE(written == ref.ccf) << written.size() << " bytes";
            } else {
                EXPECT_EQ(r.code(), 2);
                EXPECT_EQ(written, before + warning + "Can't create file " + output +
                                       ": standard error is the same file, and 1 warning(s) would land in it\n");
            }
            std::vector<std::string> names{"in.hex", "out.ccf"};
            if (c.through) names.insert(names.begin() + 1, c.through);
            EXPECT_EQ(dir.Names(), names) << "and no temporary file";
        }
    }
    // Standard error on a file of its own: the warnings go there, and the
    // CCF file is written as usual.
    ScratchDir dir;
    WriteBytes(dir / "in.hex", noisy);
    const int log = ::open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(log, 0);
    ChildSetup setup;
    setup.standardError = log;
    IrloomProcess run({(dir / "in.hex").string(), (dir / "out.ccf").string()}, setup);
    ProcResult r = run.Wait();
    ::close(log);
    EXPECT_EQ(r.code(), 0);
    EXPECT_TRUE(ReadAll(dir / "out.ccf") == ref.ccf);
    EXPECT_EQ(ReadAll(dir / "err.txt"), warning);
}

// `irloom list.hex /dev/stdout >&-` wrote into the /dev/null that holds the
// closed descriptor's place, and said it had succeeded.
TEST(StandardDescriptors, AnOutputThatNamesAClosedOneIsAnError) {
    const std::string list = "Device Code: 76 Function: 761\r\n0000 006C 0000 0002\r\n";
    const struct {
        const char* output;
        int closed;
    } cases[] = {{"/dev/stdout", 1}, {"/proc/self/fd/1", 1}, {"/dev/fd/1", 1}, {"/dev/stdin", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        ScratchDir dir;
        WriteBytes(dir / "in.hex", list);
        ChildSetup setup;
        setup.closed = {c.closed};
        IrloomProcess run({(dir / "in.hex").string(), c.output}, setup);
        ProcResult r = run.Wait();
        EXPECT_EQ(r.code(), 2);
        EXPECT_EQ(r.err, "Can't create file " + std::string(c.output) + ": Bad file descriptor\n");
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"in.hex"});
    }
}

// `irloom /dev/stdin out.ccf <&-` read the /dev/null that holds the closed
// descriptor's place and wrote an empty CCF file with exit code 0.
TEST(StandardDescriptors, AnInputThatNamesAClosedOneIsAnError) {
    const std::string list = "Device Code: 76 Function: 761\r\n0000 006C 0000 0002\r\n";
    const Reference ref = ConvertHere(list);
    ASSERT_EQ(ref.run.code, 0);
    for (const char* input : {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"}) {
        SCOPED_TRACE(input);
        ScratchDir dir;
        WriteBytes(dir / "out.ccf", kOld);
        ChildSetup setup;
        setup.closed = {0};
        IrloomProcess run({input, (dir / "out.ccf").string()}, setup);
        ProcResult r = run.Wait();
        EXPECT_EQ(r.code(), 6);
        EXPECT_EQ(r.err, "Bad file descriptor\n");
        EXPECT_EQ(ReadAll(dir / "out.ccf"), kOld);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.ccf"});

        // An open standard input is read as the list.
        WriteBytes(dir / "in.hex", list);
        const int in = ::open((dir / "in.hex").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(in, 0);
        ChildSetup open;
        open.standardInput = in;
        IrloomProcess read({input, (dir / "out.ccf").string()}, open);
        ProcResult fine = read.Wait();
        ::close(in);
        EXPECT_EQ(fine.code(), 0) << fine.err;
        EXPECT_TRUE(ReadAll(dir / "out.ccf") == ref.ccf);
    }
}

}  // namespace
