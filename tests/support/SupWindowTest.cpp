#include "TestHttpServer.h"
#include "common/FileSizeLimit.h"
#include "common/TestSupport.h"
#include "common/UserClicks.h"
#include "common/When.h"
#include "control/SclWindow.h"
#include "platform/core/Events.h"
#include "platform/core/Work.h"
#include "platform/net/Network.h"
#include "platform/widgets/Shell.h"
#include "startup/Globals.h"
#include "support/HttpClient.h"
#include "support/SupWindow.h"
#include "support/core/UpdateList.h"

#include <QDir>
#include <algorithm>
#include <QElapsedTimer>
#include <QLocale>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using supporttest::Ok;
using supporttest::Reply;
using supporttest::TestHttpServer;
using supporttest::Whole;

namespace {
class SupportWindow : public ::testing::Test {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale::c());
        plat::SetProgramFolder(dir.path());
        plat::SetTimeScale(0.05);
        plat::SetShellService(&shell);
        plat::SetInternetConnectedOverride(true);
        testsupport::Dialogs().Clear();
        FirmwareFolder = dir.path() + "/Firmware Files/";
        QDir().mkpath(FirmwareFolder);
        UpdateListUrl = server.Url("/list");
        WebSites.Clear();
        WebSites.Add({"Forum", "http://forum.example/view?f=12"});
        WebSites.Add({"Guide", "www.guide.example/setup.html"});
        SCL().DeviceModel.SetText("KTL6");
        DebugMode = false;
        UpdateFiles.Clear();
        if (SupLoaded()) ResetWindow(SUP());
        server.Route("/list", Whole(Ok("ktl6_113,http://127.0.0.1:" + QByteArray::number(server.Port()) +
                                       "/f/ktl6_113.yrt\r\n"
                                       "ktl4_120,http://127.0.0.1/f/ktl4_120.yrt\r\n"
                                       "KTL6_114,http://127.0.0.1:" + QByteArray::number(server.Port()) +
                                       "/f/ktl6_114.yrt\r\n")));
    }
    void TearDown() override {
        plat::SetShellService(nullptr);
        plat::SetInternetConnectedOverride(std::nullopt);
    }
    // The window outlives a test when all run in one process.
    static void ResetWindow(SupWindow& w) {
        w.cmdUPDdone_Click();
        for (plat::CommandButton* b : {&w.cmdGetUPDlist, &w.cndDnLdYrt, &w.cmdDnLdRN}) b->SetEnabled(false);
        w.chkIE.SetValue(0);
        w.chkBrowser.SetValue(1);
        w.lstResponse.Clear();
        w.lstForums.Clear();
        for (const NameValue& site : WebSites) w.lstForums.AddItem(site.Name);
    }
    // Turns the update functions on, as enabling the buttons is all it takes.
    static void EnableUpdates() {
        SupWindow& w = SUP();
        w.cmdGetUPDlist.SetEnabled(true);
        w.cndDnLdYrt.SetEnabled(true);
        w.cmdDnLdRN.SetEnabled(true);
    }
    // Opens the window with the update functions on; its activation fetches the list.
    SupWindow& OpenWithList() {
        EnableUpdates();
        SupWindow& w = SUP();
        ShowSupportWindow();
        EXPECT_TRUE(plat::WaitFor([&] { return w.lstResponse.ListCount() == 2; }, 5000));
        return w;
    }
    // Shows the window as the main window's Support button does and fetches
    // the list with its button (an activation that comes meanwhile finds the
    // fetch under way and leaves it be).
    SupWindow& ShowWithList() {
        EnableUpdates();
        SupWindow& w = SUP();
        ShowSupportWindow();
        w.cmdGetUPDlist.PerformClick();
        EXPECT_EQ(w.lstResponse.ListCount(), 2);
        return w;
    }
    // Answers the overwrite question once it shows.
    static void AnswerOverwrite(bool yes) {
        testsupport::WhenReady([] { return SUP().Frame4.Visible(); },
                               [yes] { (yes ? SUP().cmdYes : SUP().cmdNo).PerformClick(); });
    }
    QString Status() const { return SUP().lblWWW.Caption(); }
    QString InFirmware(const QString& name) const { return FirmwareFolder + name; }

    QTemporaryDir dir;
    TestHttpServer server;
    plat::RecordingShell shell;
};
}  // namespace

