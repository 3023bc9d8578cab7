// The gamma window driven through its controls, headless, with scripted
// message boxes and file boxes.
#include "gamma/GmaWindow.h"

#include "common/FileSizeLimit.h"
#include "common/FolderSyncFails.h"
#include "common/TestSupport.h"
#include "control/SclWindow.h"
#include "gamma/core/GammaMath.h"
#include "startup/Globals.h"
#include "startup/Startup.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace gma;

namespace {

// Each test gets a fresh program folder in a temporary directory and an empty dialog script, then
// builds and shows a new window. TearDown destroys the window before the directory goes away.
class GmaWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        plat::SetProgramFolder(dir.path());
        // Clears the program-ending flag that UserClose may set in an earlier test, so the
        // CloseBox checks start from false.
        plat::ResetProgramEnding();
        testsupport::Dialogs().Clear();
        w = std::make_unique<GmaWindow>();
        w->Show();
    }
    void TearDown() override { w.reset(); }

    // Grid row 0 holds the headers, so address a sits in row a + 1.
    QString Cell(int address, int column) const { return w->FG1->TextMatrix(address + 1, column); }
    QStringList Messages() const { return testsupport::Dialogs().Messages(); }
    // Runs action as soon as the window waits (name panel, cell editor); not
    // at all once the test has taken the window down.
    void WhenWaiting(std::function<void()> action) { QTimer::singleShot(0, w->Widget(), std::move(action)); }
    // The action is queued before the call that opens the panel and runs once the panel waits. A
    // null name presses Cancel; any other name is typed into the panel before pressing the button
    // that accepts it.
    void AnswerNamePanel(const QString& name) {
        WhenWaiting([this, name] {
            ASSERT_TRUE(w->frmGIN->Visible());
            if (name.isNull()) {
                w->cmdCancel->PerformClick();
            } else {
                w->txtGIN->TypeText(name);
                w->cmdDir->PerformClick();
            }
        });
    }
    QString GammaPath(const QString& name) const { return dir.path() + "/Gamma/" + name; }
    // Double-clicks a data cell through the grid's own events and runs
    // action while the editor waits.
    void EditCell(int address, int column, std::function<void()> action) {
        QTableWidget* t = w->FG1->table();
        t->scrollToItem(t->item(address, column));
        const QPoint p = t->visualItemRect(t->item(address, column)).center();
        WhenWaiting(std::move(action));
        // A press and release come first, so that the double click lands on a cell that is already
        // current, as it would for a real pointer.
        QTest::mousePress(t->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseRelease(t->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, p);
    }

    QTemporaryDir dir;
    std::unique_ptr<GmaWindow> w;
};

}  // namespace

TEST_F(GmaWindowTest, LoadsWithAddressesAndEmptyBoxes) {
    EXPECT_EQ(w->Caption(), "ZIVO KTL8 Gamma Control Loader");
    // 1025 rows: one header row and the addresses 0 to 1023.
    EXPECT_EQ(w->FG1->Rows(), 1025);
    EXPECT_EQ(w->FG1->TextMatrix(0, 0), "Address");
    EXPECT_EQ(w->FG1->TextMatrix(0, 1), "Red");
    EXPECT_EQ(w->FG1->TextMatrix(0, 2), "Green");
    EXPECT_EQ(w->FG1->TextMatrix(0, 3), "Blue");
    EXPECT_EQ(Cell(0, 0), "0000");
    EXPECT_EQ(Cell(45, 0), "0045");
    EXPECT_EQ(Cell(1023, 0), "1023");
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(Cell(0, c), "");
    EXPECT_FALSE(w->MSC1->Visible());
    EXPECT_EQ(w->txtSG->Text(), "0.45");
    EXPECT_EQ(w->txtGamma->Text(), "");
    EXPECT_EQ(w->txtDSPgamma->Text(), "");
    EXPECT_EQ(w->Frame2->Caption(), "Construct Scalar Gamma;  Source Gamma = ");
    EXPECT_DOUBLE_EQ(w->SourceGamma, 0.45);
    EXPECT_FALSE(w->DataChanged);
    EXPECT_FALSE(w->frmGIN->Visible());
    EXPECT_FALSE(w->cmdBrowse->Visible());
    EXPECT_FALSE(w->cmdLoad->Enabled());
    EXPECT_EQ(w->ColorOption(), 0);
    // Each data column is a quarter of the grid width less 60.
    EXPECT_EQ(w->FG1->ColWidth(1), w->FG1->Width() / 4 - 60);
}

