// The IR window driven headless: its three modes, input checks, the choice
// of the protocol form, closing, and the IR-only start-up.
#include "IrgFixture.h"

#include "common/When.h"
#include "control/SclWindow.h"
#include "irgen/core/IrGenerator.h"
#include "startup/Startup.h"

#include <QFile>
#include <functional>
#include <QTest>
#include <QTimer>

using namespace irgtest;

namespace {

// The code the generator makes for these boxes, outside the window.
QString Reference(const QString& formName, int device, const QString& value, irgen::ValueOption option) {
    // Runs a fresh generator on its own boxes, apart from any window, so each test compares the
    // window's output with what the generator alone makes for the same device, value and option.
    irgen::IrGenerator gen;
    irgen::IrBoxes boxes;
    gen.InitIRGenerator(boxes);
    // Any name other than Absolute, Discrete or Remote falls through to the value-text form, so
    // "ValueText" and any misspelt name both pick it.
    const QString form = formName == "Absolute"  ? gen.AbsoluteForm
                         : formName == "Discrete" ? gen.DiscreteForm
                         : formName == "Remote"   ? gen.RemoteForm
                                                  : gen.ValueTextForm;
    // Both code boxes are filled from one number: 76 gives "76" and "4c", because QString::number
    // writes hex digits in lower case.
    boxes.FCdec = QString::number(device);
    boxes.FChex = QString::number(device, 16);
    boxes.Value = value;
    boxes.Option = option;
    // The generator writes its result into the boxes, so the code is read back from Output rather
    // than returned.
    gen.RunIRGenerator(boxes, form);
    return boxes.Output;
}

}  // namespace

TEST_F(IrgTest, LoadFillsListsAndStartsInDiscreteMode) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}, {3, "YUV"}}));
    // A row marked HideInIR is added so the test can show that it is left out of lstCmnds while
    // "Input" is listed.
    CommandRecord hidden = QueryRow("Signal", "C5");
    hidden.HideInIR = true;
    Commands.Add(hidden);
    RemoteCodes.Add({"Left", "1"});
    RemoteCodes.Add({"Menu", "5"});
    InstalledOptions.clear();
    SCL().DeviceModel.SetText("KTL8");
    SCL().txtFirmware.SetText(QString());

    IrgWindow& w = Open();
    EXPECT_TRUE(w.Visible());
    EXPECT_EQ(w.Caption(), "IR Support");
    // The frame's width follows the divider line's X1, and the window is that X1 plus 100.
    EXPECT_EQ(w.frmIR.Width(), w.Line1.X1());
    EXPECT_EQ(w.Width(), w.Line1.X1() + 100);
    EXPECT_EQ(w.lstCmnds.Items(), QStringList{"Input"});
    EXPECT_EQ(w.lstRemote.Items(), (QStringList{"Left", "Menu"}));
    // The window opens in Discrete mode, so only the command list is shown and the value list,
    // remote list and generate button stay hidden.
    EXPECT_TRUE(w.optDiscrete.Value());
    EXPECT_TRUE(w.lstCmnds.Visible());
    EXPECT_FALSE(w.lstValues.Visible());
    EXPECT_FALSE(w.lstRemote.Visible());
    EXPECT_FALSE(w.cmdGen.Visible());
    EXPECT_EQ(w.chkAbsolute.Value(), 1);
    EXPECT_EQ(w.quit.Caption(), "Done");
    EXPECT_EQ(w.lblModel.Caption(), "Model=KTL8");
    EXPECT_EQ(w.lblFirmware.Caption(), "Firmware=???");
    EXPECT_EQ(w.lblOptions.Caption(), "Installed Options=None");
}

