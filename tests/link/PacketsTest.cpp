// Packet framing and the receive side: reply assembly, echoes, terminal
// text, the boot loader's words and the CTS event.
#include "LinkTestSupport.h"
#include "link/DeviceState.h"
#include "loader/DbgWindow.h"
#include "loader/LdrWindow.h"

#include <QPlainTextEdit>

using namespace linktest;

namespace {
const QString STX(QChar(2)), ETX(QChar(3)), NUL(QChar(0));
const QString kPowerOn = STX + "2105A1" + NUL + "1" + NUL + "3F" + ETX;
const QString kAck = STX + "01051" + NUL + "30" + NUL + "5C" + ETX;

class PacketsTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        // A query of A1 waits for its reply.
        AwaitingReply = true;
        ExchangeOpen = true;
        InPacket = false;
        RxPacket.clear();
        LastSentPacket = STX + "2003A1" + NUL + ETX;
    }
};
}  // namespace

TEST(PacketBuilding, LengthInLowerCaseHexOfAtLeastTwoDigits) {
    const QString stx(QChar(2)), etx(QChar(3)), nul(QChar(0));
    struct Case {
        QString type, data, expected;
    } cases[] = {
        {"20", "A1" + nul, stx + "2003A1" + nul + etx},
        {"30", "A1" + nul + "1" + nul, stx + "3005A1" + nul + "1" + nul + etx},
        {"30", "B1" + nul + "0123456789" + nul, stx + "300eB1" + nul + "0123456789" + nul + etx},
        {"30", "B1" + nul + QString(251, 'x') + nul, stx + "30ffB1" + nul + QString(251, 'x') + nul + etx},
        {"30", "B1" + nul + QString(252, 'x') + nul, stx + "30100B1" + nul + QString(252, 'x') + nul + etx},
    };
    for (const Case& c : cases) EXPECT_EQ(BuildPacket(c.type, c.data), c.expected) << c.data.size();
    InitCtrlCharNames();
    EXPECT_EQ(ShowCtrlChars(BuildPacket("20", "A1" + nul)), "(STX)2003A1(NUL)(ETX)");
}

TEST_F(PacketsTest, ReplyIsAssembledAcrossAnyChunking) {
    struct Case {
        const char* name;
        QStringList chunks;
        QString reply;
    };
    QStringList bytewise;
    for (QChar c : kPowerOn) bytewise << QString(c);
    const Case cases[] = {
        {"one byte at a time", bytewise, kPowerOn},
        {"two replies in one read: the second wins", {kAck + kPowerOn}, kPowerOn},
        {"garbage before STX", {"zz~\r\n" + kPowerOn.left(4), kPowerOn.mid(4)}, kPowerOn},
        {"CR LF inside the packet are dropped", {kPowerOn.left(5) + "\r\n" + kPowerOn.mid(5, 3), "\r" + kPowerOn.mid(8)},
         kPowerOn},
        {"STX inside a packet starts it again", {STX + "21xx" + kPowerOn}, kPowerOn},
        {"a lone ETX is a reply of its own", {ETX}, ETX},
    };
    for (const Case& c : cases) {
        SetUp();
        for (const QString& chunk : c.chunks) ReceiveChars(chunk);
        EXPECT_EQ(ReplyPacket, c.reply) << c.name;
        EXPECT_FALSE(AwaitingReply) << c.name;
        EXPECT_FALSE(InPacket) << c.name;
    }
}

TEST_F(PacketsTest, BackspaceInsideAPacketIsNeitherKeptNorASignOfTheBootLoader) {
    SetDeviceState("OC Loading");
    LoaderRxCount = 0;
    const quint32 before = LoaderActivityTotal;
    ReceiveChars(kPowerOn.left(7) + "\b-" + kPowerOn.mid(7));
    EXPECT_EQ(ReplyPacket, kPowerOn.left(7) + "-" + kPowerOn.mid(7));
    EXPECT_EQ(LoaderRxCount, 0);
    EXPECT_EQ(LoaderActivityTotal, before);
}

