// Program-wide settings and state of the windowed program. They live for the
// whole run; InitDefaults gives them their built-in values before ZIVO.ini is
// read.
#pragma once

#include "link/LineSession.h"
#include "link/protocol/LinkState.h"
#include "link/protocol/Packet.h"
#include "startup/helpers/Records.h"

#include <QString>

// Start-up and configuration
inline bool DebugMode = false;
inline qint16 UserLevel = 0;  // 0 advanced, 1 beginner
inline bool IrOnlyMode = false;
inline bool AutoOpen = false;
inline bool LogToFile = true;
inline QString FirmwareFolder;  // ends with "/"
inline qint16 MaxPorts = 16;
inline QString IniPort;
inline QString IniBaud;
inline QString IniTransferSpeed;
inline QString ExitSpeed;
inline QString InstalledOptions;  // upper case, blank separated
inline qint16 InterRowSpace = 60;
inline QString UpdateListUrl;
inline bool PortsSearched = false;
inline bool IniInitialized = false;
inline bool BootLoaderSwitch = false;
inline bool DebuggerActive = false;

// Message services
inline QString LastErrorMessage;
inline qint16 MessageFlashCount = 0;
inline qint16 LdrMessageFlashCount = 0;
inline QString MessageSuffix;
inline QString SimulatedCommandText;
inline bool LastLogLineBlank = false;

// Device link
inline QString DeviceState;      // upper case
// The link's reply slot and counters, in the line's session (TheLine). The
// names below, in link/Packets.h and link/DeviceState.h are its fields.
inline LinkState& DeviceLink = TheLine.link;
inline QString& ReplyPacket = DeviceLink.replyPacket;  // the last reply, empty after a time-out
inline QString& LastSentPacket = DeviceLink.lastSentPacket;
inline bool& DeviceNotFound = TheLine.deviceNotFound;

// Control window guards (non-zero while the program itself sets the controls)
inline qint16 UpdatingInputTab = 0;
inline qint16 UpdatingOutputType = 0;

// Loader
inline bool UsbWarningCancelled = false;
