// Fixture of the configuration reader tests: a fresh program folder and the
// built-in values the reader starts from.
#pragma once

#include "common/TestSupport.h"
#include "control/SclWindow.h"
#include "startup/Globals.h"
#include "startup/IniFile.h"
#include "startup/Startup.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

class IniTest : public testsupport::ProgramFolderTest {
protected:
    IniTest() : ProgramFolderTest(0.001) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramFolderTest::SetUp());
        SetBuiltInValues();
        beepsBefore_ = plat::BeepCount();
    }

    static void SetBuiltInValues() {
        InitDefaults();
        // Values InitDefaults leaves to the process start (the tests may also
        // run in one process).
        SCL().txtFirmware.SetText(QString());
        SCL().chkConfirm.SetValue(0);
        SCL().chkDefaults.SetValue(0);
        IniPort.clear();
        IniBaud.clear();
        IniTransferSpeed.clear();
        ExitSpeed.clear();
        UpdateListUrl.clear();
        SettingsByState.Clear();
        VidrexModelList().clear();
        LastErrorMessage.clear();
    }

    void WriteIni(const QByteArray& text) { testsupport::WriteFile(plat::InProgramFolder("ZIVO.ini"), text); }
    void ReadBoth(const QByteArray& text) {
        ReadIniText(text, 1);
        ReadIniText(text, 2);
    }
    // Error lines beep; message boxes are recorded by the scripted dialogs.
    int ErrorBeeps() const { return plat::BeepCount() - beepsBefore_; }
    static QStringList Boxes() { return testsupport::Dialogs().Messages(); }

private:
    int beepsBefore_ = 0;
};
