/*
 * Drives the update-list parsers and plat::DownloadToFile against a local TestHttpServer whose
 * thread serves scripted answers while the test waits on the download. The update-list tests call
 * ReadUpdateList, CutReleaseNotes and the file-name helpers directly on fixed strings. The
 * Download fixture gives each test a fresh temporary folder and server. Download tests first Route
 * a path to a Reply, then download into Target() and check the result code, the file's bytes and
 * that Files() holds only the target. The HttpHead test checks the Content-Length rules on head
 * text alone.
 */
#include "TestHttpServer.h"
#include "common/FileSizeLimit.h"
#include "common/TestSupport.h"
#include "platform/net/Network.h"
#include "support/core/UpdateList.h"

#include <QDir>
#include <QLocale>
#include <QTcpServer>
#include <QTimer>
#include <gtest/gtest.h>

using supporttest::Ok;
using supporttest::Reply;
using supporttest::TestHttpServer;
using supporttest::Whole;

// The prefix is lowercased, "+" becomes "p", and with two model names only the first counts, so
// "KTL6 KTL4" gives "ktl6_"; a text with no model name gives "".
TEST(UpdateList, PrefixFollowsTheModelNamed) {
    const std::pair<const char*, const char*> cases[] = {
        {"KTL2+", "ktl2p_"}, {"KTL2", "ktl2_"},     {"ktl6", "ktl6_"}, {"Vidrex KTL4", "ktl4_"},
        {"KTL8", "ktl8_"},   {"KTL6 KTL4", "ktl6_"}, {"Vidrex", ""},    {"", ""},
    };
    for (const auto& [model, prefix] : cases) EXPECT_EQ(FilePrefixForModel(model), QLatin1String(prefix)) << model;
}

TEST(UpdateList, EntriesFollowThePrefix) {
    // Lines without a comma, with the too-short URL "ab", or with a path in the name are all
    // dropped, as is the empty line.
    const QString page =
        "ktl6_113, http://h/f/ktl6_113.yrt \r\n"
        "KTL6_114,http://h/f/KTL6_114.yrt\r\n"
        "\"ktl6_115\",http://h/f/ktl6_115.yrt\r\n"
        "ktl4_120,http://h/f/ktl4_120.yrt\r\n"
        "ktl6_nocomma\r\n"
        "ktl6_short,ab\r\n"
        "ktl6_/../../evil,http://h/e.yrt\r\n"
        "\r\n"
        "ktl6_116,http://h/f/ktl6_116.yrt";  // the last line needs no line break
    // The prefix match ignores case, so "KTL6_114" passes, while the quoted "ktl6_115" does not
    // pass under "ktl6_".
    const QList<UpdateFile> ktl6 = ReadUpdateList(page, "ktl6_");
    ASSERT_EQ(ktl6.size(), 3);
    EXPECT_EQ(ktl6[0].Name, "ktl6_113");
    EXPECT_EQ(ktl6[0].FileURL, "http://h/f/ktl6_113.yrt");
    // The notes address is the file address with ".yrt" replaced by ".php".
    EXPECT_EQ(ktl6[0].NotesURL, "http://h/f/ktl6_113.php");
    EXPECT_EQ(ktl6[1].Name, "KTL6_114");
    EXPECT_EQ(ktl6[2].Name, "ktl6_116");

    // The empty prefix takes every usable line, the quoted name without quotes.
    QStringList names;
    for (const UpdateFile& f : ReadUpdateList(page, "")) names << f.Name;
    EXPECT_EQ(names, (QStringList{"ktl6_113", "KTL6_114", "ktl6_115", "ktl4_120", "ktl6_116"}));
}

TEST(UpdateList, NamesFromTheServerStayPlainFileNames) {
    // Empty names, dot names, either slash, a drive colon and a tab are refused; a space or an
    // inner dot is allowed.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:x", "a\tb"}) EXPECT_FALSE(SafeFileName(bad)) << bad;
    for (const char* good : {"ktl6_113", "ktl6 113", "v1.2"}) EXPECT_TRUE(SafeFileName(good)) << good;
}

TEST(UpdateList, ReleaseNotesAreCutAtTheFirstHeadingInListOrder) {
    const QString marker = "<!-- #BeginEditable \"content\" -->";
    QString notes;
    // The cut falls before "<p><b>Downloads</b></p>", not at the earlier "<b>Download</b>" in the
    // list item, and closing table tags are appended to what was kept.
    EXPECT_TRUE(CutReleaseNotes("<html>" + marker + "  <p>Fixes</p><li><b>Download</b><br>x<p><b>Downloads</b></p>y",
                                notes));
    EXPECT_EQ(notes, "<p>Fixes</p><li><b>Download</b><br>x</td></tr></table>");
    // The marker matches regardless of case; with no heading after it, the remainder is only
    // trimmed and gets no table tags.
    EXPECT_TRUE(CutReleaseNotes("<!-- #beginEDITABLE \"Content\" --> <p>All</p> ", notes));
    EXPECT_EQ(notes, "<p>All</p>");
    EXPECT_FALSE(CutReleaseNotes("<html><p>no marker</p>", notes));
}

