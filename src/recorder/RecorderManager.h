#pragma once

#include "recorder/ClockFix.h"
#include "recorder/RecorderEvent.h"
#include "recorder/RecorderRecords.h"
#include "recorder/RecorderState.h"
#include "service/Records.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class AppEvents;
class AuthStore;
class BleCentral;
class Clock;
class Defaults;
class RecorderDictationDelegate;
class RecorderLink;
class RecorderNoteSync;
class RecorderPairing;
class RecorderRelay;
class RecorderRemoval;
class SayvoAPI;
class SecretStore;
class Timer;
class Timers;

// The one owner of what the program knows about the user's recorders: the account's list,
// one connection state per recorder, the Bluetooth central, the peripherals met and which
// recorder each is, one link per connected peripheral and the candidates of a search. Its
// flows are classes of their own that it owns: pairing, removal, note sync and the relay of
// a recorder's button dictation. Main thread only.
class RecorderManager : public RecorderState
{
    Q_OBJECT
    Q_PROPERTY(int bluetoothState READ bluetoothState NOTIFY bluetoothStateChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(bool anyConnected READ anyConnected NOTIFY anyConnectedChanged)
    Q_PROPERTY(QString pairingStep READ pairingStepName NOTIFY pairingChanged)
    Q_PROPERTY(QString pairingText READ pairingText NOTIFY pairingChanged)
public:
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
    static constexpr auto secretAccountPrefix = "recorder-secret-";

    explicit RecorderManager(Dependencies deps, QObject *parent = nullptr);
    ~RecorderManager() override;

    // ---- published state
    const QList<RemoteDevice> &devices() const override { return m_devices; }
    const QMap<QString, DeviceState> &states() const override { return m_states; }
    const QList<Candidate> &candidates() const override { return m_candidates; }
    const QMap<QString, RemoveStep> &removing() const override { return m_removing; }
    int bluetoothState() const override { return m_bluetoothState; }
    const PairingStep &pairing() const override { return m_pairing; }
    QString pairingStepName() const;
    QString pairingText() const { return m_pairing.text; }
    bool loaded() const override { return m_loaded; }

    // ---- the flows it owns
    RecorderPairing &pairingFlow() const { return *m_pairingFlow; }
    RecorderRemoval &removal() const { return *m_removal; }
    RecorderNoteSync &noteSync() const { return *m_noteSync; }
    RecorderRelay &relay() const { return *m_relay; }
    void setDictationDelegate(RecorderDictationDelegate *delegate);

    // ---- bookkeeping, read by the flows and the tests
    bool bluetoothStarted() const { return m_bluetoothStarted; }
    const QHash<QString, QString> &deviceForPeripheral() const { return m_deviceForPeripheral; }
    const QHash<QString, ClockFix> &clockFixes() const { return m_clockFixes; }
    void setClockFix(const QString &deviceId, const ClockFix &fix) { m_clockFixes.insert(deviceId, fix); }
    // The note's recorder time corrected for the drift of that recorder's clock.
    std::optional<QDateTime> correctedDate(const QString &deviceId, const RecorderNoteInfo &note) const;
    const QHash<QString, QDateTime> &lastReported() const { return m_lastReported; }
    bool accountLoaded() const { return m_accountLoaded; }
    int firmwareReportsInFlight() const { return m_reportsInFlight; }
    // Milliseconds until the next attempt at a peripheral whose connection failed, or -1.
    qint64 connectRetryDelay(const QString &address) const;

    // ---- operations
    // Loads the account's recorders; never fails.
    QCoro::Task<void> reload();
    Q_INVOKABLE void reloadNow();
    void startBluetooth();
    void startScan();
    void reconnectKnown();
    // Ends the connection of a recorder the page no longer wants, as the page's only way to
    // touch Bluetooth.
    Q_INVOKABLE void cancelConnection(const QString &deviceId);

    std::optional<QByteArray> secret(const QString &deviceId) const;
    RecorderLink *connectedLink(const QString &deviceId) const;
    // Records which recorder a peripheral is, in memory and in "recorderPeripherals".
    void remember(const QString &address, const QString &deviceId);
    void connect(const QString &address);

    QCoro::Task<void> refreshStatus(QString deviceId);
    // Reads the status of a connected recorder into its state and returns it; fails with the
    // reading's error, or disconnected when the recorder has no authenticated link.
    QCoro::Task<RecorderStatus> readStatus(QString deviceId);
    void reportFirmware(const QString &deviceId, quint16 firmware);
    void statusTick();
    void signOutReset();
    // What a recorder reports unasked: its button dictation goes to the relay, a new note
    // starts a sync.
    void handleEvent(const RecorderEvent &event, const QString &deviceId);

    // ---- the page's actions, handed to the flows
    Q_INVOKABLE void startSearching();
    Q_INVOKABLE void searchAgain();
    Q_INVOKABLE void pairCandidate(const QString &candidateId);
    Q_INVOKABLE void stopPairing();
    // "Remove and reset": its end is reported through removeFinished / removeFailed.
    Q_INVOKABLE void removeAndResetNow(const QString &deviceId);
    Q_INVOKABLE void forgetDevice(const QString &deviceId);

Q_SIGNALS:
    void anyConnectedChanged();
    void removeFinished(const QString &deviceId);
    void removeFailed(const QString &deviceId, const QString &message);

private:
    // The flows change the published state through the setters below.
    friend class RecorderNoteSync;
    friend class RecorderPairing;
    friend class RecorderRemoval;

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

    QCoro::Task<void> setUp(QString address);
    QCoro::Task<void> sendFirmwareReport(QString deviceId, quint16 firmware);
    QCoro::Task<void> refreshThenSync(QString deviceId);
    void cancelPeripheral(const QString &address);
    RecorderLink *linkAt(const QString &address) const { return m_links.value(address); }
    bool isCurrentLink(const QString &address, const RecorderLink *link) const;
    // Hands the events of an authenticated link to handleEvent under the recorder's identifier.
    void watchEvents(RecorderLink *link, const QString &deviceId);

    QHash<QString, QString> readPeripherals() const;
    void writePeripherals(const QHash<QString, QString> &peripherals);

    // Changes of the observable state; each notifies only on a real change.
    void setDevices(QList<RemoteDevice> devices);
    void setStates(QMap<QString, DeviceState> states);
    void ensureState(const QString &deviceId);
    void removeState(const QString &deviceId);
    // Applies change to an existing entry only; returns whether the entry existed.
    bool updateState(const QString &deviceId, const std::function<void(DeviceState &)> &change);
    void setPairing(PairingStep step);
    void setCandidates(QList<Candidate> candidates);
    void setLoaded();
    void statesDidChange();
    void setRemoving(const QString &deviceId, std::optional<RemoveStep> step);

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
    bool m_bluetoothStarted = false;
    QHash<QString, QString> m_deviceForPeripheral;
    QHash<QString, RecorderLink *> m_links;
    Timer *m_statusTimer = nullptr;
    bool m_accountLoaded = false;
    QHash<QString, QDateTime> m_lastReported;
    QMap<QString, RemoveStep> m_removing;
    QHash<QString, ClockFix> m_clockFixes;
    QHash<QString, Retry> m_retries;
    bool m_anyConnected = false;
    int m_reportsInFlight = 0;

    // Declared last, so they go first: nothing they run may find the state above half gone.
    std::unique_ptr<RecorderRelay> m_relay;
    std::unique_ptr<RecorderNoteSync> m_noteSync;
    std::unique_ptr<RecorderRemoval> m_removal;
    std::unique_ptr<RecorderPairing> m_pairingFlow;
};
