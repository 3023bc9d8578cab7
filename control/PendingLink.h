// Device-link services the control window calls, declared here until the
// link library's own headers provide them.
#pragma once

#include <QString>

void SendCommand(const QString& packetType, const QString& data, int retries = 0);
void QuerySetting(const QString& id, int retries = 0);
void ChangeSetting(const QString& id, const QString& value, int retries = 0);
QString CurrentPowerState();
void SetKTL6BaudRate(QString rateOrCode);
void SetPortSpeed(const QString& rateOrCode);
QString ProbeBaudRates(const QString& port, int fromIndex, int toIndex);
