#pragma once

#include <QBluetoothUuid>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>

// Little-endian readers and writers for recorder frames, the device identifier's text form
// and the recorder's advertisement. Positions count from the frame's first (type) byte.
// Callers check a frame's length before reading a field; reading past the end is a bug.
quint16 uint16LE(QByteArrayView bytes, qsizetype pos);
quint32 uint32LE(QByteArrayView bytes, qsizetype pos);
qint16 int16LE(QByteArrayView bytes, qsizetype pos);
void appendUInt16LE(QByteArray &bytes, quint16 value);
void appendUInt32LE(QByteArray &bytes, quint32 value);

// One two-digit lower-case hex string per byte.
QStringList hexByteStrings(QByteArrayView bytes);
// The bytes as one run of lower-case hex digits (a device identifier, a pairing key).
QString hexText(QByteArrayView bytes);
// The reverse of hexText; absent for an odd length or any pair that is not two hex digits.
std::optional<QByteArray> hexToData(QStringView text);

// The recorder's GATT service and its control (requests, replies, events) and data (audio,
// note chunks) characteristics.
const QBluetoothUuid &recorderServiceUuid();
const QBluetoothUuid &recorderControlUuid();
const QBluetoothUuid &recorderDataUuid();

struct RecorderAdvertisement
{
    QString deviceID;
    quint8 flags = 0;

    static constexpr quint8 pairingModeFlag = 0x01;
    bool inPairingMode() const { return flags & pairingModeFlag; }

    bool operator==(const RecorderAdvertisement &) const = default;
};

// The company identifier the recorder advertises its manufacturer data under.
inline constexpr quint16 recorderCompanyId = 0xFFFF;

// Reads a recorder's manufacturer data, company identifier bytes included.
std::optional<RecorderAdvertisement> parseRecorderAdvertisement(QByteArrayView manufacturerData);
// The same from the stack's form, which keys the data by company and leaves the identifier out.
std::optional<RecorderAdvertisement> parseRecorderAdvertisement(quint16 companyId, QByteArrayView payload);
