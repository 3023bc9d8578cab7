// The PC's COM ports and the main window's port list.
#pragma once

void FillPortList();
void SelectIniPortAndBaud();
