/*
 * Shows a warning dialog about USB-to-serial converters before the loader window opens, unless a
 * stored setting turns it off. OpenLoaderWithWarning reads that setting and shows the dialog. It
 * then blocks until the dialog is hidden, and opens the loader only if UsbWarningCancelled is
 * false. Continue, Cancel and the close box each set that flag, and the two buttons also hide the
 * dialog. The checkbox writes the setting back on every click.
 */
#include "loader/DgWindow.h"

#include "control/Buttons.h"
#include "control/SclWindow.h"
#include "loader/LdrWindow.h"
#include "platform/core/Events.h"
#include "startup/Globals.h"
#include "startup/Registry.h"
#include "startup/helpers/Helpers.h"

namespace {
// Both the reader in OpenLoaderWithWarning and the writer in Check1_Click use this key and value
// under HKCU.
const char* const kKey = "Software\\Tollmarsh\\ZIVO\\Utility";
const char* const kValue = "ShowDongleWarning";

plat::FormHolder<DgWindow> g_holder;
}  // namespace

DgWindow& DG() { return g_holder.Get(); }

bool DgLoaded() { return g_holder.Loaded(); }

DgWindow::DgWindow()
    : plat::Form("DG", "Warning Regarding USB to Serial Converters", 6975, 4785),
      Label1(Client(), "Label1"),
      Label2(Client(), "Label2"),
      Check1(Client(), "Check1", "Do not show this warning again"),
      Command1(Client(), "Command1", "Continue"),
      Command2(Client(), "Command2", "Cancel") {
    Label1.Move(240, 240, 6495, 420);
    Label1.SetFont("MS Sans Serif", 10, true);
    Label1.SetForeColor(255);
    Label2.Move(240, 720, 6495, 2535);
    Check1.Move(240, 3360, 4095, 315);
    Command1.Move(3960, 3840, 1335, 420);
    Command2.Move(5400, 3840, 1335, 420);
    Check1.Click = [this] { Check1_Click(); };
    Command1.Click = [this] { Command1_Click(); };
    Command2.Click = [this] { Command2_Click(); };
    SetCancelButton(&Command2);
    SetDefaultButton(&Command1);

    // This holder is declared without the Form_Load option, so the dialog is centred here in the
    // constructor.
    CenterForm(*this);
    Label1.SetCaption("PLEASE READ THIS FIRST BEFORE DOWNLOADING SOFTWARE!!!!");
    Label2.SetCaption(
        "We have found problems with the newest FTDI USB-to-serial driver (1.0.2176.0). If you have this driver and "
        "use it to install any .yrt file, you will not be able to complete the installation and your Vidrex will be "
        "in a useless state until you can install an .yrt file with the driver we have available at our Web site or "
        "a serial-to-serial connection. We are attempting to get this corrected in the next driver version, but we "
        "would like to provide a solution for this problem now. If you revert to the previous version driver there "
        "are no issues. Note: this only applies to adapters with the FTDI chip-set.");
}

// Stores the checkbox value on every click. Any nonzero value stops the warning from appearing the
// next time.
void DgWindow::Check1_Click() { WriteRegistryValue("HKCU", kKey, kValue, "D", Check1.Value()); }

void DgWindow::Command1_Click() {
    Hide();
    UsbWarningCancelled = false;
}

void DgWindow::Command2_Click() {
    Hide();
    UsbWarningCancelled = true;
}

// Leaves the cancel argument untouched, so the window still closes, but the loader is not opened.
void DgWindow::Form_QueryUnload(bool&) { UsbWarningCancelled = true; }

void OpenLoaderWithWarning() {
    // Returns at once if the dialog is already on screen, so a second click does not start a
    // second wait.
    if (DgLoaded() && DG().Visible()) return;
    QVariant show;
    // If the value is missing, the default of 0 applies, so the warning shows.
    ReadRegistryValue("HKCU", kKey, kValue, "D", 0, show);
    if (show.toInt() == 0) {
        DgWindow& dg = DG();
        dg.Show();
        // Returns only once the dialog is no longer visible, that is, after Continue, Cancel or
        // the close box.
        plat::WaitWhile([&dg] { return dg.Visible(); });
        if (UsbWarningCancelled) {
            // Hidden again, because a close by the close box only runs Form_QueryUnload, which
            // hides nothing.
            dg.Hide();
            return;
        }
    }
    LDR().Show();
}
