// Command packets to the processor: building, framing and the command code
// a packet carries. They need no port and no window.
#pragma once

#include <QString>

// Fixed characters and reply types of the command protocol (never change).
inline const QString NulChar = QString(QChar(0));
inline const QString StxChar = QString(QChar(2));
inline const QString EtxChar = QString(QChar(3));
inline const QString ReplyTypeAck = QStringLiteral("01");
inline const QString ReplyTypeError = QStringLiteral("02");
inline const QString ReplyTypeResult = QStringLiteral("21");

// STX, type, the data length in at least two lower-case hex digits, data, ETX.
QString BuildPacket(const QString& packetType, const QString& data);
// The most data a packet carries: its length field has three digits at most.
constexpr int kMaxPacketData = 0xFFF;

// A packet being received is dropped when it grows beyond this many
// characters without an ETX; the longest packet the program builds is far
// shorter (three length digits).
constexpr int kMaxRxPacket = 8192;

// Whether a text holds STX, ETX or NUL, which frame a packet: a value with
// one of them would end its packet early and could start another command.
bool HasFramingChar(const QString& text);
inline const QString kFramingCharRefusal =
    QStringLiteral("The value may not contain the control characters STX, ETX or NUL");

// The command code of a packet as built by BuildPacket; empty when it is none.
QString CommandCodeOf(const QString& packet);
