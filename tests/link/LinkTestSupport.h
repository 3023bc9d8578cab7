// Shared fixture of the device-link tests: a fresh program folder, short
// waits, the main window with its built-in defaults, and the emulated
// processor behind the in-process port on chosen port numbers.
#pragma once

#include "common/TestSupport.h"
#include "control/SclWindow.h"
#include "doubles/FakeSerialPort.h"
#include "link/CommandExchange.h"
#include "link/Connection.h"
#include "link/Packets.h"
#include "platform/core/Events.h"
#include "startup/FwrWindow.h"
#include "startup/Globals.h"
#include "startup/MdlWindow.h"
#include "startup/Startup.h"
#include "startup/helpers/Helpers.h"
#include "vidrex-sim/ProcessorThread.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace linktest {

// One write of the program as the line saw it.
struct Probe {
    int port;
    int baud;
    bool rtsCts;
    QByteArray bytes;
};

class LinkTest : public testsupport::ProgramFolderTest {
protected:
    LinkTest() : ProgramFolderTest(0.05) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramFolderTest::SetUp());
        InitCtrlCharNames();
        InitDefaults();
        LogToFile = true;
        PowerAskDue = false;
        SCL().txtPort.SetText("COM1");
        SCL().txtCrntSpeed.SetText("19200");
        // A reply deadline far above the emulator's answer time even under the
        // sanitizers beside CPU hogs, where its thread and the program's,
        // both held back, took more than 200 ms now and then; silent cases
        // wait it out.
        SCL().txtTO.SetText("10000");  // 500 ms at the test's time scale
        // A test that ends up waiting for an answer no test gives (a prompt
        // after a failed connection) fails after 60 s with what is shown,
        // and every wait of the program returns.
        stuck_.setSingleShot(true);
        stuck_.setInterval(60000);
        QObject::connect(&stuck_, &QTimer::timeout, [] {
            ADD_FAILURE() << "Stuck; the main window shows: " << SCL().lblMessage.Caption().toStdString()
                          << (SCL().cmdContinue.Visible() ? " (Continue is shown)" : "")
                          << (FwrLoaded() && FWR().Visible() ? "; the firmware question is open" : "")
                          << (MdlLoaded() && MDL().Visible() ? "; the model question is open" : "");
            plat::EndProgram(1);
        });
        stuck_.start();
    }
    void TearDown() override { testsWork_.reset(); }

    // The test calls the link's own steps (a command, a search, a speed
    // change) as the program's work on the line would: it owns the line for
    // its whole length.
    // Called again, it begins new work, which takes the terms the window
    // shows now (Simulate, the reply time-out, the attempts).
    void OwnTheLine() {
        testsWork_.reset();
        testsWork_.emplace();
    }
    void LeaveTheLine() { testsWork_.reset(); }

    // The in-process port with the given port numbers present.
    plat::FakeSerialPort& UseFake(const QSet<int>& ports = {1}) {
        auto port = std::make_unique<plat::FakeSerialPort>();
        fake_ = port.get();
        fake_->setExistingPorts(ports);
        SCL().SetPort(std::move(port));
        AttachLinkEvents();
        WatchWrites();
        return *fake_;
    }

    // Records every write of the program, then hands it to what was at the
    // far end before.
    void WatchWrites() {
        std::function<void(const QByteArray&)> farEnd = std::move(fake_->OnLineOutput);
        fake_->OnLineOutput = [this, farEnd](const QByteArray& bytes) {
            writes.push_back({fake_->commPort(), fake_->lineBaud(), fake_->lineRtsCts(), bytes});
            if (farEnd) farEnd(bytes);
        };
    }

    // The processor on port `port` of the fake (made with UseFake first).
    vidrex::Processor& StartSim(vidrex::Config config = {}, int port = 1, vidrex::CommandTable table = {}) {
        config.powerOnDelayMs = 10;
        simPort_ = port;
        sim_ = vidrex::ProcessorThread(config, table);
        vidrex::AttachToFake(sim_, *fake_, port);
        WatchWrites();
        return *sim_;
    }

    // Opens the fake on COM1 at 19200 with RTS/CTS, as a connection leaves it.
    void OpenLine(int port = 1, int baud = 19200) {
        const testsupport::TestsOwnLineWork setUp;
        fake_->setCommPort(port);
        fake_->setSettings(QString::number(baud) + ",n,8,1");
        fake_->setHandshaking(plat::Handshaking::RtsCts);
        fake_->setRThreshold(1);
        ASSERT_TRUE(fake_->open());
        SCL().txtPort.SetText("COM" + QString::number(port));
        SCL().txtCrntSpeed.SetText(QString::number(baud));
    }

    QStringList LogWith(const QString& prefix) const {
        QStringList out;
        for (const QString& line : LogLines())
            if (line.startsWith(prefix)) out << line;
        return out;
    }
    int SentCount() const { return LogWith("Sent: ").size(); }
    void ClearLog() { QFile::remove(InFolder("LogFile.txt")); }

    plat::FakeSerialPort* fake_ = nullptr;
    vidrex::ProcessorThread sim_;
    int simPort_ = 1;
    std::vector<Probe> writes;

private:
    QTimer stuck_;
    std::optional<testsupport::TestsOwnLineWork> testsWork_;
};

// Text helpers for packets.
inline QString Pk(const char* text, int size) { return QString::fromLatin1(text, size); }

}  // namespace linktest