// Compute with both boxes empty derives the display gamma 2.2 from the source gamma 0.45. All
// three colour columns then get the same table, with 252 at address 256.
TEST_F(GmaWindowTest, ComputeFillsGridAndChart) {
    w->cmdCompute->PerformClick();
    EXPECT_EQ(w->txtDSPgamma->Text(), "2.2");
    EXPECT_EQ(w->txtGamma->Text(), "1.0");
    EXPECT_TRUE(w->txtDSPgamma->Enabled());
    const struct { int address; const char* entry; } first[] = {
        {0, "0000"}, {256, "0252"}, {512, "0508"}, {768, "0766"}, {1023, "1023"}};
    for (const auto& e : first)
        for (int c = 1; c <= 3; ++c) EXPECT_EQ(Cell(e.address, c), e.entry) << e.address;
    EXPECT_TRUE(w->DataChanged);
    EXPECT_TRUE(w->MSC1->Visible());
    EXPECT_FALSE(w->lblBuilding->Visible());
    // The chart holds one point per address, scaled to 0..1, so address 512 with 508 plots at 508
    // / 1023.
    ASSERT_EQ(w->MSC1->Data().size(), 1024);
    EXPECT_NEAR(w->MSC1->Data()[512].y(), 508 / 1023.0, 1e-6);
    EXPECT_EQ(w->MSC1->SeriesColor(), QColor(0, 0, 0));
    EXPECT_EQ(w->MSC1->BackdropColor(), QColor(200, 200, 200));
    EXPECT_EQ(w->frmChart->Caption(), "Gamma Curve for Gamma = 1.0");

    // Again: now from the scalar box with the rounded 1.0, display box greyed.
    int enter = 13;
    w->txtGamma_KeyPress(enter);
    EXPECT_EQ(Cell(256, 2), "0256");
    EXPECT_EQ(Cell(768, 3), "0768");
    EXPECT_FALSE(w->txtDSPgamma->Enabled());
}

TEST_F(GmaWindowTest, OneChannelAndSourceGamma) {
    w->cmdCompute->PerformClick();
    // OptColor[2] is the Green button. Only the Green column takes the gamma 2.2 table (223 at
    // address 512), while Red and Blue keep 508, and the chart is drawn in green.
    w->OptColor[2].SetValue(true);
    w->txtGamma->SetText("2.2");
    w->cmdCompute->PerformClick();
    EXPECT_EQ(Cell(512, 1), "0508");
    EXPECT_EQ(Cell(512, 2), "0223");
    EXPECT_EQ(Cell(512, 3), "0508");
    EXPECT_EQ(w->MSC1->SeriesColor(), QColor(0, 255, 0));
    EXPECT_NEAR(w->MSC1->Data()[512].y(), 223 / 1023.0, 1e-6);

    // A new source gamma empties the display box; the next Compute with an
    // empty scalar box derives the display gamma from it.
    w->txtSG->SetText("0.5");
    EXPECT_EQ(w->txtDSPgamma->Text(), "");
    w->txtGamma->SetText("");
    w->OptColor[0].SetValue(true);
    w->cmdCompute->PerformClick();
    // The source gamma 0.5 gives the display gamma 1 / 0.5 = 2.0, and the scalar box shows 1 /
    // (2.0 x 0.5) = 1.0.
    EXPECT_EQ(w->txtDSPgamma->Text(), "2.0");
    EXPECT_EQ(w->txtGamma->Text(), "1.0");
    EXPECT_EQ(Cell(256, 1), "0256");
}

