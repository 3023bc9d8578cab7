// Packet framing and the receive side without a window: reply assembly,
// echoes, late and foreign replies, the terminal text and the boot loader's
// signs and words.
#include "link/protocol/Packet.h"
#include "link/protocol/Receiver.h"
#include "startup/helpers/Helpers.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {
const QString STX(QChar(2)), ETX(QChar(3)), NUL(QChar(0));
const QString kPowerOn = STX + "2105A1" + NUL + "1" + NUL + "3F" + ETX;
const QString kAck = STX + "01051" + NUL + "30" + NUL + "5C" + ETX;

// What the receiver tells the windows.
struct RecordedHooks : ReceiveHooks {
    QStringList traces;
    int repliesTaken = 0;
    int prompts = 0;
    void trace(const QString& line) override { traces << line; }
    void replyTaken() override { ++repliesTaken; }
    void promptSeen() override { ++prompts; }
    QStringList tracesWith(const QString& prefix) const {
        QStringList out;
        for (const QString& line : traces)
            if (line.startsWith(prefix)) out << line;
        return out;
    }
};

class Receive : public ::testing::Test {
protected:
    void SetUp() override {
        InitCtrlCharNames();
        // A query of A1 waits for its reply.
        link = LinkState();
        link.awaitingReply = true;
        link.exchangeOpen = true;
        link.lastSentPacket = STX + "2003A1" + NUL + ETX;
        hooks = RecordedHooks();
    }
    // One burst as the receive event hands it over: the terminals start from
    // what their boxes show (the debugger's only in terminal mode, as its
    // window then is made), and the boxes take the change at the end.
    void receive(const QString& chars) {
        TerminalText loader, debugger;
        loader.load(loaderBox);
        if (mode.terminal) debugger.load(debuggerBox);
        ReceiveChars(chars, link, mode, loader, debugger, hooks);
        for (auto [text, box] : {std::pair{&loader, &loaderBox}, std::pair{&debugger, &debuggerBox}}) {
            box->chop(text->removed());
            *box += text->added();
        }
    }

    LinkState link;
    ReceiveMode mode;
    QString loaderBox, debuggerBox;
    RecordedHooks hooks;
};
}  // namespace

TEST(PacketBuilding, LengthInLowerCaseHexOfAtLeastTwoDigits) {
    struct Case {
        QString type, data, expected;
    } cases[] = {
        {"20", "A1" + NUL, STX + "2003A1" + NUL + ETX},
        {"30", "A1" + NUL + "1" + NUL, STX + "3005A1" + NUL + "1" + NUL + ETX},
        {"30", "B1" + NUL + "0123456789" + NUL, STX + "300eB1" + NUL + "0123456789" + NUL + ETX},
        {"30", "B1" + NUL + QString(251, 'x') + NUL, STX + "30ffB1" + NUL + QString(251, 'x') + NUL + ETX},
        {"30", "B1" + NUL + QString(252, 'x') + NUL, STX + "30100B1" + NUL + QString(252, 'x') + NUL + ETX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildPacket(c.type, c.data), c.expected) << c.data.size();
        // The code comes back out whether the length has two digits or three.
        EXPECT_EQ(CommandCodeOf(c.expected), c.data.left(2)) << c.data.size();
    }
    InitCtrlCharNames();
    EXPECT_EQ(ShowCtrlChars(BuildPacket("20", "A1" + NUL)), "(STX)2003A1(NUL)(ETX)");
    // A length that does not fit the packet, or no code at all, names none.
    for (const QString& notAPacket : {kPowerOn.left(8) + ETX, STX + "2001A" + ETX, QString("A1"), QString()})
        EXPECT_TRUE(CommandCodeOf(notAPacket).isEmpty()) << ShowCtrlChars(notAPacket).toStdString();
}

TEST(PacketBuilding, FramingCharactersAreFound) {
    EXPECT_FALSE(HasFramingChar("plain value \x01\x04\x7f"));
    for (const QString& c : {NUL, STX, ETX}) EXPECT_TRUE(HasFramingChar("ab" + c + "cd"));
}

