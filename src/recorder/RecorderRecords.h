#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

// One status reading of a recorder.
struct RecorderStatus
{
    int batteryMV = 0;
    bool usbPower = false;
    bool recordingNote = false;
    bool cardOK = false;
    int notes = 0;
    qint64 freeMB = 0;
    std::optional<QDateTime> clock;
    std::optional<QDateTime> clockSetAt;

    // The charge left, 0 to 100, from the battery's discharge curve.
    int batteryPercent() const;

    bool operator==(const RecorderStatus &) const = default;
};

// One note stored on a recorder.
struct RecorderNoteInfo
{
    quint32 id = 0;
    qint64 bytes = 0;
    std::optional<QDateTime> created;
    qint64 durationMs = 0;

    bool operator==(const RecorderNoteInfo &) const = default;
};

// The recorder's answer to a hello.
struct RecorderHello
{
    quint8 proto = 0;
    quint16 firmware = 0;
    QString deviceID; // 12 lower-case hex digits
    quint8 flags = 0;
    QByteArray devNonce; // 16 bytes
    QByteArray devProof; // 32 bytes

    // The recorder asks to be paired instead of authenticated.
    static constexpr quint8 wantsPairingFlag = 0x02;
    bool wantsPairing() const { return flags & wantsPairingFlag; }

    bool operator==(const RecorderHello &) const = default;
};

// A recorder whose clock was never set reports a time at or before this one.
inline constexpr quint32 recorderClockUnsetLimit = 1'600'000'000;

// A recorder time in whole seconds since 1970, absent when the clock was never set.
std::optional<QDateTime> recorderDate(quint32 secondsSince1970);

// The charge left for a battery voltage in millivolts, 0 to 100.
int recorderBatteryPercent(int millivolts);
