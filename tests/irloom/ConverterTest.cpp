// Command line, exit codes and messages, and what a failed run leaves behind.
#include "CcfChecker.h"
#include "IrloomRun.h"

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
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

TEST_F(ConverterTest, OutputKeepsTheReplacedFilesPermissionsOrTakesTheUsualOnes) {
    ScratchDir dir;
    WriteBytes(dir / "in.hex", kOneEntry);
    WriteBytes(dir / "old.ccf", "an older remote file");
    ASSERT_EQ(::chmod((dir / "old.ccf").c_str(), 0640), 0);
    ASSERT_EQ(Convert({(dir / "in.hex").string(), (dir / "old.ccf").string()}).code, 0);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "old.ccf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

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
        {"write fails at once", [] { g_failAt = 1; ccf_io.write = WriteFailing; }, 3, "Write error\n"},
        {"write of the final header fails", [] { g_failAt = 2; ccf_io.write = WriteFailing; }, 3, "Write error\n"},
        {"write of the CRC writes nothing", [] { g_failAt = 3; ccf_io.write = WriteShort; }, 3, "Write error\n"},
        {"read fails in the CRC pass", [] { ccf_io.read = ReadFailing; }, 3, "Read error\n"},
        {"file ends early in the CRC pass", [] { g_failAt = 5; ccf_io.read = ReadEndsEarly; }, 3, "Read error\n"},
        {"position cannot be read", [] { ccf_io.lseek = SeekFailing; }, 4, "Seek error [0x00000000]\n"},
        {"position cannot be set to 0", [] { ccf_io.lseek = SeekSetFailing; }, 4, "Seek error [0x00000000]\n"},
        {"no memory for the icon bitmap", [] { ccf_io.calloc = CallocNoBitmap; }, 5, "Can't alloc memory (size : 540\n)"},
        {"binary mode refused", [] { ccf_io.setmode = SetmodeFailing; }, 7, "setmode error\n"},
        {"rename refused", [] { ccf_io.rename = RenameFailing; }, 2, "Can't create file <out>\n"},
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

TEST_F(ConverterTest, OutputThatCannotBeCreated) {
    ScratchDir dir;
    WriteBytes(dir / "in.hex", kOneEntry);
    const std::string inMissingFolder = (dir / "nofolder" / "out.ccf").string();
    auto r = Convert({(dir / "in.hex").string(), inMissingFolder});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "Can't create file " + inMissingFolder + "\n");

    // A folder of the output's name cannot be replaced by the file.
    fs::create_directory(dir / "out.ccf");
    r = Convert({(dir / "in.hex").string(), (dir / "out.ccf").string()});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "Can't create file " + (dir / "out.ccf").string() + "\n");
    EXPECT_TRUE(fs::is_directory(dir / "out.ccf"));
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

TEST_F(ConverterTest, UnreadableInputIsTheScannersFailure) {
    ScratchDir dir;
    fs::create_directory(dir / "in.hex");  // opens, but every read fails
    auto r = Convert({(dir / "in.hex").string(), (dir / "out.ccf").string()});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "input in flex scanner failed\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"in.hex"});
}

}  // namespace
