// A processor that answers every command a little after the program's reply
// time-out: connecting (three tries per probe) and the whole settings read
// finish, and every reply is taken by the command it answers, in-process and
// over a pseudo-terminal.
#include "ControlTestSupport.h"
#include "common/FakeLine.h"
#include "control/SettingsGrid.h"
#include "link/CommandExchange.h"
#include "link/Packets.h"
#include "platform/serial/TermiosSerialPort.h"
#include "startup/FwrWindow.h"
#include "startup/MdlWindow.h"
#include "startup/helpers/Helpers.h"
#include "vidrex-sim/ProcessorThread.h"

#include <QFile>

using controltest::ControlTest;

namespace {
// The command code of a traced packet: "(STX)" type, two length digits, code.
QString TracedCode(const QString& line, const QString& prefix) {
    const int at = line.indexOf("(STX)", prefix.size());
    return at < 0 ? QString() : line.mid(at + 5 + 4, 2);
}

// The sample ZIVO.ini with only a few settings of each frame in its
// catalogue: every command here takes over a second, and a few show as
// well as all whether each reply went to its own command.
QByteArray SmallCatalogue(const QByteArray& ini) {
    static const QStringList kept = {"Presets",     "Display Profiles", "Brightness",  "Black Level", "Resolution",
                                     "Output Delay", "Model /R",        "Firmware /R", "OSD Language"};
    QByteArray out;
    bool inCommands = false;
    for (const QByteArray& line : ini.split('\n')) {
        if (line.startsWith('[')) inCommands = line.startsWith("[COMMANDS]");
        const QString name = QString::fromLatin1(line.left(line.indexOf('='))).trimmed();
        if (inCommands && line.contains('=') && !line.startsWith('\'') && !kept.contains(name)) continue;
        out += line + '\n';
    }
    out.chop(1);
    return out;
}
}  // namespace

TEST_F(ControlTest, RepliesLaterThanTheTimeOutAreTakenOnlyByTheirOwnCommands) {
    const struct {
        const char* name;
        bool pty;
    } cases[] = {{"in-process", false}, {"pseudo-terminal", true}};
    const QByteArray ini = SmallCatalogue(testsupport::ReadFile(testsupport::SourcePath("samples/ZIVO.ini")));
    // Every reply comes 200 ms after the time-out: at four times the time,
    // the time-out is 400 ms and the pause after it, in which a reply still
    // answers its command, 400 ms. So a reply comes in the middle of that
    // pause, and in the middle of the search's second try, which takes it;
    // the next command waits for the reply to that second try until 200 ms
    // after it comes (twice the time-out after its write). Margins of 200 ms
    // that a busy machine does not eat; shrunk, a stall of the test process
    // would swallow them.
    plat::SetTimeScale(4.0);
    for (const auto& c : cases) {
        ReadCatalogue(ini);
        vidrex::Config config;
        config.poweredOn = true;
        config.baud = 19200;
        config.firmware = "1.10";
        // 150 ms and the time-out's 100 ms, scaled alike.
        config.replyDelayMs = 150;
        config.packetTimeoutMs = 4000;
        vidrex::ProcessorThread sim(config, vidrex::ParseCommandTable(QString::fromLatin1(ini)));
        SclWindow& w = SCL();
        if (c.pty) {
            QString error;
            ASSERT_TRUE(sim.putOnPty(InFolder("ComPorts/COM1"), &error)) << error.toStdString();
            w.SetPort(std::make_unique<plat::TermiosSerialPort>());
            AttachLinkEvents();
        } else {
            vidrex::AttachToFake(sim, testsupport::PutFakePortOnMainWindow(false));
        }
        w.lstPort.Clear();
        for (const char* port : {"?????", "COM1"}) w.lstPort.AddItem(port);
        w.lstPort.SetListIndex(1);
        w.lstRate.Clear();
        for (const char* rate : {"?????", "19200"}) w.lstRate.AddItem(rate);
        w.lstRate.SetListIndex(1);
        w.txtTO.SetText("100");
        w.txtretry.SetText("3");
        w.chkConfirm.SetValue(0);
        BuildSettingsGrid();
        PowerState.clear();
        // A reply taken for another command would open the model or
        // firmware question: the test says so and answers it.
        QTimer questions;
        QObject::connect(&questions, &QTimer::timeout, [&c] {
            if ((FwrLoaded() && FWR().Visible()) || (MdlLoaded() && MDL().Visible())) {
                ADD_FAILURE() << c.name << ": the model or firmware question opened";
                if (FwrLoaded() && FWR().Visible()) FWR().Command1.PerformClick();
                if (MdlLoaded() && MDL().Visible()) MDL().lstModels.SetListIndex(0);
            }
        });
        questions.start(5);
        QFile::remove(InFolder("LogFile.txt"));

        w.cmdOpen.PerformClick();

        EXPECT_EQ(PowerState, "ON") << c.name;
        EXPECT_EQ(w.DeviceModel.Text(), "KTL6") << c.name;
        EXPECT_EQ(w.txtFirmware.Text(), "1.10") << c.name;
        // Every setting shows what the processor holds.
        int shown = 0;
        for (const CommandRecord& row : Commands) {
            if (row.LabelIndex == 0 || row.WriteOnly) continue;
            auto& labels = row.Group == 1 ? w.lblSettingTop : row.Group == 2 ? w.lblSettingMid : w.lblSettingBtm;
            const QString reply =
                QString::fromLatin1(vidrex::Processor::ResultReply(row.Code.toUpper(), sim->value(row.Code).toLatin1()));
            EXPECT_EQ(labels[row.LabelIndex].Caption(), row.Name + "=" + DecodeReplyValue(reply)) << c.name;
            ++shown;
        }
        EXPECT_EQ(shown, 7) << c.name;
        // Each result follows the packet of its own code; the replies to the
        // search's earlier tries were dropped.
        QString sent;
        int results = 0;
        for (const QString& line : LogLines()) {
            if (line.startsWith("Sent: ")) sent = TracedCode(line, "Sent: ");
            if (!line.startsWith("Rply: ")) continue;
            EXPECT_EQ(TracedCode(line, "Rply: "), sent) << c.name << ": " << line.toStdString();
            ++results;
        }
        EXPECT_GT(results, 7) << c.name;
        // The answer to the search's second try was waited for, and dropped,
        // before the firmware question went out. (A program held back past
        // the first reply finds it in at its time-out, as it should, and
        // sends no second try.)
        const QStringList log = LogLines();
        const auto first = [&log](const QString& start) {
            for (qsizetype i = 0; i < log.size(); ++i)
                if (log[i].startsWith(start)) return i;
            return qsizetype(-1);
        };
        const qsizetype firmwareQuestion = first("Sent: (STX)2003A9");
        ASSERT_GE(firmwareQuestion, 0) << c.name;
        if (log.mid(0, firmwareQuestion).filter("Sent: (STX)2003A1").size() > 1) {
            const qsizetype dropped = first("Late reply dropped, no command waits: (STX)2105A1");
            EXPECT_GE(dropped, 0) << c.name;
            EXPECT_LT(dropped, firmwareQuestion) << c.name;
        }
        EXPECT_FALSE(w.lblMessage.Caption().contains("un-recognized")) << c.name;
        w.P1().close();
    }
}
