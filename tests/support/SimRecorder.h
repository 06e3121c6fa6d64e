#pragma once

#include "base/Timers.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <functional>
#include <optional>

// The recorder's side of the Bluetooth LE protocol, for tests: hello, authentication and
// pairing with real crypto, clock, status, notes of chosen sizes with download, delete and
// reset, dictation and note events, and knobs for the faults a real device shows. Frames
// leave after a latency on the injected timers, so the fake clock decides when they land.
class SimRecorder : public QObject
{
    Q_OBJECT
public:
    struct Note
    {
        quint32 id = 0;
        QByteArray file;
        quint32 created = 0; // seconds since 1970
        quint32 durationMs = 0;
    };

    explicit SimRecorder(Timers &timers, QObject *parent = nullptr);

    // ---- identity and state
    QByteArray deviceId = QByteArray::fromHex("a1b2c3d4e5f6");
    QString deviceIdText() const;
    quint8 proto = 1;
    quint16 firmware = 0x0203;
    quint8 helloFlags = 0;
    std::optional<QByteArray> secret; // the pairing key, once paired

    int batteryMV = 3900;
    quint8 statusFlags = 0x04;
    quint32 freeMB = 1500;
    bool reportsClock = true;
    quint32 clock = 0;
    quint32 clockSetAt = 0;

    QMap<quint32, Note> notes;
    // A note of this many bytes whose content is a function of its id and offset.
    Note &addNote(quint32 id, qint64 bytes, quint32 created = 1'700'000'000, quint32 durationMs = 5000);
    static QByteArray noteContent(quint32 id, qint64 bytes);

    // ---- what the host did
    QList<QByteArray> received; // every frame written to the control characteristic
    QList<quint8> receivedTypes() const;
    bool hostAuthenticated = false;
    std::optional<qint16> utcOffsetSet;
    quint32 downloadStartOffset = 0;

    // ---- timing and faults
    int latencyMs = 2; // each frame, each way
    int chunkPayload = 200; // note bytes per chunk
    int chunkIntervalMs = 1; // between chunks
    QHash<quint8, int> dropReplies; // request type -> replies to swallow
    QHash<quint8, int> delayNextReplyMs; // request type -> extra delay of its next reply (once)
    QHash<quint8, quint8> deviceErrorFor; // request type -> answer with this error code instead
    QHash<quint8, QByteArray> replaceReply; // request type -> send this frame instead
    bool wrongProof = false; // the device proof is made with another key
    bool zeroPublicKey = false; // key exchange answers with an all-zero key
    bool acceptsPairing = true; // out of pairing mode the key exchange is refused with a device error
    std::optional<qint64> corruptAt; // flip the note byte at this offset on the way (once)
    std::optional<qint64> stallAt; // stop sending the note at this offset, no end frame (once)
    std::optional<qint64> disconnectAt; // drop the connection at this note offset (once)
    QSet<quint32> alwaysCorrupt; // notes whose every transfer arrives with a damaged byte
    QHash<quint32, qint64> listedBytes; // note -> the length the list gives instead of its own
    // The next list sends this many items, then holds the rest and its end frame until the
    // next request comes in, which it answers after them (a late list, still in order).
    std::optional<int> holdListAfter;
    // The held list goes out after the answer to the next request instead (replies reordered).
    bool heldListAfterNextReply = false;

    // ---- unasked frames
    void sendControl(const QByteArray &frame, int delayMs = -1);
    void sendData(const QByteArray &frame, int delayMs = -1);
    void startDictation(quint8 id, quint16 alreadyMs);
    void sendAudio(quint8 id, quint16 seq, qint16 predictor, quint8 stepIndex, const QByteArray &adpcm);
    void endDictation(quint8 id, quint16 frames);
    void cancelDictation(quint8 id);
    void announceNote(quint32 id);
    void dropConnection();

    // From the peripheral: one value written to the control characteristic.
    void receive(const QByteArray &frame);

Q_SIGNALS:
    void controlNotified(const QByteArray &frame);
    void dataNotified(const QByteArray &frame);
    void connectionDropped();

private:
    void reply(quint8 requestType, const QByteArray &frame);
    void later(int ms, std::function<void()> fn);
    void handleHello(const QByteArray &frame);
    void handleAuthenticate(const QByteArray &frame);
    void handleKeyExchange(const QByteArray &frame);
    void handleConfirm(const QByteArray &frame);
    void handleSetClock(const QByteArray &frame);
    void handleStatus();
    void handleList();
    void handleDownload(const QByteArray &frame);
    void handleDelete(const QByteArray &frame);
    void handleReset();
    void sendListItems(const QList<Note> &items, int delay);

    Timers &m_timers;
    QByteArray m_hostNonce;
    QByteArray m_devNonce;
    QByteArray m_pendingKey;
    std::optional<QList<Note>> m_heldList; // the items and end of a late list
};
