/*
 * Keeps the account's recorders connected over Bluetooth and publishes their state. reload()
 * brings the device list and its secrets, starts Bluetooth once a recorder has a secret, and drops
 * recorders no longer listed. A stored or advertised peripheral is then connected, gets a
 * RecorderLink, and setUp() takes it through hello, authentication, status, note list, clock and
 * note sync, in that order. States are keyed by device ID but links and retries by address, and
 * m_deviceForPeripheral joins the two. Coroutines suspend between steps, so they look again after
 * waiting whether the manager and the link still exist.
 */
#include "recorder/RecorderManager.h"

#include "base/AppEvents.h"
#include "base/Attempt.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Log.h"
#include "base/Timers.h"
#include "platform/BleCentral.h"
#include "platform/BlePeripheral.h"
#include "recorder/RecorderCodec.h"
#include "recorder/RecorderDictationDelegate.h"
#include "recorder/RecorderError.h"
#include "recorder/RecorderLink.h"
#include "recorder/RecorderLog.h"
#include "recorder/RecorderNoteSync.h"
#include "recorder/RecorderPairing.h"
#include "recorder/RecorderRelay.h"
#include "recorder/RecorderRemoval.h"
#include "service/AuthStore.h"
#include "service/SayvoAPI.h"
#include "service/SecretStore.h"
#include "service/ServiceErrors.h"

#include <QBluetoothAddress>
#include <algorithm>

namespace {

// reload() saves and removes a secret under this name and secret() reads it back, so all of them
// have to build it the same way.
QString secretAccount(const QString &deviceId)
{
    return QString::fromLatin1(RecorderManager::secretAccountPrefix) + deviceId;
}

// An exception_ptr can be examined only by rethrowing it. It must not be null, as rethrowing a
// null one is undefined; setUp() calls this only when a failure is set.
bool isNotTheRecorder(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const RecorderError &e) {
        return e.kind() == RecorderError::Kind::notTheRecorder;
    } catch (...) {
        return false;
    }
}

// The canonical text of a stored peripheral, or empty when it is not a Bluetooth address.
QString canonicalAddress(const QString &text)
{
    // Hex digits in lower case without colons come out as upper-case pairs with colons, so
    // different spellings of one address compare equal.
    const QBluetoothAddress address(text);
    return address.isNull() ? QString() : address.toString();
}

} // namespace

// The helpers are handed *this while the manager is still under construction, so a helper's
// constructor that called back could meet members not yet initialised.
RecorderManager::RecorderManager(Dependencies deps, QObject *parent)
    : RecorderState(parent)
    , m_central(deps.central)
    , m_api(deps.api)
    , m_auth(deps.auth)
    , m_secrets(deps.secrets)
    , m_defaults(deps.defaults)
    , m_events(deps.events)
    , m_clock(deps.clock)
    , m_timers(deps.timers)
    , m_relay(std::make_unique<RecorderRelay>())
    , m_noteSync(std::make_unique<RecorderNoteSync>(RecorderNoteSync::Dependencies {
          *this, deps.api, deps.auth, deps.defaults, deps.events, deps.clock }))
    , m_removal(std::make_unique<RecorderRemoval>(*this, deps.api, deps.secrets))
    , m_pairingFlow(std::make_unique<RecorderPairing>(RecorderPairing::Dependencies {
          *this, deps.central, deps.api, deps.secrets, deps.clock, deps.timers }))
{
    // QObject::connect is written out throughout this class because its own connect(address) hides
    // the inherited one.
    QObject::connect(&m_events, &AppEvents::sayvoUnauthorized, this, &RecorderManager::signOutReset);
}

// Defined here because destroying the unique_ptr members needs the complete helper types, which
// the includes above provide.
RecorderManager::~RecorderManager() = default;

// ---- published state

QString RecorderManager::pairingStepName() const
{
    switch (m_pairing.kind) {
    case PairingStep::Kind::pairing:
        return QStringLiteral("pairing");
    case PairingStep::Kind::paired:
        return QStringLiteral("paired");
    case PairingStep::Kind::failed:
        return QStringLiteral("failed");
    case PairingStep::Kind::searching:
        return QStringLiteral("searching");
    case PairingStep::Kind::idle:
        break;
    }
    return QStringLiteral("idle");
}