TEST_F(GmaWindowTest, RefusedInputLeavesTableAndFlag) {
    w->txtGamma->SetText("2.2");
    w->cmdCompute->PerformClick();
    // The flag is cleared, so each case can show that a refused Compute leaves it false.
    w->DataChanged = false;
    const struct { const char* scalar; const char* display; const char* source; } cases[] = {
        {"-1", "", "0.45"}, {"", "0", "0.45"}, {"", "", "0"}, {"", "", "-0.45"}};
    for (const auto& c : cases) {
        testsupport::Dialogs().Clear();
        w->txtSG->SetText(c.source);
        w->txtGamma->SetText(c.scalar);
        w->txtDSPgamma->SetText(c.display);
        w->cmdCompute->PerformClick();
        // Each refused input shows exactly one message, and the Red entry 223 from the gamma 2.2
        // table stays.
        EXPECT_EQ(Messages().size(), 1) << c.scalar << "|" << c.display << "|" << c.source;
        EXPECT_EQ(Cell(512, 1), "0223");
        EXPECT_FALSE(w->DataChanged);
        EXPECT_EQ(w->txtGamma->Text(), c.scalar);
        EXPECT_EQ(w->txtDSPgamma->Text(), c.display);
    }
    // New with no usable source gamma changes nothing either.
    testsupport::Dialogs().Clear();
    // The last case left the source gamma at -0.45, so New is refused as well.
    w->cmdNew->PerformClick();
    EXPECT_EQ(Messages().size(), 1);
    EXPECT_EQ(Cell(512, 1), "0223");
}

TEST_F(GmaWindowTest, SaveAsWritesTheFileAndSaveReusesIt) {
    w->cmdNew->PerformClick();
    EXPECT_TRUE(w->DataChanged);
    AnswerNamePanel("test");
    testsupport::Dialogs().QueueFile(GammaPath("test.gma"));
    // New gives the same table as the fixture, so the bytes written must equal it. The save box is
    // offered the name from the panel without ".gma".
    EXPECT_TRUE(w->cmdSaveAs_Click());
    ASSERT_FALSE(testsupport::Dialogs().shown.empty());
    EXPECT_EQ(testsupport::Dialogs().shown.back().kind, "save");
    EXPECT_EQ(testsupport::Dialogs().shown.back().text, "test");  // no extension added
    const QByteArray expected =
        testsupport::ReadFile(testsupport::SourcePath("tests/gamma/data/new_display_2.2.gma"));
    EXPECT_EQ(testsupport::ReadFile(GammaPath("test.gma")), expected);
    EXPECT_EQ(w->GammaName, "test");
    EXPECT_EQ(w->GammaFile, GammaPath("test.gma"));
    EXPECT_TRUE(w->DataChanged);  // saving leaves the flag alone

    // Save now writes at once, without box or question.
    testsupport::Dialogs().Clear();
    w->txtGamma->SetText("2.2");
    w->cmdCompute->PerformClick();
    // Once GammaFile is set, Save writes to it directly.
    EXPECT_TRUE(w->cmdSave_Click());
    EXPECT_TRUE(testsupport::Dialogs().shown.empty());
    EXPECT_TRUE(testsupport::ReadFile(GammaPath("test.gma")).startsWith("Scalar Gamma=2.2\r\n"));
}

TEST_F(GmaWindowTest, SaveCancelledOrRefused) {
    w->cmdCompute->PerformClick();
    // Cancel in the name panel: nothing saved, fields kept.
    AnswerNamePanel(QString());
    // Save with no file name yet goes through the name panel, so a cancel there returns false and
    // sets no name.
    EXPECT_FALSE(w->cmdSave_Click());
    EXPECT_EQ(w->GammaName, "");
    // A name, then Cancel in the save box.
    AnswerNamePanel("first");
    testsupport::Dialogs().QueueCancel();
    EXPECT_FALSE(w->cmdSaveAs_Click());
    EXPECT_EQ(w->GammaName, "first");
    EXPECT_EQ(w->GammaFile, "");
    // An existing file and No to the overwrite question.
    testsupport::WriteFile(GammaPath("old.gma"), "keep");
    testsupport::Dialogs().QueueFile(GammaPath("old.gma"));
    // The name "old.gma" in the save box already exists. Answering No leaves the file untouched
    // and stores no file name.
    testsupport::Dialogs().answers.push_back(plat::vbNo);
    EXPECT_FALSE(w->cmdSave_Click());
    EXPECT_EQ(Messages().last(), GammaPath("old.gma") + "\nCurrently exists, Overwrite?");
    EXPECT_EQ(testsupport::Dialogs().shown.back().style, plat::vbYesNo);
    EXPECT_EQ(testsupport::ReadFile(GammaPath("old.gma")), "keep");
    EXPECT_EQ(w->GammaFile, "");
    // A folder that does not exist: reported, nothing written, box next time.
    testsupport::Dialogs().QueueFile(dir.path() + "/missing/new.gma");
    EXPECT_FALSE(w->cmdSave_Click());
    EXPECT_TRUE(Messages().last().contains("Could not be written"));
    EXPECT_EQ(w->GammaFile, "");
    EXPECT_TRUE(w->DataChanged);
}

