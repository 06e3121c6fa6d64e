/*
 * Converts between raw bytes and the values recorder frames and advertisements are made of:
 * little-endian integers, hex text and Bluetooth identifiers. The integer readers share one byte
 * accessor that checks bounds only by assertion, so the length has to be settled before they are
 * called. The advertisement parser does check its length, and the overload for data without the
 * company bytes puts them back first, so the layout is known in one place.
 */
#include "recorder/RecorderCodec.h"

namespace {

// The cast to quint8 keeps a byte of 0x80 or more from turning negative when it is widened and
// shifted.
inline quint8 byteAt(QByteArrayView bytes, qsizetype pos)
{
    Q_ASSERT(pos >= 0 && pos < bytes.size());
    return quint8(bytes[pos]);
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

constexpr char hexDigits[] = "0123456789abcdef";

} // namespace

quint16 uint16LE(QByteArrayView bytes, qsizetype pos)
{
    return quint16(byteAt(bytes, pos) | (byteAt(bytes, pos + 1) << 8));
}

quint32 uint32LE(QByteArrayView bytes, qsizetype pos)
{
    // Each byte is widened to 32 unsigned bits before the shift, since a top byte of 0x80 or more
    // moved up by 24 would not fit an int.
    return quint32(byteAt(bytes, pos)) | (quint32(byteAt(bytes, pos + 1)) << 8)
        | (quint32(byteAt(bytes, pos + 2)) << 16) | (quint32(byteAt(bytes, pos + 3)) << 24);
}

qint16 int16LE(QByteArrayView bytes, qsizetype pos)
{
    // Reinterprets the 16 bits as two's complement: the bytes FE FF read as 0xFFFE and give -2.
    return qint16(uint16LE(bytes, pos));
}

void appendUInt16LE(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value & 0xFF));
    bytes.append(char(value >> 8));
}

void appendUInt32LE(QByteArray &bytes, quint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((value >> shift) & 0xFF));
}

QStringList hexByteStrings(QByteArrayView bytes)
{
    QStringList out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out.append(hexText(bytes.sliced(i, 1)));
    return out;
}

QString hexText(QByteArrayView bytes)
{
    QString out;
    out.reserve(bytes.size() * 2);
    for (char b : bytes) {
        const auto v = quint8(b);
        out.append(QChar(hexDigits[v >> 4]));
        out.append(QChar(hexDigits[v & 0xF]));
    }
    return out;
}

// Either case is accepted, and an empty text gives an empty array rather than an absent one. For
// "1F" the digits are 1 and 15, which join to 0x1F.
std::optional<QByteArray> hexToData(QStringView text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    QByteArray out;
    out.reserve(text.size() / 2);
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.append(char((high << 4) | low));
    }
    return out;
}

const QBluetoothUuid &recorderServiceUuid()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const QBluetoothUuid uuid(QStringLiteral("5c1d0001-2b94-4e8a-9100-0000000000aa"));
    return uuid;
}

const QBluetoothUuid &recorderControlUuid()
{
    static const QBluetoothUuid uuid(QStringLiteral("5c1d0002-2b94-4e8a-9100-0000000000aa"));
    return uuid;
}

const QBluetoothUuid &recorderDataUuid()
{
    static const QBluetoothUuid uuid(QStringLiteral("5c1d0003-2b94-4e8a-9100-0000000000aa"));
    return uuid;
}

std::optional<RecorderAdvertisement> parseRecorderAdvertisement(QByteArrayView data)
{
    // Company 0xFFFF, layout version 1, flags, then the 6-byte identifier; the rest is for later.
    static constexpr qsizetype minimumLength = 10;
    static constexpr quint8 layoutVersion = 1;
    if (data.size() < minimumLength)
        return std::nullopt;
    if (quint8(data[0]) != 0xFF || quint8(data[1]) != 0xFF || quint8(data[2]) != layoutVersion)
        return std::nullopt;
    // Byte 3 holds the flags and bytes 4 to 9 the identifier, which becomes twelve hex digits. The
    // minimum length of 10 is what makes this slice valid.
    return RecorderAdvertisement { hexText(data.sliced(4, 6)), quint8(data[3]) };
}

std::optional<RecorderAdvertisement> parseRecorderAdvertisement(quint16 companyId, QByteArrayView payload)
{
    // Two company bytes go in front, so a payload needs at least 8 bytes to reach the parser's
    // minimum of 10.
    QByteArray whole;
    whole.reserve(payload.size() + 2);
    appendUInt16LE(whole, companyId);
    whole.append(payload);
    return parseRecorderAdvertisement(whole);
}
