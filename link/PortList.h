// The PC's COM ports and the main window's port list.
#pragma once

void FillPortList();
void SelectIniPortAndBaud();
// Scans COM1 to MaxPorts and lists the ports that open in SCL.lstComPorts.
void FindComPorts();
