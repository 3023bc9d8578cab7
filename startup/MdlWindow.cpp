/*
 * Keeps one model window, loaded on demand, and runs the prompt that asks for the device model.
 * The constructor fills the list from the configuration reader's model list, with "None" first. A
 * click copies the choice into the main window's model box, hides the window and writes it to
 * ZIVO.ini as Model. RunModelPrompt shows the window, waits until it is hidden and only then
 * unloads it.
 */
#include "startup/MdlWindow.h"

#include "control/SclWindow.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/widgets/WorkGate.h"
#include "startup/IniFile.h"
#include "startup/IniWriter.h"
#include "startup/Startup.h"
#include "startup/helpers/Helpers.h"

#include <QDir>
#include <QListWidget>

namespace {
plat::FormHolder<MdlWindow> g_holder;
}  // namespace

MdlWindow& MDL() { return g_holder.Get(); }

bool MdlLoaded() { return g_holder.Loaded(); }

void UnloadMDL() { g_holder.Unload(); }

MdlWindow::MdlWindow()
    : plat::Form("MDL", "Enter Vidrex Model Number", 5400, 2880),
      lstModels(Client(), "lstModels"),
      Label1(Client(), "Label1", "Select your ZIVO device model from the list at the left by clicking on it") {
    lstModels.Move(120, 120, 2175, 2175);
    Label1.Move(2520, 240, 2655, 1335);
    lstModels.Click = [this] { lstModels_Click(); };
    // A question of the connection that runs: answered while it owns the line.
    plat::SetUsableDuringWork(Widget());
    // Load: the list is kept by the configuration reader and offered anew at
    // every load; "None" is always the first entry.
    CenterForm(*this);
    QStringList models = VidrexModelList();
    // "None" is added only when it is not already first (case ignored), so index 0 is always
    // "None": {KTL8} becomes {None, KTL8}.
    if (models.isEmpty() || models.first().compare("None", Qt::CaseInsensitive) != 0) models.prepend("None");
    for (const QString& model : models) lstModels.AddItem(model);
}

void MdlWindow::lstModels_Click() {
    const int index = lstModels.ListIndex();
    if (index < 0) return;
    SclWindow& scl = SCL();
    // The "None" entry puts "Vidrex" in the model box, not its own text.
    if (index == 0) {
        scl.DeviceModel.SetText("Vidrex");
    } else {
        scl.DeviceModel.SetText(lstModels.List(index));
    }
    // Hiding ends the wait in RunModelPrompt; the window stays loaded until that unloads it.
    Hide();
    // A blank entry changes only the box; UpdateINIitem tells its own failures, so its result is
    // not needed here.
    if (!TrimBlanks(scl.DeviceModel.Text()).isEmpty()) UpdateINIitem("Model", scl.DeviceModel.Text());
}

void RunModelPrompt() {
    if (plat::WorkStopRequested()) return;  // the program ends
    if (EndWhereNobodyCanAnswer("The processor's model is not known, Program may not continue",
                                "The processor did not tell its model, and ZIVO.ini names none: the window \"Enter "
                                "Vidrex Model Number\" asks for it.",
                                "start ZIVO_U2 on the desktop and answer the window; or write the model into " +
                                    QDir::toNativeSeparators(plat::InProgramFolder("ZIVO.ini")) +
                                    " (Model = KTL8, for instance)."))
        return;
    MdlWindow& w = MDL();
    w.Show();
    // Also ends when a cancel of waiting prompts hides the window unanswered.
    plat::WaitWhile([&w] { return w.Visible(); });
    // Unloaded only here, never inside its own handler.
    UnloadMDL();
}
