/*
 * Checks the small HTTP client from its parts up. ParseUrl splits an address, HttpRequestText
 * turns the parts into one HTTP/1.0 GET, and NormalizeLineBreaks and AppendWebResponse gather
 * answer text with CR LF breaks. The exchange tests call SendHttpRequest against a local
 * TestHttpServer whose routes send scripted pieces. Each test checks directly after that call, as
 * it returns with the exchange over. The results are read from the shared WebResponseText,
 * SocketConnected, HttpExchangeActive and HttpExchangeComplete state and from the message boxes
 * that the test dialog service records.
 */
#include "TestHttpServer.h"
#include "common/TestSupport.h"
#include "common/When.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "support/HttpClient.h"
#include "support/SupWindow.h"

#include <QTimer>
#include <gtest/gtest.h>

using supporttest::Ok;
using supporttest::Reply;
using supporttest::TestHttpServer;
using supporttest::Whole;

// Port reads 0 when the address gives none or a non-number after the colon, and -1 when the number
// is out of range, as 70000 is. A missing scheme leaves Scheme empty and a missing path gives "/".
// Only the first '?' splits, so "b?c" stays the whole query.
TEST(ParseUrl, SplitsSchemeHostPortPathAndQuery) {
    struct Case {
        const char* url;
        const char* scheme;
        const char* host;
        int port;
        const char* path;
        const char* query;
    } cases[] = {
        {"http://host:81/list/files.php?m=1", "http", "host", 81, "/list/files.php", "m=1"},
        {"www.example.org", "", "www.example.org", 0, "/", ""},
        {"HTTP://h/a?b?c", "HTTP", "h", 0, "/a", "b?c"},
        {"ftp://files.example.org/x", "ftp", "files.example.org", 0, "/x", ""},
        {"http://h:81", "http", "h", 81, "/", ""},          // host and port only: split too
        {"http://h:abc/x", "http", "h", 0, "/x", ""},       // not a number: no port
        {"http://h:70000/x", "http", "h", -1, "/x", ""},    // out of range: refused later
        {"http://h/p:8/x", "http", "h", 0, "/p:8/x", ""},   // a colon after the slash is path
        {"http:///x", "http", "", 0, "/x", ""},
        {"", "", "", 0, "/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const UrlParts p = ParseUrl(QString::fromLatin1(c.url));
        EXPECT_EQ(p.Scheme, QLatin1String(c.scheme));
        EXPECT_EQ(p.Host, QLatin1String(c.host));
        EXPECT_EQ(p.Port, c.port);
        EXPECT_EQ(p.Path, QLatin1String(c.path));
        EXPECT_EQ(p.Query, QLatin1String(c.query));
    }
}

// The Host header carries the host without its port, and the query rejoins the path after its '?'.
// The third call shows blanks, CR and LF percent-encoded as %20, %0D and %0A.
TEST(ParseUrl, RequestTextIsOneGetWithHostHeader) {
    EXPECT_EQ(HttpRequestText(ParseUrl("http://host:81/list/files.php?m=1")),
              "GET /list/files.php?m=1 HTTP/1.0\r\nHost: host\r\n\r\n");
    EXPECT_EQ(HttpRequestText(ParseUrl("host")), "GET / HTTP/1.0\r\nHost: host\r\n\r\n");
    // Blanks and line breaks cannot leak into the request as extra headers.
    EXPECT_EQ(HttpRequestText(ParseUrl("h/a b\r\nX: y")), "GET /a%20b%0D%0AX:%20y HTTP/1.0\r\nHost: h\r\n\r\n");
}

// A lone CR at the very end is kept as it is ("a\r", "\n\r"), since the next piece may start with
// its LF; every other lone CR or LF becomes CR LF.
TEST(NormalizeLineBreaks, MakesEveryBreakCrLf) {
    const std::pair<const char*, const char*> cases[] = {
        {"a\nb\n", "a\r\nb\r\n"}, {"a\rb", "a\r\nb"},     {"a\r\nb", "a\r\nb"}, {"a\r", "a\r"},
        {"\n\n", "\r\n\r\n"},     {"\r\r\n", "\r\n\r\n"}, {"\n\r", "\r\n\r"},   {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeLineBreaks(in), QLatin1String(out)) << in;
}

TEST(NormalizeLineBreaks, PairSplitBetweenPiecesIsJoined) {
    // WebResponseText is shared state, so it is emptied first. The CR ending one piece and the LF
    // starting the next make one break, not two.
    WebResponseText.clear();
    AppendWebResponse("a\r");
    AppendWebResponse("\nb\r");
    AppendWebResponse("c\n");
    EXPECT_EQ(WebResponseText, "a\r\nb\r\nc\r\n");
}

namespace {
// Each exchange test gets a fresh temporary program folder, an empty record of dialogs, a cleared
// socket flag and its own TestHttpServer.
class HttpExchange : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetProgramFolder(dir.path());
        testsupport::Dialogs().Clear();
        // SocketConnected is global state that outlives a single test, so it is reset before each
        // one.
        ClearSocketConnected();
    }
    QStringList Messages() const { return testsupport::Dialogs().Messages(); }
    QTemporaryDir dir;
    TestHttpServer server;
};
}  // namespace

