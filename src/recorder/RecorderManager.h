#pragma once

#include "recorder/RecorderEvent.h"
#include "recorder/RecorderModels.h"
#include "recorder/RecorderRecords.h"
#include "service/Records.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

template <typename T> class Completion;
class AppEvents;
class AuthStore;
class BleCentral;
class QJSEngine;
class QQmlEngine;
class Clock;
class Defaults;
class RecorderDictationDelegate;
class RecorderLink;
class SayvoAPI;
class SecretStore;
class Timer;
class Timers;

// The one owner of what the program knows about the user's recorders: the account's list,
// one connection state per recorder, the Bluetooth central, the peripherals met and which
// recorder each is, one link per connected peripheral, the candidates of a search, and the
// relay of a recorder's button dictation into the dictation controller. Main thread only.
class RecorderManager : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int bluetoothState READ bluetoothState NOTIFY bluetoothStateChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(bool anyConnected READ anyConnected NOTIFY anyConnectedChanged)
    Q_PROPERTY(QString pairingStep READ pairingStepName NOTIFY pairingChanged)
    Q_PROPERTY(QString pairingText READ pairingText NOTIFY pairingChanged)
    Q_PROPERTY(RecorderDeviceModel *deviceModel READ deviceModel CONSTANT)
    Q_PROPERTY(RecorderCandidateModel *candidateModel READ candidateModel CONSTANT)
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

    enum class RemoveStep { syncing, resetting };

    // The recorder's clock against the computer's, taken when it connected.
    struct ClockFix
    {
        QDateTime deviceNow;
        std::optional<QDateTime> setAt;
        QDateTime macNow;
        quint32 maxNote = 0;
        bool operator==(const ClockFix &) const = default;
    };

    // The one recorder dictation being relayed.
    struct RelayedDictation
    {
        QString device;
        quint8 id = 0;
        quint16 nextSeq = 0;
        bool operator==(const RelayedDictation &) const = default;
    };

    struct Dependencies
    {
        BleCentral &central;
        SayvoAPI &api;
        AuthStore &auth;
        SecretStore &secrets;
        Defaults &defaults;
        AppEvents &events;
        Clock &clock;
        Timers &timers;
    };

    static constexpr qint64 statusPollMs = 300'000;
    static constexpr qint64 firmwareReportIntervalSecs = 3600;
    // A connection attempt the stack gave up on is tried again after a wait that doubles with
    // each failure in a row, so a recorder out of range is not hammered.
    static constexpr qint64 connectRetryFirstMs = 1000;
    static constexpr qint64 connectRetryMaxMs = 60'000;
    // Frames this far ahead of the expected one, or more, are taken as repeated or late.
    static constexpr int relayMaxGap = 500;
    static constexpr auto secretAccountPrefix = "recorder-secret-";

    explicit RecorderManager(Dependencies deps, QObject *parent = nullptr);
    ~RecorderManager() override;
    // The manager the composition root registered on the engine (QmlInstances).
    static RecorderManager *create(QQmlEngine *engine, QJSEngine *);

    // ---- published state
    const QList<RemoteDevice> &devices() const { return m_devices; }
    const QMap<QString, DeviceState> &states() const { return m_states; }
    int bluetoothState() const { return m_bluetoothState; }
    const QList<Candidate> &candidates() const { return m_candidates; }
    const PairingStep &pairing() const { return m_pairing; }
    QString pairingStepName() const;
    QString pairingText() const { return m_pairing.text; }
    bool loaded() const { return m_loaded; }
    const QMap<QString, RemoveStep> &removing() const { return m_removing; }
    bool anyConnected() const;
    RecorderDeviceModel *deviceModel() const { return m_deviceModel; }
    RecorderCandidateModel *candidateModel() const { return m_candidateModel; }

    // ---- bookkeeping, read by the other recorder steps and the tests
    bool bluetoothStarted() const { return m_bluetoothStarted; }
    const QHash<QString, QString> &deviceForPeripheral() const { return m_deviceForPeripheral; }
    const std::optional<RelayedDictation> &dictation() const { return m_dictation; }
    const QHash<QString, ClockFix> &clockFixes() const { return m_clockFixes; }
    const QHash<QString, QDateTime> &lastReported() const { return m_lastReported; }
    bool accountLoaded() const { return m_accountLoaded; }
    const QSet<QString> &syncing() const { return m_syncing; }
    int uploadsInFlight() const { return int(m_uploads.size()); }
    int firmwareReportsInFlight() const { return m_reportsInFlight; }
    // Milliseconds until the next attempt at a peripheral whose connection failed, or -1.
    qint64 connectRetryDelay(const QString &address) const;

    void setDictationDelegate(RecorderDictationDelegate *delegate);

    // ---- operations
    // Loads the account's recorders; never fails.
    QCoro::Task<void> reload();
    Q_INVOKABLE void reloadNow();
    void startBluetooth();
    void startScan();
    void reconnectKnown();
    // The Recorder page's search: only from the idle step.
    Q_INVOKABLE void startSearching();
    // "Try again" after a failed pairing: from any step.
    Q_INVOKABLE void searchAgain();
    // Ends the connection of a recorder the page no longer wants, as the page's only way to
    // touch Bluetooth.
    Q_INVOKABLE void cancelConnection(const QString &deviceId);
    Q_INVOKABLE QString displayName(const QString &deviceId) const;

    std::optional<QByteArray> secret(const QString &deviceId) const;
    RecorderLink *connectedLink(const QString &deviceId) const;
    // Records which recorder a peripheral is, in memory and in "recorderPeripherals".
    void remember(const QString &address, const QString &deviceId);
    void connect(const QString &address);

    QCoro::Task<void> refreshStatus(QString deviceId);
    void reportFirmware(const QString &deviceId, quint16 firmware);
    void statusTick();
    void signOutReset();
    void handleEvent(const RecorderEvent &event, const QString &deviceId);
    // Reads the status of a connected recorder into its state and returns it; fails with the
    // reading's error, or disconnected when the recorder has no authenticated link.
    QCoro::Task<RecorderStatus> readStatus(QString deviceId);

    // ---- pairing
    // How long a picked recorder has to connect before the pairing gives up.
    static constexpr qint64 pairingConnectTimeoutMs = 15'000;
    static constexpr qint64 pairingPollMs = 50;
    // Connects the picked recorder, checks it is the one picked, claims it at the service,
    // agrees a new secret with it and keeps it as a known recorder. Never fails: the outcome
    // is the pairing step.
    QCoro::Task<void> pair(Candidate candidate);
    // The Recorder page's pick: pairs with the listed candidate of that identifier.
    Q_INVOKABLE void pairCandidate(const QString &candidateId);
    // The pairing panel was closed.
    Q_INVOKABLE void stopPairing();

    // ---- removal
    // Syncs the recorder's notes, resets it to its factory state once none are left on it,
    // deletes it from the account and forgets it here. Fails with RemoveError, the reset's
    // RecorderError or the service's error; every failure ends the removal's published step.
    QCoro::Task<void> removeAndReset(QString deviceId);
    // The page's "Remove and reset": reports the end through removeFinished / removeFailed.
    Q_INVOKABLE void removeAndResetNow(const QString &deviceId);
    // Drops what this computer keeps of a recorder the account no longer has.
    Q_INVOKABLE void forgetDevice(const QString &deviceId);

    // ---- note sync and upload
    // Copies a recorder's notes one at a time, uploads them and deletes each from the
    // recorder only once the service has it. Never fails; at most one run per recorder.
    QCoro::Task<void> syncNotes(QString deviceId);
    // Uploads the note files still waiting in the inbox, when signed in.
    void scanInbox();
    // Converts and uploads one inbox note; true when the service has it. Never fails. Only one
    // conversion and upload of a key runs at a time: a second caller shares the first's outcome.
    QCoro::Task<bool> upload(QString file, QString key, std::optional<QString> deviceId,
        std::optional<QDateTime> recordedAt, qint64 durationMs);
    // Uploads inbox files left by earlier runs, one after another.
    QCoro::Task<void> retryPendingUploads(QStringList files);
    // The note's recorder time corrected for the drift of the recorder's clock.
    std::optional<QDateTime> correctedDate(const QString &deviceId, const RecorderNoteInfo &note) const;
    static std::optional<QDateTime> correctedDate(
        const RecorderNoteInfo &note, const std::optional<ClockFix> &fix);

    // Identifies a note off the recorder: "<device>-<number>-<created seconds or 0>".
    static QString noteKey(const QString &deviceId, const RecorderNoteInfo &note);
    // What an inbox file name tells of its note, when it is a note key.
    struct InboxName
    {
        QString key;
        QString deviceId;
        std::optional<QDateTime> recordedAt;
    };
    static std::optional<InboxName> parseInboxName(const QString &baseName);
    // The length of a note file of this size: 20 ms per whole block after the header.
    static qint64 noteFileDurationMs(qint64 fileSize);

    // The folder of notes copied but not yet uploaded (created on first use).
    QString inboxPath() const;
    // A fixed place under the user's data folder, independent of the application's names.
    static QString defaultInboxPath();
    void setInboxPath(const QString &path) { m_inboxPath = path; }

    // Keys of notes the service has but whose delete on the recorder has not yet succeeded.
    QSet<QString> uploadedNotes() const;
    static constexpr int uploadedNotesMax = 500;
    void setClockFix(const QString &deviceId, const ClockFix &fix) { m_clockFixes.insert(deviceId, fix); }

    // The level in dB of one frame's samples (-100 for none or silence).
    static float audioLevel(const QList<qint16> &samples);
    // The samples as 16-bit little-endian bytes.
    static QByteArray pcmData(const QList<qint16> &samples);