TEST_F(IrgTest, DiscreteListItemGivesItsCode) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}, {3, "YUV"}}));
    IrgWindow& w = Open();
    SelectCommand(w, "Input");
    EXPECT_EQ(w.txtFChex.Text(), "4C");
    // The hex 4C converts to decimal 4*16+12 = 76.
    EXPECT_EQ(w.txtFCdec.Text(), "76");
    EXPECT_TRUE(w.lstValues.Visible());
    EXPECT_EQ(w.lstValues.Items(), (QStringList{"RGB", "YUV"}));
    EXPECT_TRUE(w.optVAL.Value());
    EXPECT_FALSE(w.cmdGen.Visible());

    // Index 1 is "YUV", whose listed value is 3, so the value box receives "3" and the code is
    // made at once.
    w.lstValues.SetListIndex(1);
    EXPECT_EQ(w.txtValue.Text(), "3");
    // Absolute with the value option: the value text is sent character by character.
    EXPECT_EQ(w.txtOutput.Text(), Reference("ValueText", 76, "3", irgen::ValueOption::Val));
    // The lead-in is also checked literally, so that a change in the generator's own form is
    // caught as well.
    EXPECT_TRUE(w.txtOutput.Text().startsWith("0000 006C 001B 0000 0064 0064 "));
}

TEST_F(IrgTest, ByteItemsSendTheirValueWhateverTheirLetter) {
    Commands.Add(ListRow("Code Set", "E1", {{5, "Five"}, {16, "Sixteen"}}, "H", true));
    Commands.Add(ListRow("Unit", "E1", {{65, "A"}, {66, "B"}}, "A", true));
    IrgWindow& w = Open();
    SelectCommand(w, "Code Set");
    EXPECT_TRUE(w.optHex.Value());  // a typed value would be read as hex
    w.lstValues.SetListIndex(0);
    // Index 0 sends value 5 with code E1, compared with the fixture's constant for that code.
    EXPECT_EQ(w.txtOutput.Text(), kAbsoluteE1Value5);
    w.lstValues.SetListIndex(1);
    // Index 1 holds 16. It must go out as decimal 16 and not as 22, which is what "16" would give
    // if it were read as hex.
    EXPECT_EQ(w.txtOutput.Text(), Reference("Absolute", 225, "16", irgen::ValueOption::Dec));
    EXPECT_NE(w.txtOutput.Text(), Reference("Absolute", 225, "22", irgen::ValueOption::Dec));

    SelectCommand(w, "Unit");
    EXPECT_TRUE(w.optAscii.Value());
    w.lstValues.SetListIndex(1);
    // Under the A letter, index 1 sends its number 66 as a decimal value, not as a character.
    EXPECT_EQ(w.txtOutput.Text(), Reference("Absolute", 225, "66", irgen::ValueOption::Dec));
}

TEST_F(IrgTest, WithoutAbsoluteTheValueOptionStillSendsEachValue) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}, {3, "YUV"}}));
    IrgWindow& w = Open();
    // Absolute is cleared before the command is chosen, so every code below is made with the
    // discrete form and the Dec option.
    w.chkAbsolute.SetValue(0);
    SelectCommand(w, "Input");
    w.lstValues.SetListIndex(0);
    const QString first = w.txtOutput.Text();
    w.lstValues.SetListIndex(1);
    const QString second = w.txtOutput.Text();
    EXPECT_TRUE(first.startsWith("0000 006C 001B 0000 0085 0085 "));  // the discrete lead-in
    EXPECT_NE(first, second);
    EXPECT_EQ(first, Reference("Discrete", 76, "1", irgen::ValueOption::Dec));
    // Values 1 and 3 of command 4C (76) each give their own discrete code.
    EXPECT_EQ(second, Reference("Discrete", 76, "3", irgen::ValueOption::Dec));
}

TEST_F(IrgTest, RangeAndIntegerCommandsAskForAValue) {
    // The range bounds -10 and 100 are written unchanged into the prompt caption.
    Commands.Add(RangeRow("Hue", "B3", "-10", "100"));
    Commands.Add(IntegerRow("Delay", "6A", "0 to 2000 (ms)"));
    IrgWindow& w = Open();

    SelectCommand(w, "Hue");
    EXPECT_EQ(w.lblvalues.Caption(), "Enter a value in the range -10 to 100");
    EXPECT_TRUE(w.lblvalues.Visible());
    EXPECT_TRUE(w.cmdGen.Visible());
    EXPECT_TRUE(w.optVAL.Value());
    w.txtValue.TypeText("50\r");  // Enter generates as IR Gen does
    EXPECT_EQ(w.txtOutput.Text(), Reference("ValueText", 179, "50", irgen::ValueOption::Val));
    // The generate button is hidden again once a code has been made.
    EXPECT_FALSE(w.cmdGen.Visible());

    SelectCommand(w, "Delay");
    EXPECT_EQ(w.lblvalues.Caption(), "Enter an integer value in the range 0 to 2000 (ms)");
    // Choosing another command clears the previous output.
    EXPECT_TRUE(w.txtOutput.Text().isEmpty());
    // Setting the text alone makes nothing; the click generates with code 6A, decimal 106.
    w.txtValue.SetText("1000");
    w.cmdGen.PerformClick();
    EXPECT_EQ(w.txtOutput.Text(), Reference("ValueText", 106, "1000", irgen::ValueOption::Val));
}

