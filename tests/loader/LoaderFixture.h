// Loader tests: a fresh program folder, short waits, the main window on an
// in-process fake port with the processor emulator at its far end, and a
// watcher that answers the loader window's prompts.
#pragma once

#include "common/FakeLine.h"

#include "common/TestSupport.h"
#include "common/When.h"
#include "control/SclWindow.h"
#include "doubles/FakeSerialPort.h"
#include "link/CommandExchange.h"
#include "link/Connection.h"
#include "link/DeviceState.h"
#include "link/LineOwner.h"
#include "link/Packets.h"
#include "loader/DbgWindow.h"
#include "loader/LdrWindow.h"
#include "loader/Loader.h"
#include "loader/RsWindow.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "startup/FwrWindow.h"
#include "startup/Globals.h"
#include "startup/IniFile.h"
#include "startup/helpers/Helpers.h"
#include "vidrex-sim/ProcessorThread.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace loadertest {

// Runs a step of the load as the load runs it: inside the work on the line
// that is the firmware load (the only work that may send it a file).
template <typename Step>
auto AsTheLoad(Step&& step) {
    const LineWork load("the firmware load", LineWork::Kind::Load);
    return step();
}

// Answers the loader window's Continue/Cancel prompts as they show: Cancel
// on the first prompt holding cancelOn, Continue otherwise (and on every
// breakpoint). Records the first line of each prompt.
class LdrPromptAnswerer {
public:
    LdrPromptAnswerer() {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            LdrWindow& w = LDR();
            if (!w.cmdContinue.Visible()) return;
            const QString text = w.lblMessage.Caption();
            if (holdBreakpoint && text.startsWith("Breakpoint") && holdBreakpoint()) return;
            prompts << text.section("\r\n", 0, 0);
            wholePrompts << text;
            states << SCL().txtState.Text();
            if (!cancelOn.isEmpty() && text.contains(cancelOn) && w.cmdCancel.Visible()) {
                if (!cancelAlways) cancelOn.clear();
                w.cmdCancel.PerformClick();
            } else {
                w.cmdContinue.PerformClick();
            }
        });
        timer_.start();
    }
    QString cancelOn;
    bool cancelAlways = false;
    // While it returns true, a breakpoint is left waiting.
    std::function<bool()> holdBreakpoint;
    QStringList prompts;
    QStringList wholePrompts;  // every line of each
    QStringList states;        // the Device State box while each waited

private:
    QTimer timer_;
};

using testsupport::When;

class LoaderTest : public testsupport::ProgramFolderTest {
protected:
    LoaderTest() : ProgramFolderTest(0.01) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramFolderTest::SetUp());
        FirmwareFolder = Folder() + "/";
        // A load that ends up waiting for an answer no test gives would wait
        // for ever: after 90 s the test fails with what the loader window
        // asks, and every wait of the program returns.
        stuck_.setSingleShot(true);
        stuck_.setInterval(90000);
        QObject::connect(&stuck_, &QTimer::timeout, [this] {
            ADD_FAILURE() << "Stuck; the loader window shows: "
                          << (LdrLoaded() ? LDR().lblMessage.Caption().toStdString() : std::string("(no window)"))
                          << "; device state " << DeviceState.toStdString() << ", file position " << XfrPosition
                          << ", main window: " << SCL().lblMessage.Caption().toStdString()
                          << (FwrLoaded() && FWR().Visible() ? "; the firmware question is open" : "")
                          << StuckDetails();
            plat::EndProgram(1);
        });
        stuck_.start();
    }
    // What a fixture adds to the report of a stuck load.
    virtual std::string StuckDetails() const { return {}; }
    // For a load that takes a minute at full time: stuck only after ms.
    void StuckAfterMs(int ms) { stuck_.start(ms); }
    void Write(const QString& name, const QByteArray& bytes) const { testsupport::WriteFile(InFolder(name), bytes); }
    QByteArray Read(const QString& name) const { return testsupport::ReadFile(InFolder(name)); }
    // The error line as last shown. On the window it flashes and then clears
    // itself after five seconds, which the tests' time scale makes a moment
    // that a busy machine lets pass before the test looks.
    static QString ErrorLine() { return LastErrorMessage; }
    // A firmware file of n bytes whose contents show their position.
    QByteArray Firmware(const QString& name, int n) const {
        QByteArray bytes(n, '\0');
        for (int i = 0; i < n; ++i) bytes[i] = static_cast<char>('A' + (i * 7 + i / 100) % 26);
        Write(name, bytes);
        return bytes;
    }
    void WriteList(const QStringList& paths) const { Write(kFileListName, (paths.join("\r\n") + "\r\n").toUtf8()); }
    // The restart window as a user starts the boot loader by hand: no restart
    // file, the firmware file browsed for and chosen; Restart not yet clicked.
    RsWindow& ChooseForRestartByHand(const QString& name) const {
        QFile::remove(InFolder(kRestartFileName));
        RsWindow& rs = RS();
        rs.Show();
        rs.Check1.SetValue(0);
        testsupport::Dialogs().QueueFile(InFolder(name));
        rs.cmdBrowse.PerformClick();
        rs.List1.SetListIndex(1);
        return rs;
    }

private:
    QTimer stuck_;
};

// The loader against a line the test drives itself (the in-process port,
// which takes a whole file at once as a pseudo-terminal or a USB adapter's
// buffer does): a KTL8 that is on, both windows shown, no confirmations.
class FakeLineLoaderTest : public LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        SclWindow& w = SCL();
        port_ = &testsupport::PutFakePortOnMainWindow();
        ASSERT_TRUE(port_->portOpen());
        w.txtTO.SetText("2000");
        w.DeviceModel.SetText("KTL8");
        w.chkConfirm.SetValue(0);
        PowerState = "ON";
        UserAbort = false;
        XfrPosition = 0;
        w.Show();
        LDR().Show();
    }
    plat::FakeSerialPort* port_ = nullptr;
};

