// The demo of the README as a user meets it: the emulator program itself
// (vidrex-sim, as scripts/run-demo.sh starts it) on a pseudo-terminal linked
// as COM1 of a program folder made from the sample ZIVO.ini without a speed;
// Connect, Loader, Continue on the warning, Start and the demo file.
#include "LoaderFixture.h"

#include "common/PromptAnswerer.h"
#include "common/UserClicks.h"
#include "loader/DgWindow.h"
#include "startup/Startup.h"

#include <QProcess>
#include <QRegularExpression>

using namespace loadertest;

TEST_F(LoaderTest, TheDemoLoadCountsWithTheEmulatorProgram) {
    // A quarter of the real times, on both sides of the line.
    plat::SetTimeScale(0.25);
    QString ini = QString::fromLatin1(testsupport::ReadFile(testsupport::SourcePath("samples/ZIVO.ini")));
    ini.replace(QRegularExpression("^(\\s*Baud\\s*=)[^\\r\\n]*", QRegularExpression::MultilineOption |
                                                                     QRegularExpression::CaseInsensitiveOption),
                "\\1");
    Write("ZIVO.ini", ini.toLatin1());
    const QString demoFile = InFolder("Firmware Files/KTL8_1_12_demo.yrt");
    const QByteArray demo = testsupport::ReadFile(testsupport::SourcePath("samples/KTL8_1_12_demo.yrt"));
    ASSERT_FALSE(demo.isEmpty());
    testsupport::WriteFile(demoFile, demo);

    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral(ZIVO_BINARY_DIR) + "/bin/vidrex-sim",
              {"--folder", Folder(), "--com", "1", "--model", "KTL8", "--firmware", "1.11", "--firmware-after-load",
               "1.12", "--time-scale", "0.25"});
    // It prints the pseudo-terminal's path once the link is in place.
    ASSERT_TRUE(sim.waitForReadyRead(10000)) << "the emulator did not start";
    ASSERT_TRUE(QFileInfo(InFolder("ComPorts/COM1")).isSymLink());

    Main();
    ASSERT_FALSE(plat::ProgramEnding());
    SclWindow& w = SCL();
    // ZIVO.ini's 250 ms would be 62 ms here: 1 s of real time lets a busy
    // machine answer, and keeps short the waits for the answers to the speed
    // changes, which the emulator gives at the new speed, where nobody hears
    // them (three tries each).
    w.txtTO.SetText("4000");
    testsupport::PromptAnswerer mainPrompts;
    LdrPromptAnswerer loaderPrompts;
    ASSERT_TRUE(testsupport::ClickControl(w.cmdOpen));
    ASSERT_EQ(PowerState, "ON") << w.lblMessage.Caption().toStdString();
    EXPECT_EQ(w.txtPort.Text(), "COM1");

    testsupport::WhenReady([] { return DgLoaded() && DG().Visible(); },
                           [] { testsupport::ClickControl(DG().Command1); });
    ASSERT_TRUE(testsupport::ClickControl(w.cmdStart));
    ASSERT_TRUE(LDR().Visible());
    testsupport::Dialogs().QueueFile(demoFile);
    ASSERT_TRUE(testsupport::ClickControl(LDR().cmdStart));

    EXPECT_TRUE(loaderPrompts.prompts.isEmpty()) << loaderPrompts.prompts.join(" | ").toStdString();
    EXPECT_EQ(FirmwareVersion, "1.12");
    EXPECT_FALSE(QFile::exists(InFolder(kRestartFileName)));
    const QStringList log = LogLines();
    EXPECT_EQ(log.filter("Waiting 10 seconds while KTL8 reboots").size(), 1);
    EXPECT_EQ(log.filter("Communications re-established with the KTL8").size(), 1);
    EXPECT_EQ(DeviceState, "IDLE");

    w.P1().close();
    sim.terminate();
    EXPECT_TRUE(sim.waitForFinished(10000));
}