TEST_F(IrgTest, CheckValueFollowsTheSelectedCommand) {
    Commands.Add(RangeRow("Wide", "B0", "-10", "100"));
    Commands.Add(RangeRow("Narrow", "B1", "1", "100"));
    Commands.Add(IntegerRow("Count", "6A", "any"));
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    Commands.Add(QueryRow("Model", "A8"));
    IrgWindow& w = Open();
    // The expected accepted flag for each command and value pair: "abc" passes Wide (from -10) but
    // not Narrow (from 1); a command whose range text is "any" takes only plain digits, so "+5",
    // "5.0", "-5" and "x" are refused; a list command takes any text; a query takes none.
    const struct {
        const char* command;
        const char* value;
        bool accepted;
    } cases[] = {
        {"Wide", "50", true},    {"Wide", "150", false},  {"Wide", "-11", false},  {"Wide", "abc", true},
        {"Narrow", "abc", false}, {"Count", "+5", false}, {"Count", "5.0", false}, {"Count", "-5", false},
        {"Count", "5", true},    {"Count", "x", false},   {"Input", "zz", true},   {"Model", "1", false},
    };
    for (const auto& c : cases) {
        SelectCommand(w, c.command);
        // The command and value are streamed into the failure message, so a failing row names
        // itself.
        EXPECT_EQ(w.CheckValue(c.value), c.accepted) << c.command << " " << c.value;
    }
    w.optDiscrete.SetValue(false);
    w.optManual.SetValue(true);
    // Going to Manual and back to Discrete drops the command selection, and with no command
    // selected CheckValue refuses even "1".
    w.optDiscrete.SetValue(true);  // removes the command selection
    EXPECT_EQ(w.lstCmnds.ListIndex(), -1);
    EXPECT_FALSE(w.CheckValue("1"));
}

TEST_F(IrgTest, QueryCommandIsNotGenerated) {
    Commands.Add(QueryRow("Model", "A8"));
    IrgWindow& w = Open();
    SelectCommand(w, "Model");
    EXPECT_EQ(w.lblvalues.Caption(), "Query Commands are not handled by IR");
    EXPECT_TRUE(w.lblvalues.Visible());
    EXPECT_TRUE(w.txtOutput.Text().isEmpty());
    // Choosing a query still tries to generate, and is refused for a missing value instead of
    // producing a code.
    EXPECT_TRUE(ErrorLine().startsWith(" There is a required value missing (Function code or function Value)."));
}

TEST_F(IrgTest, RemoteModeSendsTheButtonsValue) {
    RemoteCodes.Add({"Left", "1"});
    RemoteCodes.Add({"Menu", "5"});
    IrgWindow& w = Open();
    w.optRemote.SetValue(true);
    // Remote mode sets the fixed code 8324, which is hex 2084: 2*4096 + 8*16 + 4.
    EXPECT_EQ(w.txtFCdec.Text(), "8324");
    EXPECT_EQ(w.txtFChex.Text(), "2084");
    EXPECT_TRUE(w.optDec.Value());
    EXPECT_TRUE(w.lstRemote.Visible());
    EXPECT_FALSE(w.lstCmnds.Visible());
    // Index 1 is "Menu", whose value 5 goes to the value box and is generated at once.
    w.lstRemote.SetListIndex(1);
    EXPECT_EQ(w.txtValue.Text(), "5");
    // The remote form's lead-in is checked literally as well as against the generator.
    EXPECT_TRUE(w.txtOutput.Text().startsWith("0000 006C 0024 0000 0156 00AA "));
    EXPECT_EQ(w.txtOutput.Text(), Reference("Remote", 8324, "5", irgen::ValueOption::Dec));

    // Switching back removes the selection without generating anything.
    w.optDiscrete.SetValue(true);
    EXPECT_TRUE(w.txtOutput.Text().isEmpty());
    // Leaving Remote mode clears the output but keeps the remote selection until Remote is chosen
    // again; choosing Remote then clears the selection to -1 without generating.
    EXPECT_EQ(w.lstRemote.ListIndex(), 1);
    w.optRemote.SetValue(true);
    EXPECT_EQ(w.lstRemote.ListIndex(), -1);
    EXPECT_TRUE(w.txtOutput.Text().isEmpty());
}