// The main window on the fake port, the emulator behind it, the catalogue of
// the sample ZIVO.ini read, confirmations off.
class LoaderEmulatorTest : public LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        // A fifth of the real times: a watchdog period of 600 ms, and the
        // emulator's quiet time that ends a file 1.6 s (below).
        plat::SetTimeScale(0.2);
        SclWindow& w = SCL();
        port_ = &testsupport::PutFakePortOnMainWindow();
        ASSERT_TRUE(port_->portOpen());

        const QByteArray ini = testsupport::ReadFile(testsupport::SourcePath("samples/ZIVO.ini"));
        ReadIniText(ini, 1);
        ReadIniText(ini, 2);
        // The search after a reboot walks the speeds from the lowest, and each
        // speed the processor does not hear waits twice for the generous
        // reply limit: one such speed below the processor's own keeps the
        // walk in every test without 12 s of silence before it.
        w.lstRate.Clear();
        for (const char* rate : {"?????", "14400", "19200", "38400", "57600"}) w.lstRate.AddItem(rate);
        w.lstPort.Clear();
        w.lstPort.AddItem("?????");
        w.lstPort.AddItem("COM1");
        w.txtxfrspeed.SetText("19200");
        w.txtTO.SetText(testsupport::GenerousReplyLimit());
        w.DeviceModel.SetText("KTL6");
        w.chkConfirm.SetValue(0);
        w.chkDefaults.SetValue(0);
        w.chkSaveRestore.SetValue(0);
        LDR().chkConfirm.SetValue(0);
        // The user sees the windows whose prompts they answer.
        w.Show();
        LDR().Show();

        // Conditions on the transfer's position must not hold from an
        // earlier test's transfer.
        XfrPosition = 0;
        config_.poweredOn = true;
        config_.baud = 19200;
        config_.firmware = "1.11";
        // The quiet time that ends a file: 1.6 s here, so a loaded machine's
        // pause between two blocks does not cut a file short, and still inside
        // the 10 s (2 s) the program waits after a file. The processor
        // takes the program's next question in the order of its own clock, so
        // the file has always ended by then, however late either thread ran.
        config_.loaderEndIdleMs = 8000;
        // The reboot after a file then takes no time of its own, so that the
        // program's first question after its wait finds the processor up.
        config_.rebootMs = 0;
        table_ = vidrex::ParseCommandTable(QString::fromLatin1(ini));
    }
    // Starts the emulator with config_ (change config_ first).
    void StartProcessor() {
        sim_ = vidrex::ProcessorThread(config_, table_);
        // The emulator's last events, with their time, for a stuck load's
        // report (written on the emulator's thread).
        sim_->log = [this](const QString& line) {
            const std::lock_guard<std::mutex> lock(simLogLock_);
            simLog_ << QString::number(plat::NowMs()) + " " + line;
            if (simLog_.size() > 20) simLog_.removeFirst();
        };
        vidrex::AttachToFake(sim_, *port_);
        PowerState = "ON";
        PowerAskDue = false;
        FirmwareVersion = config_.firmware;
        SCL().txtFirmware.SetText(config_.firmware);
        SetDeviceState("Idle");
    }
    // Every packet of the line log since the last call, control characters by name.
    QStringList Packets() {
        QStringList out;
        QString packet;
        bool in = false;
        for (char c : port_->lineLog()) {
            if (c == '\x02') in = true, packet.clear();
            if (in) packet += QChar(static_cast<unsigned char>(c));
            if (c == '\x03' && in) out << ShowCtrlChars(packet), in = false;
        }
        return out;
    }
    static QString Set(const QString& code, const QString& value) {
        return "(STX)30" + QString::number(value.size() + 4, 16).rightJustified(2, '0') + code + "(NUL)" + value +
               "(NUL)(ETX)";
    }

    // When the emulator last did what its log line shows (-1: not among its
    // last events).
    qint64 LastSimEventAtMs(const std::function<bool(const QString&)>& shows) const {
        const std::lock_guard<std::mutex> lock(simLogLock_);
        for (auto it = simLog_.crbegin(); it != simLog_.crend(); ++it) {
            const qsizetype blank = it->indexOf(' ');
            if (shows(it->mid(blank + 1))) return it->left(blank).toLongLong();
        }
        return -1;
    }

    // An emulator's log line that shows its boot loader's sign (the spinner
    // it prints while it writes a block).
    static bool IsBootLoaderSign(const QString& event) {
        static const QRegularExpression spinner(R"(^tx (\(BS\))?[-\\|/]$)");
        return spinner.match(event).hasMatch();
    }
    // Its sign, or its words that it has the file and reboots.
    static bool IsBootLoaderWord(const QString& event) {
        return IsBootLoaderSign(event) || event.startsWith("tx (CR)(LF)Load complete");
    }

    std::string StuckDetails() const override {
        const std::lock_guard<std::mutex> lock(simLogLock_);
        return "; emulator now " + QString::number(plat::NowMs()).toStdString() + ", its last events: " +
               simLog_.join(" | ").toStdString();
    }

    plat::FakeSerialPort* port_ = nullptr;
    mutable std::mutex simLogLock_;
    QStringList simLog_;
    vidrex::Config config_;
    vidrex::CommandTable table_;
    vidrex::ProcessorThread sim_;
};

}  // namespace loadertest