// A window brought to the front is no input, so the gate never sees it:
// inside a wait of work (a firmware load) its activation fetches nothing,
// which would hold the load's wait up for as long as the server takes, and
// not afterwards either; the next activation fetches the list.
TEST_F(SupportWindow, BroughtToTheFrontDuringWorkItFetchesNothing) {
    SupWindow& w = SUP();
    w.Show();
    plat::WaitFor([] { return false; }, 100);  // activated, if the desktop does, with nothing to fetch
    EnableUpdates();
    const int activations = w.ActivationCount();
    const auto bringToTheFront = [&w] {
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(w.Widget(), &activate);
    };
    {
        const plat::BusyWork load(QStringLiteral("the firmware load runs on the line"));
        bool brought = false;
        QObject context;
        QTimer::singleShot(0, &context, [&] {
            bringToTheFront();
            brought = true;
        });
        ASSERT_TRUE(plat::WaitFor([&brought] { return brought; }, 5000));
        EXPECT_EQ(w.ActivationCount(), activations);
        EXPECT_EQ(server.Connections(), 0);
    }
    // What the work's end runs has run by then.
    plat::WaitFor([] { return false; }, 200);
    EXPECT_EQ(w.ActivationCount(), activations) << "the activation ran after the work";
    EXPECT_EQ(server.Connections(), 0);
    bringToTheFront();
    EXPECT_TRUE(plat::WaitFor([&w] { return w.lstResponse.ListCount() == 2; }, 5000));
}

TEST_F(SupportWindow, StartsWithTheNoticeAndFetchesNothing) {
    ShowSupportWindow();
    SupWindow& w = SUP();
    ASSERT_TRUE(plat::WaitFor([&] { return w.ActivationCount() > 0; }, 2000));
    EXPECT_EQ(w.Caption(), "Support and Update");
    EXPECT_FALSE(w.cmdGetUPDlist.Enabled());
    EXPECT_FALSE(w.cndDnLdYrt.Enabled());
    EXPECT_FALSE(w.cmdDnLdRN.Enabled());
    EXPECT_FALSE(w.cmdTroubleTicket.Enabled());
    EXPECT_TRUE(w.cmdZIVOhome.Enabled());
    EXPECT_TRUE(w.lblNotWorking.Visible());
    EXPECT_TRUE(w.lblNotWorking.Caption().startsWith("Please Note: Due to changes in the YRT Web Site design"));
    EXPECT_EQ(w.lblNotWorking.Caption().count("\r\n"), 2);
    EXPECT_FALSE(w.lstForums.Visible());
    EXPECT_FALSE(w.Label1.Visible());
    EXPECT_FALSE(w.Label15.Visible());
    EXPECT_EQ(w.lstForums.Items(), (QStringList{"Forum", "Guide"}));
    EXPECT_EQ(w.chkBrowser.Value(), 1);
    EXPECT_FALSE(w.chkBrowser.Visible());
    EXPECT_FALSE(w.Frame4.Visible());
    EXPECT_EQ(server.Connections(), 0);

    w.cmdZIVOhome.PerformClick();  // the one web function that acts
    EXPECT_EQ(shell.opened, QStringList{ZivoHomePage});
}

TEST_F(SupportWindow, EveryActivationFetchesTheListForTheModel) {
    SupWindow& w = OpenWithList();
    EXPECT_FALSE(w.lblNotWorking.Visible());
    EXPECT_TRUE(w.lstForums.Visible());
    EXPECT_EQ(w.lstResponse.Items(), (QStringList{"ktl6_113", "KTL6_114"}));
    EXPECT_EQ(UpdateFiles.UBound(), 2);
    EXPECT_TRUE(UpdateFiles[1].NotesURL.endsWith("/f/ktl6_113.php"));
    EXPECT_EQ(Status(), "");

    DebugMode = true;  // developer mode: every entry
    w.Form_Activate();
    EXPECT_EQ(w.lstResponse.ListCount(), 3);
    EXPECT_EQ(server.Connections(), 2);

    // Done hides the window; the list stays for the next opening.
    w.lblWWW.SetCaption("x");
    w.cmdUPDdone.PerformClick();
    EXPECT_FALSE(w.Visible());
    EXPECT_EQ(Status(), "");
    EXPECT_EQ(w.lstResponse.ListCount(), 3);
}