TEST_F(IrgTest, ManualModeUsesTheSelectedCommandsCheckAndTheRightForm) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    IrgWindow& w = Open();
    SelectCommand(w, "Input");
    // The command chosen in Discrete mode stays selected in Manual mode, so its value check keeps
    // applying.
    w.optManual.SetValue(true);
    EXPECT_TRUE(w.cmdGen.Visible());
    EXPECT_TRUE(w.lblvalues.Visible());
    EXPECT_TRUE(w.lblvalues.Caption().startsWith("Enter either a decinal or hex number for the function code "
                                                 "(8324 Decimal for Remote).  Enter a number"));
    // In Manual mode the prompt moves up to the command list's top.
    EXPECT_EQ(w.lblvalues.Top(), w.lstCmnds.Top());
    // Typed lower-case hex is upper-cased on Enter, and the decimal box follows: E1 is 225.
    w.txtFChex.TypeText("e1\r");
    EXPECT_EQ(w.txtFChex.Text(), "E1");
    EXPECT_EQ(w.txtFCdec.Text(), "225");
    w.optDec.SetValue(true);
    w.txtValue.SetText("5");
    w.cmdGen.PerformClick();
    // Code E1 with decimal value 5 gives the same code as the list item in the byte test.
    EXPECT_EQ(w.txtOutput.Text(), kAbsoluteE1Value5);

    // The generate button is hidden after use, so the value box's Enter key is what generates
    // below.
    EXPECT_FALSE(w.cmdGen.Visible());  // hidden after its generation; Enter in the value box still generates

    // 8324 is the remote code; 08324 is not.
    w.txtFCdec.SetText("8324");
    // The value box is emptied before each TypeText, so the typed "5" is its whole text.
    w.txtValue.SetText(QString());
    w.txtValue.TypeText("5\r");
    EXPECT_EQ(w.txtOutput.Text(), Reference("Remote", 8324, "5", irgen::ValueOption::Dec));
    w.txtFCdec.SetText("08324");
    w.txtValue.SetText(QString());
    w.txtValue.TypeText("5\r");
    // The choice of form compares text, not numbers: "08324" has the same number as "8324", yet it
    // gets the absolute form.
    EXPECT_EQ(w.txtOutput.Text(), Reference("Absolute", 8324, "5", irgen::ValueOption::Dec));
}

TEST_F(IrgTest, FunctionCodeBoxesStayInStepAndRefuseIllegalCodes) {
    IrgWindow& w = Open();
    w.optManual.SetValue(true);
    // Each case records what both boxes show after Enter in the named box. Typing "ff" in the hex
    // box upper-cases it, while 255 typed in decimal gives lower-case "ff". 8324 is accepted, 1FF
    // (511) is refused, and the overflowing FFFFFFFFF shows -1; both refusals still leave the
    // converted text in the boxes.
    const struct {
        const char* box;
        const char* typed;
        const char* hex;
        const char* dec;
        bool error;
    } cases[] = {
        {"dec", "1", "1", "1", false},        {"hex", "ff", "FF", "255", false},
        {"dec", "8324", "2084", "8324", false}, {"dec", "255", "ff", "255", false},
        {"hex", "1ff", "1FF", "511", true},   {"hex", "FFFFFFFFF", "FFFFFFFFF", "-1", true},
    };
    for (const auto& c : cases) {
        MarkErrorLine();
        // The hex box is cleared first, so the typed text starts from an empty box.
        w.txtFChex.SetText(QString());
        plat::TextBox& box = QString(c.box) == "dec" ? w.txtFCdec : w.txtFChex;
        box.TypeText(QString(c.typed) + "\r");
        EXPECT_EQ(w.txtFChex.Text(), c.hex) << c.typed;
        EXPECT_EQ(w.txtFCdec.Text(), c.dec) << c.typed;
        EXPECT_EQ(ErrorLine().startsWith(IllegalFunctionCodeText), c.error) << c.typed;
    }
    // An illegal decimal code leaves the hex box as it was.
    w.txtFChex.SetText("A");
    w.txtFCdec.SetText("256");
    MarkErrorLine();
    // Setting the text checks nothing; leaving the box runs the check and refuses 256 without
    // touching the hex box.
    w.txtFCdec.LostFocus();
    EXPECT_TRUE(ErrorLine().startsWith(IllegalFunctionCodeText));
    EXPECT_EQ(w.txtFChex.Text(), "A");
    // Emptying one box empties the other.
    w.txtFCdec.SetText(QString());
    EXPECT_TRUE(w.txtFChex.Text().isEmpty());
}