TEST_F(PacketsTest, OnlyASpinnerThatStandsAloneIsASignOfTheBootLoader) {
    SetDeviceState("OC Loading");
    LDR().Text1.SetText(QString());
    const struct {
        const char* name;
        QString text;
        int signs;
    } cases[] = {
        {"a status line of running firmware", "Input 1 - 720p\r\nLink | up\r\n", 0},
        {"the boot loader's spinner after its backspaces", "\\\b|\b/\b-", 7},
        {"a spinner at the start of a line", "ready\r\n|", 1},
        {"spinners one after the other", "\r\n||||", 1},
    };
    for (const auto& c : cases) {
        LDR().Text1.SetText(QString());
        const quint32 before = LoaderActivityTotal;
        ReceiveChars(c.text);
        EXPECT_EQ(LoaderActivityTotal - before, quint32(c.signs)) << c.name;
    }
}

TEST_F(PacketsTest, AReplyOutsideTheCommandsTimeOrForAnotherCodeIsDropped) {
    const QString versionReply = STX + "2108A9" + NUL + "1.10" + NUL + "07" + ETX;
    // The A1 query waits: a result for A9 is another command's.
    ReceiveChars(versionReply);
    EXPECT_TRUE(ReplyPacket.isEmpty());
    EXPECT_TRUE(AwaitingReply);
    EXPECT_EQ(LogWith("Reply to another command dropped"),
              QStringList{"Reply to another command dropped, A1 waits: (STX)2108A9(NUL)1.10(NUL)07(ETX)"});
    // Acknowledgements and error replies carry no code: they answer.
    ReceiveChars(kAck);
    EXPECT_EQ(ReplyPacket, kAck);
    EXPECT_FALSE(AwaitingReply);
    // No command's time runs: whatever comes is late.
    ExchangeOpen = false;
    ReceiveChars(kPowerOn);
    EXPECT_EQ(ReplyPacket, kAck);
    EXPECT_EQ(LogWith("Late reply dropped"),
              QStringList{"Late reply dropped, no command waits: (STX)2105A1(NUL)1(NUL)3F(ETX)"});
    ExchangeOpen = true;
}

TEST_F(PacketsTest, EchoIsDroppedAndTheWaitGoesOn) {
    ReceiveChars(LastSentPacket.toLower());  // compared without regard to case
    EXPECT_TRUE(ReplyPacket.isEmpty());
    EXPECT_TRUE(AwaitingReply);
    EXPECT_EQ(LogWith("Echo: "), QStringList{"Echo: (STX)2003a1(NUL)(ETX)"});
    ReceiveChars(kPowerOn);
    EXPECT_EQ(ReplyPacket, kPowerOn);
    EXPECT_FALSE(AwaitingReply);
}

TEST_F(PacketsTest, PacketWithoutEtxDoesNotGrowWithoutBound) {
    ReceiveChars(STX + QString(kMaxRxPacket + 100, 'a'));
    EXPECT_LE(RxPacket.size(), kMaxRxPacket);
    ReceiveChars(kAck);
    EXPECT_EQ(ReplyPacket, kAck);  // the next packet is still read
}

TEST_F(PacketsTest, TerminalTextAndTheBootLoaderWords) {
    LdrWindow& ldr = LDR();
    ldr.Text1.SetText(QString());
    // Outside terminal mode plain text is dropped.
    SetDeviceState("Powered");
    ReceiveChars("hello");
    EXPECT_TRUE(ldr.Text1.Text().isEmpty());

    SetDeviceState("Waiting");
    LoaderRxCount = 0;
    ReceiveChars("\r\nBoot\r\nLoad yrt file now.");
    EXPECT_EQ(ldr.Text1.Text(), "Boot\r\nLoad yrt file now.");  // no line breaks into an empty box
    EXPECT_TRUE(BootLoaderReady);
    EXPECT_FALSE(FirmwareValid);

    // The words act again at every later character, packet characters included.
    BootLoaderReady = false;
    ReceiveChars(kAck);
    EXPECT_TRUE(BootLoaderReady);
    EXPECT_FALSE(FirmwareValid);

    // Activity characters count; backspace removes the last one shown.
    ldr.Text1.SetText(QString());
    BootLoaderReady = false;
    ReceiveChars("|\b/\b-");
    EXPECT_EQ(ldr.Text1.Text(), "-");
    EXPECT_EQ(LoaderRxCount, 5);
    EXPECT_FALSE(BootLoaderReady);

    ReceiveChars("Transfer Failure. Power off and ");
    EXPECT_FALSE(LoaderFailed);
    ReceiveChars("restart.");
    EXPECT_TRUE(LoaderFailed);
}