// Milliseconds of the back-off now being waited out, or -1 when no retry timer is running. The
// result is the full length of the wait, not what remains of it, and has to use the same formula
// as onConnectFailed().
qint64 RecorderManager::connectRetryDelay(const QString &address) const
{
    const auto it = m_retries.constFind(address);
    if (it == m_retries.constEnd() || !it->timer || !it->timer->isActive())
        return -1;
    return std::min(connectRetryMaxMs, connectRetryFirstMs << std::min(it->failures - 1, 16));
}

void RecorderManager::setDictationDelegate(RecorderDictationDelegate *delegate)
{
    m_relay->setDelegate(delegate);
}

std::optional<QDateTime> RecorderManager::correctedDate(
    const QString &deviceId, const RecorderNoteInfo &note) const
{
    const auto fix = m_clockFixes.constFind(deviceId);
    // A fix exists only after setUp() has read the recorder's clock; before that the calculation
    // is given none.
    return ClockFix::correctedDate(
        note, fix == m_clockFixes.cend() ? std::nullopt : std::optional<ClockFix>(*fix));
}

void RecorderManager::setDevices(QList<RemoteDevice> devices)
{
    // Setters here return early on an equal value, so a reload that brings the same list causes no
    // signal.
    if (devices == m_devices)
        return;
    m_devices = std::move(devices);
    Q_EMIT devicesChanged();
}

void RecorderManager::setStates(QMap<QString, DeviceState> states)
{
    if (states == m_states)
        return;
    m_states = std::move(states);
    statesDidChange();
}

void RecorderManager::statesDidChange()
{
    Q_EMIT statesChanged();
    const bool any = anyConnected();
    // m_anyConnected is the value last announced. When a second recorder connects beside a first,
    // statesChanged goes out but anyConnectedChanged does not.
    if (any != m_anyConnected) {
        m_anyConnected = any;
        Q_EMIT anyConnectedChanged();
    }
}

void RecorderManager::ensureState(const QString &deviceId)
{
    if (m_states.contains(deviceId))
        return;
    m_states.insert(deviceId, DeviceState {});
    statesDidChange();
}

void RecorderManager::removeState(const QString &deviceId)
{
    if (m_states.remove(deviceId) > 0)
        statesDidChange();
}

// Applies the change to a copy and stores it only if it differs, so a change without effect emits
// nothing. Returns whether the device is known, not whether anything changed; an unknown device is
// not created, which is why callers that may meet a new one call ensureState() first.
bool RecorderManager::updateState(const QString &deviceId, const std::function<void(DeviceState &)> &change)
{
    auto it = m_states.find(deviceId);
    if (it == m_states.end())
        return false;
    DeviceState changed = *it;
    change(changed);
    if (changed != *it) {
        *it = changed;
        statesDidChange();
    }
    return true;
}

void RecorderManager::setPairing(PairingStep step)
{
    if (step == m_pairing)
        return;
    m_pairing = std::move(step);
    Q_EMIT pairingChanged();
}

void RecorderManager::setCandidates(QList<Candidate> candidates)
{
    if (candidates == m_candidates)
        return;
    m_candidates = std::move(candidates);
    Q_EMIT candidatesChanged();
}

// An empty step ends the removal and takes the entry out of the map; any other step adds or
// replaces it.
void RecorderManager::setRemoving(const QString &deviceId, std::optional<RemoveStep> step)
{
    const auto it = m_removing.constFind(deviceId);
    const std::optional<RemoveStep> now
        = it == m_removing.cend() ? std::nullopt : std::optional<RemoveStep>(*it);
    if (now == step)
        return;
    if (step)
        m_removing.insert(deviceId, *step);
    else
        m_removing.remove(deviceId);
    Q_EMIT removingChanged();
}

void RecorderManager::setLoaded()
{
    if (m_loaded)
        return;
    m_loaded = true;
    Q_EMIT loadedChanged();
}

// ---- the remembered peripherals

QHash<QString, QString> RecorderManager::readPeripherals() const
{
    // Stored as device ID to address. Both variant container types are accepted, and anything else
    // counts as nothing remembered.
    const QVariant stored = m_defaults.value(QString::fromLatin1(DefaultsKey::recorderPeripherals));
    QVariantMap map;
    if (stored.typeId() == QMetaType::QVariantMap)
        map = stored.toMap();
    else if (stored.typeId() == QMetaType::QVariantHash) {
        const QVariantHash hash = stored.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
    } else
        return {};
    QHash<QString, QString> peripherals;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // One value that is not text spoils the whole dictionary.
        if (it.value().typeId() != QMetaType::QString)
            return {};
        peripherals.insert(it.key(), it.value().toString());
    }
    return peripherals;
}

