// Command line, exit codes and messages, and what a failed run leaves behind.
#include "CcfChecker.h"
#include "IrloomRun.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace irloomtest;

namespace {

const std::string kOneEntry = "IR Data For Command Input = RGB  Device Code: 76 Function: 761\r\n0000 006C 0000 0002\r\n";
const std::string kUsage = "Usage: irloom file.hex file.ccf\n";

class ConverterTest : public ::testing::Test {
protected:
    void SetUp() override { ccf_io_reset(); }
    void TearDown() override { ccf_io_reset(); }
};

TEST_F(ConverterTest, FewerThanTwoArgumentsShowUsageAndCreateNothing) {
    ScratchDir dir;
    WriteBytes(dir / "in.hex", kOneEntry);
    for (auto args : {std::vector<std::string>{}, std::vector<std::string>{(dir / "in.hex").string()}}) {
        auto r = Convert(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "Need argument\n" + kUsage);
    }
    usage();  // to the real standard error: must not crash
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"in.hex"});
}

TEST_F(ConverterTest, ReplacesAnExistingFileAndIgnoresFurtherArguments) {
    ScratchDir dir;
    WriteBytes(dir / "in.hex", kOneEntry);
    WriteBytes(dir / "out.ccf", "an older remote file");
    auto r = Convert({(dir / "in.hex").string(), (dir / "out.ccf").string(), "extra"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto f = ReadBytes(dir / "out.ccf");
    auto check = ccfcheck::Check(f);
    EXPECT_TRUE(check.ok()) << check.report();
    EXPECT_EQ(f.size(), 1373u);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.hex", "out.ccf"}));
}

TEST_F(ConverterTest, OutputKeepsTheReplacedFilesPermissionsAndOwnerOrTakesTheUsualOnes) {
    ScratchDir dir;
    WriteBytes(dir / "in.hex", kOneEntry);
    WriteBytes(dir / "old.ccf", "an older remote file");
    ASSERT_EQ(::chmod((dir / "old.ccf").c_str(), 0640), 0);
    // Root replacing another user's file gives it back to that user.
    const uid_t owner = ::geteuid() == 0 ? kNobody : ::geteuid();
    ASSERT_EQ(::lchown((dir / "old.ccf").c_str(), owner, ::getegid()), 0);
    ASSERT_EQ(Convert({(dir / "in.hex").string(), (dir / "old.ccf").string()}).code, 0);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "old.ccf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, owner);

    const mode_t mask = ::umask(022);
    ASSERT_EQ(Convert({(dir / "in.hex").string(), (dir / "new.ccf").string()}).code, 0);
    ::umask(mask);
    ASSERT_EQ(::stat((dir / "new.ccf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "not private like a temporary file";
}

// Replaceable system calls that fail on demand.
int g_calls;
int g_failAt;
ssize_t WriteFailing(int fd, const void* buf, size_t n) {
    if (++g_calls >= g_failAt) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, buf, n);
}
ssize_t WriteShort(int fd, const void* buf, size_t n) {
    if (++g_calls >= g_failAt) return 0;
    return ::write(fd, buf, n);
}
ssize_t ReadFailing(int, void*, size_t) {
    errno = EIO;
    return -1;
}
ssize_t ReadEndsEarly(int fd, void* buf, size_t n) {
    if (++g_calls >= g_failAt) return 0;
    return ::read(fd, buf, n < 100 ? n : 100);
}
off_t SeekFailing(int, off_t, int) {
    errno = ESPIPE;
    return -1;
}
off_t SeekSetFailing(int fd, off_t offset, int whence) {
    if (whence == SEEK_SET) {
        errno = EINVAL;
        return -1;
    }
    return ::lseek(fd, offset, whence);
}
void* CallocNoBitmap(size_t n, size_t size) { return n * size == 540 ? nullptr : std::calloc(n, size); }
int SetmodeFailing(int) { return -1; }
int RenameFailing(const char*, const char*) {
    errno = EXDEV;
    return -1;
}
bool IsFolder(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}
int FileSyncFailing(int fd) {
    if (IsFolder(fd)) return ::fsync(fd);
    errno = EIO;
    return -1;
}
int FolderSyncFailing(int fd) {
    if (!IsFolder(fd)) return ::fsync(fd);
    errno = EIO;
    return -1;
}

// Every failure: its exit code, its one line on standard error, and an
// existing file of the output's name left as it was, with nothing else left
// beside it.
TEST_F(ConverterTest, EveryFailureHasItsCodeAndLineAndKeepsTheOldFile) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int code;
        std::string err;
    };
    const Case cases[] = {
        {"write fails at once", [] { g_failAt = 1; ccf_io.write = WriteFailing; }, 3, "Write error: No space left on device\n"},
        {"write of the final header fails", [] { g_failAt = 2; ccf_io.write = WriteFailing; }, 3,
         "Write error: No space left on device\n"},
        {"write of the CRC writes nothing", [] { g_failAt = 3; ccf_io.write = WriteShort; }, 3, "Write error\n"},
        {"read fails in the CRC pass", [] { ccf_io.read = ReadFailing; }, 3, "Read error: Input/output error\n"},
        {"file ends early in the CRC pass", [] { g_failAt = 5; ccf_io.read = ReadEndsEarly; }, 3, "Read error\n"},
        {"position cannot be read", [] { ccf_io.lseek = SeekFailing; }, 4, "Seek error [0x00000000]: Illegal seek\n"},
        {"position cannot be set to 0", [] { ccf_io.lseek = SeekSetFailing; }, 4,
         "Seek error [0x00000000]: Invalid argument\n"},
        {"no memory for the icon bitmap", [] { ccf_io.calloc = CallocNoBitmap; }, 5, "Can't alloc memory (size : 540\n)"},
        {"binary mode refused", [] { ccf_io.setmode = SetmodeFailing; }, 7, "setmode error\n"},
        {"rename refused", [] { ccf_io.rename = RenameFailing; }, 2, "Can't create file <out>: Invalid cross-device link\n"},
        {"the file's sync fails", [] { ccf_io.fsync = FileSyncFailing; }, 3, "Write error: Input/output error\n"},
        {"input missing", [] {}, 6, "No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ccf_io_reset();
        g_calls = 0;
        ScratchDir dir;
        const bool inputMissing = c.code == 6;
        if (!inputMissing) WriteBytes(dir / "in.hex", kOneEntry);
        WriteBytes(dir / "out.ccf", "an older remote file");
        c.arrange();
        const std::string out = (dir / "out.ccf").string();
        auto r = Convert({(dir / (inputMissing ? "none.hex" : "in.hex")).string(), out});
        ccf_io_reset();
        std::string err = c.err;
        if (auto at = err.find("<out>"); at != std::string::npos) err.replace(at, 5, out);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err, err);
        auto old = ReadBytes(dir / "out.ccf");
        EXPECT_TRUE(std::string(old.begin(), old.end()) == "an older remote file") << "old file changed";
        EXPECT_EQ(dir.Names().size(), inputMissing ? 1u : 2u) << "no temporary file left";
    }
}

// The folder's sync after the rename fails: the new file is in place, and
// the run says exactly that, with a code of its own, not a write error that
// would leave its caller believing the old file stays.
TEST_F(ConverterTest, AFolderNotSyncedAfterTheRenameIsReportedAsSuch) {
    ScratchDir dir;
    WriteBytes(dir / "in.hex", kOneEntry);
    WriteBytes(dir / "out.ccf", "an older remote file");
    ccf_io.fsync = FolderSyncFailing;
    const std::string out = (dir / "out.ccf").string();
    auto r = Convert({(dir / "in.hex").string(), out});
    EXPECT_EQ(r.code, 8);
    EXPECT_EQ(r.err, out + " was written, but its folder could not be synced to the disk (Input/output error), so a "
                           "crash of the system may still lose it\n");
    auto check = ccfcheck::Check(ReadBytes(dir / "out.ccf"));
    EXPECT_TRUE(check.ok()) << check.report();
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.hex", "out.ccf"}));
}

TEST_F(ConverterTest, OutputNameOfTheLongestLengthAllowed) {
    ScratchDir dir;
    WriteBytes(dir / "in.hex", kOneEntry);
    const std::string name = std::string(251, 'r') + ".ccf";  // 255 characters
    auto r = Convert({(dir / "in.hex").string(), (dir / name).string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadBytes(dir / name).size(), 1373u);
}

TEST_F(ConverterTest, MissingInputCreatesNoOutput) {
    ScratchDir dir;
    auto r = Convert({(dir / "none.hex").string(), (dir / "out.ccf").string()});
    EXPECT_EQ(r.code, 6);
    EXPECT_TRUE(dir.Names().empty());
}

TEST_F(ConverterTest, DirectoryAsInputIsRefusedBeforeAnyOutput) {
    ScratchDir dir;
    fs::create_directory(dir / "in.hex");  // opens, but every read would fail
    auto r = Convert({(dir / "in.hex").string(), (dir / "out.ccf").string()});
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.err, "Is a directory\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"in.hex"});
}

// What the output path names decides how it is written: a link's target is
// replaced, a file with other names or in a folder that forbids a new file
// is rewritten through its own inode, anything that is no regular file gets
// the bytes straight through; what may not be written is refused and kept.
const std::string kOld = "an older remote file";

enum class Holds { NewCcf, Old, TheList };

struct PathCase {
    const char* name;
    // Lays out the folder (the list is in.hex already) and gives the output's
    // name in it. Nothing outside the folder is ever named.
    std::function<std::string(const fs::path& dir)> arrange;
    // Permissions refuse nothing to root, so these cases run the program as
    // an ordinary user (as root: nobody, owning the folder); the program asks
    // the system (access with the effective ids) rather than reading bits.
    bool unprivileged;
    int code;
    const char* err;       // "<out>" stands for the output argument
    fs::file_type after;   // what the output path is afterwards (not followed)
    const char* holder;    // the file that must hold the result; "" for the bytes read through the path
    Holds holds;
    std::vector<std::string> names;  // everything in the folder afterwards
};
// The case by its name: gtest would otherwise print the struct's bytes,
// padding included.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

std::string ReadAll(const fs::path& path) {
    auto bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

class OutputPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(OutputPath, WritesThroughWhatThePathNames) {
    const PathCase& c = GetParam();
    ScratchDir dir;
    if (c.unprivileged && !CanRunUnprivileged(dir.path().parent_path()))
        GTEST_SKIP() << "running as root, and an ordinary user cannot be had or cannot reach the program or the "
                        "test folder, so permissions would not refuse anything";
    const std::string list = ReadAll(DataFile("one.hex"));
    const std::string ccf = ReadAll(DataFile("one.ccf"));
    WriteBytes(dir / "in.hex", list);
    const std::string out = (dir / c.arrange(dir.path())).string();
    if (c.unprivileged) GiveToUnprivileged(dir.path());

    // A FIFO gets a reader before the program starts, so its open succeeds.
    int reader = -1;
    if (fs::is_fifo(out)) reader = ::open(out.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::string readBack;
    IrloomProcess run({(dir / "in.hex").string(), out}, c.unprivileged);
    ProcResult r = run.Wait(reader, &readBack);
    if (reader >= 0) ::close(reader);
    if (fs::is_symlink(out) && fs::read_symlink(out) == "/proc/self/fd/1") readBack = r.out;

    std::string err = c.err;
    if (auto at = err.find("<out>"); at != std::string::npos) err.replace(at, 5, out);
    EXPECT_EQ(r.code(), c.code) << r.err;
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(fs::symlink_status(out).type(), c.after);
    const std::string held = *c.holder ? ReadAll(dir / c.holder) : readBack;
    const std::string expected = c.holds == Holds::NewCcf ? ccf : c.holds == Holds::Old ? kOld : list;
    EXPECT_TRUE(held == expected) << "holder holds " << held.size() << " bytes, expected " << expected.size();
    EXPECT_EQ(dir.AllNames(), c.names) << "and no temporary file";
}

INSTANTIATE_TEST_SUITE_P(
    Converter, OutputPath,
    ::testing::Values(
        PathCase{"SymbolicLinkItsTargetReplaced",
                 [](const fs::path& d) {
                     fs::create_directory(d / "real");
                     WriteBytes(d / "real" / "target.ccf", kOld);
                     fs::create_symlink("real/target.ccf", d / "out.ccf");
                     return "out.ccf";
                 },
                 false, 0, "", fs::file_type::symlink, "real/target.ccf", Holds::NewCcf,
                 {"in.hex", "out.ccf", "real", "real/target.ccf"}},
        PathCase{"DanglingLinkItsTargetCreated",
                 [](const fs::path& d) {
                     fs::create_directory(d / "real");
                     fs::create_symlink(d / "real" / "new.ccf", d / "out.ccf");
                     return "out.ccf";
                 },
                 false, 0, "", fs::file_type::symlink, "real/new.ccf", Holds::NewCcf,
                 {"in.hex", "out.ccf", "real", "real/new.ccf"}},
        PathCase{"FifoWithAReaderGetsTheBytes",
                 [](const fs::path& d) {
                     ::mkfifo((d / "out.fifo").c_str(), 0600);
                     return "out.fifo";
                 },
                 false, 0, "", fs::file_type::fifo, "", Holds::NewCcf, {"in.hex", "out.fifo"}},
        // As /dev/stdout does, from inside the folder: a faulty writer must
        // not be able to replace anything of the system's.
        PathCase{"LinkToStandardOutputPipeGetsTheBytes",
                 [](const fs::path& d) {
                     fs::create_symlink("/proc/self/fd/1", d / "stdout");
                     return "stdout";
                 },
                 false, 0, "", fs::file_type::symlink, "", Holds::NewCcf, {"in.hex", "stdout"}},
        PathCase{"HardLinkWrittenInPlaceForBothNames",
                 [](const fs::path& d) {
                     WriteBytes(d / "out.ccf", kOld);
                     fs::create_hard_link(d / "out.ccf", d / "other.ccf");
                     return "out.ccf";
                 },
                 false, 0, "", fs::file_type::regular, "other.ccf", Holds::NewCcf, {"in.hex", "other.ccf", "out.ccf"}},
        PathCase{"ReadOnlyFileRefusedAndKept",
                 [](const fs::path& d) {
                     WriteBytes(d / "out.ccf", kOld);
                     fs::permissions(d / "out.ccf", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
                     return "out.ccf";
                 },
                 true, 2, "Can't create file <out>: Permission denied\n", fs::file_type::regular, "out.ccf", Holds::Old,
                 {"in.hex", "out.ccf"}},
        PathCase{"WritableFileInReadOnlyFolderWrittenInPlace",
                 [](const fs::path& d) {
                     fs::create_directory(d / "sub");
                     WriteBytes(d / "sub" / "out.ccf", kOld);
                     fs::permissions(d / "sub", fs::perms::owner_read | fs::perms::owner_exec);
                     return "sub/out.ccf";
                 },
                 true, 0, "", fs::file_type::regular, "sub/out.ccf", Holds::NewCcf, {"in.hex", "sub", "sub/out.ccf"}},
        PathCase{"OutputIsTheInputRefusedListKept", [](const fs::path&) { return "in.hex"; }, false, 2,
                 "Can't create file <out>: Same file as the input\n", fs::file_type::regular, "in.hex", Holds::TheList,
                 {"in.hex"}},
        PathCase{"LinkToTheInputRefusedListKept",
                 [](const fs::path& d) {
                     fs::create_symlink("in.hex", d / "out.ccf");
                     return "out.ccf";
                 },
                 false, 2, "Can't create file <out>: Same file as the input\n", fs::file_type::symlink, "in.hex",
                 Holds::TheList, {"in.hex", "out.ccf"}},
        PathCase{"DirectoryRefused",
                 [](const fs::path& d) {
                     fs::create_directory(d / "out.ccf");
                     return "out.ccf";
                 },
                 false, 2, "Can't create file <out>: Is a directory\n", fs::file_type::directory, "in.hex",
                 Holds::TheList, {"in.hex", "out.ccf"}},
        PathCase{"MissingFolderRefused", [](const fs::path&) { return "nofolder/out.ccf"; }, false, 2,
                 "Can't create file <out>: No such file or directory\n", fs::file_type::not_found, "in.hex",
                 Holds::TheList, {"in.hex"}}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// A file written in place is left as it was by a run that fails before its
// end, and a failing write says why.
TEST_F(ConverterTest, InPlaceFileKeptWhenTheRunFails) {
    ScratchDir dir;
    WriteBytes(dir / "bad.hex", "Device Code: 76 Function: 1\n0001" + std::string(1 << 20, ' ') + "0002\n");
    WriteBytes(dir / "in.hex", kOneEntry);
    WriteBytes(dir / "out.ccf", kOld);
    fs::create_hard_link(dir / "out.ccf", dir / "other.ccf");

    auto r = Convert({(dir / "bad.hex").string(), (dir / "out.ccf").string()});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "Line 2 too long\n");
    EXPECT_EQ(ReadAll(dir / "out.ccf"), kOld);

    g_calls = 0;
    g_failAt = 1;
    ccf_io.write = WriteFailing;
    r = Convert({(dir / "in.hex").string(), (dir / "out.ccf").string()});
    ccf_io_reset();
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "Write error: No space left on device\n");
    EXPECT_EQ(ReadAll(dir / "out.ccf"), kOld);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"bad.hex", "in.hex", "other.ccf", "out.ccf"}));
}

int FallocateUnsupported(int, off_t, off_t) {
    errno = EOPNOTSUPP;
    return -1;
}
// A disk without room: a write that would make the file longer fails.
ssize_t WriteNoRoom(int fd, const void* buf, size_t n) {
    struct stat st {};
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (::fstat(fd, &st) == 0 && at + off_t(n) > st.st_size) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, buf, n);
}

// Where the file system cannot reserve room, the part of the new file beyond
// the old end is written first: a failure there leaves the old content whole,
// and a run that succeeds gives every name exactly the new file.
TEST_F(ConverterTest, InPlaceRewriteWhereNoRoomCanBeReserved) {
    ScratchDir dir;
    WriteBytes(dir / "in.hex", kOneEntry);
    ASSERT_EQ(Convert({(dir / "in.hex").string(), (dir / "new.ccf").string()}).code, 0);
    const std::string ccf = ReadAll(dir / "new.ccf");
    const struct {
        const char* what;
        std::string old;
        bool writeFails;
    } cases[] = {
        {"shorter old file, no room", kOld, true},
        {"shorter old file", kOld, false},
        {"longer old file", std::string(5000, 'x'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "other.ccf");
        WriteBytes(dir / "out.ccf", c.old);
        fs::create_hard_link(dir / "out.ccf", dir / "other.ccf");
        ccf_io.fallocate = FallocateUnsupported;
        if (c.writeFails) ccf_io.write = WriteNoRoom;
        auto r = Convert({(dir / "in.hex").string(), (dir / "out.ccf").string()});
        ccf_io_reset();
        EXPECT_EQ(r.code, c.writeFails ? 3 : 0) << r.err;
        if (c.writeFails) {
            EXPECT_EQ(r.err, "Write error: No space left on device\n");
        }
        const std::string expected = c.writeFails ? c.old : ccf;
        EXPECT_TRUE(ReadAll(dir / "other.ccf") == expected) << ReadAll(dir / "other.ccf").size() << " bytes";
    }
}

// A signal that ends the program mid-run takes the temporary file with it and
// leaves the old output as it was. The list is a FIFO held open and never
// ended, so the program is sure to be waiting for more of it.
struct SignalCase {
    const char* name;
    int sig;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

// in.hex, a FIFO that holds one entry and never ends (the feed, read and
// written, keeps it open), and out.ccf, an old output: a run on them stays
// in the middle of its list until it is ended.
void ListThatNeverEnds(const ScratchDir& dir, int* feed) {
    ASSERT_EQ(::mkfifo((dir / "in.hex").c_str(), 0600), 0);
    WriteBytes(dir / "out.ccf", kOld);
    *feed = ::open((dir / "in.hex").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(*feed, 0);
    ASSERT_EQ(::write(*feed, kOneEntry.data(), kOneEntry.size()), ssize_t(kOneEntry.size()));
}

class Interrupted : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Interrupted, RemovesTheTemporaryFileAndKeepsTheOldOutput) {
    const int sig = GetParam().sig;
    ScratchDir dir;
    int feed = -1;
    ASSERT_NO_FATAL_FAILURE(ListThatNeverEnds(dir, &feed));

    IrloomProcess run({(dir / "in.hex").string(), (dir / "out.ccf").string()});
    ASSERT_GT(run.pid(), 0);
    const std::string owned = ".out.ccf.zivo-" + std::to_string(run.pid()) + "-";
    auto temporaryExists = [&] {
        for (const auto& name : dir.Names())
            if (name.rfind(owned, 0) == 0) return true;
        return false;
    };
    // The temporary file is made once the list is open; a minute is only a
    // bound against hanging, the wait ends as soon as it is there.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!temporaryExists() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(temporaryExists()) << "the program never started its output";

    ASSERT_EQ(::kill(run.pid(), sig), 0);
    ProcResult r = run.Wait();
    ::close(feed);
    EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == sig) << "status " << r.status;
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.hex", "out.ccf"}));
    EXPECT_EQ(ReadAll(dir / "out.ccf"), kOld);
}

// A SIGKILL leaves no time to remove anything: the temporary file stays,
// and its name tells its owner as the windowed program's temporary names do
// (".out.ccf.zivo-PID-START-RANDOM", the start in clock ticks after the
// system's start), so that the program knows it for a killed run's leftover
// and sweeps it.
TEST(Converter, AKilledRunsTemporaryFileNamesItsOwner) {
    ScratchDir dir;
    int feed = -1;
    ASSERT_NO_FATAL_FAILURE(ListThatNeverEnds(dir, &feed));
    IrloomProcess run({(dir / "in.hex").string(), (dir / "out.ccf").string()});
    ASSERT_GT(run.pid(), 0);
    // Its start time, read while it runs: field 22 of its stat line.
    std::string start;
    {
        std::ifstream stat("/proc/" + std::to_string(run.pid()) + "/stat");
        std::string line;
        std::getline(stat, line);
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        for (int field = 3; field <= 22; ++field) fields >> start;
    }
    ASSERT_FALSE(start.empty());
    const std::string owned = ".out.ccf.zivo-" + std::to_string(run.pid()) + "-" + start + "-";
    auto leftover = [&] {
        for (const auto& name : dir.Names())
            if (name.rfind(".out.ccf.", 0) == 0) return name;
        return std::string();
    };
    // A minute is only a bound against hanging.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (leftover().empty() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(::kill(run.pid(), SIGKILL), 0);
    run.Wait();
    ::close(feed);
    const std::string name = leftover();
    ASSERT_EQ(name.rfind(owned, 0), 0u) << name;
    const std::string tag = name.substr(owned.size());
    EXPECT_FALSE(tag.empty());
    EXPECT_EQ(tag.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos) << name;
    EXPECT_EQ(ReadAll(dir / "out.ccf"), kOld);
}

INSTANTIATE_TEST_SUITE_P(Converter, Interrupted,
                         ::testing::Values(SignalCase{"SIGINT", SIGINT}, SignalCase{"SIGTERM", SIGTERM},
                                           SignalCase{"SIGHUP", SIGHUP}, SignalCase{"SIGQUIT", SIGQUIT},
                                           SignalCase{"SIGPIPE", SIGPIPE}, SignalCase{"SIGALRM", SIGALRM},
                                           SignalCase{"SIGUSR1", SIGUSR1}, SignalCase{"SIGXCPU", SIGXCPU}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

}  // namespace