TEST_F(SupportWindow, FailedFetchKeepsTheEarlierList) {
    SupWindow& w = OpenWithList();
    server.Route("/list", Reply{{}, 0, 300});  // nothing at all
    QStringList statusDuringFetch;
    const testsupport::When fetching(HttpExchangeActive, [&] { statusDuringFetch << Status(); });
    w.cmdGetUPDlist.PerformClick();
    EXPECT_EQ(w.lstResponse.ListCount(), 2);
    EXPECT_EQ(statusDuringFetch, QStringList{"WWW - Operation in Progress, Please wait"});
    EXPECT_EQ(Status(), "");  // the exchange is over
    EXPECT_TRUE(testsupport::Dialogs().Messages().isEmpty());

    plat::SetTimeScale(0.005);  // a cut-off answer counts as no answer
    server.Route("/list", Reply{{"HTTP/1.0 200 OK\r\n\r\nktl6_200,http://h/ktl6_2"}, 0, 3000});
    w.cmdGetUPDlist.PerformClick();
    EXPECT_EQ(testsupport::Dialogs().Messages(), QStringList{"Connection timed out"});
    EXPECT_EQ(w.lstResponse.Items(), (QStringList{"ktl6_113", "KTL6_114"}));
    EXPECT_EQ(Status(), "");
}

