#include "link/protocol/Packet.h"

#include "startup/helpers/Helpers.h"

#include <algorithm>

QString BuildPacket(const QString& packetType, const QString& data) {
    return StxChar + packetType + Int2Hex(data.size(), 2) + data + EtxChar;
}

bool HasFramingChar(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c == QChar(0) || c == QChar(2) || c == QChar(3); });
}

QString CommandCodeOf(const QString& packet) {
    // STX, type, a length field of two or three hexadecimal digits, the data
    // (code first), ETX.
    for (const int digits : {2, 3}) {
        bool ok = false;
        const int length = packet.mid(3, digits).toInt(&ok, 16);
        if (ok && length >= 2 && 3 + digits + length + 1 == packet.size()) return packet.mid(3 + digits, 2).toUpper();
    }
    return QString();
}