TEST_F(HttpExchange, CollectsTheWholeAnswerWithCrLfBreaks) {
    // The first piece ends in CR and the second starts with LF, so this pair is split across
    // reads. The lone CR before "last" and the lone LF after "OK" both come out as CR LF.
    server.Route("/list/files.php?m=1", Reply{{"HTTP/1.0 200 OK\nServer: t\r", "\n\nktl6_1,http://x/a.yrt\rlast"}, 30, 0});
    SendHttpRequest(server.Url("/list/files.php?m=1"));
    EXPECT_EQ(WebResponseText, "HTTP/1.0 200 OK\r\nServer: t\r\n\r\nktl6_1,http://x/a.yrt\r\nlast");
    ASSERT_EQ(server.Requests().size(), 1);
    EXPECT_EQ(server.Requests()[0], "GET /list/files.php?m=1 HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_FALSE(SocketConnected);
    EXPECT_TRUE(HttpExchangeComplete());
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(HttpExchange, HostNameIsLookedUpAndItsAddressesTried) {
    // localhost may give ::1 first, where nothing listens; 127.0.0.1 follows.
    server.Route("/named", Whole(Ok("by name")));
    SendHttpRequest(QStringLiteral("http://localhost:%1/named").arg(server.Port()));
    EXPECT_TRUE(HttpExchangeComplete());
    EXPECT_TRUE(WebResponseText.endsWith("\r\n\r\nby name"));
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(HttpExchange, ServerClosingWithoutAnswerLeavesTheTextEmpty) {
    server.Route("/empty", Reply{});
    // The old text must be dropped when a request starts, or a server that answers nothing would
    // leave "old" in place.
    WebResponseText = "old";
    SendHttpRequest(server.Url("/empty"));
    EXPECT_TRUE(WebResponseText.isEmpty());
    EXPECT_TRUE(Messages().isEmpty());
}

// An empty address has no host, and port 99999 parses as -1, so both give "Invalid Host". The ftp
// scheme gives the protocol message under the program's title. No case may reach the server.
TEST_F(HttpExchange, BadAddressesAreReportedAndNothingIsSent) {
    SUP().lblWWW.SetVisible(false);
    SendHttpRequest("");
    EXPECT_TRUE(SUP().lblWWW.Visible());
    SendHttpRequest(QStringLiteral("http://127.0.0.1:99999/x"));
    SendHttpRequest(QStringLiteral("ftp://127.0.0.1:%1/x").arg(server.Port()));
    const auto& shown = testsupport::Dialogs().shown;
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "Invalid Host");
    EXPECT_EQ(shown[0].title, "ERROR");
    EXPECT_EQ(shown[0].style, plat::vbCritical);
    EXPECT_EQ(shown[1].text, "Invalid Host");
    EXPECT_EQ(shown[2].text, "Invalid protocol schema");
    EXPECT_EQ(shown[2].title, plat::AppTitle());
    EXPECT_EQ(server.Connections(), 0);
}

TEST_F(HttpExchange, RefusedConnectionShowsTheSocketErrorAndEnds) {
    // Listening and then closing yields a port where nothing listens, so the connection is
    // refused.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    SendHttpRequest(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    const auto& shown = testsupport::Dialogs().shown;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "ERROR");
    EXPECT_EQ(shown[0].style, plat::vbExclamation);
    EXPECT_FALSE(shown[0].text.isEmpty());
    EXPECT_FALSE(SocketConnected);
    EXPECT_FALSE(HttpExchangeActive());
    EXPECT_FALSE(HttpExchangeComplete());
}

TEST_F(HttpExchange, SecondRequestDuringAnExchangeDoesNothing) {
    server.Route("/slow", Reply{{"HTTP/1.0 200 OK\r\n\r\n", "one"}, 300, 0});
    server.Route("/other", Whole(Ok("two")));
    bool triedDuringExchange = false;
    // The hook runs while the first exchange is active and tries a second request. That request
    // must return without connecting: a single connection and the slow answer's text prove it.
    const testsupport::When during(HttpExchangeActive, [&] {
        triedDuringExchange = true;
        SendHttpRequest(server.Url("/other"));
    });
    SendHttpRequest(server.Url("/slow"));
    EXPECT_TRUE(triedDuringExchange);
    EXPECT_EQ(WebResponseText, "HTTP/1.0 200 OK\r\n\r\none");
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(HttpExchange, SilentServerEndsWithATimeOut) {
    plat::SetTimeScale(0.01);  // 30 s of silence become 300 ms
    // Only a head line comes, then 3000 ms of silence, so the scaled 300 ms limit ends the
    // exchange. The text received so far stays.
    server.Route("/hang", Reply{{"HTTP/1.0 200 OK\r\n"}, 0, 3000});
    SendHttpRequest(server.Url("/hang"));
    plat::SetTimeScale(1);
    EXPECT_EQ(Messages(), QStringList{"Connection timed out"});
    EXPECT_EQ(WebResponseText, "HTTP/1.0 200 OK\r\n");
    EXPECT_FALSE(HttpExchangeActive());
    EXPECT_FALSE(HttpExchangeComplete());
}

TEST_F(HttpExchange, EndlessAnswerIsClosedBeforeItsOneErrorBox) {
    // The box waits for the user as a modal box does, dispatching events
    // meanwhile; the socket must be closed by then, or it keeps reading.
    struct WaitingDialogs : plat::ScriptedDialogs {
        std::function<void()> whileShown;
        // The hook runs before the box is recorded, at the point where a real modal box would be
        // dispatching events.
        int MessageBox(const QString& text, int style, const QString& title) override {
            if (whileShown) whileShown();
            return ScriptedDialogs::MessageBox(text, style, title);
        }
    } dialogs;
    // This starts true so that the check fails if the box never shows.
    bool connectedDuringBox = true;
    dialogs.whileShown = [&] {
        connectedDuringBox = SUP().winsock.IsConnected() || SocketConnected;
        plat::WaitFor([&] { return server.Served() > 0; }, 10000, plat::Wake::Polling);
    };
    plat::SetDialogService(&dialogs);
    server.Route("/endless", Reply{{"HTTP/1.0 200 OK\r\n\r\n", QByteArray(64 * 1024, 'x')}, 0, 0, false, true});
    SendHttpRequest(server.Url("/endless"));
    plat::SetDialogService(&testsupport::Dialogs());
    EXPECT_FALSE(connectedDuringBox);
    EXPECT_EQ(dialogs.Messages(), QStringList{"The answer of the web server is too long"});
    EXPECT_EQ(server.Served(), 1);  // the server saw the client leave
    EXPECT_LE(WebResponseText.size(), MaxWebResponseChars);
    EXPECT_FALSE(HttpExchangeComplete());
}

// Six 1 MiB pieces run past MaxWebResponseChars. The exchange ends with one message, the kept text
// stays within the limit, and the exchange does not count as complete.
TEST_F(HttpExchange, OverlongAnswerIsCutOff) {
    const QByteArray piece(1024 * 1024, 'x');
    server.Route("/huge", Reply{{piece, piece, piece, piece, piece, piece}, 0, 0});
    SendHttpRequest(server.Url("/huge"));
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_LE(WebResponseText.size(), MaxWebResponseChars);
    EXPECT_FALSE(HttpExchangeComplete());
}