TEST_F(SupportWindow, AnswerThatIsNoListKeepsTheEarlierListAndSaysWhy) {
    SupWindow& w = ShowWithList();
    const QByteArray entry = "ktl6_200,http://127.0.0.1/f/ktl6_200.yrt\r\n";
    const struct {
        QByteArray answer;
        QString message;
    } cases[] = {
        {"HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1/elsewhere\r\n\r\n",
         "The web server sent no list: it answered \"HTTP/1.0 302 Found\""},
        {"HTTP/1.0 404 Not Found\r\n\r\n" + entry, "The web server sent no list: it answered \"HTTP/1.0 404 Not Found\""},
        {"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n", "The web server sent no list: its answer has no complete head"},
        {"<html>" + entry, "The web server sent no list: its answer has no complete head"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 99\r\nContent-Length: " + QByteArray::number(entry.size()) + "\r\n\r\n" +
             entry,
         "The web server sent no list: its answer gives no single valid length"},
        {"HTTP/1.0 200 OK\r\nContent-Length: x\r\nContent-Length: " + QByteArray::number(entry.size()) + "\r\n\r\n" +
             entry,
         "The web server sent no list: its answer gives no single valid length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        testsupport::Dialogs().Clear();
        server.Route("/list", Whole(c.answer));
        w.cmdGetUPDlist.PerformClick();
        EXPECT_EQ(testsupport::Dialogs().Messages(), QStringList{c.message});
        EXPECT_EQ(w.lstResponse.Items(), (QStringList{"ktl6_113", "KTL6_114"}));
        EXPECT_EQ(UpdateFiles.UBound(), 2);
        EXPECT_EQ(Status(), "");
    }
    // The same length twice is one length.
    server.Route("/list", Whole("HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(entry.size()) +
                                "\r\ncontent-length: " + QByteArray::number(entry.size()) + "\r\n\r\n" + entry));
    w.cmdGetUPDlist.PerformClick();
    EXPECT_EQ(w.lstResponse.Items(), QStringList{"ktl6_200"});
}

// Entries used to be read from the whole answer text: one after the end
// that Content-Length gives was listed, and a head line ended by a lone CR
// ended the head early, so the head's next lines became entries.
TEST_F(SupportWindow, TheListIsReadFromTheBodyTheHeadDelimits) {
    SupWindow& w = ShowWithList();
    const QByteArray entry = "ktl6_200,http://127.0.0.1/f/ktl6_200.yrt\r\n";
    const QByteArray intruder = "ktl6_666,http://127.0.0.1/f/ktl6_666.yrt\r\n";
    const QByteArray answers[] = {
        "HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(entry.size()) + "\r\n\r\n" + entry + intruder,
        "HTTP/1.0 200 OK\r\nServer: test\r\r\n" + intruder + "\r\n" + entry,
        "HTTP/1.0 200 OK\r\nX-Note: a\rktl6_666,http://127.0.0.1/f/ktl6_666.yrt\r\n\r\n" + entry,
    };
    for (const QByteArray& answer : answers) {
        SCOPED_TRACE(answer.toStdString());
        server.Route("/list", Whole(answer));
        w.cmdGetUPDlist.PerformClick();
        EXPECT_TRUE(testsupport::Dialogs().Messages().isEmpty());
        EXPECT_EQ(w.lstResponse.Items(), QStringList{"ktl6_200"});
    }
}

TEST_F(SupportWindow, TricklingListServerMeetsTheOverallDeadline) {
    SupWindow& w = ShowWithList();
    // One byte every 50 ms, still going after the 15 s that five minutes
    // become: the overall limit ends the exchange, and the words say so. A
    // busy machine may hold the server's thread past the 1.5 s of silence
    // that end an exchange at this scale; the server's log tells, and then
    // the silence ended it rightly, which proves nothing of the overall
    // limit: that run is made again.
    plat::SetTimeScale(0.05);
    const qint64 silenceLimit = plat::ScaledMs(WebIdleTimeoutMs);
    QList<QByteArray> pieces{"HTTP/1.0 200 OK\r\n\r\n"};
    for (int i = 0; i < 400; ++i) pieces << "k";
    server.Route("/list", Reply{pieces, 50, 0});
    for (int run = 1;; ++run) {
        SCOPED_TRACE(run);
        testsupport::Dialogs().Clear();
        const int connection = server.Connections() + 1;
        const qint64 startMs = supporttest::SteadyMs();
        QElapsedTimer clock;
        clock.start();
        w.cmdGetUPDlist.PerformClick();
        const qint64 took = clock.elapsed();
        const qint64 silence = server.LongestSilence(connection, startMs, supporttest::SteadyMs());
        EXPECT_EQ(w.lstResponse.Items(), (QStringList{"ktl6_113", "KTL6_114"}));
        EXPECT_EQ(Status(), "");
        EXPECT_FALSE(HttpExchangeActive());
        if (testsupport::Dialogs().Messages() != QStringList{"Connection timed out"}) {
            EXPECT_EQ(testsupport::Dialogs().Messages(),
                      QStringList{"The web server did not finish its answer within 5 minutes"});
            EXPECT_GE(took, plat::ScaledMs(WebTotalTimeoutMs));
            break;
        }
        // (The program's clock and the log's round to whole milliseconds.)
        ASSERT_GE(silence, silenceLimit - 1) << "the server's log shows no silence over " << silence
                                             << " ms, yet the exchange ended as silent after " << took << " ms";
        ASSERT_LT(run, 3) << "the server's thread was held past the silence limit in every run";
    }
}

TEST_F(SupportWindow, ListCutShortByAResetOrBeforeItsLengthKeepsTheEarlierList) {
    SupWindow& w = OpenWithList();
    const QByteArray cut = "HTTP/1.0 200 OK\r\n\r\nktl6_200,http://127.0.0.1:1808";
    const Reply cases[] = {
        Reply{{cut}, 0, 0, true},  // reset by the server
        Whole("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nktl6_200,http://127.0.0.1:1808"),
    };
    for (const Reply& reply : cases) {
        testsupport::Dialogs().Clear();
        server.Route("/list", reply);
        w.cmdGetUPDlist.PerformClick();
        EXPECT_EQ(testsupport::Dialogs().Messages().size(), 1);
        EXPECT_FALSE(HttpExchangeComplete());
        EXPECT_EQ(w.lstResponse.Items(), (QStringList{"ktl6_113", "KTL6_114"}));
        EXPECT_TRUE(UpdateFiles[1].FileURL.endsWith("/f/ktl6_113.yrt"));
    }
}

TEST_F(SupportWindow, OnlyWebAddressesOfTheListGoToTheDesktop) {
    const QString local = dir.filePath("local.yrt");
    testsupport::WriteFile(local, "x");
    testsupport::WriteFile(dir.filePath("local.php"), "x");
    server.Route("/list", Whole(Ok("ktl6_9," + local.toLatin1() + "\r\n")));
    EnableUpdates();
    SupWindow& w = SUP();
    ShowSupportWindow();
    ASSERT_TRUE(plat::WaitFor([&] { return w.lstResponse.ListCount() == 1; }, 5000));
    w.lstResponse.SetListIndex(0);
    w.cmdDnLdRN.PerformClick();  // notes as a web page
    w.chkIE.SetValue(1);
    w.cndDnLdYrt.PerformClick();  // the browser's download
    EXPECT_TRUE(shell.opened.isEmpty());
    EXPECT_EQ(Status(), "Error downloading file, Error code=" + QString::number(plat::download::UnknownProtocol));
}

TEST_F(SupportWindow, WithoutInternetTheActivationReportsAndFetchesNothing) {
    EnableUpdates();
    plat::SetInternetConnectedOverride(false);
    SUP().Form_Activate();
    EXPECT_TRUE(SCL().lblMessage.Caption().startsWith(
        "The PC is not connected to the Internet.  Support functions are not available"));
    EXPECT_EQ(server.Connections(), 0);
    SCL().lblMessage.SetCaption(QString());
    CheckInternetAndGetUpdates();
    EXPECT_TRUE(SCL().lblMessage.Caption().startsWith("The PC is not connected to the Internet."));
    plat::SetInternetConnectedOverride(true);
    CheckInternetAndGetUpdates();
    EXPECT_EQ(SUP().lstResponse.ListCount(), 2);
}

TEST_F(SupportWindow, NothingSelectedBeepsAndClearsLater) {
    SupWindow& w = OpenWithList();
    const int beeps = plat::BeepCount();
    w.cndDnLdYrt.PerformClick();
    EXPECT_EQ(plat::BeepCount() - beeps, 2);
    EXPECT_EQ(Status(), "No file has been selected");
    w.cmdDnLdRN.PerformClick();
    EXPECT_EQ(Status(), "No file has been selected");
    EXPECT_TRUE(plat::WaitFor([&] { return Status().isEmpty(); }, 2000));
    EXPECT_FALSE(w.tmrCaption.Enabled());
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(SupportWindow, DownloadsFirmwareAndAsksBeforeOverwriting) {
    server.Route("/f/ktl6_113.yrt", Whole(Ok(QByteArray(1234, 'a'))));
    SupWindow& w = OpenWithList();
    w.lstResponse.SetListIndex(0);
    w.lstResponse.PerformDblClick();
    EXPECT_EQ(Status(), "Download of 'ktl6_113.yrt' Complete, 001,234 bytes");
    EXPECT_EQ(testsupport::ReadFile(InFirmware("ktl6_113.yrt")), QByteArray(1234, 'a'));

    testsupport::WriteFile(InFirmware("ktl6_113.yrt"), "kept");
    AnswerOverwrite(false);
    w.cndDnLdYrt.PerformClick();
    EXPECT_EQ(OverwriteAnswer, 7);
    EXPECT_EQ(Status(), "Retrieval of file 'ktl6_113.yrt' cancelled by user");
    EXPECT_EQ(testsupport::ReadFile(InFirmware("ktl6_113.yrt")), "kept");

    AnswerOverwrite(true);
    w.cndDnLdYrt.PerformClick();
    EXPECT_EQ(OverwriteAnswer, 6);
    EXPECT_FALSE(w.Frame4.Visible());
    EXPECT_EQ(testsupport::ReadFile(InFirmware("ktl6_113.yrt")), QByteArray(1234, 'a'));
}

// A download that takes a while: the status line says what comes and how far
// it is while it runs (the window keeps painting), a click on the window
// meanwhile changes nothing, and the words that say how it ended stay until
// the user's next click, also when an earlier status was still due to be
// cleared.
TEST_F(SupportWindow, DownloadShowsItsProgressAndItsEndStaysUntilTheUserActs) {
    // The server holds the file after its head until the window has shown
    // what comes, and the rest after the first kilobyte until the window has
    // shown it and the user has clicked: a busy machine that reads late
    // would otherwise take several pieces, or the whole file, at once. The
    // pause limit of 15 s (at this scale) outlasts any hold a busy machine
    // makes.
    plat::SetTimeScale(0.5);
    Reply slow;
    slow.pieces << "HTTP/1.0 200 OK\r\nContent-Length: 8000\r\n\r\n";
    for (int i = 0; i < 8; ++i) slow.pieces << QByteArray(1000, 'y');
    slow.pauseMs = 80;
    slow.holdAfter = {0, 1};
    server.Route("/f/ktl6_113.yrt", slow);
    SupWindow& w = OpenWithList();
    ASSERT_TRUE(testsupport::ClickControl(w.cndDnLdYrt));  // nothing selected yet
    ASSERT_EQ(Status(), "No file has been selected");
    ASSERT_TRUE(w.tmrCaption.Enabled());

    QStringList seen;
    int paints = 0;  // of the status line while it says what comes
    bool clicked = false;
    struct PaintCounter : QObject {
        std::function<void()> painted;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) painted();
            return false;
        }
    } counter;
    counter.painted = [&] { paints += Status().startsWith("Retrieving") ? 1 : 0; };
    w.lblWWW.Widget()->installEventFilter(&counter);
    QTimer watch;
    bool announced = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (seen.isEmpty() || seen.last() != Status()) seen << Status();
        if (!announced && Status() == "Retrieving yrt file 'ktl6_113.yrt'") {
            announced = true;
            server.Release();
        }
        if (!clicked && Status().contains(" of 8,000 bytes")) {
            clicked = true;
            testsupport::ClickListRow(w.lstResponse, 1);  // the user clicks while it downloads
            server.Release();
        }
    });
    watch.start(5);
    ASSERT_TRUE(testsupport::DoubleClickListRow(w.lstResponse, 0));
    watch.stop();
    w.lblWWW.Widget()->removeEventFilter(&counter);

    EXPECT_TRUE(seen.contains("Retrieving yrt file 'ktl6_113.yrt'")) << seen.join(" | ").toStdString();
    // Shown from the start to the end: the earlier status's clearing does not take it.
    EXPECT_FALSE(seen.mid(std::max<qsizetype>(0, seen.indexOf("Retrieving yrt file 'ktl6_113.yrt'"))).contains(""))
        << seen.join(" | ").toStdString();
    const bool progress = std::any_of(seen.begin(), seen.end(), [](const QString& s) {
        return s.startsWith("Retrieving yrt file 'ktl6_113.yrt', ") && s.endsWith(" of 8,000 bytes") &&
               !s.contains(" 8,000 of");
    });
    EXPECT_TRUE(progress) << seen.join(" | ").toStdString();
    EXPECT_TRUE(clicked);
    EXPECT_GT(paints, 0);
    EXPECT_EQ(testsupport::ReadFile(InFirmware("ktl6_113.yrt")), QByteArray(8000, 'y'));
    EXPECT_EQ(Status(), "Download of 'ktl6_113.yrt' Complete, 008,000 bytes");
    EXPECT_EQ(w.lstResponse.ListIndex(), 0);  // the click made meanwhile did nothing
    EXPECT_FALSE(w.tmrCaption.Enabled());     // nothing is due to clear the words
    plat::DoEvents();
    EXPECT_EQ(Status(), "Download of 'ktl6_113.yrt' Complete, 008,000 bytes");

    ASSERT_TRUE(testsupport::ClickListRow(w.lstResponse, 1));
    EXPECT_TRUE(Status().isEmpty());
}

