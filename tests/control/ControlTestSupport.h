// Shared fixture of the control-window tests: a fresh program folder, short
// waits, and a watcher that answers the main window's Continue/Cancel prompts.
#pragma once

#include "common/PromptAnswerer.h"

#include "common/TestSupport.h"
#include "control/SclWindow.h"
#include "platform/core/Events.h"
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
    static void ReadCatalogue(const QByteArray& text) {
        ReadIniText(text, 1);
        ReadIniText(text, 2);
    }
};

}  // namespace controltest
