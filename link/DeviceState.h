// The one word for what the processor is doing, shown in the state box.
#pragma once

#include "startup/Globals.h"

#include <QString>

inline bool& FirmwareValid = DeviceLink.firmwareValid;
inline bool& LoaderFailed = DeviceLink.loaderFailed;

// Shows the state and sets the loader window's lamp, Done button and wait
// label to fit it. "Firmware" becomes "Idle" or "Invalid" (written back).
void SetDeviceState(QString& state);
void SetDeviceState(const QString& state);