TEST_F(SupportWindow, FailedDownloadKeepsTheOldFile) {
    SupWindow& w = OpenWithList();
    w.lstResponse.SetListIndex(1);  // its file is not on the server
    testsupport::WriteFile(InFirmware("KTL6_114.yrt"), "good");
    AnswerOverwrite(true);
    w.cndDnLdYrt.PerformClick();
    EXPECT_EQ(Status(), "Error downloading file, Error code=-2146697211");
    EXPECT_EQ(testsupport::ReadFile(InFirmware("KTL6_114.yrt")), "good");
    EXPECT_EQ(QDir(FirmwareFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"KTL6_114.yrt"});
}

// A full disk: the download said "Complete" and left an empty file where the
// old one was.
TEST_F(SupportWindow, ADownloadOntoAFullDiskKeepsTheOldFileAndSaysSo) {
    server.Route("/f/ktl6_113.yrt", Whole(Ok(QByteArray(1234, 'a'))));
    SupWindow& w = OpenWithList();
    w.lstResponse.SetListIndex(0);
    testsupport::WriteFile(InFirmware("ktl6_113.yrt"), "good");
    AnswerOverwrite(true);
    {
        testsupport::FileSizeLimit limit(100);
        w.cndDnLdYrt.PerformClick();
    }
    EXPECT_EQ(Status(), "Error downloading file, Error code=" + QString::number(plat::download::WriteFault));
    EXPECT_EQ(testsupport::ReadFile(InFirmware("ktl6_113.yrt")), "good");
    EXPECT_EQ(QDir(FirmwareFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"ktl6_113.yrt"});
}