TEST_F(Receive, ReplyIsAssembledAcrossAnyChunking) {
    struct Case {
        const char* name;
        QStringList chunks;
        QString reply;
        quint32 framed;  // packets counted from their STX to their ETX
    };
    QStringList bytewise;
    for (QChar c : kPowerOn) bytewise << QString(c);
    const Case cases[] = {
        {"one byte at a time", bytewise, kPowerOn, 1},
        {"two replies in one read: the second wins", {kAck + kPowerOn}, kPowerOn, 2},
        {"garbage before STX", {"zz~\r\n" + kPowerOn.left(4), kPowerOn.mid(4)}, kPowerOn, 1},
        {"CR LF inside the packet are dropped", {kPowerOn.left(5) + "\r\n" + kPowerOn.mid(5, 3), "\r" + kPowerOn.mid(8)},
         kPowerOn, 1},
        {"STX inside a packet starts it again", {STX + "21xx" + kPowerOn}, kPowerOn, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        for (const QString& chunk : c.chunks) receive(chunk);
        EXPECT_EQ(link.replyPacket, c.reply) << c.name;
        EXPECT_FALSE(link.awaitingReply) << c.name;
        EXPECT_FALSE(link.inPacket) << c.name;
        EXPECT_EQ(link.packetsReceivedTotal, c.framed) << c.name;
        EXPECT_GE(hooks.repliesTaken, 1) << c.name;
        EXPECT_TRUE(link.firmwareValid) << c.name;
    }
}

TEST_F(Receive, BackspaceInsideAPacketIsNeitherKeptNorASignOfTheBootLoader) {
    mode.terminal = true;
    receive(kPowerOn.left(7) + "\b-" + kPowerOn.mid(7));
    EXPECT_EQ(link.replyPacket, kPowerOn.left(7) + "-" + kPowerOn.mid(7));
    EXPECT_EQ(link.loaderRxCount, 0);
    EXPECT_EQ(link.loaderActivityTotal, 0u);
    EXPECT_TRUE(loaderBox.isEmpty());
}

TEST_F(Receive, OnlyASpinnerThatStandsAloneIsASignOfTheBootLoader) {
    mode.terminal = true;
    // The spinner characters among the signs: one a block written.
    const struct {
        const char* name;
        QString text;
        int signs, spinners;
    } cases[] = {
        {"a status line of running firmware", "Input 1 - 720p\r\nLink | up\r\n", 0, 0},
        {"the boot loader's spinner after its backspaces", "\\\b|\b/\b-", 7, 4},
        {"a spinner at the start of a line", "ready\r\n|", 1, 1},
        {"spinners one after the other", "\r\n||||", 1, 1},
    };
    for (const auto& c : cases) {
        loaderBox.clear();
        const quint32 before = link.loaderActivityTotal;
        const quint32 spinnersBefore = link.spinnerSignsTotal;
        const quint32 burstsBefore = link.signBurstsTotal;
        receive(c.text);
        EXPECT_EQ(link.loaderActivityTotal - before, quint32(c.signs)) << c.name;
        EXPECT_EQ(link.spinnerSignsTotal - spinnersBefore, quint32(c.spinners)) << c.name;
        // However many signs a read holds, it is one burst of them.
        EXPECT_EQ(link.signBurstsTotal - burstsBefore, c.signs > 0 ? 1u : 0u) << c.name;
    }
}

// The boot loader's words after a file ("File received, rebooting.") are a
// read of text; a read that holds a sign is a burst of signs whatever text
// it holds besides, and line ends, blanks and packets are no text.
TEST_F(Receive, AReadOfTerminalTextWithoutASignIsABurstOfText) {
    const struct {
        const char* name;
        bool terminal;
        QString text;
        quint32 textBursts, signBursts;
    } cases[] = {
        {"the boot loader's words", true, "\r\nFile received, rebooting.\r\n", 1, 0},
        {"a sign and words in one read", true, "\b/\r\nLoad complete\r\n", 0, 1},
        {"line ends and blanks", true, "\r\n  \r\n", 0, 0},
        {"a reply packet", true, kAck, 0, 0},
        {"words outside terminal mode", false, "File received", 0, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        mode.terminal = c.terminal;
        receive(c.text);
        EXPECT_EQ(link.textBurstsTotal, c.textBursts) << c.name;
        EXPECT_EQ(link.signBurstsTotal, c.signBursts) << c.name;
    }
}

TEST_F(Receive, AReplyOutsideTheCommandsTimeOrForAnotherCodeIsDropped) {
    const QString versionReply = STX + "2108A9" + NUL + "1.10" + NUL + "07" + ETX;
    link.repliesDue = 2;
    // The A1 query waits: a result for A9 is another command's.
    receive(versionReply);
    EXPECT_TRUE(link.replyPacket.isEmpty());
    EXPECT_TRUE(link.awaitingReply);
    EXPECT_EQ(hooks.repliesTaken, 0);
    EXPECT_EQ(hooks.tracesWith("Reply to another command dropped"),
              QStringList{"Reply to another command dropped, A1 waits: (STX)2108A9(NUL)1.10(NUL)07(ETX)"});
    EXPECT_EQ(link.repliesDue, 1);  // it was one of those on their way
    // Acknowledgements and error replies carry no code: they answer.
    receive(kAck);
    EXPECT_EQ(link.replyPacket, kAck);
    EXPECT_FALSE(link.awaitingReply);
    EXPECT_EQ(hooks.repliesTaken, 1);
    EXPECT_EQ(link.repliesDue, 0);
    // No command's time runs: whatever comes is late.
    link.exchangeOpen = false;
    receive(kPowerOn);
    EXPECT_EQ(link.replyPacket, kAck);
    EXPECT_EQ(hooks.repliesTaken, 1);
    EXPECT_EQ(link.repliesDue, 0);
    EXPECT_EQ(hooks.tracesWith("Late reply dropped"),
              QStringList{"Late reply dropped, no command waits: (STX)2105A1(NUL)1(NUL)3F(ETX)"});
}

TEST_F(Receive, EchoIsDroppedAndTheWaitGoesOn) {
    receive(link.lastSentPacket.toLower());  // compared without regard to case
    EXPECT_TRUE(link.replyPacket.isEmpty());
    EXPECT_TRUE(link.awaitingReply);
    EXPECT_EQ(link.packetsReceivedTotal, 0u);
    EXPECT_EQ(hooks.traces, QStringList{"Echo: (STX)2003a1(NUL)(ETX)"});
    receive(kPowerOn);
    EXPECT_EQ(link.replyPacket, kPowerOn);
    EXPECT_FALSE(link.awaitingReply);
    EXPECT_EQ(link.packetsReceivedTotal, 1u);
}

TEST_F(Receive, PacketWithoutEtxDoesNotGrowWithoutBound) {
    receive(STX + QString(kMaxRxPacket + 100, 'a'));
    EXPECT_LE(link.rxPacket.size(), kMaxRxPacket);
    EXPECT_EQ(hooks.tracesWith("Packet dropped"),
              QStringList{"Packet dropped, no ETX after " + QString::number(kMaxRxPacket) + " characters"});
    receive(kAck);
    EXPECT_EQ(link.replyPacket, kAck);  // the next packet is still read
}

// The rest of a packet dropped for its length goes with it, up to and with
// its ETX, also when it comes in later bursts and in terminal mode: its ETX
// never ends the wait, which the real reply then ends.
TEST_F(Receive, TheTailOfAnOverLongPacketNeverAnswersTheCommand) {
    for (const bool terminal : {false, true}) {
        SetUp();
        mode.terminal = terminal;
        loaderBox.clear();
        receive(STX + "21ff" + QString(kMaxRxPacket, 'v'));
        receive("vvvv\r\n-" + ETX);
        EXPECT_TRUE(link.awaitingReply) << terminal;
        EXPECT_TRUE(link.replyPacket.isEmpty()) << terminal;
        EXPECT_EQ(hooks.repliesTaken, 0) << terminal;
        EXPECT_TRUE(loaderBox.isEmpty()) << terminal;
        EXPECT_EQ(link.loaderActivityTotal, 0u) << terminal;
        receive(kPowerOn);
        EXPECT_EQ(link.replyPacket, kPowerOn) << terminal;
        EXPECT_FALSE(link.awaitingReply) << terminal;
    }
    // An STX in the tail starts a packet of its own: a reply that follows a
    // packet whose ETX was lost is still read.
    SetUp();
    receive(STX + QString(kMaxRxPacket + 10, 'v') + kPowerOn);
    EXPECT_EQ(link.replyPacket, kPowerOn);
}

// An ETX without its STX ends no packet: a stray one, or the end of a reply
// whose start was lost (an error reply's as well) is a fragment, dropped
// with a trace line. The command waits on, and the whole reply after it
// answers; the fragment is no packet received.
TEST_F(Receive, AnEtxWithoutItsStxIsAFragmentThatAnswersNothing) {
    const QString kError = STX + "02012" + "B5" + ETX;
    const struct {
        const char* name;
        QString fragment;
        bool terminal;
    } cases[] = {
        {"a lone ETX", ETX, false},
        {"a result's tail", kPowerOn.mid(1), false},
        {"an error reply's tail", kError.mid(1), false},
        {"a lone ETX in terminal mode", ETX, true},
    };
    for (const auto& c : cases) {
        SetUp();
        mode.terminal = c.terminal;
        receive(c.fragment);
        EXPECT_TRUE(link.awaitingReply) << c.name;
        EXPECT_TRUE(link.replyPacket.isEmpty()) << c.name;
        EXPECT_EQ(hooks.repliesTaken, 0) << c.name;
        EXPECT_EQ(link.packetsReceivedTotal, 0u) << c.name;
        EXPECT_EQ(hooks.tracesWith("Fragment dropped"), QStringList{"Fragment dropped, an ETX without its STX"})
            << c.name;
        receive(kPowerOn);
        EXPECT_EQ(link.replyPacket, kPowerOn) << c.name;
        EXPECT_FALSE(link.awaitingReply) << c.name;
        EXPECT_EQ(link.packetsReceivedTotal, 1u) << c.name;
    }
    // The ETX of an over-long packet's tail is dropped with the tail, and
    // an ETX after that is a fragment.
    SetUp();
    receive(STX + QString(kMaxRxPacket + 10, 'v') + ETX + ETX);
    EXPECT_TRUE(link.awaitingReply);
    EXPECT_EQ(hooks.tracesWith("Fragment dropped").size(), 1);
}

TEST_F(Receive, TerminalTextAndTheBootLoaderWords) {
    // Outside terminal mode plain text is dropped.
    receive("hello");
    EXPECT_TRUE(loaderBox.isEmpty());

    mode.terminal = true;
    receive("\r\nBoot\r\nLoad yrt file now.");
    EXPECT_EQ(loaderBox, "Boot\r\nLoad yrt file now.");  // no line breaks into an empty box
    EXPECT_EQ(debuggerBox, loaderBox);
    EXPECT_TRUE(link.bootLoaderReady);
    EXPECT_FALSE(link.firmwareValid);

    // The words act again at every later character, packet characters included.
    link.bootLoaderReady = false;
    receive(kAck);
    EXPECT_TRUE(link.bootLoaderReady);
    EXPECT_FALSE(link.firmwareValid);

    // Activity characters count; backspace removes the last one shown.
    loaderBox.clear();
    link.bootLoaderReady = false;
    receive("|\b/\b-");
    EXPECT_EQ(loaderBox, "-");
    EXPECT_EQ(link.loaderRxCount, 5);
    EXPECT_FALSE(link.bootLoaderReady);

    // Words split between bursts are found when their last part comes.
    receive("\r\nLoad yrt fi");
    EXPECT_FALSE(link.bootLoaderReady);
    receive("le now.");
    EXPECT_TRUE(link.bootLoaderReady);
    receive("Transfer Failure. Power off and ");
    EXPECT_FALSE(link.loaderFailed);
    receive("re");
    receive("start.");
    EXPECT_TRUE(link.loaderFailed);
    EXPECT_FALSE(link.firmwareValid);
}

// While a file goes out, the line's repeat of it (the file's own bytes, at
// their positions, in order, in reads of any size) is no sign, no text, no
// packet and no failure words of the boot loader, whatever the file holds;
// the boot loader's own signs between are. A run of 16 bytes repeated in
// order (all that was written, when less) shows a line that repeats what is
// written.
TEST_F(Receive, TheLinesRepeatOfAFileIsNotTheBootLoaders) {
    QByteArray letters;
    for (int i = 0; i < 300; ++i) letters += char('A' + i % 26);
    QByteArray bait = letters;
    for (int i = 36; i < bait.size(); i += 37) bait[i] = '\b';
    bait.replace(100, 3, "\r\n|");
    bait.replace(120, 11, QByteArray("\x02" "2105A1\0" "1\0\x03", 11));
    bait.replace(150, 20, "\r\nFailure restart.\r\n");
    const auto reads = [](const QByteArray& bytes, int size) {
        QStringList out;
        for (qsizetype i = 0; i < bytes.size(); i += size) out << QString::fromLatin1(bytes.mid(i, size));
        return out;
    };
    const struct {
        const char* name;
        bool watching;
        QByteArray written;
        QStringList reads;
        quint32 signs, spinners, textBursts, packets;
        bool failed, echoes;
    } cases[] = {
        {"the file repeated, 7 bytes a read", true, bait, reads(bait, 7), 0, 0, 0, 0, false, true},
        {"the file repeated in one read", true, bait, {QString::fromLatin1(bait)}, 0, 0, 0, 0, false, true},
        {"the same bytes while no file goes out", false, bait, reads(bait, 7), 9, 1, 34, 1, true, false},
        {"the boot loader's signs after a file of letters", true, letters, {"\\", "\b|", "\b/"}, 5, 3, 0, 0, false,
         false},
        {"its signs between the file's repeat", true, letters,
         {QString::fromLatin1(letters.left(50)), "\b/", QString::fromLatin1(letters.mid(50))}, 2, 1, 0, 0, false, true},
        {"two signs' bytes written and repeated", true, "\b|", {"\b|"}, 0, 0, 0, 0, false, true},
    };
    for (const auto& c : cases) {
        SetUp();
        mode.terminal = true;
        loaderBox.clear();
        if (c.watching) {
            link.fileEcho.start();
            link.fileEcho.written(c.written);
        }
        for (const QString& read : c.reads) receive(read);
        EXPECT_EQ(link.loaderActivityTotal, c.signs) << c.name;
        EXPECT_EQ(link.spinnerSignsTotal, c.spinners) << c.name;
        EXPECT_EQ(link.textBurstsTotal, c.textBursts) << c.name;
        EXPECT_EQ(link.packetsReceivedTotal, c.packets) << c.name;
        EXPECT_EQ(link.loaderFailed, c.failed) << c.name;
        EXPECT_EQ(link.fileEcho.echoes(), c.echoes) << c.name;
    }
}

TEST_F(Receive, ABackspaceTakesBackWhatAnEarlierBurstShowed) {
    mode.terminal = true;
    loaderBox = "Erasing |";
    debuggerBox = "x";
    receive("\b\b/");
    EXPECT_EQ(loaderBox, "Erasing/");
    EXPECT_EQ(debuggerBox, "/");
    EXPECT_EQ(link.loaderActivityTotal, 2u);  // the backspaces; this spinner stands inside a line
}

TEST_F(Receive, ActivityCountStopsAtItsTop) {
    mode.terminal = true;
    link.loaderRxCount = 32766;
    receive("\\|/");
    EXPECT_EQ(link.loaderRxCount, 32767);
    EXPECT_EQ(link.loaderActivityTotal, 1u);
}

TEST_F(Receive, DebuggerOnSkipsTheWordSearchAndTakesItsPrompt) {
    mode = {true, true};
    loaderBox = "Load yrt file now.";
    receive("x>");
    EXPECT_FALSE(link.bootLoaderReady);
    EXPECT_TRUE(link.firmwareValid);  // the debugger's prompt
    EXPECT_EQ(hooks.prompts, 1);
    EXPECT_EQ(loaderBox, "Load yrt file now.x>");
    EXPECT_EQ(debuggerBox, "x>");
}