// A full disk: the file became empty and the save counted as done.
TEST_F(GmaWindowTest, SaveOnAFullDiskKeepsTheOldFileAndSaysSo) {
    w->cmdNew->PerformClick();
    AnswerNamePanel("test");
    testsupport::Dialogs().QueueFile(GammaPath("test.gma"));
    ASSERT_TRUE(w->cmdSaveAs_Click());
    const QByteArray saved = testsupport::ReadFile(GammaPath("test.gma"));
    w->txtGamma->SetText("2.2");
    w->cmdCompute->PerformClick();
    testsupport::Dialogs().Clear();
    bool written;
    {
        // The limit lasts only for this block. A full table of 1024 rows with three four-digit
        // fields each is far above 1000 bytes, so the write hits EFBIG.
        testsupport::FileSizeLimit limit(1000);  // a gamma file holds some 15 KB
        written = w->cmdSave_Click();
    }
    EXPECT_FALSE(written);
    // The failed write leaves the previously saved bytes in place, and the listing, hidden files
    // included, shows that no second file stays behind in the folder.
    EXPECT_EQ(testsupport::ReadFile(GammaPath("test.gma")), saved);
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_EQ(Messages()[0], GammaPath("test.gma") + "\nCould not be written: " +
                                 QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_EQ(QDir(dir.path() + "/Gamma").entryList(QDir::Files | QDir::Hidden), QStringList{"test.gma"});
    EXPECT_TRUE(w->DataChanged);
    EXPECT_EQ(w->GammaFile, GammaPath("test.gma"));  // the next Save tries the same file
}

TEST_F(GmaWindowTest, AFolderNotSyncedAfterTheRenameIsASaveWithADoubt) {
    w->cmdNew->PerformClick();
    AnswerNamePanel("test");
    testsupport::Dialogs().QueueFile(GammaPath("test.gma"));
    bool written;
    {
        // Failing only the folder sync after the rename still counts as written. The file keeps
        // its contents and the message voices the doubt.
        const testsupport::FolderSyncFails folderSyncFails;
        written = w->cmdSaveAs_Click();
    }
    EXPECT_TRUE(written);
    EXPECT_FALSE(testsupport::ReadFile(GammaPath("test.gma")).isEmpty());
    EXPECT_EQ(Messages(), QStringList{GammaPath("test.gma") + "\nWas written, but " + testsupport::FolderSyncFails::Doubt()});
    EXPECT_EQ(w->GammaFile, GammaPath("test.gma"));
}

TEST_F(GmaWindowTest, OpenReadsTheFileAndCancelKeepsTheTable) {
    w->cmdCompute->PerformClick();
    // A cancelled Open box keeps the table, the flag and the chart. The box is offered the pattern
    // "*.gma".
    testsupport::Dialogs().QueueCancel();
    w->cmdOpen->PerformClick();
    EXPECT_EQ(Cell(256, 1), "0252");
    EXPECT_TRUE(w->DataChanged);
    EXPECT_TRUE(w->MSC1->Visible());
    ASSERT_FALSE(testsupport::Dialogs().shown.empty());
    EXPECT_EQ(testsupport::Dialogs().shown.back().text, "*.gma");

    // Keys are matched in any case. Only ten Blue values are given, so the Blue column is filled
    // for addresses 0 to 9 and the rest is left empty.
    testsupport::WriteFile(GammaPath("ten.gma"), "SCALAR GAMMA=2.4\r\nDisplay Gamma=Data\r\nColorOption=3\r\n"
                                                  "UseRefData=1\r\nDSPrefData=/r/crt.txt\r\n"
                                                  "blue=1 2 3 4 5 6 7 8 9 1000\r\n");
    testsupport::Dialogs().QueueFile(GammaPath("ten.gma"));
    w->cmdOpen->PerformClick();
    EXPECT_EQ(w->txtGamma->Text(), "2.4");
    EXPECT_EQ(w->txtDSPgamma->Text(), "Data");
    EXPECT_EQ(w->ColorOption(), 3);
    EXPECT_EQ(w->chkDSPRef->Value(), 1);
    EXPECT_TRUE(w->cmdBrowse->Visible());
    EXPECT_EQ(w->RefFile, "/r/crt.txt");
    // Values read from a file are shown as written, without zero padding.
    EXPECT_EQ(Cell(0, 3), "1");
    EXPECT_EQ(Cell(9, 3), "1000");
    EXPECT_EQ(Cell(10, 3), "");
    // Open clears the data columns before reading, but not the address column. After reading, the
    // flag is false and the file name is kept.
    EXPECT_EQ(Cell(256, 1), "");  // cleared before reading
    EXPECT_EQ(Cell(256, 0), "0256");
    EXPECT_FALSE(w->DataChanged);
    EXPECT_EQ(w->GammaFile, GammaPath("ten.gma"));
    EXPECT_EQ(w->MSC1->SeriesColor(), QColor(0, 0, 255));
    EXPECT_NEAR(w->MSC1->Data()[9].y(), 1000 / 1023.0, 1e-6);

    // Save right after Open, with no name accepted, asks for a name.
    AnswerNamePanel(QString());
    EXPECT_FALSE(w->cmdSave_Click());

    // A malformed line stops the reading with one message; earlier lines stay.
    testsupport::Dialogs().Clear();
    // ColorOption 9 is out of range. Reading stops there with one message: the scalar gamma 3 from
    // the first line is applied and the RED line is never reached.
    testsupport::WriteFile(GammaPath("bad.gma"), "Scalar Gamma=3\r\nColorOption=9\r\nRED=5\r\n");
    testsupport::Dialogs().QueueFile(GammaPath("bad.gma"));
    w->cmdOpen->PerformClick();
    EXPECT_EQ(w->txtGamma->Text(), "3");
    EXPECT_EQ(Cell(0, 1), "");
    EXPECT_EQ(Messages().size(), 1);
}

// A table saved under a name without ".gma" (the save box keeps the name as
// given) opens again: Open offers every file beside the gamma files, while
// Save offers the gamma files only.
TEST_F(GmaWindowTest, RoundTripThroughTheWindow) {
    // OptColor[1] selects Red, so only column 1 takes the 0.45 table; at address 1 the entry is
    // 45.
    w->OptColor[1].SetValue(true);
    w->txtGamma->SetText("0.45");
    w->cmdCompute->PerformClick();
    AnswerNamePanel("rt");
    testsupport::Dialogs().QueueFile(GammaPath("rt"));
    ASSERT_TRUE(w->cmdSave_Click());
    EXPECT_EQ(testsupport::Dialogs().shown.back().filter, "Gamma Files (*.gma)|*.gma");
    QStringList saved;
    for (int a = 0; a < 1024; ++a) saved << Cell(a, 1) + Cell(a, 2) + Cell(a, 3);

    w->cmdNew->PerformClick();
    testsupport::Dialogs().QueueFile(GammaPath("rt"));
    w->cmdOpen->PerformClick();
    EXPECT_EQ(testsupport::Dialogs().shown.back().kind, "open");
    EXPECT_EQ(testsupport::Dialogs().shown.back().filter, "Gamma Files (*.gma)|*.gma|All Files (*)|*");
    // The two filter pairs become two Qt filter entries.
    EXPECT_EQ(plat::QtFileFilter(testsupport::Dialogs().shown.back().filter).split(";;").size(), 2);
    EXPECT_EQ(w->txtGamma->Text(), "0.45");
    EXPECT_EQ(w->ColorOption(), 1);
    QStringList read;
    for (int a = 0; a < 1024; ++a) read << Cell(a, 1) + Cell(a, 2) + Cell(a, 3);
    EXPECT_EQ(read, saved);
    EXPECT_EQ(Cell(1, 1), "0045");
}

TEST_F(GmaWindowTest, ReferenceFileDrivesTheComputation) {
    // Ticking the reference box shows Browse, and cancelling the Browse box unticks it and hides
    // Browse again.
    w->chkDSPRef->SetValue(1);
    EXPECT_TRUE(w->cmdBrowse->Visible());
    testsupport::Dialogs().QueueCancel();
    w->cmdBrowse->PerformClick();
    EXPECT_EQ(w->chkDSPRef->Value(), 0);
    EXPECT_FALSE(w->cmdBrowse->Visible());

    w->chkDSPRef->SetValue(1);
    testsupport::Dialogs().QueueFile(testsupport::SourcePath("tests/gamma/data/crt_ref.txt"));
    w->cmdBrowse->PerformClick();
    // Loading a reference file puts Data into the display box and stores each channel's formula.
    EXPECT_EQ(w->txtDSPgamma->Text(), "Data");
    EXPECT_EQ(w->RefFunc[0], "X^2.2");
    w->cmdCompute->PerformClick();
    EXPECT_EQ(w->txtGamma->Text(), "");
    // The Red curve X^2.2 gives the table of the display gamma 2.2.
    const struct { int address; const char* entry; } cases[] = {
        {0, "0000"}, {1, "0001"}, {256, "0252"}, {512, "0508"}, {1023, "1023"}};
    // Colour option 0 fills every column from the Red curve. Since X^2.2 gives the same table as
    // the display gamma 2.2, column 3 holds 252 at address 256.
    for (const auto& c : cases) EXPECT_EQ(Cell(c.address, 3), c.entry) << c.address;
    // In reference mode the scalar box is empty, so the chart caption ends after "= ".
    EXPECT_EQ(w->frmChart->Caption(), "Gamma Curve for Gamma = ");

    // A formula failing at every point is reported once for its colour.
    testsupport::Dialogs().Clear();
    // Red and Blue each fail, giving one message apiece, in channel order. Green's lower-case x
    // gives no message.
    testsupport::WriteFile(dir.path() + "/bad.txt", "FunctionRed = X/0.4\nFunctionGreen=x\nFunctionBlue=(X\n");
    testsupport::Dialogs().QueueFile(dir.path() + "/bad.txt");
    w->cmdBrowse->PerformClick();
    ASSERT_EQ(Messages().size(), 2);
    EXPECT_TRUE(Messages()[0].contains("Red"));
    EXPECT_TRUE(Messages()[1].contains("Blue"));

    // A table value outside 0 to 1023 is refused at Compute.
    testsupport::Dialogs().Clear();
    // The Red table holds 2000 at index 1. Loading gives no message, and Compute refuses it while
    // keeping the earlier table and the cleared flag.
    testsupport::WriteFile(dir.path() + "/big.txt", "FunctionRed=Table\n0 2000\n");
    testsupport::Dialogs().QueueFile(dir.path() + "/big.txt");
    w->cmdBrowse->PerformClick();
    w->DataChanged = false;
    w->cmdCompute->PerformClick();
    EXPECT_EQ(Messages().size(), 1);
    EXPECT_EQ(Cell(256, 3), "0252");
    EXPECT_FALSE(w->DataChanged);

    // New keeps the curves but leaves reference mode.
    w->cmdNew->PerformClick();
    EXPECT_EQ(w->txtDSPgamma->Text(), "2.2");
    EXPECT_EQ(w->RefData[0][1], 2000);
    EXPECT_EQ(w->chkDSPRef->Value(), 0);
    EXPECT_TRUE(w->DataChanged);
    EXPECT_EQ(w->RefFile, "");
}

// The channel numbers start at 1, so channel 1 reads RefFunc[0]: 0.5^2.2 is about 0.2176. The
// failing formula -X, and the channels 0 and 4 that lie outside 1 to 3, each give 0 and add one
// message, three in all.
TEST_F(GmaWindowTest, EvaluateReportsEachFailingCall) {
    w->RefFunc[0] = "X^2.2";
    w->RefFunc[1] = "-X";
    EXPECT_NEAR(w->Evaluate(1, 0.5), 0.217637640824031, 1e-12);
    EXPECT_EQ(w->Evaluate(2, 0.5), 0);
    EXPECT_EQ(w->Evaluate(0, 0.5), 0);
    EXPECT_EQ(w->Evaluate(4, 0.5), 0);
    EXPECT_EQ(Messages().size(), 3);
}

TEST_F(GmaWindowTest, DoneAndTheSaveQuestion) {
    // With no change since loading, Done hides the window without asking, and showing it again
    // keeps the addresses.
    w->cmdExit->PerformClick();  // unchanged: hides without a question
    EXPECT_FALSE(w->Visible());
    EXPECT_TRUE(Messages().isEmpty());
    w->Show();
    EXPECT_EQ(Cell(0, 0), "0000");

    w->cmdCompute->PerformClick();
    // Cancel to the save question keeps the window shown. The question is a Yes/No/Cancel box.
    testsupport::Dialogs().answers.push_back(plat::vbCancel);
    w->cmdExit->PerformClick();
    EXPECT_TRUE(w->Visible());
    EXPECT_EQ(Messages().last(), "The data has changed. Do you wish to save it?");
    EXPECT_EQ(testsupport::Dialogs().shown.back().style, plat::vbYesNoCancel);
    // Yes, but the name panel is cancelled: nothing saved, the window stays.
    testsupport::Dialogs().answers.push_back(plat::vbYes);
    AnswerNamePanel(QString());
    w->cmdExit->PerformClick();
    EXPECT_TRUE(w->Visible());
    // Yes and a name: saved and hidden; the next Done asks again.
    testsupport::Dialogs().answers.push_back(plat::vbYes);
    AnswerNamePanel("done");
    testsupport::Dialogs().QueueFile(GammaPath("done.gma"));
    // Yes with a name saves to the chosen file and then hides. The table and the flag survive the
    // hiding, so the next Done asks again.
    w->cmdExit->PerformClick();
    EXPECT_FALSE(w->Visible());
    EXPECT_TRUE(QFileInfo::exists(GammaPath("done.gma")));
    w->Show();
    EXPECT_EQ(Cell(256, 1), "0252");  // the hidden window kept its table
    testsupport::Dialogs().answers.push_back(plat::vbNo);
    // No is one more question answered: the window hides without saving, and the program does not
    // end.
    const int before = Messages().size();
    w->cmdExit->PerformClick();
    EXPECT_EQ(Messages().size(), before + 1);
    EXPECT_FALSE(w->Visible());
    EXPECT_FALSE(plat::ProgramEnding());
}

TEST_F(GmaWindowTest, CloseBox) {
    // Unchanged data: the whole program ends.
    w->UserClose();
    EXPECT_TRUE(plat::ProgramEnding());
    plat::ResetProgramEnding();

    w->Show();
    w->cmdCompute->PerformClick();
    testsupport::Dialogs().answers.push_back(plat::vbCancel);
    // Cancel to the question keeps the window open and the program running.
    w->UserClose();
    EXPECT_TRUE(w->Visible());
    EXPECT_FALSE(plat::ProgramEnding());
    EXPECT_EQ(testsupport::Dialogs().shown.back().style, plat::vbYesNoCancel);

    // Yes with a cancelled save keeps the window open.
    testsupport::Dialogs().answers.push_back(plat::vbYes);
    AnswerNamePanel(QString());
    w->UserClose();
    EXPECT_TRUE(w->Visible());

    // Yes and saved: the window closes and loads afresh next time.
    testsupport::Dialogs().answers.push_back(plat::vbYes);
    AnswerNamePanel("closing");
    testsupport::Dialogs().QueueFile(GammaPath("closing.gma"));
    // Saving on close closes the window without ending the program. The next Show starts from
    // empty columns, a clear flag and no name.
    w->UserClose();
    EXPECT_FALSE(w->Visible());
    EXPECT_FALSE(plat::ProgramEnding());
    EXPECT_TRUE(QFileInfo::exists(GammaPath("closing.gma")));
    w->Show();
    EXPECT_EQ(Cell(256, 1), "");
    EXPECT_FALSE(w->DataChanged);
    EXPECT_EQ(w->GammaName, "");

    // No: the program ends.
    w->cmdCompute->PerformClick();
    testsupport::Dialogs().answers.push_back(plat::vbNo);
    // No to the question ends the program.
    w->UserClose();
    EXPECT_TRUE(plat::ProgramEnding());
}

TEST_F(GmaWindowTest, CellEditor) {
    // No table yet: a double click on an empty data cell opens nothing.
    EditCell(3, 1, [] {});
    EXPECT_FALSE(w->txtHiLite->Visible());
    // Nor on an address or the header.
    EditCell(3, 0, [] {});
    EXPECT_FALSE(w->txtHiLite->Visible());
    w->cmdCompute->PerformClick();
    QHeaderView* header = w->FG1->table()->horizontalHeader();
    const QPoint onRed(header->sectionViewportPosition(1) + 5, 5);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, onRed);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, onRed);
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, onRed);
    EXPECT_FALSE(w->txtHiLite->Visible());
    // The header double click does not move the current row away from row 0.
    EXPECT_EQ(w->FG1->Row(), 0);

    w->DataChanged = false;
    const int beeps = plat::BeepCount();
    EditCell(3, 2, [this] {
        ASSERT_TRUE(w->txtHiLite->Visible());
        EXPECT_EQ(w->txtHiLite->Text(), "0003");
        // Each refused value beeps and keeps the editor open, eight beeps in all. Enter, typed as
        // "\r", then accepts "12", which is stored unpadded and sets the flag.
        for (const char* refused : {"1024", "", "1 2", "-1", "abc", "0x10", "NaN", "1e3"}) {
            w->txtHiLite->SetText(refused);
            int enter = 13;
            w->txtHiLite_KeyPress(enter);
            EXPECT_TRUE(w->txtHiLite->Visible()) << refused;
        }
        w->txtHiLite->SetText("12");
        w->txtHiLite->TypeText("\r");
    });
    EXPECT_EQ(plat::BeepCount(), beeps + 8);
    EXPECT_FALSE(w->txtHiLite->Visible());
    EXPECT_EQ(Cell(3, 2), "12");
    EXPECT_TRUE(w->DataChanged);

    // A value is stored as typed.
    EditCell(4, 1, [this] {
        w->txtHiLite->SetText("12.5");
        // A double click in the editor also accepts, keeping "12.5" exactly as typed.
        w->txtHiLite->PerformDblClick();
    });
    EXPECT_EQ(Cell(4, 1), "12.5");

    // Moving the pointer over the grid abandons the edit.
    EditCell(5, 3, [this] {
        w->txtHiLite->SetText("1000");
        // Moving the pointer over the grid closes the editor without storing, so the cell keeps
        // 0005.
        QTest::mouseMove(w->FG1->table()->viewport(), QPoint(5, 5));
    });
    EXPECT_EQ(Cell(5, 3), "0005");
}