void RecorderManager::writePeripherals(const QHash<QString, QString> &peripherals)
{
    QVariantMap map;
    for (auto it = peripherals.cbegin(); it != peripherals.cend(); ++it)
        map.insert(it.key(), it.value());
    m_defaults.setValue(QString::fromLatin1(DefaultsKey::recorderPeripherals), map);
}

// Ties the address to the device in memory and stores it as the device's one remembered address,
// replacing an earlier one. The in-memory map runs the other way, from address to device, and may
// hold several addresses for one device. The settings are written only when the stored address
// differs.
void RecorderManager::remember(const QString &address, const QString &deviceId)
{
    m_deviceForPeripheral.insert(address, deviceId);
    QHash<QString, QString> peripherals = readPeripherals();
    if (peripherals.value(deviceId) == address)
        return;
    peripherals.insert(deviceId, address);
    writePeripherals(peripherals);
}

// ---- secrets, names, links

std::optional<QByteArray> RecorderManager::secret(const QString &deviceId) const
{
    std::optional<QString> text;
    // Before the first successful load the secret store answers, so remembered recorders can
    // connect without waiting for the account. Afterwards the account's list alone decides: a
    // device missing from it has no secret, which also stops onDisconnected() and retryConnect()
    // from connecting it again.
    if (m_accountLoaded) {
        const auto it = std::find_if(m_devices.cbegin(), m_devices.cend(),
            [&](const RemoteDevice &device) { return device.id == deviceId; });
        if (it == m_devices.cend())
            return std::nullopt;
        text = it->secret;
    } else {
        text = m_secrets.read(secretAccount(deviceId));
    }
    if (!text)
        return std::nullopt;
    return hexToData(*text);
}

// Null also while a link exists but has not authenticated, so refreshStatus() and readStatus()
// send nothing on it.
RecorderLink *RecorderManager::connectedLink(const QString &deviceId) const
{
    for (auto it = m_deviceForPeripheral.cbegin(); it != m_deviceForPeripheral.cend(); ++it) {
        // A recorder met under two addresses has at most one live link; look at every one.
        if (it.value() != deviceId)
            continue;
        if (RecorderLink *link = m_links.value(it.key()); link && link->authenticated())
            return link;
    }
    return nullptr;
}

// After a wait, the address may have no link or a newer one. A coroutine that started on the old
// link uses this to stop before it changes state on behalf of the new connection. A cleared
// QPointer arrives as null and gives false.
bool RecorderManager::isCurrentLink(const QString &address, const RecorderLink *link) const
{
    return link && m_links.value(address) == link;
}

// The link keeps this handler, so it holds guarded pointers and neither the manager nor the link
// is kept alive or used after its end. setUp() installs it before authenticating, because the link
// drops events that arrive without a handler.
void RecorderManager::watchEvents(RecorderLink *link, const QString &deviceId)
{
    // Events of an unauthenticated link never reach the relay.
    link->setOnEvent([guard = QPointer(this), link = QPointer(link), deviceId](const RecorderEvent &event) {
        if (guard && link && link->authenticated())
            guard->handleEvent(event, deviceId);
    });
}

// ---- Bluetooth

void RecorderManager::startBluetooth()
{
    // Several paths may ask for Bluetooth; a second run would connect each signal twice and start
    // a second status timer.
    if (m_bluetoothStarted)
        return;
    m_bluetoothStarted = true;
    QObject::connect(&m_central, &BleCentral::stateChanged, this,
        [this](BleCentral::State state) { onCentralState(int(state)); });
    QObject::connect(&m_central, &BleCentral::discovered, this, &RecorderManager::onDiscovered);
    QObject::connect(&m_central, &BleCentral::connected, this, &RecorderManager::onConnected);
    QObject::connect(&m_central, &BleCentral::connectFailed, this,
        [this](const QString &address, const QString &) { onConnectFailed(address); });
    QObject::connect(&m_central, &BleCentral::disconnected, this, &RecorderManager::onDisconnected);

    m_statusTimer = m_timers.createTimer(this);
    m_statusTimer->setRepeating(true);
    QObject::connect(m_statusTimer, &Timer::timeout, this, &RecorderManager::statusTick);
    m_statusTimer->start(statusPollMs);

    // Started last, so that the handlers above are in place for the first state report.
    m_central.start();
}

