/*
 * These tests check registry value round trips and the warning window that stands between the
 * control window's Start button and the loader window. A scripted click or key press answers the
 * warning once it shows. UsbWarningCancelled and the loader window's visibility then tell whether
 * the user went on. Ticking the warning's box writes ShowDongleWarning under kKey, and that value
 * decides whether the next Start shows the warning again.
 */
#include "common/TestSupport.h"
#include "control/SclWindow.h"
#include "loader/DgWindow.h"
#include "loader/LdrWindow.h"
#include "platform/core/Registry.h"
#include "startup/Globals.h"
#include "startup/Registry.h"

#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// Each test gets a registry file in its own temporary directory, so values written by one test are
// never seen by the next.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { plat::SetRegistryFile(dir.filePath("registry.ini")); }
    QTemporaryDir dir;
};

const char* const kKey = "Software\\Tollmarsh\\ZIVO\\Utility";

// Answers the warning with a click once it shows.
void AnswerWarning(bool tickBox, bool cont) {
    // The answer is queued with WhenReady, so AnswerWarning must be called before the click that
    // shows the warning.
    testsupport::WhenReady([] { return DgLoaded() && DG().Visible(); }, [=] {
        if (tickBox) DG().Check1.SetValue(1);
        (cont ? DG().Command1 : DG().Command2).PerformClick();
    });
}
}  // namespace

TEST_F(RegistryTest, ValuesRoundTripAndMissingOnesKeepTheDefault) {
    QVariant v;
    // A path never written gives 2 and the key with no value X gives 99; both reads leave the
    // default 7 in v.
    EXPECT_EQ(ReadRegistryValue("HKCU", "Software\\New\\Path", "X", "D", 7, v), 2);
    EXPECT_EQ(v.toInt(), 7);
    EXPECT_EQ(ReadRegistryValue("HKEY_CURRENT_USER", kKey, "X", "D", 7, v), 99);
    EXPECT_EQ(WriteRegistryValue("hkcu", "Software\\New\\Path", "Count", "D", 1234567), 0);
    // The hive, the path and the type letter all match whatever their case: "hkcu" and
    // "software\new\path" reach the value written as "HKCU" and "Software\New\Path".
    EXPECT_EQ(ReadRegistryValue("HKCU", "software\\new\\path", "Count", "d", 0, v), 0);
    EXPECT_EQ(v.toInt(), 1234567);
    EXPECT_EQ(WriteRegistryValue("HKCU", kKey, "Name", "S", "Vidrex"), 0);
    EXPECT_EQ(ReadRegistryValue("HKCU", kKey, "Name", "S", "", v), 0);
    EXPECT_EQ(v.toString(), "Vidrex");
    EXPECT_EQ(WriteRegistryValue("HKCU", kKey, "Flag", "B", true), 0);
    EXPECT_EQ(ReadRegistryValue("HKCU", kKey, "Flag", "B", false, v), 0);
    EXPECT_TRUE(v.toBool());
    // A longer value does not fit a 32-bit read.
    EXPECT_EQ(ReadRegistryValue("HKCU", kKey, "Name", "D", -1, v), 234);
    EXPECT_EQ(v.toInt(), -1);
}

// Escape is the warning's Cancel; Return its Continue.
TEST_F(RegistryTest, EscapeCancelsTheWarningAndReturnContinues) {
    QTemporaryDir folder;
    plat::SetProgramFolder(folder.path());
    SCL().Show();
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        testsupport::WhenReady([] { return DgLoaded() && DG().Visible(); }, [key] {
            testsupport::PressKey(DG(), key);
            // Ending the program when the warning stays open stops the click below from waiting on
            // a warning that no key closed.
            if (DG().Visible()) {
                ADD_FAILURE() << "the key left the warning open";
                plat::EndProgram(1);
            }
        });
        SCL().cmdStart.PerformClick();
        EXPECT_EQ(UsbWarningCancelled, key == Qt::Key_Escape) << key;
        EXPECT_EQ(LDR().Visible(), key == Qt::Key_Return) << key;
    }
}

// The close box (and Alt+F4, which asks the same) is the warning's Cancel,
// also right after a Continue that left the answer "go on".
TEST_F(RegistryTest, ClosingTheWarningCancelsTheLoader) {
    QTemporaryDir folder;
    plat::SetProgramFolder(folder.path());
    SCL().Show();
    AnswerWarning(false, true);
    SCL().cmdStart.PerformClick();
    ASSERT_TRUE(LDR().Visible());
    LDR().Hide();
    // The warning is shown again after a Continue, and its close box must still count as Cancel.
    testsupport::WhenReady([] { return DgLoaded() && DG().Visible(); }, [] { DG().UserClose(); });
    SCL().cmdStart.PerformClick();
    EXPECT_FALSE(DG().Visible());
    EXPECT_TRUE(UsbWarningCancelled);
    EXPECT_FALSE(LDR().Visible());
}

TEST_F(RegistryTest, WarningShowsUntilTheBoxIsTicked) {
    QTemporaryDir folder;
    plat::SetProgramFolder(folder.path());
    SCL().Show();
    AnswerWarning(false, false);
    SCL().cmdStart.PerformClick();
    EXPECT_TRUE(UsbWarningCancelled);
    EXPECT_FALSE(LDR().Visible());

    // Ticking writes the value before Continue is clicked.
    AnswerWarning(true, true);  // ticked: written at once, then Continue
    SCL().cmdStart.PerformClick();
    EXPECT_FALSE(UsbWarningCancelled);
    EXPECT_TRUE(LDR().Visible());
    QVariant v;
    EXPECT_EQ(ReadRegistryValue("HKCU", kKey, "ShowDongleWarning", "D", 0, v), 0);
    EXPECT_EQ(v.toInt(), 1);

    LDR().Hide();
    SCL().cmdStart.PerformClick();  // no warning any more
    EXPECT_TRUE(LDR().Visible());
    EXPECT_FALSE(DG().Visible());

    // Unticking writes 0 at once, so the next Start shows the warning again.
    DG().Check1.SetValue(0);
    EXPECT_EQ(ReadRegistryValue("HKCU", kKey, "ShowDongleWarning", "D", 0, v), 0);
    EXPECT_EQ(v.toInt(), 0);
}