// In an IR-only installation the main window is hidden: every refusal is
// shown on the IR window itself, with its beeps, and logged.
TEST_F(IrgTest, RefusalsShowInTheIrWindowWhereTheUserLooks) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    // The IR-only window is shown and the main window hidden, so refusals cannot rely on the main
    // window being visible.
    ShowIrOnlyWindow();
    IrgWindow& w = IRG();
    SCL().Hide();
    const struct {
        const char* what;
        std::function<void()> act;
        const char* shown;
    } cases[] = {
        {"code 256", [&] { w.txtFCdec.SetText(QString()); w.txtFCdec.TypeText("256\r"); }, IllegalFunctionCodeText},
        {"code -1", [&] { w.txtFCdec.SetText(QString()); w.txtFCdec.TypeText("-1\r"); }, "Illegal function code."},
        {"code 1x", [&] { w.txtFCdec.SetText(QString()); w.txtFCdec.TypeText("1x\r"); }, "Illegal function code."},
        {"hex ZZ", [&] { w.txtFChex.SetText(QString()); w.txtFChex.TypeText("zz\r"); }, "Illegal function code."},
        {"no function code", [&] {
             // With no function code and a value typed with Enter, the missing-value refusal is
             // raised, while Input stays selected in Manual mode.
             w.txtFChex.SetText(QString());
             w.txtValue.SetText(QString());
             w.txtValue.TypeText("5\r");
         }, " There is a required value missing"},
    };
    SelectCommand(w, "Input");  // kept selected in Manual mode: its check applies
    w.optManual.SetValue(true);
    for (const auto& c : cases) {
        MarkErrorLine();
        // The beep count is taken before each action, so the difference counts only that refusal:
        // three beeps each.
        const int beeps = plat::BeepCount();
        c.act();
        EXPECT_TRUE(ErrorLine().startsWith(c.shown)) << c.what << ": " << ErrorLine().toStdString();
        EXPECT_EQ(plat::BeepCount() - beeps, 3) << c.what;
    }
    EXPECT_TRUE(w.txtFCdec.Text().isEmpty());  // ZZ is no number: nothing was converted
    // The refusals are written to the log file too.
    EXPECT_TRUE(testsupport::ReadFile(Path("LogFile.txt")).contains("Illegal function code"));
    // The line clears itself after a while.
    EXPECT_TRUE(plat::WaitFor([&] { return !w.lblError.Visible(); }, 5000));
}

// The code is checked again when the code is generated, not only when the box is left.
TEST_F(IrgTest, IllegalCodeIsRefusedAtGenerationToo) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    IrgWindow& w = Open();
    SelectCommand(w, "Input");
    w.optManual.SetValue(true);
    w.optDec.SetValue(true);
    // Hex 12C and decimal 300 agree (256+32+12), so the refusal comes from the code being too
    // large, not from the boxes disagreeing.
    w.txtFChex.SetText("12C");
    w.txtFCdec.SetText("300");  // typed, box never left
    w.txtValue.SetText("5");
    MarkErrorLine();
    w.cmdGen.PerformClick();
    EXPECT_TRUE(ErrorLine().startsWith(IllegalFunctionCodeText));
    EXPECT_TRUE(w.txtOutput.Text().isEmpty());
}