void RecorderManager::onCentralState(int state)
{
    if (state != m_bluetoothState) {
        m_bluetoothState = state;
        Q_EMIT bluetoothStateChanged();
    }
    qCInfo(lcRecorder).noquote() << QStringLiteral("Bluetooth state %1").arg(state);
    // Runs each time the state is reported as powered on, so known recorders are connected again
    // after Bluetooth was off. They are tried directly first, without waiting for an
    // advertisement.
    if (state == BleCentral::poweredOn) {
        reconnectKnown();
        startScan();
    }
}

void RecorderManager::startScan()
{
    if (!m_bluetoothStarted || m_central.state() != BleCentral::poweredOn)
        return;
    // The second argument is true only during a pairing search, so a scan has to be started anew
    // when the search begins or ends for it to take effect.
    m_central.scan({ recorderServiceUuid() }, m_pairing.kind == PairingStep::Kind::searching);
}

void RecorderManager::reconnectKnown()
{
    if (!m_bluetoothStarted)
        return;
    const QHash<QString, QString> peripherals = readPeripherals();
    QStringList addresses;
    for (auto it = peripherals.cbegin(); it != peripherals.cend(); ++it) {
        const QString address = canonicalAddress(it.value());
        // A recorder without a secret could not be authenticated, so it is not looked up at all.
        if (!address.isEmpty() && secret(it.key()))
            addresses.append(address);
    }
    if (addresses.isEmpty())
        return;
    for (const QString &address : m_central.retrievePeripherals(addresses)) {
        // The central returns addresses only, so the device ID is found again by comparing
        // canonical forms. The loop walks a local copy, which lets remember() rewrite the stored
        // dictionary meanwhile; it does so when the stored spelling was not the canonical one.
        for (auto it = peripherals.cbegin(); it != peripherals.cend(); ++it) {
            if (canonicalAddress(it.value()) != address)
                continue;
            remember(address, it.key());
            if (m_central.peripheralState(address) == BleCentral::PeripheralState::disconnected)
                connect(address);
            break;
        }
    }
}

// Does nothing unless the central reports the peripheral as disconnected, so repeated
// advertisements do not pile up attempts. Stopping the retry timer keeps the failure count: if
// this attempt fails as well, the next wait is longer than the last until the maximum is reached.
void RecorderManager::connect(const QString &address)
{
    if (!m_bluetoothStarted
        || m_central.peripheralState(address) != BleCentral::PeripheralState::disconnected)
        return;
    // An attempt made now supersedes one waiting out its back-off.
    if (auto it = m_retries.find(address); it != m_retries.end() && it->timer) {
        it->timer->stop();
        it->timer->deleteLater();
        it->timer = nullptr;
    }
    if (const auto id = m_deviceForPeripheral.constFind(address); id != m_deviceForPeripheral.cend()) {
        updateState(*id, [](DeviceState &state) {
            // Only offline moves to connecting; needsPairing has to survive, since the
            // reconnection checks rely on it.
            if (state.connection == Connection::offline)
                state.connection = Connection::connecting;
        });
    }
    m_central.connectPeripheral(address);
}

// Unlike connect(), this erases the whole retry entry, count included, so a later failure starts
// again from the shortest wait.
void RecorderManager::cancelPeripheral(const QString &address)
{
    if (auto it = m_retries.find(address); it != m_retries.end()) {
        if (it->timer) {
            it->timer->stop();
            it->timer->deleteLater();
        }
        m_retries.erase(it);
    }
    if (m_bluetoothStarted)
        m_central.cancelConnection(address);
}

void RecorderManager::cancelConnection(const QString &deviceId)
{
    // The addresses are gathered first, so whatever a cancellation sets off cannot disturb the
    // walk over the map.
    QStringList addresses;
    for (auto it = m_deviceForPeripheral.cbegin(); it != m_deviceForPeripheral.cend(); ++it) {
        if (it.value() == deviceId)
            addresses.append(it.key());
    }
    for (const QString &address : std::as_const(addresses))
        cancelPeripheral(address);
}