TEST(UpdateList, ByteCountHasSixDigitsAtLeast) {
    // The C locale makes the group separator a comma; QLocale::setDefault stays in force for later
    // tests in the same process.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(FormatByteCount(1234), "001,234");
    EXPECT_EQ(FormatByteCount(0), "000,000");
    EXPECT_EQ(FormatByteCount(999999), "999,999");
    EXPECT_EQ(FormatByteCount(1234567), "1,234,567");
}

namespace {
class Download : public ::testing::Test {
protected:
    QString Target() const { return dir.filePath("ktl6_113.yrt"); }
    // Hidden entries are listed too, so a leftover hidden temporary file would also make the
    // one-name checks fail.
    QStringList Files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }
    QTemporaryDir dir;
    TestHttpServer server;
};
}  // namespace

TEST_F(Download, CompleteAnswerReplacesTheFile) {
    const QByteArray body(1234, 'f');
    // The header of Ok(1234 bytes) is 67 bytes long, so the split at 100 puts 33 body bytes in the
    // first piece and 1201 in the second, sent 20 ms later.
    server.Route("/f/ktl6_113.yrt", Reply{{Ok(body).left(100), Ok(body).mid(100)}, 20, 0});
    testsupport::WriteFile(Target(), "old");
    EXPECT_EQ(plat::DownloadToFile(server.Url("/f/ktl6_113.yrt"), Target()), 0);
    EXPECT_EQ(testsupport::ReadFile(Target()), body);
    EXPECT_EQ(Files(), QStringList{"ktl6_113.yrt"});
    // The download sends an HTTP/1.0 request line with the path as given.
    EXPECT_TRUE(server.Requests()[0].startsWith("GET /f/ktl6_113.yrt HTTP/1.0\r\n"));

    // Without a Content-Length the body ends where the server closes.
    server.Route("/plain", Whole("HTTP/1.0 200 OK\n\nabc"));
    EXPECT_EQ(plat::DownloadToFile(server.Url("/plain"), Target()), 0);
    EXPECT_EQ(testsupport::ReadFile(Target()), "abc");

    // Bytes beyond the announced length, in the same piece, are not the file's.
    server.Route("/more", Whole("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcTRAILING"));
    EXPECT_EQ(plat::DownloadToFile(server.Url("/more"), Target()), 0);
    EXPECT_EQ(testsupport::ReadFile(Target()), "abc");

    // A host name is looked up first.
    server.Route("/named", Whole(Ok("by name")));
    EXPECT_EQ(plat::DownloadToFile(QStringLiteral("http://localhost:%1/named").arg(server.Port()), Target()), 0);
    EXPECT_EQ(testsupport::ReadFile(Target()), "by name");
}

TEST_F(Download, FailuresKeepTheOldFileAndLeaveNoPartialOne) {
    server.Route("/short", Whole("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nonly fifty"));
    server.Route("/chunked", Whole("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"));
    server.Route("/error", Whole("HTTP/1.0 500 Oops\r\n\r\nerror page"));
    server.Route("/loop", Whole("HTTP/1.0 302 Found\r\nLocation: /loop\r\n\r\n"));
    server.Route("/big", Whole(Ok(QByteArray(5000, 'b'))));
    server.Route("/nohead", Whole("garbage"));
    server.Route("/reset", Reply{{"HTTP/1.0 200 OK\r\n\r\npartial firmware"}, 0, 0, true});
    server.Route("/twolengths", Whole("HTTP/1.0 200 OK\r\nContent-Length: 3\r\nContent-Length: 2\r\n\r\nab"));
    // A bad length is not rescued by a later good one.
    server.Route("/badthengood", Whole("HTTP/1.0 200 OK\r\nContent-Length: -1\r\nContent-Length: 2\r\n\r\nab"));
    plat::DownloadLimits small;
    // 4096 bytes is below the 5000-byte body of /big, which is why that case fails.
    small.maxBytes = 4096;
    // A port nobody listens on any more: the connection is refused.
    quint16 closedPort = 0;
    {
        // The listener closes when this block ends, so its port is free and connecting to it is
        // refused.
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
        closedPort = gone.serverPort();
    }
    const struct {
        QString url;
        qint32 code;
    } cases[] = {
        {server.Url("/missing"), plat::download::ResourceNotFound},
        {QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort), plat::download::CannotConnect},
        {server.Url("/short"), plat::download::DataNotAvailable},
        {server.Url("/chunked"), plat::download::DownloadFailure},
        {server.Url("/error"), plat::download::DownloadFailure},
        {server.Url("/loop"), plat::download::RedirectFailed},
        {server.Url("/big"), plat::download::DownloadFailure},
        {server.Url("/nohead"), plat::download::DataNotAvailable},
        {server.Url("/reset"), plat::download::DataNotAvailable},
        {server.Url("/twolengths"), plat::download::DownloadFailure},
        {server.Url("/badthengood"), plat::download::DownloadFailure},
        {QStringLiteral("https://127.0.0.1/x"), plat::download::UnknownProtocol},
        {QStringLiteral("not an address"), plat::download::InvalidUrl},
    };
    testsupport::WriteFile(Target(), "good old file");
    // After every failure the old content stays and no second file is left in the folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(plat::DownloadToFile(c.url, Target(), small), c.code);
        EXPECT_EQ(testsupport::ReadFile(Target()), "good old file");
        EXPECT_EQ(Files(), QStringList{"ktl6_113.yrt"});
    }
    // The shown code is the signed 32-bit value.
    EXPECT_EQ(plat::download::ResourceNotFound, -2146697211);
}

