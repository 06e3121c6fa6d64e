#pragma once

#include "recorder/RecorderRecords.h"
#include "service/Records.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <optional>
#include <utility>

// What the views read of the user's recorders: the account's list, one state per recorder,
// the candidates of a search, the removals under way, the pairing step, the Bluetooth state
// and whether the list was loaded, with a signal for each. Read-only: the recorder manager is
// the one that changes it; the list models and the pages only read.
class RecorderState : public QObject
{
    Q_OBJECT
public:
    enum class Connection { offline, connecting, connected, needsPairing };
    Q_ENUM(Connection)

    struct SyncProgress
    {
        int note = 0; // 1-based position of the note in hand
        int of = 0;
        double fraction = 0;
        bool uploading = false;
        bool operator==(const SyncProgress &) const = default;
    };

    struct DeviceState
    {
        Connection connection = Connection::offline;
        std::optional<RecorderStatus> status;
        std::optional<int> firmware;
        std::optional<QDateTime> lastSeen;
        std::optional<SyncProgress> sync;
        int notesWaiting = 0;
        bool operator==(const DeviceState &) const = default;
    };

    // A recorder in pairing mode seen during a search.
    struct Candidate
    {
        QString id;
        QString peripheral; // Bluetooth address
        int rssi = 0;
        bool operator==(const Candidate &) const = default;
    };

    enum class RemoveStep { syncing, resetting };

    struct PairingStep
    {
        enum class Kind { pairing, paired, failed, idle, searching };
        Kind kind = Kind::idle;
        QString text; // the identifier, or the message of a failure

        static PairingStep idle() { return {}; }
        static PairingStep searching() { return { Kind::searching, {} }; }
        static PairingStep pairing(QString id) { return { Kind::pairing, std::move(id) }; }
        static PairingStep paired(QString id) { return { Kind::paired, std::move(id) }; }
        static PairingStep failed(QString message) { return { Kind::failed, std::move(message) }; }
        bool operator==(const PairingStep &) const = default;
    };

    using QObject::QObject;

    virtual const QList<RemoteDevice> &devices() const = 0;
    // A recorder without an entry reads as a fresh, offline one.
    virtual const QMap<QString, DeviceState> &states() const = 0;
    virtual const QList<Candidate> &candidates() const = 0;
    virtual const QMap<QString, RemoveStep> &removing() const = 0;
    virtual const PairingStep &pairing() const = 0;
    // The central's state, as BleCentral numbers it.
    virtual int bluetoothState() const = 0;
    virtual bool loaded() const = 0;

    // Whether any recorder is connected.
    bool anyConnected() const;

    // The name shown for a recorder: the account's name for it, or one made of its identifier.
    Q_INVOKABLE QString displayName(const QString &deviceId) const;

Q_SIGNALS:
    void devicesChanged();
    void statesChanged();
    void candidatesChanged();
    void removingChanged();
    void pairingChanged();
    void bluetoothStateChanged();
    void loadedChanged();
};