void RecorderManager::onDiscovered(
    const QString &address, const QHash<quint16, QByteArray> &manufacturerData, int rssi)
{
    // Advertisements without this company's data, or with data that does not parse, are dropped
    // here.
    const auto data = manufacturerData.constFind(recorderCompanyId);
    if (data == manufacturerData.cend())
        return;
    const std::optional<RecorderAdvertisement> ad = parseRecorderAdvertisement(recorderCompanyId, *data);
    if (!ad)
        return;

    if (m_pairing.kind == PairingStep::Kind::searching && ad->inPairingMode()) {
        QList<Candidate> candidates = m_candidates;
        // One candidate per device ID: a repeated advertisement only refreshes the signal strength
        // of the entry already there. The work is done on a copy so that setCandidates() can
        // compare it with the current list.
        const auto it = std::find_if(candidates.begin(), candidates.end(),
            [&](const Candidate &candidate) { return candidate.id == ad->deviceID; });
        if (it != candidates.end())
            it->rssi = rssi;
        else
            candidates.append(Candidate { ad->deviceID, address, rssi });
        setCandidates(std::move(candidates));
    }

    if (!secret(ad->deviceID))
        return;
    // An advertisement proves nothing about who sends it: the peripheral is tied to the
    // recorder for this run so it can be connected, but it is written to the remembered
    // peripherals only once it has authenticated.
    m_deviceForPeripheral.insert(address, ad->deviceID);
    ensureState(ad->deviceID);
    const QDateTime now = m_clock.now();
    updateState(ad->deviceID, [&](DeviceState &state) { state.lastSeen = now; });
    // This also cuts a back-off short: a recorder that advertises is evidently in range, and
    // connect() stops the waiting timer. One that needs pairing is left alone, or each
    // advertisement would start another set-up that ends the same way.
    if (m_central.peripheralState(address) == BleCentral::PeripheralState::disconnected
        && m_states.value(ad->deviceID).connection != Connection::needsPairing)
        connect(address);
}

void RecorderManager::onConnected(const QString &address)
{
    if (auto it = m_retries.find(address); it != m_retries.end()) {
        if (it->timer) {
            it->timer->stop();
            it->timer->deleteLater();
        }
        m_retries.erase(it);
    }
    BlePeripheral *peripheral = m_central.peripheral(address);
    if (!peripheral)
        return;
    // Taken out of m_links before its requests fail, so coroutines waiting on the old link find
    // that it is no longer current. Deletion is deferred because code of the link may still be on
    // the call stack.
    if (RecorderLink *old = m_links.take(address)) {
        old->didDisconnect();
        old->deleteLater();
    }
    auto *link = new RecorderLink(*peripheral, m_clock, m_timers, this);
    link->setLog([](const QString &line) { qCInfo(lcRecorder).noquote() << line; });
    m_links.insert(address, link);
    // A recorder being paired is set up by the pairing flow, which takes the link from here;
    // that holds for the picked one also when this computer met it before, or a set-up of its
    // own would find it in pairing mode and drop the connection under the pairing.
    if (m_pairing.kind == PairingStep::Kind::pairing
        && (!m_deviceForPeripheral.contains(address) || m_pairingFlow->isPairing(address)))
        return;
    setUp(address);
}

void RecorderManager::onConnectFailed(const QString &address)
{
    if (const auto id = m_deviceForPeripheral.constFind(address); id != m_deviceForPeripheral.cend()) {
        updateState(*id, [](DeviceState &state) {
            if (state.connection == Connection::connecting)
                state.connection = Connection::offline;
        });
    }
    // operator[] creates the entry at the first failure. It lasts until a connection succeeds or
    // cancelPeripheral() erases it.
    Retry &retry = m_retries[address];
    ++retry.failures;
    if (retry.timer) {
        retry.timer->stop();
        retry.timer->deleteLater();
    }
    // The wait doubles with each failure: the first waits connectRetryFirstMs, the second twice
    // and the fourth eight times that, up to connectRetryMaxMs. Capping the shift at 16 keeps it
    // within range however long the failures go on.
    const qint64 delay = std::min(connectRetryMaxMs, connectRetryFirstMs << std::min(retry.failures - 1, 16));
    retry.timer = m_timers.singleShot(delay, this, [this, address] { retryConnect(address); });
}

void RecorderManager::retryConnect(const QString &address)
{
    // The one-shot timer has fired, so only the pointer is cleared; the failure count stays for
    // the next wait.
    if (auto it = m_retries.find(address); it != m_retries.end())
        it->timer = nullptr;
    // The wait may have outlived the reason to connect: a recorder that was pruned, signed
    // out or now needs pairing is left alone, as after a disconnect.
    if (const auto id = m_deviceForPeripheral.constFind(address); id != m_deviceForPeripheral.cend()) {
        if (!secret(*id))
            return;
        if (const auto state = m_states.constFind(*id);
            state != m_states.cend() && state->connection == Connection::needsPairing)
            return;
    }
    connect(address);
}

