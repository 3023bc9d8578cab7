#include "startup/MdlWindow.h"

#include "control/SclWindow.h"
#include "platform/core/Events.h"
#include "startup/IniFile.h"
#include "startup/IniWriter.h"
#include "startup/helpers/Helpers.h"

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
    // Load: the list is kept by the configuration reader and offered anew at
    // every load; "None" is always the first entry.
    CenterForm(*this);
    QStringList models = VidrexModelList();
    if (models.isEmpty() || models.first().compare("None", Qt::CaseInsensitive) != 0) models.prepend("None");
    for (const QString& model : models) lstModels.AddItem(model);
}

void MdlWindow::lstModels_Click() {
    const int index = lstModels.ListIndex();
    if (index < 0) return;
    SclWindow& scl = SCL();
    if (index == 0) {
        scl.DeviceModel.SetText("Vidrex");
    } else {
        scl.DeviceModel.SetText(lstModels.List(index));
    }
    Hide();
    if (!TrimBlanks(scl.DeviceModel.Text()).isEmpty()) UpdateINIitem("Model", scl.DeviceModel.Text());
}

void RunModelPrompt() {
    MdlWindow& w = MDL();
    w.Show();
    plat::WaitWhile([&w] { return w.Visible(); });
    // Unloaded only here, never inside its own handler.
    UnloadMDL();
}