TEST_F(IrgTest, RefusedValueShowsTheNoticeAndClearsTheBox) {
    Commands.Add(RangeRow("Hue", "B3", "1", "100"));
    IrgWindow& w = Open();
    SelectCommand(w, "Hue");
    // 150 is above the range's top of 100.
    w.txtValue.SetText("150");
    bool noticeShown = false;
    // The zero-delay callback fires while the click is still being handled, so it sees the notice
    // that is already gone by the time the click returns.
    const testsupport::After duringBeeps(
        0, [&] { noticeShown = w.lblError.Visible() && w.lblError.Caption() == "Value Error"; });
    const int beeps = plat::BeepCount();
    w.cmdGen.PerformClick();
    EXPECT_TRUE(noticeShown);
    EXPECT_EQ(plat::BeepCount() - beeps, 2);
    EXPECT_FALSE(w.lblError.Visible());
    EXPECT_TRUE(w.txtValue.Text().isEmpty());
    EXPECT_TRUE(w.txtOutput.Text().isEmpty());
    // The button stays visible so the value can be entered again.
    EXPECT_TRUE(w.cmdGen.Visible());
}

TEST_F(IrgTest, ControlsTakeNoInputWhileACodeIsMadeAndDoNotGreyOut) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}, {3, "YUV"}}));
    IrgWindow& w = Open();
    SelectCommand(w, "Input");
    w.lstValues.SetListIndex(0);
    // Both start as failing values, so the checks below also fail if the callback never runs.
    bool greyed = true, held = false;
    const testsupport::After whileMade(0, [&] {
        greyed = !w.lstCmnds.Widget()->isEnabled() || !w.lstValues.Widget()->isEnabled() ||
                 !w.quit.Widget()->isEnabled() || !w.txtValue.Widget()->isEnabled();
        held = w.InputHeld();
        // The click and the keys "77" must have no effect: the window stays open and the value box
        // keeps "3".
        w.quit.PerformClick();  // ignored while the code is made
        QTest::keyClicks(w.txtValue.Widget(), "77");
    });
    w.lstValues.SetListIndex(1);
    EXPECT_FALSE(greyed);
    EXPECT_TRUE(held);
    EXPECT_TRUE(w.Visible());
    EXPECT_FALSE(w.InputHeld());
    EXPECT_EQ(w.txtValue.Text(), "3");
    EXPECT_EQ(w.txtOutput.Text(), Reference("ValueText", 76, "3", irgen::ValueOption::Val));
}

// A file of the user's that has the code list's old name is the user's.
TEST_F(IrgTest, DoneHidesAndKeepsStateAndTheUsersFiles) {
    RemoteCodes.Add({"Left", "1"});
    // The file's contents are compared after Done to show that closing did not remove or rewrite
    // it.
    testsupport::WriteFile(Path("Temp$$.hex"), "x\r\n");
    IrgWindow& w = Open();
    w.optRemote.SetValue(true);
    w.lstRemote.SetListIndex(0);
    const QString code = w.txtOutput.Text();
    w.quit.PerformClick();
    EXPECT_FALSE(w.Visible());
    EXPECT_FALSE(plat::ProgramEnding());
    EXPECT_EQ(testsupport::ReadFile(Path("Temp$$.hex")), "x\r\n");
    IrgWindow& again = Open();
    // Done only hides the window: the same object comes back with its mode and output.
    EXPECT_EQ(&again, &w);
    EXPECT_TRUE(again.optRemote.Value());
    EXPECT_EQ(again.txtOutput.Text(), code);
}

TEST_F(IrgTest, CloseBoxUnloadsSoTheNextOpeningStartsAfresh) {
    RemoteCodes.Add({"Left", "1"});
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}, {3, "YUV"}}));
    testsupport::WriteFile(Path("Temp$$.hex"), "x\r\n");
    {
        // The reference is scoped to this block, so the object opened after the close is a new one
        // and is reached through a new reference.
        IrgWindow& w = Open();
        SelectCommand(w, "Input");
        w.lstValues.SetListIndex(1);
        w.optRemote.SetValue(true);
        w.lstRemote.SetListIndex(0);
        w.chkAbsolute.SetValue(0);
        w.UserClose();
        EXPECT_FALSE(w.Visible());
    }
    EXPECT_FALSE(plat::ProgramEnding());
    IrgWindow& w = Open();
    // After the close box the window reopens with defaults: Discrete mode, Absolute checked and no
    // code.
    EXPECT_TRUE(w.optDiscrete.Value());
    EXPECT_EQ(w.chkAbsolute.Value(), 1);
    EXPECT_TRUE(w.txtFCdec.Text().isEmpty());
    EXPECT_TRUE(QFile::exists(Path("Temp$$.hex")));
}