Q_SIGNALS:
    void devicesChanged();
    void statesChanged();
    void bluetoothStateChanged();
    void candidatesChanged();
    void pairingChanged();
    void loadedChanged();
    void removingChanged();
    void anyConnectedChanged();
    void removeFinished(const QString &deviceId);
    void removeFailed(const QString &deviceId, const QString &message);

private:
    struct Retry
    {
        int failures = 0;
        QPointer<Timer> timer;
    };

    void onCentralState(int state);
    void onDiscovered(const QString &address, const QHash<quint16, QByteArray> &manufacturerData, int rssi);
    void onConnected(const QString &address);
    void onConnectFailed(const QString &address);
    void onDisconnected(const QString &address);
    void retryConnect(const QString &address);
    void restartSearch();

    QCoro::Task<void> setUp(QString address);
    QCoro::Task<void> sendFirmwareReport(QString deviceId, quint16 firmware);
    QCoro::Task<void> refreshThenSync(QString deviceId);
    void cancelPeripheral(const QString &address);
    bool isCurrentLink(const QString &address, const RecorderLink *link) const;

    QHash<QString, QString> readPeripherals() const;
    void writePeripherals(const QHash<QString, QString> &peripherals);

    // Changes of the observable state; each notifies only on a real change.
    void setDevices(QList<RemoteDevice> devices);
    void setStates(QMap<QString, DeviceState> states);
    void ensureState(const QString &deviceId);
    // Applies change to an existing entry only; returns whether the entry existed.
    bool updateState(const QString &deviceId, const std::function<void(DeviceState &)> &change);
    void setPairing(PairingStep step);
    void setCandidates(QList<Candidate> candidates);
    void setLoaded();
    void statesDidChange();
    void setRemoving(const QString &deviceId, std::optional<RemoveStep> step);

    QCoro::Task<void> waitForPairingLink(QString address);
    QCoro::Task<void> runRemoval(QString deviceId);

    void writeUploadedNotes(const QSet<QString> &keys);
    void rememberUploaded(const QString &key);
    void forgetUploaded(const QString &key);
    void forgetUploadedNotListed(const QString &deviceId, const QList<RecorderNoteInfo> &listed);
    QCoro::Task<bool> convertAndUpload(QString file, QString key, std::optional<QString> deviceId,
        std::optional<QDateTime> recordedAt, qint64 durationMs);
    QCoro::Task<void> encodeOffThread(QList<qint16> samples, QString destination);
    void stopSync(const QString &deviceId, const QString &why);

    void relayStart(const RecorderEvents::DictationStart &start, const QString &deviceId);
    void relayAudio(const RecorderEvents::DictationAudio &audio, const QString &deviceId);
    void relayFinish(quint8 id, const QString &deviceId, bool cancelled);
    void endRelayedDictation();
    RecorderDictationDelegate *delegate() const;

    BleCentral &m_central;
    SayvoAPI &m_api;
    AuthStore &m_auth;
    SecretStore &m_secrets;
    Defaults &m_defaults;
    AppEvents &m_events;
    Clock &m_clock;
    Timers &m_timers;

    QList<RemoteDevice> m_devices;
    QMap<QString, DeviceState> m_states;
    int m_bluetoothState = 0;
    QList<Candidate> m_candidates;
    PairingStep m_pairing;
    bool m_loaded = false;
    RecorderDictationDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    bool m_bluetoothStarted = false;
    QHash<QString, QString> m_deviceForPeripheral;
    QHash<QString, RecorderLink *> m_links;
    QSet<QString> m_syncing;
    Timer *m_statusTimer = nullptr;
    std::optional<RelayedDictation> m_dictation;
    bool m_accountLoaded = false;
    QHash<QString, QDateTime> m_lastReported;
    QMap<QString, RemoveStep> m_removing;
    QHash<QString, ClockFix> m_clockFixes;
    QHash<QString, Retry> m_retries;
    // The peripheral a running pairing connects; its connection is left to the pairing flow.
    QString m_pairingPeripheral;
    bool m_anyConnected = false;
    int m_reportsInFlight = 0;
    QString m_inboxPath;
    QHash<QString, std::shared_ptr<Completion<bool>>> m_uploads;

    RecorderDeviceModel *m_deviceModel = nullptr;
    RecorderCandidateModel *m_candidateModel = nullptr;
};