TEST_F(Download, AFullDiskIsAWriteFaultAndKeepsTheOldFile) {
    // Small and large files: one under the write buffer of Qt's QSaveFile
    // used to become empty, with success reported.
    for (const int size : {300, 200 * 1024}) {
        SCOPED_TRACE(size);
        // Both sizes are above the 200 given to the limit, so the write cannot complete.
        server.Route("/f/ktl6_113.yrt", Whole(Ok(QByteArray(size, 'n'))));
        testsupport::WriteFile(Target(), "good old file");
        qint32 result;
        {
            // The block ends the limit object's life before the file is read back and checked.
            testsupport::FileSizeLimit limit(200);
            result = plat::DownloadToFile(server.Url("/f/ktl6_113.yrt"), Target());
        }
        EXPECT_EQ(result, plat::download::WriteFault);
        EXPECT_EQ(testsupport::ReadFile(Target()), "good old file");
        EXPECT_EQ(Files(), QStringList{"ktl6_113.yrt"});
    }
}

TEST_F(Download, TricklingServerMeetsTheOverallDeadlineWhileTimersRun) {
    QList<QByteArray> pieces{"HTTP/1.0 200 OK\r\n\r\n"};
    // 400 one-byte pieces 25 ms apart take about 10 s, so only the 500 ms overall limit can end
    // the download, after roughly twenty bytes.
    for (int i = 0; i < 400; ++i) pieces << "x";
    // When the test ends, the server's destructor sets its stop flag, and the serving loop checks
    // it before each piece, so the trickle stops within about one pause.
    server.Route("/slow", Reply{pieces, 25, 0});  // 10 s in all, never 30 s silent
    testsupport::WriteFile(Target(), "good old file");
    int ticks = 0;
    QTimer timer;
    // A tick can only happen if DownloadToFile runs the event loop while it waits.
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    plat::DownloadLimits limits;
    limits.totalMs = 500;
    EXPECT_EQ(plat::DownloadToFile(server.Url("/slow"), Target(), limits), plat::download::ConnectionTimeout);
    EXPECT_GT(ticks, 0);  // the event loop ran meanwhile
    EXPECT_EQ(testsupport::ReadFile(Target()), "good old file");
    EXPECT_EQ(Files(), QStringList{"ktl6_113.yrt"});
}

TEST(HttpHead, OneValidLengthOrNone) {
    const struct {
        QByteArray head;
        qint64 length;
        bool bad;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 12", 12, false},
        {"HTTP/1.0 200 OK\r\nContent-Length: 12\r\nCONTENT-LENGTH:12", 12, false},  // the same twice
        {"HTTP/1.0 200 OK\r\nContent-Length: 12\r\nContent-Length: 13", -1, true},
        {"HTTP/1.0 200 OK\r\nContent-Length: x\r\nContent-Length: 13", -1, true},
        {"HTTP/1.0 200 OK\r\nContent-Length: 13\r\nContent-Length: x", -1, true},
        {"HTTP/1.0 200 OK\r\nContent-Length: -1", -1, true},
        {"HTTP/1.0 200 OK\r\nContent-Length: +12", -1, true},
        {"HTTP/1.0 200 OK\r\nContent-Length: ", -1, true},
        {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999999", -1, true},
        {"HTTP/1.0 200 OK", -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head.toStdString());
        const plat::HttpHead head = plat::ParseHttpHead(c.head);
        EXPECT_EQ(head.contentLength, c.length);
        EXPECT_EQ(head.badContentLength, c.bad);
    }
}

TEST_F(Download, RedirectsAreFollowed) {
    // The chain is an absolute 301 to /new, then a relative 302 to /f/x.yrt.
    server.Route("/old", Whole("HTTP/1.0 301 Moved\r\nLocation: " + server.Url("/new").toLatin1() + "\r\n\r\n"));
    server.Route("/new", Whole("HTTP/1.0 302 Found\r\nLocation: /f/x.yrt\r\n\r\n"));
    server.Route("/f/x.yrt", Whole(Ok("firmware")));
    EXPECT_EQ(plat::DownloadToFile(server.Url("/old"), Target()), 0);
    EXPECT_EQ(testsupport::ReadFile(Target()), "firmware");
    // Each hop opens its own connection, so three hops give three.
    EXPECT_EQ(server.Connections(), 3);
}
