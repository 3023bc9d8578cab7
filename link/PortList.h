// The PC's COM ports and the main window's port list.
#pragma once

// How long the scan's window shows the number of ports found before the
// main window comes.
constexpr int kScanResultShownMs = 2000;

void FillPortList();
void SelectIniPortAndBaud();
// Scans COM1 to MaxPorts and lists in SCL.lstComPorts the ports that open
// and those the user may not open (they exist; their fault is named). Ports
// that could not be opened for either reason, or because another program
// holds them, are named with the reason in one message box, the trace, the
// log and on standard error.
void FindComPorts();
