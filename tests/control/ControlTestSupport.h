// Shared fixture of the control-window tests: a fresh program folder, short
// waits, and a watcher that answers the main window's Continue/Cancel prompts.
#pragma once

#include "common/PromptAnswerer.h"

#include "common/TestSupport.h"
#include "control/SclWindow.h"
#include "link/CommandExchange.h"
#include "link/Packets.h"
#include "platform/core/Events.h"
#include "platform/serial/TermiosSerialPort.h"
#include "startup/Globals.h"
#include "startup/IniFile.h"

#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace controltest {

using testsupport::PromptAnswerer;

class ControlTest : public testsupport::ProgramFolderTest {
protected:
    ControlTest() : ProgramFolderTest(0.01) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramFolderTest::SetUp());
        LogToFile = true;
    }
    // The error line as last shown. On the window it flashes and then clears
    // itself after five seconds, which the tests' time scale makes a moment
    // that a busy machine lets pass before the test looks.
    static QString ErrorLine() { return LastErrorMessage; }
    static void ReadCatalogue(const QByteArray& text) {
        ReadIniText(text, 1);
        ReadIniText(text, 2);
    }
    // The program's own termios port on the main window, opened as COM1 (the
    // pseudo-terminal the test linked there) at `baud`, the boxes set as after
    // a connection to a KTL6 that is on. Call it inside ASSERT_NO_FATAL_FAILURE.
    static void OpenTermiosPortOnMainWindow(int baud) {
        SclWindow& w = SCL();
        w.SetPort(std::make_unique<plat::TermiosSerialPort>());
        AttachLinkEvents();
        const testsupport::TestsOwnLineWork setUp;
        w.P1().setCommPort(1);
        w.P1().setSettings(QString::number(baud) + ",n,8,1");
        w.P1().setRThreshold(1);
        ASSERT_TRUE(w.P1().open()) << w.P1().lastErrorText().toStdString();
        w.txtPort.SetText("COM1");
        w.txtCrntSpeed.SetText(QString::number(baud));
        w.txtTO.SetText(testsupport::GenerousReplyLimit());
        w.DeviceModel.SetText("KTL6");
        PowerState = "ON";
    }
};

}  // namespace controltest