TEST_F(SupportWindow, ReleaseNotesThatCannotBeWrittenAreReported) {
    server.Route("/f/ktl6_113.php", Whole(Ok("<!-- #BeginEditable \"content\" --><p>x</p>\r\n")));
    SupWindow& w = OpenWithList();
    w.chkBrowser.SetValue(0);
    w.lstResponse.SetListIndex(0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("ReleaseNotes.html"));  // a folder holds its name
    w.cmdDnLdRN.PerformClick();
    EXPECT_EQ(Status(), "Could not write '" + plat::InProgramFolder("ReleaseNotes.html") + "': " +
                            QString::fromLocal8Bit(std::strerror(EISDIR)));
    EXPECT_TRUE(shell.opened.isEmpty());
}

TEST_F(SupportWindow, BrowserDialogDownloadHandsTheAddressOver) {
    SupWindow& w = OpenWithList();
    w.chkIE.SetValue(1);
    w.lstResponse.SetListIndex(0);
    w.cndDnLdYrt.PerformClick();
    EXPECT_EQ(shell.opened, QStringList{UpdateFiles[1].FileURL});
    EXPECT_EQ(Status(), "Download of 'ktl6_113.yrt' Complete");
    EXPECT_FALSE(QFile::exists(InFirmware("ktl6_113.yrt")));
}

