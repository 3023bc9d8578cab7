// Finding, connecting and identifying the processor.
#pragma once

// True when the processor was found and powered.
bool ConnectDevice();
// Makes sure model and firmware are known, connecting and asking as needed.
void EnsureModelAndFirmware();
