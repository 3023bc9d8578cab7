// One command transaction with the processor: write, wait for the reply or
// the time-out, retry, and leave the reply in ReplyPacket. Also the small
// model of power and rate that answers in simulation mode.
#pragma once

#include <QString>

inline QString RequestedSpeedCode;  // rate code of the last A3 set command
inline QString DeviceSpeedCode;     // rate code the processor last reported
inline QString PowerState;          // "ON", "STANDBY" or empty
inline QString SimPowerState = QStringLiteral("STANDBY");
inline QString SimSpeedCode;

// Retries 0 means one attempt.
void SendCommand(const QString& packetType, const QString& data, int retries = 0);
void QuerySetting(const QString& id, int retries = 0);
void ChangeSetting(const QString& id, const QString& value, int retries = 0);
// The power query of the search: true when a result or acknowledgement came.
bool SendCommandRetry(const QString& packetType, const QString& data);
QString CommErrorText(int code);
void SimulateCommand(const QString& packetType, const QString& data);
void SimulateReply(const QString& packet);
