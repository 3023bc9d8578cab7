// The link on a port: a packet written counts a reply due on the line it was
// asked on, a failed write ends the wait at once, and dropping the input
// forgets a half packet.
#include "doubles/FakeSerialPort.h"
#include "link/protocol/LinkState.h"
#include "link/protocol/Packet.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"

#include <gtest/gtest.h>

namespace {
class LinkOnAPort : public ::testing::Test {
protected:
    void SetUp() override {
        port.setExistingPorts({1, 2});
        port.OnLineOutput = [this](const QByteArray& bytes) { line += bytes; };
        open(1, 19200);
    }
    void open(int number, int baud) {
        port.close();
        port.setCommPort(number);
        port.setSettings(QString::number(baud) + ",n,8,1");
        port.setRThreshold(1);
        ASSERT_TRUE(port.open());
    }
    // A packet goes out as the link sends one.
    QString send(const QString& packet, qint64 waitMs = 1000) {
        ArmReply(link);
        return WritePacket(port, link, packet, waitMs);
    }

    plat::FakeSerialPort port;
    LinkState link;
    QByteArray line;
};
const QString kQuery = BuildPacket("20", QStringLiteral("A1") + QChar(0));
}  // namespace

TEST_F(LinkOnAPort, RepliesDueAreCountedOnTheLineTheyWereAskedOn) {
    const qint64 before = plat::NowMs();
    EXPECT_TRUE(send(kQuery, 500).isEmpty());
    EXPECT_TRUE(send(kQuery, 500).isEmpty());
    EXPECT_TRUE(link.awaitingReply);
    EXPECT_EQ(RepliesDueHere(port, link), 2);
    EXPECT_GE(link.repliesDueUntilMs, before + 500);
    EXPECT_LE(link.repliesDueUntilMs, plat::NowMs() + 500);
    ASSERT_TRUE(plat::WaitFor([&] { return line.size() == 2 * kQuery.size(); }, 5000));
    EXPECT_EQ(line, (kQuery + kQuery).toLatin1());

    // Closed and opened again on the same line, the port still hears them.
    open(1, 19200);
    EXPECT_EQ(RepliesDueHere(port, link), 2);
    // Another speed or another port hears none of them.
    open(1, 57600);
    EXPECT_EQ(RepliesDueHere(port, link), 0);
    link.repliesDue = 2;
    open(2, 19200);
    EXPECT_TRUE(send(kQuery).isEmpty());
    EXPECT_EQ(link.repliesDue, 1);
    EXPECT_EQ(link.repliesDueLine, (LineId{2, 19200}));
}

TEST_F(LinkOnAPort, AWriteThatCannotGoOutEndsTheWaitAtOnce) {
    EXPECT_TRUE(send(kQuery).isEmpty());
    port.close();
    const QString failure = send(kQuery);
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_FALSE(link.awaitingReply);
    EXPECT_TRUE(link.replyTimedOut);
    EXPECT_EQ(link.repliesDue, 1);  // only the packet that went out is answered
    EXPECT_EQ(RepliesDueHere(port, link), 0);  // on a port that is not open
}

TEST_F(LinkOnAPort, DroppedInputTakesAHalfPacketWithIt) {
    link.inPacket = true;
    link.rxPacket = QStringLiteral("\x02" "21");
    port.sendToPort("05A1");
    ASSERT_TRUE(plat::WaitFor([&] { return port.inBufferCount() == 4; }, 5000));
    EXPECT_EQ(DropInput(port, link), QByteArray("05A1"));
    EXPECT_FALSE(link.inPacket);
    EXPECT_TRUE(link.rxPacket.isEmpty());
    EXPECT_EQ(port.inBufferCount(), 0);
}