TEST_F(SupportWindow, ReleaseNotesOpenAsWebPageOrAsCutPage) {
    SupWindow& w = OpenWithList();
    w.lstResponse.SetListIndex(0);
    w.cmdDnLdRN.PerformClick();  // the box starts ticked: the page itself
    EXPECT_EQ(shell.opened, QStringList{UpdateFiles[1].NotesURL});

    server.Route("/f/ktl6_113.php",
                 Whole(Ok("<html><!-- #BeginEditable \"content\" --><p>Fixed</p><p><b>Download</b></p>tail\r\n"
                          "<p>second line</p>\r\n")));
    w.chkBrowser.SetValue(0);
    shell.keepWindowsOpen = true;
    bool minimisedWhileOpen = false;
    QString notesWhileOpen;
    const testsupport::When opened([&] { return shell.OpenWindows() > 0; }, [&] {
        minimisedWhileOpen = SCL().Widget()->isMinimized() && w.Widget()->isMinimized();
        notesWhileOpen = QString::fromLatin1(testsupport::ReadFile(plat::InProgramFolder("ReleaseNotes.html")));
        shell.CloseWindows();
    });
    w.cmdDnLdRN.PerformClick();
    EXPECT_EQ(shell.opened.last(), plat::InProgramFolder("ReleaseNotes.html"));
    EXPECT_TRUE(minimisedWhileOpen);
    EXPECT_EQ(notesWhileOpen, "<p>Fixed</p></td></tr></table>\r\n");
    EXPECT_FALSE(SCL().Widget()->isMinimized());
    EXPECT_FALSE(w.Widget()->isMinimized());
    EXPECT_FALSE(QFile::exists(plat::InProgramFolder("ReleaseNotes.html")));
    EXPECT_FALSE(QFile::exists(InFirmware("ktl6_113.php")));
}