void RecorderManager::onDisconnected(const QString &address)
{
    // Failing the pending requests resumes the coroutines that wait on them. The link has left
    // m_links by then, so they do not treat it as live.
    if (RecorderLink *link = m_links.take(address)) {
        link->didDisconnect();
        link->deleteLater();
    }
    const auto found = m_deviceForPeripheral.constFind(address);
    if (found == m_deviceForPeripheral.cend())
        return;
    const QString id = *found;
    qCInfo(lcRecorder).noquote() << QStringLiteral("Recorder %1 disconnected").arg(id);
    // needsPairing is kept, because the check below reads it to decide against reconnecting. The
    // sync is cleared because statusTick() passes over a recorder that has one, and a leftover
    // would hold back its polling.
    updateState(id, [](DeviceState &state) {
        if (state.connection != Connection::needsPairing)
            state.connection = Connection::offline;
        state.sync.reset();
    });
    m_relay->deviceGone(id);
    if (!secret(id))
        return;
    if (const auto state = m_states.constFind(id);
        state != m_states.cend() && state->connection == Connection::needsPairing)
        return;
    // The first attempt after a loss is made at once; only a failed attempt starts a back-off. The
    // state was set to offline above, which lets connect() show it as connecting.
    connect(address);
}

// ---- the page's actions

void RecorderManager::startSearching()
{
    m_pairingFlow->startSearching();
}

void RecorderManager::searchAgain()
{
    m_pairingFlow->searchAgain();
}

void RecorderManager::pairCandidate(const QString &candidateId)
{
    m_pairingFlow->pairCandidate(candidateId);
}

void RecorderManager::stopPairing()
{
    m_pairingFlow->stopPairing();
}

void RecorderManager::removeAndResetNow(const QString &deviceId)
{
    m_removal->run(deviceId);
}

void RecorderManager::forgetDevice(const QString &deviceId)
{
    m_removal->forgetDevice(deviceId);
}

// ---- the account's list

void RecorderManager::reloadNow()
{
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    reload();
}

QCoro::Task<void> RecorderManager::reload()
{
    if (!m_auth.isSignedIn())
        co_return;
    QPointer self(this);
    const auto list = co_await attempt(m_api.fetchDevices());
    if (!self)
        co_return;
    if (!list) {
        // A failed load still counts as loaded for the page and still scans the inbox.
        // m_accountLoaded is left as it was, so before any successful load secret() goes on using
        // the secret store.
        qCCritical(lcRecorder).noquote()
            << QStringLiteral("Loading recorders failed: %1").arg(Log::outside(list.description()));
        setLoaded();
        m_noteSync->scanInbox();
        co_return;
    }

    setDevices(*list);
    // Has to be set before the clean-up below: secret() then finds nothing for a recorder that was
    // removed, and the disconnect that follows does not lead to a reconnection.
    m_accountLoaded = true;
    QSet<QString> listed;
    for (const RemoteDevice &device : std::as_const(m_devices)) {
        listed.insert(device.id);
        // Saved locally so that secret() can answer in a later run before the account has loaded.
        // A device listed without a secret leaves an earlier saved one untouched.
        if (device.secret)
            m_secrets.save(secretAccount(device.id), *device.secret);
        ensureState(device.id);
    }

    // A recorder removed from the account elsewhere is forgotten here too.
    const QHash<QString, QString> remembered = readPeripherals();
    // The loop walks one copy and removes from the other, which keeps its iterator and the id
    // reference valid.
    QHash<QString, QString> working = remembered;
    for (auto it = remembered.cbegin(); it != remembered.cend(); ++it) {
        const QString &id = it.key();
        if (listed.contains(id))
            continue;
        m_secrets.remove(secretAccount(id));
        working.remove(id);
        removeState(id);
        if (RecorderLink *link = connectedLink(id); link && m_bluetoothStarted)
            cancelPeripheral(m_links.key(link));
    }
    writePeripherals(working);

    setLoaded();
    // An account in which no recorder has a secret has nothing to connect to, so Bluetooth is not
    // started from here.
    if (std::any_of(
            m_devices.cbegin(), m_devices.cend(), [](const RemoteDevice &d) { return d.secret.has_value(); }))
        startBluetooth();
    m_noteSync->scanInbox();
}

// ---- poll and sign-out

void RecorderManager::statusTick()
{
    // Collected first, because refreshStatus() runs at once up to its first suspension and may
    // change m_states. A recorder in the middle of a sync is left out, so the poll does not add
    // requests to its link.
    QStringList due;
    for (auto it = m_states.cbegin(); it != m_states.cend(); ++it) {
        if (it->connection == Connection::connected && !it->sync)
            due.append(it.key());
    }
    for (const QString &id : std::as_const(due))
        refreshStatus(id);
}

