// Shared fixture of the control-window tests: a fresh program folder, short
// waits, and a watcher that answers the main window's Continue/Cancel prompts.
#pragma once

#include "common/PromptAnswerer.h"

#include "common/TestSupport.h"
#include "control/SclWindow.h"
#include "platform/Events.h"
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

class ControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        plat::SetProgramFolder(dir_.path());
        plat::SetTimeScale(0.01);
        testsupport::Dialogs().Clear();
        LogToFile = true;
    }
    QString Folder() const { return dir_.path(); }
    QString InFolder(const QString& name) const { return dir_.path() + "/" + name; }
    static void ReadCatalogue(const QByteArray& text) {
        ReadIniText(text, 1);
        ReadIniText(text, 2);
    }

private:
    QTemporaryDir dir_;
};

}  // namespace controltest
