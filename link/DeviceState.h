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

// Device State while the prompt of a file that did not go through waits, by
// how it ended: no file goes out then, and the processor still waits in its
// boot loader.
inline const QString kStateLoadFailed = QStringLiteral("Load Failed");
inline const QString kStateLoadAborted = QStringLiteral("Load Aborted");
inline const QString kStateLoadTimedOut = QStringLiteral("Load Timed Out");

// The processor waits in its boot loader, or is on its way there: what it
// prints outside packets is terminal text.
bool BootLoaderState();