TEST_F(PacketsTest, TerminalBoxKeepsTheNewestTextOfALongSession) {
    LdrWindow& ldr = LDR();
    plat::TextBox& dbg = DebuggerTerminalBox();
    ldr.Text1.SetText(QString());
    dbg.SetText(QString());
    SetDeviceState("Waiting");
    // Far more than a box keeps, in bursts as the line brings them.
    const QString line = QStringLiteral("status line of a processor that talks on and on\r\n");
    for (int i = 0; i < 3000; ++i) ReceiveChars(line);
    ReceiveChars("Load yrt file now.");
    for (plat::TextBox* box : {&ldr.Text1, &dbg}) {
        EXPECT_LE(box->Text().size(), 64 * 1024);
        EXPECT_GE(box->Text().size(), 32 * 1024);
        EXPECT_TRUE(box->Text().startsWith(line));  // cut at a line end
        EXPECT_TRUE(box->Text().endsWith(line + "Load yrt file now."));
        auto* shown = qobject_cast<QPlainTextEdit*>(box->Widget());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->toPlainText(), QString(box->Text()).replace("\r\n", "\n"));
    }
    EXPECT_TRUE(BootLoaderReady);
}

TEST_F(PacketsTest, ActivityCountStopsAtItsTop) {
    SetDeviceState("OC Loading");
    LoaderRxCount = 32766;
    ReceiveChars("\\|/");
    EXPECT_EQ(LoaderRxCount, 32767);
}

TEST_F(PacketsTest, DebuggerOnSkipsTheWordSearch) {
    DebuggerActive = true;
    LDR().Text1.SetText("Load yrt file now.");
    BootLoaderReady = false;
    FirmwareValid = false;
    ReceiveChars("x>");
    EXPECT_FALSE(BootLoaderReady);
    EXPECT_TRUE(FirmwareValid);  // the debugger's prompt
    EXPECT_EQ(LDR().Text1.Text(), "Load yrt file now.x>");
    DebuggerActive = false;
}

TEST_F(PacketsTest, DebuggerPromptPutsTheCaretAtTheEndAndLeavesTheFocus) {
    DbgWindow& dbg = DBG();
    dbg.Show();
    dbg.txtSend.SetVisible(true);
    dbg.txtSend.SetFocus();
    DebuggerActive = true;
    ReceiveChars("help\r\nversion 1.10\r\n>");
    DebuggerActive = false;
    auto* terminal = qobject_cast<QPlainTextEdit*>(dbg.Text1.Widget());
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->textCursor().position(), terminal->document()->characterCount() - 1);
    // The typed command line keeps the focus for the next command.
    EXPECT_EQ(dbg.Widget()->focusWidget(), dbg.txtSend.Widget());
}

TEST_F(PacketsTest, CtsDropIsTracedOncePerPositionAndCount) {
    plat::FakeSerialPort& port = UseFake();
    OpenLine();
    port.setCts(false);
    ASSERT_TRUE(plat::WaitFor([&] { return !port.ctsHolding(); }, 1000));
    EXPECT_EQ(LDR().CTSled.BackColor(), 0x0000FF);
    port.outputText(QString(60, 'y'));
    XfrPosition = 300;
    ClearLog();
    for (int i = 0; i < 3; ++i) P1_OnComm(plat::comm::EvCTS);
    EXPECT_EQ(LogWith("CTS Dropped"), QStringList{"CTS Dropped, Fileposition= 300, Bytes sent =40"});
    // A full block not yet started at the block's first position says nothing.
    port.outputText(QString(40, 'z'));
    XfrPosition = 100;
    P1_OnComm(plat::comm::EvCTS);
    EXPECT_EQ(LogWith("CTS Dropped").size(), 1);
    port.setCts(true);
    ASSERT_TRUE(plat::WaitFor([&] { return port.ctsHolding(); }, 1000));
    EXPECT_EQ(LDR().CTSled.BackColor(), 0x00FF00);
}

TEST(ReplyTimer, RunsFromTheWindowsLoadAndTicksOnceWithoutAWrite) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    plat::SetProgramFolder(dir.path());
    plat::SetTimeScale(0.002);
    ReplyTimedOut = false;
    AwaitingReply = true;
    SclWindow& scl = SCL();
    EXPECT_TRUE(scl.T1.Enabled());
    EXPECT_EQ(scl.T1.Interval(), 60000);
    EXPECT_TRUE(plat::WaitFor([] { return ReplyTimedOut; }, 2000));
    EXPECT_FALSE(AwaitingReply);
    EXPECT_FALSE(scl.T1.Enabled());
}
