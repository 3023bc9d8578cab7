/*
 * Gives the device-link services bodies that do no link work: the send, query and change calls
 * only clear ReplyPacket, the text-returning ones return an empty string, and the speed setters do
 * nothing.
 */
#include "control/PendingLink.h"

#include "platform/Placeholder.h"
#include "startup/Globals.h"

ZIVO_PLACEHOLDER void SendCommand(const QString&, const QString&, int) { ReplyPacket.clear(); }
ZIVO_PLACEHOLDER void QuerySetting(const QString&, int) { ReplyPacket.clear(); }
ZIVO_PLACEHOLDER void ChangeSetting(const QString&, const QString&, int) { ReplyPacket.clear(); }
ZIVO_PLACEHOLDER QString CurrentPowerState() { return QString(); }
ZIVO_PLACEHOLDER void SetKTL6BaudRate(QString) {}
ZIVO_PLACEHOLDER void SetPortSpeed(const QString&) {}
ZIVO_PLACEHOLDER QString ProbeBaudRates(const QString&, int, int) { return QString(); }