void RecorderManager::signOutReset()
{
    // keys() returns a copy, so m_links may change while the connections are cancelled.
    const QStringList addresses = m_links.keys();
    for (const QString &address : addresses)
        cancelPeripheral(address);
    // Once the account's list has been loaded, emptying it also takes away every secret, so later
    // disconnects and retries do not connect again.
    setDevices({});
    setStates({});
}

// ---- connection set-up

QCoro::Task<void> RecorderManager::setUp(QString address)
{
    // The address is taken by value because this coroutine outlives the call that started it.
    // Manager and link can both disappear during a wait, so both are held through guarded
    // pointers.
    QPointer self(this);
    QPointer<RecorderLink> link = m_links.value(address);
    if (!link)
        co_return;

    std::optional<RecorderHello> hello;
    const auto ready = co_await attempt(link->setUp());
    // Each step's error lands in one variable, so set-up, hello and authentication share the
    // failure branch below.
    std::exception_ptr failure = ready.error();
    if (ready && link) {
        const auto answer = co_await attempt(link->hello());
        failure = answer.error();
        if (answer)
            hello = *answer;
    }
    if (!self)
        co_return;
    // Reached when the link was deleted after a successful set-up: no step reported an error, yet
    // there is no hello to go on with.
    if (!failure && !hello)
        failure = std::make_exception_ptr(RecorderError::disconnected());

    std::optional<QByteArray> key;
    QString id;
    if (!failure) {
        id = hello->deviceID;
        ensureState(id);
        updateState(id, [&](DeviceState &state) { state.firmware = hello->firmware; });
        // A recorder in pairing mode is treated as having no key even when a secret is stored, so
        // it ends in needsPairing rather than in a failed authentication.
        if (!hello->wantsPairing())
            key = secret(id);
        if (!key) {
            // A hello is not proof of identity: the peripheral is tied to the recorder only when
            // it already was, so a stranger claiming the identifier cannot redirect reconnection.
            if (readPeripherals().value(id) == address)
                remember(address, id);
            // Set before cancelling, so that onDisconnected() sees it and does not connect again.
            updateState(id, [](DeviceState &state) { state.connection = Connection::needsPairing; });
            cancelPeripheral(address);
            co_return;
        }
        watchEvents(link, id);
        const auto authenticated = co_await attempt(link->authenticate(*key));
        if (!self)
            co_return;
        failure = authenticated.error();
    }

    if (failure) {
        // Here the recorder failed to prove itself with the stored key. Trying again with the same
        // key would not help, so it is marked as needing pairing; after other failures the state
        // stays as it is and the disconnect leads to a new attempt.
        if (isNotTheRecorder(failure)) {
            if (link && link->lastHello()) {
                updateState(link->lastHello()->deviceID,
                    [](DeviceState &state) { state.connection = Connection::needsPairing; });
            }
        } else {
            qCCritical(lcRecorder).noquote()
                << QStringLiteral("Recorder setup failed: %1").arg(Log::outside(failureDescription(failure)));
        }
        cancelPeripheral(address);
        co_return;
    }
    if (!isCurrentLink(address, link))
        co_return;

    // Only now is the peripheral written to the settings, since authentication has shown which
    // recorder it is.
    remember(address, id);
    const QDateTime now = m_clock.now();
    updateState(id, [&](DeviceState &state) {
        state.connection = Connection::connected;
        state.lastSeen = now;
    });
    qCInfo(lcRecorder).noquote()
        << QStringLiteral("Recorder %1 connected (fw %2)").arg(id).arg(hello->firmware);

    // Status and note list both come before setClock(): the clock fix needs the recorder's own
    // time as it was before correction, and the highest ID among the notes made until then.
    co_await refreshStatus(id);
    if (!self || !isCurrentLink(address, link))
        co_return;

    const auto notes = co_await attempt(link->listNotes());
    if (!self || !isCurrentLink(address, link))
        co_return;
    // Stays 0 when listing fails or the recorder holds no notes; set-up carries on in both cases.
    quint32 maxNote = 0;
    if (notes) {
        for (const RecorderNoteInfo &note : *notes)
            maxNote = std::max(maxNote, note.id);
    }

    const auto state = m_states.constFind(id);
    if (state != m_states.cend() && state->status && state->status->clock) {
        const RecorderStatus &status = *state->status;
        const QDateTime fixedAt = m_clock.now();
        m_clockFixes.insert(id, ClockFix { *status.clock, status.clockSetAt, fixedAt, maxNote });
        // Positive when the recorder is behind. At 12:00:00 on the recorder and 12:00:45.900 here,
        // 45,900 ms divided by 1000 gives 45; the division drops the fraction.
        const qint64 offSeconds = status.clock->msecsTo(fixedAt) / 1000;
        qCInfo(lcRecorder).noquote() << QStringLiteral("Recorder clock was %1s off").arg(offSeconds);
    }
    link->setClock();
    reportFirmware(id, hello->firmware);
    // The sync comes last, so the clock fix is already recorded when note dates are worked out.
    co_await m_noteSync->syncNotes(id);
}

