// The state word, its box and the loader window's lamp, Done button and wait
// label.
#include "LinkTestSupport.h"
#include "link/DeviceState.h"
#include "loader/LdrWindow.h"

using namespace linktest;

namespace {
class DeviceStateTest : public LinkTest {};
}  // namespace

TEST_F(DeviceStateTest, FirmwareBecomesIdleOrInvalidAndIsWrittenBack) {
    for (const bool valid : {true, false}) {
        FirmwareValid = valid;
        QString state = "firmware";
        SetDeviceState(state);
        EXPECT_EQ(state, valid ? "Idle" : "Invalid");
        EXPECT_EQ(SCL().txtState.Text(), state);
        EXPECT_EQ(DeviceState, state.toUpper());
    }
}

TEST_F(DeviceStateTest, LoaderWindowFollowsTheState) {
    LdrWindow& ldr = LDR();
    const auto lamp = [&ldr] { return ldr.CTSled.Visible(); };
    LoaderFailed = true;
    SetDeviceState("OC Loading");
    EXPECT_FALSE(LoaderFailed);
    EXPECT_TRUE(lamp());
    EXPECT_TRUE(ldr.lblCTS.Visible());
    EXPECT_TRUE(ldr.lblWait.Visible());
    EXPECT_FALSE(ldr.cmdEnd.Enabled());

    // Waiting hides the lamp and keeps the wait label as it is.
    SetDeviceState("Waiting");
    EXPECT_FALSE(lamp());
    EXPECT_FALSE(ldr.lblCTS.Visible());
    EXPECT_TRUE(ldr.lblWait.Visible());
    EXPECT_FALSE(ldr.cmdEnd.Enabled());

    // Any letter case; the box keeps the caller's.
    SetDeviceState("pOWERED");
    EXPECT_EQ(SCL().txtState.Text(), "pOWERED");
    EXPECT_EQ(DeviceState, "POWERED");
    EXPECT_FALSE(lamp());
    EXPECT_FALSE(ldr.lblWait.Visible());
    EXPECT_TRUE(ldr.cmdEnd.Enabled());

    SetDeviceState("Resetting");
    EXPECT_FALSE(ldr.cmdEnd.Enabled());
    EXPECT_FALSE(ldr.lblWait.Visible());

    // A text outside the table changes only the box and the state word.
    SetDeviceState("OC Loading");
    SetDeviceState("Something else");
    EXPECT_EQ(DeviceState, "SOMETHING ELSE");
    EXPECT_TRUE(lamp());
    EXPECT_TRUE(ldr.lblWait.Visible());
    EXPECT_FALSE(ldr.cmdEnd.Enabled());
}
