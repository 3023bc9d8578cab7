/*
 * Runs a terminal window for the processor's debugger over the serial port held by SCL().P1(). The
 * ON/OFF button switches the debugger on or off. Its caption is the only record of which state it
 * is in, and the global DebuggerActive mirrors it. While the debugger is on, a send box and a SEND
 * button appear, and Enter in the box sends the line. Each handler holds a LineWork for as long as
 * it runs. When Simulating() is true, nothing is written to the port on switch-on or send.
 */
#include "loader/DbgWindow.h"

#include "control/Buttons.h"
#include "control/SclWindow.h"
#include "link/LineOwner.h"
#include "link/Packets.h"
#include "link/PortServices.h"
#include "loader/LdrWindow.h"
#include "platform/core/Dialogs.h"
#include "platform/serial/SerialPort.h"
#include "startup/Globals.h"
#include "startup/Messages.h"
#include "startup/helpers/Helpers.h"

namespace {
constexpr int kLightGreen = 0x80FF80;

// DBG() and DbgLoaded() both go through this holder, so callers can test DbgLoaded() before
// touching the window.
plat::FormHolder<DbgWindow, plat::OnCreate::RunFormLoad> g_holder;

// Re-opens a closed port with a trace line naming what was to be sent.
void EnsurePortOpen(const QString& what) {
    // An open port is left alone; only a closed one is traced and reopened.
    if (SCL().P1().portOpen()) return;
    DebugTrace("Debugger attempted to send '" + what + "', Port is closed");
    ReopenComPort();
}

void EmptyBoxes() {
    DBG().Text1.SetText(QString());
    // The loader's terminal is cleared only when LdrLoaded() reports it, so clearing the debugger
    // never calls LDR() on an unloaded loader window.
    if (LdrLoaded()) LDR().Text1.SetText(QString());
}
}  // namespace

DbgWindow& DBG() { return g_holder.Get(); }

bool DbgLoaded() { return g_holder.Loaded(); }

plat::TextBox& DebuggerTerminalBox() { return DBG().Text1; }

void ShowDebuggerWindow() { DBG().Show(); }

DbgWindow::DbgWindow()
    : plat::Form("DBG", "System Debugger", 9000, 6840),
      cmdDbgr(Client(), "cmdDbgr", "ON"),
      txtSend(Client(), "txtSend"),
      cmdsend(Client(), "cmdsend", "SEND"),
      cmdExit(Client(), "cmdExit", "EXIT"),
      Text1(Client(), "Text1", true) {
    cmdDbgr.Move(120, 120, 975, 375);
    cmdDbgr.SetBackColor(kLightGreen);
    txtSend.Move(1200, 150, 5775, 315);
    cmdsend.Move(7080, 120, 855, 375);
    cmdExit.Move(7980, 120, 855, 375);
    cmdExit.SetBackColor(kLightGreen);
    Text1.Move(120, 600, 8715, 5775);
    Text1.SetFont("Courier New", 8);
    Text1.SetLocked(true);
    txtSend.SetVisible(false);
    cmdsend.SetVisible(false);
    cmdDbgr.SetGreyedDuringWork();
    cmdsend.SetGreyedDuringWork();

    cmdDbgr.Click = [this] { cmdDbgr_Click(); };
    cmdsend.Click = [this] { cmdsend_Click(); };
    cmdExit.Click = [this] { cmdExit_Click(); };
    txtSend.KeyPress = [this](int& keyAscii) { txtSend_KeyPress(keyAscii); };
    Text1.DblClick = [this] { Text1_DblClick(); };
}

void DbgWindow::Form_Load() { CenterForm(*this); }

void DbgWindow::cmdDbgr_Click() {
    // Held until the handler returns, so the line is marked as the debugger's work for the whole
    // exchange, delays included.
    const LineWork onLine("the debugger");
    // The caption is the state: "ON" means the debugger is off now and the click turns it on. The
    // comparison ignores case.
    if (cmdDbgr.Caption().compare("On", Qt::CaseInsensitive) == 0) {
        cmdDbgr.SetCaption("OFF");
        DebuggerActive = true;
        EmptyBoxes();
        if (!Simulating()) {
            EnsurePortOpen("debug");
            // The command is preceded by two blank lines.
            SCL().P1().outputText("\r\n\r\ndebug\r\n");
        }
        txtSend.SetVisible(true);
        cmdsend.SetVisible(true);
        txtSend.SetText(QString());
        txtSend.SetFocus();
        return;
    }
    DebuggerActive = false;
    cmdDbgr.SetCaption("ON");
    EmptyBoxes();
    txtSend.SetText(QString());
    EnsurePortOpen("exit");
    if (!Simulating()) {
        // "exit" goes out four times, 250 ms apart, so switching off takes about one second.
        for (int i = 0; i < 4; ++i) {
            SCL().P1().outputText("exit\r\n");
            Delay(250);
        }
    }
    txtSend.SetVisible(false);
    cmdsend.SetVisible(false);
}

void DbgWindow::cmdsend_Click() {
    const LineWork onLine("the debugger");
    if (Simulating()) {
        txtSend.SetFocus();
        return;
    }
    const QString line = txtSend.Text();
    // The line goes out one byte per character: a character beyond 8 bits
    // would arrive as "?", a command the user did not type. The line stays
    // in the box to be mended.
    for (const char32_t c : line.toUcs4()) {
        // 0xFF is the last character a single byte can carry.
        if (c <= 0xFF) continue;
        plat::MsgBox("The line was not sent: the debugger takes only characters of 8 bits, and '" +
                         QString::fromUcs4(&c, 1) + "' is not one of them.",
                     plat::vbExclamation, Caption());
        txtSend.SetFocus();
        return;
    }
    EnsurePortOpen(line);
    SCL().P1().outputText(line + "\r\n");
    txtSend.SetText(QString());
    txtSend.SetFocus();
}

void DbgWindow::txtSend_KeyPress(int& keyAscii) {
    // 13 is the carriage return, so Enter acts as the SEND button.
    if (keyAscii == 13) cmdsend_Click();
}

void DbgWindow::cmdExit_Click() {
    // The caption reads "OFF" only while the debugger is on, so only then is it switched off
    // before the window hides.
    if (cmdDbgr.Caption().compare("OFF", Qt::CaseInsensitive) == 0) {
        // The debugger is switched off on the line first.
        cmdDbgr_Click();
    }
    Hide();
}

// A double-click clears this terminal, and also the loader's terminal if that window is loaded.
void DbgWindow::Text1_DblClick() { EmptyBoxes(); }