// For callers that can do without an answer: a missing link or a failed request leaves the old
// status in place, and nothing is thrown. readStatus() makes the same request but passes the
// failure on.
QCoro::Task<void> RecorderManager::refreshStatus(QString deviceId)
{
    QPointer<RecorderLink> link = connectedLink(deviceId);
    if (!link)
        co_return;
    QPointer self(this);
    const auto status = co_await attempt(link->status());
    if (!self || !status)
        co_return;
    updateState(deviceId, [&](DeviceState &state) { state.status = *status; });
    updateState(deviceId, [&](DeviceState &state) { state.notesWaiting = status->notes; });
}

// Throws when no authenticated link exists or the request fails, so the caller can tell an old
// status from a new one. If the manager is gone by the time the reply arrives, the status is still
// returned but not stored.
QCoro::Task<RecorderStatus> RecorderManager::readStatus(QString deviceId)
{
    QPointer<RecorderLink> link = connectedLink(deviceId);
    if (!link)
        throw RecorderError::disconnected();
    QPointer self(this);
    const RecorderStatus status = co_await link->status();
    if (!self)
        co_return status;
    updateState(deviceId, [&](DeviceState &state) { state.status = status; });
    updateState(deviceId, [&](DeviceState &state) { state.notesWaiting = status.notes; });
    co_return status;
}

void RecorderManager::reportFirmware(const QString &deviceId, quint16 firmware)
{
    const QDateTime now = m_clock.now();
    // The times are kept per device and in memory, so reconnecting soon after a report sends none,
    // and a device not yet in the map is reported at once.
    if (const auto last = m_lastReported.constFind(deviceId);
        last != m_lastReported.cend() && last->secsTo(now) < firmwareReportIntervalSecs)
        return;
    // Marked before the request, so a report that fails waits its hour like one that worked.
    m_lastReported.insert(deviceId, now);
    sendFirmwareReport(deviceId, firmware);
}

QCoro::Task<void> RecorderManager::sendFirmwareReport(QString deviceId, quint16 firmware)
{
    SayvoAPI::DeviceUpdate update;
    // The number goes out as decimal text: firmware 258 becomes "258".
    update.firmware = QString::number(firmware);
    QPointer self(this);
    ++m_reportsInFlight;
    // A failure is the request layer's to log; the next report waits for a later connection.
    co_await attempt(m_api.updateDevice(deviceId, update));
    if (self)
        --m_reportsInFlight;
}

// ---- what the recorder reports

void RecorderManager::handleEvent(const RecorderEvent &event, const QString &deviceId)
{
    // The event's type is resolved at compile time. End and cancel both go to finish() and differ
    // only in its last argument, which is true for a cancel. An event type without a branch here
    // is ignored.
    std::visit(
        [&](const auto &e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, RecorderEvents::DictationStart>)
                m_relay->start(e, deviceId);
            else if constexpr (std::is_same_v<E, RecorderEvents::DictationAudio>)
                m_relay->audio(e, deviceId);
            else if constexpr (std::is_same_v<E, RecorderEvents::DictationEnd>)
                m_relay->finish(e.id, deviceId, false);
            else if constexpr (std::is_same_v<E, RecorderEvents::DictationCancel>)
                m_relay->finish(e.id, deviceId, true);
            else if constexpr (std::is_same_v<E, RecorderEvents::NoteReady>)
                refreshThenSync(deviceId);
        },
        event);
}

// Brings the number of waiting notes up to date before the sync starts. refreshStatus() does not
// report a failure, so the sync is attempted even when the status could not be read.
QCoro::Task<void> RecorderManager::refreshThenSync(QString deviceId)
{
    QPointer self(this);
    co_await refreshStatus(deviceId);
    if (!self)
        co_return;
    co_await m_noteSync->syncNotes(deviceId);
}
