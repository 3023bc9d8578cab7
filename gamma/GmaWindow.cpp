/*
 * Builds and runs the gamma window: a grid of TableSize rows with an address column and red, green
 * and blue columns, a chart of one column, a floating cell editor and a name entry frame used for
 * saving. Compute passes the typed gammas, the source gamma, the colour choice and the reference
 * curves to ComputeGamma, writes the returned entries into the chosen columns and redraws the
 * chart. Open and Save carry the input fields and all three columns through ParseGammaFile and
 * FormatGammaFile, while the reference browse loads formulas and curves that later computations
 * read through RefData. DataChanged is set by each successful computation and cell edit and
 * cleared by Open, and it decides whether Done and closing ask to save. The name entry and the
 * cell editor each run a local wait until they are hidden, so the code that showed them resumes
 * once the user has finished.
 */
#include "gamma/GmaWindow.h"

#include "control/Buttons.h"
#include "gamma/core/Formula.h"
#include "gamma/core/GammaFiles.h"
#include "platform/core/Dialogs.h"
#include "platform/core/DurableFile.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "startup/helpers/Helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QWidget>

#include <cmath>

namespace gma {

namespace {

// Asked by Done and by closing, only while DataChanged is set.
const QString SaveQuestion = QStringLiteral("The data has changed. Do you wish to save it?");
// Description and pattern pairs are separated by bars; Save offers only this filter.
const QString GammaFilter = QStringLiteral("Gamma Files (*.gma)|*.gma");
// Open also offers every file: Save As keeps the name as typed, so a table
// saved without ".gma" must be found again.
const QString GammaOpenFilter = GammaFilter + QStringLiteral("|All Files (*)|*");
// Indexed 0 to 2 like RefFunc and the per-colour errors, for the formula messages.
const char* const ChannelNames[3] = {"Red", "Green", "Blue"};

// Rejects NaN, infinities, zero and negatives, because New divides 1 by the source gamma.
bool SourceGammaUsable(double sg) { return std::isfinite(sg) && sg > 0; }

}  // namespace

// The window keeps ownership of each control in owned_ and hands out a raw pointer that stays
// valid as long as the window does.
template <typename T, typename... Args>
T* GmaWindow::Make(Args&&... args) {
    auto control = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = control.get();
    owned_.push_back(std::move(control));
    return raw;
}

// The OptColor factory runs only when OptColor.Load is called, by which time Frame2 exists; index
// 0 is "All" and indexes 1 to 3 are the three channels.
GmaWindow::GmaWindow()
    : Form(QStringLiteral("GMA"), QStringLiteral("ZIVO KTL8 Gamma Control Loader"), 12090, 9405),
      OptColor([this](int index) {
          static const char* captions[4] = {"All", "Red", "Green", "Blue"};
          return std::make_unique<plat::OptionButton>(Frame2->Inner(), QStringLiteral("OptColor"),
                                                      QLatin1String(captions[index]), index);
      }) {
    QWidget* client = Client();

    Frame3 = Make<plat::Frame>(client, QStringLiteral("Frame3"), QStringLiteral("Program Control"));
    Frame3->Move(120, 60, 5700, 900);
    QWidget* f3 = Frame3->Inner();
    cmdSaveAs = Make<plat::CommandButton>(f3, QStringLiteral("cmdSaveAs"), QStringLiteral("Save As"));
    cmdSave = Make<plat::CommandButton>(f3, QStringLiteral("cmdSave"), QStringLiteral("Save"));
    cmdOpen = Make<plat::CommandButton>(f3, QStringLiteral("cmdOpen"), QStringLiteral("Open"));
    cmdNew = Make<plat::CommandButton>(f3, QStringLiteral("cmdNew"), QStringLiteral("New"));
    cmdExit = Make<plat::CommandButton>(f3, QStringLiteral("cmdExit"), QStringLiteral("Done"));
    int left = 120;
    // The buttons sit 1110 apart, so their left edges are at 120, 1230, 2340, 3450 and 4560, and
    // the last one ends at 5580, inside the 5700-wide frame.
    for (plat::CommandButton* b : {cmdSaveAs, cmdSave, cmdOpen, cmdNew, cmdExit}) {
        b->Move(left, 330, 1020, 420);
        left += 1110;
    }

    Frame2 = Make<plat::Frame>(client, QStringLiteral("Frame2"), QStringLiteral("Set Gamma Value"));
    Frame2->Move(120, 1020, 5700, 2400);
    QWidget* f2 = Frame2->Inner();
    txtSG = Make<plat::TextBox>(f2, QStringLiteral("txtSG"));
    txtSG->Move(3900, 0, 700, 300);
    Label1 = Make<plat::Label>(f2, QStringLiteral("Label1"), QStringLiteral("Scalar Gamma"));
    Label1->Move(120, 450, 1500, 285);
    txtGamma = Make<plat::TextBox>(f2, QStringLiteral("txtGamma"));
    txtGamma->Move(1680, 420, 840, 315);
    Label5 = Make<plat::Label>(f2, QStringLiteral("Label5"), QStringLiteral("Display Gamma"));
    Label5->Move(120, 900, 1500, 285);
    txtDSPgamma = Make<plat::TextBox>(f2, QStringLiteral("txtDSPgamma"));
    txtDSPgamma->Move(1680, 870, 840, 315);
    // The options stack 300 apart from 390, and index 0 ("All") keeps its default colour.
    static const int optionColors[4] = {0x000000, 0x0000FF, 0x00C000, 0xFF0000};
    for (int i = 0; i < 4; ++i) {
        plat::OptionButton& o = OptColor.Load(i);
        o.Move(2700, 390 + 300 * i, 1000, 285);
        o.SetVisible(true);
        if (i > 0) o.SetForeColor(optionColors[i]);
    }
    cmdCompute = Make<plat::CommandButton>(f2, QStringLiteral("cmdCompute"), QStringLiteral("Compute"));
    cmdCompute->Move(3900, 450, 1560, 600);
    chkDSPRef = Make<plat::CheckBox>(f2, QStringLiteral("chkDSPRef"), QStringLiteral("Use Display Reference Data"));
    chkDSPRef->Move(120, 1800, 2900, 300);
    cmdBrowse = Make<plat::CommandButton>(f2, QStringLiteral("cmdBrowse"), QStringLiteral("Open"));
    cmdBrowse->Move(3100, 1740, 900, 420);
    cmdLoad = Make<plat::CommandButton>(f2, QStringLiteral("cmdLoad"), QStringLiteral("Load"));
    cmdLoad->Move(4200, 1740, 1260, 420);

    frmChart = Make<plat::Frame>(client, QStringLiteral("frmChart"), QString());
    frmChart->Move(120, 3480, 5700, 5400);
    MSC1 = Make<XYChart>(frmChart->Inner(), QStringLiteral("MSC1"));
    MSC1->Move(120, 300, 5460, 4980);
    // The label is placed over the chart and is shown in its place while a table is being built.
    lblBuilding = Make<plat::Label>(frmChart->Inner(), QStringLiteral("lblBuilding"), QStringLiteral("Building    Chart"));
    lblBuilding->Move(120, 1800, 5460, 600);
    lblBuilding->SetAlignment(2);
    lblBuilding->SetFont(QString(), 14, true);

    Frame1 = Make<plat::Frame>(client, QStringLiteral("Frame1"), QStringLiteral("LUT Table Data"));
    Frame1->Move(5940, 60, 5940, 8820);
    // Row 0 holds the headers and rows 1 to TableSize hold the entries; column 0 is the address
    // and columns 1 to 3 are the channels.
    FG1 = Make<plat::Grid>(Frame1->Inner(), QStringLiteral("FG1"), TableSize + 1, 4);
    FG1->Move(120, 300, 5700, 8400);

    // A floating editor for one grid cell, positioned over that cell by FG1_DblClick.
    txtHiLite = Make<plat::TextBox>(client, QStringLiteral("txtHiLite"));
    txtHiLite->Move(0, 0, 1200, 300);

    // The name entry for Save As, centred in Form_Load and kept hidden until it is needed.
    frmGIN = Make<plat::Frame>(client, QStringLiteral("frmGIN"), QStringLiteral("Enter a Name for The Gamma Data"));
    frmGIN->Move(0, 0, 4500, 1650);
    frmGIN->Widget()->setAutoFillBackground(true);
    txtGIN = Make<plat::TextBox>(frmGIN->Inner(), QStringLiteral("txtGIN"));
    txtGIN->Move(240, 420, 4020, 315);
    cmdDir = Make<plat::CommandButton>(frmGIN->Inner(), QStringLiteral("cmdDir"), QStringLiteral("Accept"));
    cmdDir->Move(600, 960, 1400, 450);
    cmdCancel = Make<plat::CommandButton>(frmGIN->Inner(), QStringLiteral("cmdCancel"), QStringLiteral("Cancel"));
    cmdCancel->Move(2500, 960, 1400, 450);

    ConnectHandlers();
    SetDesignState();
    // Hooked after SetDesignState, so that clearing txtSG there does not pass through txtSG_Change
    // and replace SourceGamma.
    txtSG->Change = [this] { txtSG_Change(); };
}

void GmaWindow::ConnectHandlers() {
    cmdSaveAs->Click = [this] { cmdSaveAs_Click(); };
    cmdSave->Click = [this] { cmdSave_Click(); };
    cmdOpen->Click = [this] { cmdOpen_Click(); };
    cmdNew->Click = [this] { cmdNew_Click(); };
    cmdExit->Click = [this] { cmdExit_Click(); };
    cmdCompute->Click = [this] { cmdCompute_Click(); };
    chkDSPRef->Click = [this] { chkDSPRef_Click(); };
    cmdBrowse->Click = [this] { cmdBrowse_Click(); };
    cmdDir->Click = [this] { cmdDir_Click(); };
    cmdCancel->Click = [this] { cmdCancel_Click(); };
    SetCancelButton(cmdCancel);  // shown with the name entry only
    txtGIN->KeyPress = [this](int& key) { txtGIN_KeyPress(key); };
    txtGamma->KeyPress = [this](int& key) { txtGamma_KeyPress(key); };
    FG1->MouseUp = [this](int b, int s, int x, int y) { FG1_MouseUp(b, s, x, y); };
    FG1->MouseMove = [this](int b, int s, int x, int y) { FG1_MouseMove(b, s, x, y); };
    FG1->DblClick = [this] { FG1_DblClick(); };
    txtHiLite->DblClick = [this] { txtHiLite_DblClick(); };
    txtHiLite->KeyPress = [this](int& key) { txtHiLite_KeyPress(key); };
    txtHiLite->LostFocus = [this] { txtHiLite_LostFocus(); };
}

GmaWindow::~GmaWindow() {
    // Each control deletes its own widget; unhook them from their frames first
    // so that no widget is deleted twice, whatever the order.
    for (int i : OptColor.Indexes()) OptColor[i].Widget()->setParent(nullptr);
    for (auto& control : owned_) control->Widget()->setParent(nullptr);
}

// Returns the fields and controls to their first state; the grid itself is reset by InitFG1.
void GmaWindow::SetDesignState() {
    SourceGamma = 0.45;
    DataChanged = false;
    GammaFile.clear();
    GammaName.clear();
    RefFile.clear();
    ChartData = {};
    RefFunc = {};
    RefData = {};
    ClickRow = 0;
    txtSG->SetText(QString());
    txtGamma->SetText(QString());
    txtDSPgamma->SetText(QString());
    txtDSPgamma->SetEnabled(true);
    OptColor[0].SetValue(true);
    chkDSPRef->SetValue(0);
    cmdBrowse->SetVisible(false);
    cmdLoad->SetEnabled(false);
    lblBuilding->SetVisible(false);
    MSC1->SetVisible(false);
    txtHiLite->SetVisible(false);
    frmGIN->SetVisible(false);
    Frame2->SetCaption(QStringLiteral("Set Gamma Value"));
    frmChart->SetCaption(QString());
}

// The folder may be missing: Open and Browse then start in the program folder, and Save creates
// it.
QString GmaWindow::GammaFolder() { return plat::ProgramFolder() + QStringLiteral("/Gamma"); }

// The window loads on its first showing and again after a close that saved, which resets loaded_.
void GmaWindow::Show() {
    if (!loaded_) Form_Load();
    plat::Form::Show();
}

void GmaWindow::Form_Load() {
    SetDesignState();
    SourceGamma = 0.45;
    MSC1->SetVisible(false);
    // Through txtSG_Change, this sets SourceGamma from the text and clears the display gamma.
    txtSG->SetText(FormatFixed(SourceGamma, 2, false));
    // The caption ends in a label for txtSG, which sits to the right of it in the frame.
    Frame2->SetCaption(QStringLiteral("Construct Scalar Gamma;  Source Gamma = "));
    InitFG1();
    CenterForm(*this);
    frmGIN->Move((Width() - frmGIN->Width()) / 2, (Height() - frmGIN->Height()) / 2);
    frmGIN->SetVisible(false);
    loaded_ = true;
}

// Returns the first option that is set, or 0 ("All") when none is.
int GmaWindow::ColorOption() const {
    for (int i = 0; i < 4; ++i)
        if (OptColor.Exists(i) && OptColor[i].Value()) return i;
    return 0;
}

void GmaWindow::ShowBuilding(bool building) {
    lblBuilding->SetVisible(building);
    MSC1->SetVisible(!building);
}

// Each of the four columns gets a quarter of the grid width less 60. Rows 1 to TableSize get the
// address FormatEntry(r - 1), and the channel columns are left cleared.
void GmaWindow::InitFG1() {
    FG1->Clear();
    const int width = static_cast<int>(FG1->Width() / 4.0 - 60);
    for (int c = 0; c < 4; ++c) FG1->SetColWidth(c, width);
    static const char* headers[4] = {"Address", "Red", "Green", "Blue"};
    FG1->SetRow(0);
    for (int c = 0; c < 4; ++c) {
        FG1->SetCol(c);
        FG1->SetCellAlignment(4);
        FG1->SetText(QLatin1String(headers[c]));
    }
    FG1->SetCol(0);
    for (int r = 1; r <= TableSize; ++r) {
        FG1->SetRow(r);
        FG1->SetCellAlignment(4);
        FG1->SetText(FormatEntry(r - 1));
    }
    txtGamma->SetText(QString());
    // The label is placed a third of the way down the space the chart leaves below it.
    lblBuilding->SetTop(MSC1->Top() + (MSC1->Height() - lblBuilding->Height()) / 3);
}

// Column 0 ("All") or an out-of-range column plots the red data. Each point is the row index over
// MaxEntry against the cell value over MaxEntry, so a cell holding MaxEntry plots at 1.
void GmaWindow::BuildGraph(int column) {
    const int dataColumn = column >= 1 && column <= 3 ? column : 1;
    FG1->SetCol(dataColumn);
    QVector<QPointF> points(TableSize);
    for (int i = 0; i < TableSize; ++i) {
        ChartData[i][0] = static_cast<float>(i / static_cast<double>(MaxEntry));
        FG1->SetRow(i + 1);
        ChartData[i][1] = static_cast<float>(LeadingNumber(FG1->Text()) / MaxEntry);
        points[i] = QPointF(ChartData[i][0], ChartData[i][1]);
    }
    MSC1->SetData(points);
    MSC1->SetBackdrop(QColor(200, 200, 200), true, true);
    static const QColor pens[4] = {QColor(0, 0, 0), QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
    // The pen follows the column asked for, so "All" draws the red data in black.
    MSC1->SetSeriesColor(pens[column >= 0 && column <= 3 ? column : 0]);
    frmChart->SetCaption(QStringLiteral("Gamma Curve for Gamma = ") + txtGamma->Text());
    MSC1->SetVisible(true);
}

// ---- computation -------------------------------------------------------------

void GmaWindow::cmdCompute_Click() {
    // Every input is taken now; the loop below dispatches no events, so a
    // click during the computation cannot change it halfway.
    ComputeInput in;
    in.scalarText = txtGamma->Text();
    in.displayText = txtDSPgamma->Text();
    in.sourceGamma = SourceGamma;
    in.colorOption = ColorOption();
    in.ref = &RefData;
    // When r.ok is false the grid and the fields are left as they were, and only the message is
    // shown.
    const ComputeResult r = ComputeGamma(in);
    if (!r.ok) {
        plat::MsgBox(r.error, plat::vbExclamation);
        return;
    }
    ShowBuilding(true);
    txtDSPgamma->SetEnabled(r.displayEnabled);
    txtDSPgamma->SetText(r.displayText);
    txtGamma->SetText(r.scalarText);
    // Option 0 writes the entry to all three columns; option 2, for example, writes only to column
    // 2 (Green).
    for (int i = 0; i < TableSize; ++i) {
        FG1->SetRow(i + 1);
        const QString entry = FormatEntry(r.entries[i]);
        for (int c = 1; c <= 3; ++c) {
            if (in.colorOption != 0 && in.colorOption != c) continue;
            FG1->SetCol(c);
            FG1->SetCellAlignment(4);
            FG1->SetText(entry);
        }
    }
    DataChanged = true;
    BuildGraph(ColorOption());
    ShowBuilding(false);
    // Lets the window repaint once the label is hidden.
    plat::DoEvents();
}

void GmaWindow::cmdNew_Click() {
    // A source gamma that gives no display gamma would leave a cleared table.
    if (!SourceGammaUsable(SourceGamma)) {
        plat::MsgBox(QStringLiteral("The source gamma must be a number greater than 0."), plat::vbExclamation);
        return;
    }
    DataChanged = false;
    InitFG1();
    OptColor[0].SetValue(true);
    // The display gamma is 1 / source gamma to one decimal, so 0.45 gives "2.2".
    txtDSPgamma->SetText(FormatFixed(1 / SourceGamma, 1, false));
    txtGamma->SetText(QString());
    chkDSPRef->SetValue(0);
    cmdBrowse->SetVisible(false);
    RefFile.clear();
    GammaFile.clear();
    GammaName.clear();
    // New ends with a computation from the fields just set; if ComputeGamma refuses them, the
    // cleared table stays and its message is shown.
    cmdCompute_Click();
}

void GmaWindow::txtSG_Change() {
    // The display gamma depends on the source gamma, so it is cleared until it is set or computed
    // again.
    SourceGamma = LeadingNumber(txtSG->Text());
    txtDSPgamma->SetText(QString());
}

void GmaWindow::txtGamma_KeyPress(int& keyAscii) {
    // Enter runs Compute; the key is not consumed.
    if (keyAscii == 13) cmdCompute_Click();
}

// Colour 1 to 3 selects RefFunc[0] to RefFunc[2]. When there is a formula error the message is
// shown, and whatever value EvaluateFormula returned is still passed back.
double GmaWindow::Evaluate(int color, double x) {
    if (color < 1 || color > 3) {
        plat::MsgBox(QStringLiteral("There is no formula for colour %1.").arg(color), plat::vbOKOnly);
        return 0;
    }
    QString error;
    const double value = EvaluateFormula(RefFunc[color - 1], x, &error);
    if (!error.isEmpty()) plat::MsgBox(error, plat::vbOKOnly);
    return value;
}

// ---- files -------------------------------------------------------------------

void GmaWindow::cmdOpen_Click() {
    plat::FileDialogRequest request;
    request.initialDir = DirExists(GammaFolder()) ? GammaFolder() : plat::ProgramFolder();
    // The name box starts with a pattern, so it lists gamma files first.
    request.fileName = QStringLiteral("*.gma");
    request.filter = GammaOpenFilter;
    const QString path = plat::OpenFileName(request);
    // The table is cleared only once there is a file to read, so Cancel or an
    // unreadable file keeps the table.
    if (path.isEmpty()) return;
    if (!FileExists(path)) {
        plat::MsgBox(path + QStringLiteral("\nCould not be opened."), plat::vbExclamation);
        return;
    }
    // Columns the file does not hold stay empty instead of keeping the old values.
    InitFG1();
    ShowBuilding(true);
    plat::DoEvents();
    GammaFile = path;
    OpenGamma(GammaFile);
    BuildGraph(ColorOption());
    ShowBuilding(false);
    plat::DoEvents();
    // A table that has just been opened counts as unchanged until it is computed or edited.
    DataChanged = false;
}

// The fields are cleared first, so a value the file lacks stays blank. Lines are applied in file
// order, and everything read before an error still takes effect.
void GmaWindow::OpenGamma(const QString& fileName) {
    txtDSPgamma->SetText(QString());
    txtGamma->SetText(QString());
    chkDSPRef->SetValue(0);
    cmdBrowse->SetVisible(false);
    RefFile.clear();
    QFile file(fileName);
    // An unreadable file leaves the cleared fields with no message.
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = file.readAll();
    file.close();
    const GammaFileReading reading = ParseGammaFile(bytes);
    for (const GammaFileLine& line : reading.lines) {
        switch (line.kind) {
            case GammaFileLine::ScalarGamma: txtGamma->SetText(line.text); break;
            case GammaFileLine::DisplayGamma: txtDSPgamma->SetText(line.text); break;
            case GammaFileLine::ColorOption: OptColor[line.number].SetValue(true); break;
            case GammaFileLine::UseRefData:
                // Clears RefFile, so a reference file is kept only when its line comes after this
                // one.
                chkDSPRef->SetValue(line.number);
                cmdBrowse->SetVisible(line.number == 1);
                RefFile.clear();
                break;
            case GammaFileLine::RefFile: RefFile = line.text; break;
            case GammaFileLine::Column:
                // Field k of the column goes to row k + 1, and column number 0 to 2 goes to grid
                // columns 1 to 3.
                FG1->SetCol(line.number + 1);
                for (int k = 0; k < line.fields.size(); ++k) {
                    FG1->SetRow(k + 1);
                    FG1->SetCellAlignment(4);
                    FG1->SetText(line.fields[k]);
                }
                break;
        }
    }
    if (!reading.error.isEmpty())
        plat::MsgBox(fileName + QStringLiteral("\nReading stopped at a line it could not use. ") + reading.error,
                     plat::vbExclamation);
}

// Returns whether the table was written. With a name it saves to GammaFile, which asks for a path
// when none has been chosen yet.
bool GmaWindow::cmdSave_Click() {
    if (!GammaName.isEmpty()) return SaveGamma();
    return cmdSaveAs_Click();
}

// Shows the name entry and waits until Accept, Enter or Cancel hides it. Cancel empties the text,
// so it returns false. GammaFile is cleared so that SaveGamma asks for a path, starting from the
// typed name.
bool GmaWindow::cmdSaveAs_Click() {
    txtGIN->SetText(QString());
    frmGIN->SetVisible(true);
    frmGIN->Widget()->raise();
    txtGIN->SetFocus();
    plat::WaitWhile([this] { return frmGIN->Visible(); });
    if (plat::ProgramEnding() || txtGIN->Text().isEmpty()) return false;
    GammaName = txtGIN->Text();
    GammaFile.clear();
    return SaveGamma();
}

// chosenNow is true when the path is asked for in this call, and only such a path is dropped when
// the write fails.
bool GmaWindow::SaveGamma() {
    const bool chosenNow = GammaFile.isEmpty();
    if (chosenNow) {
        if (!DirExists(GammaFolder())) QDir().mkpath(GammaFolder());
        plat::FileDialogRequest request;
        request.initialDir = GammaFolder();
        request.fileName = GammaName;
        request.filter = GammaFilter;
        const QString path = plat::SaveFileName(request);
        // A cancelled save box writes nothing and reports false.
        if (path.isEmpty()) return false;
        if (FileExists(path) &&
            plat::MsgBox(path + QStringLiteral("\nCurrently exists, Overwrite?"), plat::vbYesNo) ==
                plat::vbNo)
            return false;
        GammaFile = path;
    }
    GammaFileContent content;
    content.scalarGamma = txtGamma->Text();
    content.displayGamma = txtDSPgamma->Text();
    content.colorOption = ColorOption();
    content.useRefData = chkDSPRef->Value();
    content.refFile = RefFile;
    // Each channel is stored as a list of its TableSize cells taken top to bottom: columns[0] is
    // red from row 1.
    for (int c = 0; c < 3; ++c) {
        FG1->SetCol(c + 1);
        for (int r = 1; r <= TableSize; ++r) {
            FG1->SetRow(r);
            content.columns[c] << FG1->Text();
        }
    }
    QString error;
    if (!plat::WriteFileDurably(GammaFile, FormatGammaFile(content), &error)) {
        plat::MsgBox(GammaFile + QStringLiteral("\nCould not be written: ") + error, plat::vbExclamation);
        // A path that failed should not be used again without the save box.
        if (chosenNow) GammaFile.clear();
        return false;
    }
    // The write succeeded, but error still holds a note on the file not being synced.
    if (!error.isEmpty())
        plat::MsgBox(GammaFile + QStringLiteral("\nWas written, but ") + plat::NotSyncedNote(error), plat::vbExclamation);
    return true;
}

// Hiding the frame ends the wait in cmdSaveAs_Click, which then reads txtGIN.
void GmaWindow::cmdDir_Click() { frmGIN->SetVisible(false); }

// An empty name tells cmdSaveAs_Click to stop without saving.
void GmaWindow::cmdCancel_Click() {
    txtGIN->SetText(QString());
    frmGIN->SetVisible(false);
}

void GmaWindow::txtGIN_KeyPress(int& keyAscii) {
    if (keyAscii == 13) {
        // Setting the key to 0 swallows the Enter, and hiding the frame acts as Accept.
        keyAscii = 0;
        frmGIN->SetVisible(false);
    }
}

// The Browse button is shown only while the box is checked (value 1).
void GmaWindow::chkDSPRef_Click() { cmdBrowse->SetVisible(chkDSPRef->Value() == 1); }

void GmaWindow::cmdBrowse_Click() {
    plat::FileDialogRequest request;
    request.initialDir = DirExists(GammaFolder()) ? GammaFolder() : plat::ProgramFolder();
    request.fileName = QStringLiteral("*.*");
    request.filter = QStringLiteral("Reference Files (*.*)|*.*");
    const QString path = plat::OpenFileName(request);
    // Cancelling the browse box also unchecks the box, so no reference is in use.
    if (path.isEmpty()) {
        chkDSPRef->SetValue(0);
        cmdBrowse->SetVisible(false);
        return;
    }
    // A path that does not exist keeps the previous reference file and curves.
    if (FileExists(path)) {
        RefFile = path;
        OpenDSPref(RefFile);
        plat::DoEvents();
    }
}

// A file that cannot be opened is parsed as empty bytes, so its errors come from
// ParseReferenceFile.
void GmaWindow::OpenDSPref(const QString& fileName) {
    RefFunc = {};
    RefData = {};
    QFile file(fileName);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
    file.close();
    const ReferenceFile reference = ParseReferenceFile(bytes);
    RefFunc = reference.formulas;
    if (!reference.error.isEmpty())
        plat::MsgBox(fileName + QStringLiteral("\nReading stopped at a line it could not use. ") + reference.error,
                     plat::vbExclamation);
    // Shows that the display gamma now comes from reference data.
    txtDSPgamma->SetText(QStringLiteral("Data"));
    // A formula that fails is reported once for its colour, not once per point.
    std::array<QString, 3> errors;
    RefData = BuildReferenceCurves(reference, &errors);
    for (int c = 0; c < 3; ++c) {
        if (errors[c].isEmpty()) continue;
        plat::MsgBox(QStringLiteral("%1 in the %2 formula %3").arg(errors[c], QLatin1String(ChannelNames[c]), RefFunc[c]),
                     plat::vbOKOnly);
    }
}

// ---- closing -----------------------------------------------------------------

void GmaWindow::cmdExit_Click() {
    // Cancel, or a Yes whose save fails or is cancelled, keeps the window open.
    if (DataChanged) {
        const int answer = plat::MsgBox(SaveQuestion, plat::vbYesNoCancel);
        if (answer == plat::vbCancel) return;
        // A save that did not happen keeps the window, so the table is not lost.
        if (answer == plat::vbYes && !cmdSave_Click()) return;
    }
    Hide();
}

// Without changes, or when the answer is No, the whole program ends. A save that succeeds only
// lets this window close, and it is loaded afresh when shown next.
void GmaWindow::Form_QueryUnload(bool& cancel) {
    if (!DataChanged) {
        plat::EndProgram(0);
        return;
    }
    const int answer = plat::MsgBox(SaveQuestion, plat::vbYesNoCancel);
    if (answer == plat::vbCancel) {
        cancel = true;
    } else if (answer == plat::vbYes) {
        if (!cmdSave_Click()) {
            cancel = true;
            return;
        }
        loaded_ = false;  // the next showing loads the window afresh
    } else {
        plat::EndProgram(0);
    }
}

// ---- grid and cell editor ------------------------------------------------------

void GmaWindow::FG1_MouseUp(int, int, int, int y) {
    // A release within the header row height redraws the chart for the clicked column. Lower down,
    // ClickRow is y over the cell height plus 15: with cells 240 high, y = 1000 gives row 3.
    if (y <= FG1->RowHeightMin()) {
        ShowBuilding(true);
        plat::DoEvents();
        BuildGraph(FG1->Col());
        ShowBuilding(false);
        plat::DoEvents();
    } else {
        ClickRow = y / (FG1->CellRect().height() + 15);
    }
}

void GmaWindow::FG1_MouseMove(int, int, int, int) {
    // Hiding the editor ends the wait in FG1_DblClick without committing.
    if (txtHiLite->Visible()) txtHiLite->SetVisible(false);
}

void GmaWindow::FG1_DblClick() {
    // Header cells, address cells and empty cells are not edited.
    if (FG1->Text().isEmpty() || FG1->Row() == 0 || FG1->Col() == 0) return;
    // Over the current cell as the grid shows it now.
    const QRect cell = FG1->CellRect();
    const QPoint topLeft =
        FG1->Widget()->mapTo(Client(), QPoint(cell.x() / plat::TwipsPerPixel, cell.y() / plat::TwipsPerPixel));
    txtHiLite->Move(topLeft.x() * plat::TwipsPerPixel, topLeft.y() * plat::TwipsPerPixel, cell.width(),
                    cell.height());
    txtHiLite->SetText(FG1->Text());
    txtHiLite->SetVisible(true);
    txtHiLite->Widget()->raise();
    txtHiLite->SetFocus();
    // The first four characters are selected, so typing replaces them.
    if (auto* edit = qobject_cast<QLineEdit*>(txtHiLite->Widget())) edit->setSelection(0, 4);
    // The wait ends when a commit, a loss of focus or a mouse move over the grid hides the editor.
    plat::WaitWhile([this] { return txtHiLite->Visible(); });
}

bool GmaWindow::CommitHiLite() {
    const QString text = txtHiLite->Text();
    // The values a gamma file may hold, so that a saved table reads back:
    // empty cells and blanks would also shift the later values of the file.
    if (!IsTableValue(text)) {
        // An invalid value beeps and leaves the editor open with its text.
        plat::Beep();
        return false;
    }
    FG1->SetText(text);
    txtHiLite->SetVisible(false);
    DataChanged = true;
    return true;
}

void GmaWindow::txtHiLite_DblClick() { CommitHiLite(); }

void GmaWindow::txtHiLite_KeyPress(int& keyAscii) {
    if (keyAscii == 13) {
        keyAscii = 0;
        CommitHiLite();
    }
}

void GmaWindow::txtHiLite_LostFocus() {
    // Leaving the editor drops the typed text without committing it.
    if (txtHiLite->Visible()) txtHiLite->SetVisible(false);
}

GmaWindow& GMA() {
    // The window is hidden, not destroyed, when the user closes it.
    static plat::FormHolder<GmaWindow> holder;
    return holder.Get();
}

// The first showing runs Form_Load before the window appears.
void ShowGammaWindow() { GMA().Show(); }

}  // namespace gma