TEST_F(IrgTest, WindowDestroyedWithTheFocusInACodeBoxChecksNothing) {
    Commands.Add(ListRow("Input", "4C", {{1, "RGB"}}));
    IrgWindow& w = Open();
    // The window must be active before its box can take the focus.
    w.Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.Widget()));
    w.optManual.SetValue(true);
    // 256 is refused when the box loses focus, so destruction would report it if the loss of focus
    // were checked.
    w.txtFCdec.SetText("256");  // illegal: leaving the box says so
    w.txtFCdec.SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.txtFCdec.Widget()->hasFocus(); }, 10000));
    MarkErrorLine();
    UnloadIRG();  // the box goes after the controls declared below it
    EXPECT_FALSE(IrgLoaded());
    // The error line is printed on failure so that an unexpected refusal shows its text.
    EXPECT_TRUE(ErrorLine().isEmpty()) << ErrorLine().toStdString();
}

TEST_F(IrgTest, IrOnlyWindowQuitsByButtonAndByCloseBox) {
    testsupport::WriteFile(Path("Temp$$.hex"), "x\r\n");
    ShowIrOnlyWindow();
    IrgWindow& w = IRG();
    // In the IR-only window the button reads "Quit", and both it and the close box end the program
    // without touching the user's file.
    EXPECT_EQ(w.quit.Caption(), "Quit");
    w.UserClose();
    EXPECT_TRUE(plat::ProgramEnding());
    EXPECT_EQ(testsupport::ReadFile(Path("Temp$$.hex")), "x\r\n");
    // The ending flag is reset so the button's own effect can be seen.
    plat::ResetProgramEnding();
    ShowIrOnlyWindow();
    w.quit.PerformClick();
    EXPECT_TRUE(plat::ProgramEnding());
}

TEST_F(IrgTest, IrOnlyStartUpShowsOnlyTheIrWindow) {
    // The start-up reads this ini. The second command is written too, yet only "Input" ends up in
    // the list.
    testsupport::WriteFile(Path("ZIVO.ini"),
                           "[SYSTEM]\r\nModel = KTL8\r\nVidrex Connected = False\r\n"
                           "[COMMANDS]\r\nInput = [1] 4C; (1)RGB, (3)YUV\r\nUnit ID /N = [3] 77; BYTE A\r\n"
                           "[REMOTECODES]\r\nMenu = 5\r\n");
    Main();
    // Asserted first, so the checks on the windows never run after the program has ended.
    ASSERT_FALSE(plat::ProgramEnding());
    EXPECT_FALSE(SCL().Visible());
    ASSERT_TRUE(IrgLoaded());
    IrgWindow& w = IRG();
    EXPECT_TRUE(w.Visible());
    EXPECT_EQ(w.quit.Caption(), "Quit");
    EXPECT_EQ(w.lstCmnds.Items(), QStringList{"Input"});
    EXPECT_EQ(w.lstRemote.Items(), QStringList{"Menu"});
    EXPECT_EQ(w.lblModel.Caption(), "Model=KTL8");
    w.quit.PerformClick();
    EXPECT_TRUE(plat::ProgramEnding());
}

TEST_F(IrgTest, MainWindowsIrButtonOpensTheWindow) {
    SCL().Show();
    SCL().cmdDecodeIR.PerformClick();
    ASSERT_TRUE(IrgLoaded());
    EXPECT_TRUE(IRG().Visible());
    // Opened from the main window, the button reads "Done" rather than "Quit".
    EXPECT_EQ(IRG().quit.Caption(), "Done");
}

TEST(IrgEditValue, CharacterCodesJoinedByCommas) {
    EXPECT_EQ(IrgWindow::EditValue("1"), "49");
    // Each character becomes its decimal code, joined by commas: "-10" gives '-' 45, '1' 49 and
    // '0' 48.
    EXPECT_EQ(IrgWindow::EditValue("-10"), "45,49,48");
    EXPECT_EQ(IrgWindow::EditValue(QString()), "");
    // The two UTF-8 bytes form one character, which gives one code, 231, not two.
    EXPECT_EQ(IrgWindow::EditValue(QString::fromUtf8("\xC3\xA7")), "231");
}