TEST_F(GmaWindowTest, HeaderClickDrawsThatColumn) {
    w->txtGamma->SetText("2.2");
    w->cmdCompute->PerformClick();
    QHeaderView* header = w->FG1->table()->horizontalHeader();
    // A single click in the middle of a header section selects that column and redraws the chart
    // from it.
    auto clickHeader = [header](int column) {
        const QPoint p(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, p);
    };
    clickHeader(2);
    EXPECT_EQ(w->FG1->Col(), 2);
    EXPECT_EQ(w->MSC1->SeriesColor(), QColor(0, 255, 0));
    EXPECT_TRUE(w->MSC1->Visible());
    // The address column draws in black. Every column holds the gamma 2.2 table here, so address
    // 512 still plots at 223 / 1023.
    clickHeader(0);
    EXPECT_EQ(w->MSC1->SeriesColor(), QColor(0, 0, 0));
    EXPECT_NEAR(w->MSC1->Data()[512].y(), 223 / 1023.0, 1e-6);
}

TEST(GmaAccessor, GammaButtonShowsTheOneWindow) {
    plat::SetProgramFolder(QDir::tempPath());
    // The gamma button on the main form shows only in developer mode, so the flag is set before
    // the form is arranged.
    DebugMode = true;  // the button shows in developer mode
    ArrangeMainForm();
    SCL().Show();
    SCL().cmdGamma.PerformClick();
    EXPECT_TRUE(GMA().Visible());
    EXPECT_TRUE(GMA().Loaded());
    // GMA returns the same window on every call, loaded with its default source gamma.
    EXPECT_EQ(&GMA(), &GMA());
    EXPECT_EQ(GMA().txtSG->Text(), "0.45");
    GMA().Hide();
}