TEST_F(SupportWindow, NotesWithoutMarkerOrAssociationAreReported) {
    SupWindow& w = OpenWithList();
    w.chkBrowser.SetValue(0);
    w.lstResponse.SetListIndex(0);
    server.Route("/f/ktl6_113.php", Whole(Ok("<html>\n<p>no marker</p>\n")));
    w.cmdDnLdRN.PerformClick();
    EXPECT_EQ(Status(), "Release notes missing Marker 1, can not format");
    EXPECT_FALSE(QFile::exists(InFirmware("ktl6_113.php")));
    EXPECT_TRUE(shell.opened.isEmpty());

    server.Route("/f/ktl6_113.php", Whole(Ok("<!-- #BeginEditable \"content\" --><p>x</p>\r\n")));
    shell.association.clear();
    w.cmdDnLdRN.PerformClick();
    EXPECT_EQ(testsupport::Dialogs().Messages(),
              QStringList{"There is no associated program for files of type 'html'.\r\n"
                          "The normal association for 'html' is 'Internet Explorer'\r\n"
                          "Set up the association by opening a folder and using tools/options/file types\r\n"});
    EXPECT_TRUE(QFile::exists(InFirmware("ktl6_113.php")));  // the downloaded page stays
    EXPECT_FALSE(QFile::exists(plat::InProgramFolder("ReleaseNotes.html")));

    // No to the overwrite question shows the page already there.
    shell.association = "browser.desktop";
    AnswerOverwrite(false);
    w.cmdDnLdRN.PerformClick();
    EXPECT_EQ(shell.opened, QStringList{plat::InProgramFolder("ReleaseNotes.html")});
    EXPECT_EQ(server.Requests().size(), 3);  // the list and the two pages before
}

TEST_F(SupportWindow, WebSiteOpensAndWindowsStayMinimisedUntilItCloses) {
    SCL().Show();
    SupWindow& w = OpenWithList();  // the web-site list shows with the update functions on
    shell.keepWindowsOpen = true;
    bool minimised = false;
    const testsupport::When opened([&] { return shell.OpenWindows() > 0; }, [&] {
        minimised = SCL().Widget()->isMinimized() && w.Widget()->isMinimized();
        shell.CloseWindows();
    });
    w.lstForums.SetListIndex(1);
    w.lstForums.PerformDblClick();
    EXPECT_EQ(shell.opened, QStringList{"http://www.guide.example/setup.html"});
    EXPECT_TRUE(minimised);
    EXPECT_FALSE(SCL().Widget()->isMinimized());
    EXPECT_FALSE(w.Widget()->isMinimized());
}

// Without a browser the failure shows in the support window, where the
// user pressed the button, not in the trace box behind it.
TEST_F(SupportWindow, ALinkThatCannotBeOpenedIsReportedInTheWindow) {
    SCL().Show();
    ShowSupportWindow();
    SupWindow& w = SUP();
    shell.noBrowser = true;
    const int beeps = plat::BeepCount();
    w.cmdZIVOhome.PerformClick();
    EXPECT_TRUE(Status().startsWith("Could not open '" + ZivoHomePage + "'")) << Status().toStdString();
    EXPECT_EQ(plat::BeepCount() - beeps, 3);
    EXPECT_TRUE(testsupport::ReadFile(dir.filePath("LogFile.txt")).contains("Could not open"));
}

TEST_F(SupportWindow, ListNamesCannotReachOutsideTheFirmwareFolder) {
    server.Route("/list", Whole(Ok("ktl6_../../../escape,http://127.0.0.1/x.yrt\r\n"
                                   "ktl6_..\\evil,http://127.0.0.1/y.yrt\r\n")));
    EnableUpdates();
    SUP().Form_Activate();
    EXPECT_EQ(SUP().lstResponse.ListCount(), 0);
    EXPECT_EQ(UpdateFiles.UBound(), 0);
}

TEST_F(SupportWindow, FailedFetchIsNotRepeatedByTheActivationAfterItsErrorBox) {
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    UpdateListUrl = QStringLiteral("http://127.0.0.1:%1/list").arg(closed.serverPort());
    closed.close();
    EnableUpdates();
    SupWindow& w = SUP();
    w.Show();
    w.Form_Activate();
    w.Form_Activate();  // the window comes back to the front after the box
    EXPECT_EQ(testsupport::Dialogs().Messages().size(), 1);
    w.cmdGetUPDlist.PerformClick();  // the button tries again
    EXPECT_EQ(testsupport::Dialogs().Messages().size(), 2);
    w.cmdUPDdone.PerformClick();
    UpdateListUrl = server.Url("/list");
    w.Form_Activate();  // so does the next opening
    EXPECT_EQ(w.lstResponse.ListCount(), 2);
}
