/*
 * Keeps the single "Firmware Request" window in a FormHolder and runs it. RunFirmwarePrompt gets
 * the window through FWR, shows it, waits while it is visible and then unloads it. The OK button
 * and the Enter key both trim the typed text. Both refuse a non-empty text that is not a firmware
 * version, and both copy an accepted text into the control window's firmware box before hiding the
 * window. Hiding is what ends the wait. Only the button also records a non-empty version in
 * ZIVO.ini.
 */
#include "startup/FwrWindow.h"

#include "control/SclWindow.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Events.h"
#include "platform/core/Program.h"
#include "platform/widgets/WorkGate.h"
#include "startup/IniWriter.h"
#include "startup/Startup.h"
#include "startup/helpers/Helpers.h"

#include <QDir>

namespace {
// The one window behind FWR, FwrLoaded and UnloadFWR.
plat::FormHolder<FwrWindow> g_holder;

const char kInstructions[] =
    "If you know the firmware currently loaded in your Vidrex device please enter it in the box to the right."
    "\r\n\r\nThe format is N.NN where N are digits (e.g. 1.07)."
    "\r\n\r\nClick 'OK'"
    "\r\n\r\nIf you do not know the firmware loaded just click 'OK'";
}  // namespace

FwrWindow& FWR() { return g_holder.Get(); }

bool FwrLoaded() { return g_holder.Loaded(); }

void UnloadFWR() { g_holder.Unload(); }

FwrWindow::FwrWindow()
    : plat::Form("FWR", "Firmware Request", 6000, 3360),
      Text1(Client(), "Text1"),
      Command1(Client(), "Command1", "OK"),
      Label1(Client(), "Label1") {
    Label1.Move(120, 120, 3615, 2655);
    Text1.Move(3960, 600, 1695, 315);
    Command1.Move(4200, 1320, 1215, 420);
    Command1.Click = [this] { Command1_Click(); };
    Text1.KeyPress = [this](int& key) { Text1_KeyPress(key); };
    // A question of the connection that runs: answered while it owns the line.
    plat::SetUsableDuringWork(Widget());
    // Load
    CenterForm(*this);
    Label1.SetCaption(QString::fromLatin1(kInstructions));
}

// An empty text is accepted as "not known". Only a non-empty text that fails IsFirmwareVersion is
// refused, after the message, so the caller returns early and the window stays open for a
// correction.
bool FwrWindow::VersionRefused(const QString& version) {
    if (version.isEmpty() || IsFirmwareVersion(version)) return false;
    plat::MsgBox("\"" + version + "\" is no firmware version: a version is digits and dots, for example 1.07. "
                 "Correct it, or empty the box and click 'OK' if you do not know it.",
                 plat::vbOKOnly | plat::vbExclamation);
    return true;
}

void FwrWindow::Command1_Click() {
    const QString version = TrimBlanks(Text1.Text());
    if (VersionRefused(version)) return;
    SCL().txtFirmware.SetText(version);
    // An empty answer leaves ZIVO.ini untouched, so a version written there earlier is not
    // replaced by nothing.
    if (!version.isEmpty()) UpdateINIitem("Current Firmware", version);
    Hide();
}

void FwrWindow::Text1_KeyPress(int& keyAscii) {
    // Only Enter (13) acts; every other key passes through with keyAscii unchanged.
    if (keyAscii != 13) return;
    keyAscii = 0;
    const QString version = TrimBlanks(Text1.Text());
    if (VersionRefused(version)) return;
    // This path fills only the control window's box; unlike Command1_Click it does not call
    // UpdateINIitem.
    SCL().txtFirmware.SetText(version);
    Hide();
}

void RunFirmwarePrompt() {
    // The program ends: the work that asked stops, and asks nothing more.
    if (plat::WorkStopRequested()) return;
    // When EndWhereNobodyCanAnswer returns true the window is never created. Its three texts are
    // the failure, the cause and the remedy, and the remedy names ZIVO.ini with native separators.
    if (EndWhereNobodyCanAnswer("The firmware version is not known, Program may not continue",
                                "The processor did not tell its firmware version, and ZIVO.ini names none: the window "
                                "\"Firmware Request\" asks for it.",
                                "start ZIVO_U2 on the desktop and answer the window; or write the version into " +
                                    QDir::toNativeSeparators(plat::InProgramFolder("ZIVO.ini")) +
                                    " (Current Firmware = 1.11, for instance)."))
        return;
    FwrWindow& w = FWR();
    w.Show();
    // The wait lasts until an accepted answer hides the window. Unloading afterwards means the
    // next prompt builds a new window, whose box is empty.
    plat::WaitWhile([&w] { return w.Visible(); });
    UnloadFWR();
}
