// The real program under what its caller may do to its process: standard
// descriptors closed. Every file it touches lies in the test's own folder.
#include "CcfChecker.h"
#include "IrloomRun.h"

#include <gtest/gtest.h>

using namespace irloomtest;

namespace {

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

}  // namespace
