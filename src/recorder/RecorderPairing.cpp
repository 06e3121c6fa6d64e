#include "recorder/RecorderManager.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "base/Timers.h"
#include "base/Wording.h"
#include "platform/BleCentral.h"
#include "recorder/RecorderCodec.h"
#include "recorder/RecorderError.h"
#include "recorder/RecorderLink.h"
#include "recorder/RecorderLog.h"
#include "service/SayvoAPI.h"
#include "service/SecretStore.h"
#include "service/ServiceErrors.h"

#include <algorithm>

namespace {

// The service's refusal of a recorder that belongs to another account; its message is shown.
constexpr auto ownedByOtherCode = "owned_by_other";

std::optional<QString> ownedByOtherMessage(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiError &e) {
        if (e.code == QLatin1String(ownedByOtherCode))
            return e.message;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

void RecorderManager::pairCandidate(const QString &candidateId)
{
    const auto it = std::find_if(m_candidates.cbegin(), m_candidates.cend(),
        [&](const Candidate &candidate) { return candidate.id == candidateId; });
    if (it != m_candidates.cend())
        pair(*it);
}

QCoro::Task<void> RecorderManager::pair(Candidate candidate)
{
    if (!m_bluetoothStarted)
        co_return;
    QPointer self(this);
    const QString address = candidate.peripheral;
    setPairing(PairingStep::pairing(candidate.id));
    m_pairingPeripheral = address;

    std::exception_ptr failure;
    QPointer<RecorderLink> link;
    RecorderHello hello;
    QString secretHex;
    RemoteDevice device;
    // A link that dropped or was replaced while the pairing waited fails it as a disconnect.
    const auto checkLink = [&] {
        if (!isCurrentLink(address, link))
            throw RecorderError::disconnected();
    };
    try {
        if (m_central.peripheralState(address) != BleCentral::PeripheralState::connected) {
            m_central.connectPeripheral(address);
            co_await waitForPairingLink(address);
            if (!self)
                co_return;
        }
        link = m_links.value(address);
        if (!link)
            throw RecorderError::disconnected();

        co_await link->setUp();
        if (!self)
            co_return;
        checkLink();
        hello = co_await link->hello();
        if (!self)
            co_return;
        checkLink();
        if (hello.deviceID != candidate.id)
            throw RecorderError::notTheRecorder();
        const QString id = hello.deviceID;

        co_await m_api.registerDevice(id);
        if (!self)
            co_return;
        checkLink();
        // Events of a link that has not finished pairing never reach the relay.
        link->setOnEvent([guard = QPointer(this), link, id](const RecorderEvent &event) {
            if (guard && link && link->authenticated())
                guard->handleEvent(event, id);
        });
        const QByteArray key = co_await link->pair();
        if (!self)
            co_return;

        secretHex = hexText(key);
        m_secrets.save(QString::fromLatin1(secretAccountPrefix) + id, secretHex);
        remember(address, id);

        SayvoAPI::DeviceUpdate update;
        update.secret = secretHex;
        update.name = displayName(id);
        update.firmware = QString::number(hello.firmware);
        device = co_await m_api.updateDevice(id, update);
        if (!self)
            co_return;
        // Keeping a record of another recorder under this one would cross their secrets.
        if (device.id != id)
            throw DecodeError(QStringLiteral("The service answered for another recorder."));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (m_pairingPeripheral == address)
        m_pairingPeripheral.clear();

    if (failure) {
        if (const auto message = ownedByOtherMessage(failure)) {
            setPairing(PairingStep::failed(*message));
        } else {
            qCCritical(lcRecorder).noquote()
                << QStringLiteral("Pairing failed: %1").arg(failureDescription(failure));
            setPairing(PairingStep::failed(QString::fromUtf8(Wording::recorderPairingFailed)));
        }
        cancelPeripheral(address);
        co_return;
    }

    const QString id = hello.deviceID;
    // A reply without the secret must not leave the recorder unusable at its next connection:
    // the secret just agreed is the one the recorder holds.
    if (!device.secret)
        device.secret = secretHex;
    QList<RemoteDevice> devices = m_devices;
    const auto existing = std::find_if(
        devices.begin(), devices.end(), [&](const RemoteDevice &d) { return d.id == device.id; });
    if (existing != devices.end())
        *existing = device;
    else
        devices.append(device);
    setDevices(std::move(devices));

    // The recorder may have dropped the connection while the service was being told; it is
    // paired all the same, and is then connected again like any known recorder rather than
    // shown as connected.
    const bool linked = isCurrentLink(address, link) && link->authenticated();
    QMap<QString, DeviceState> states = m_states;
    DeviceState state;
    state.connection = linked ? Connection::connected : Connection::offline;
    state.firmware = hello.firmware;
    state.lastSeen = m_clock.now();
    states.insert(id, state);
    setStates(std::move(states));
    if (linked)
        link->setClock();

    setPairing(PairingStep::paired(id));
    setCandidates({});
    qCInfo(lcRecorder).noquote() << QStringLiteral("Paired recorder %1").arg(id);

    if (!linked) {
        connect(address);
        co_return;
    }
    co_await refreshStatus(id);
    if (!self)
        co_return;
    co_await syncNotes(id);
}

QCoro::Task<void> RecorderManager::waitForPairingLink(QString address)
{
    QPointer self(this);
    // The attempt is bounded: a recorder that never connects ends the pairing with a time-out
    // instead of leaving it waiting until the page gives up.
    const qint64 deadline = m_clock.monotonicMs() + pairingConnectTimeoutMs;
    while (!m_links.contains(address)) {
        if (m_clock.monotonicMs() >= deadline)
            throw RecorderError::timeout();
        co_await m_timers.sleep(pairingPollMs);
        if (!self)
            throw RecorderError::disconnected();
        if (m_pairing.kind != PairingStep::Kind::pairing)
            throw RecorderError::timeout();
    }
}

void RecorderManager::stopPairing()
{
    switch (m_pairing.kind) {
    case PairingStep::Kind::searching:
    case PairingStep::Kind::paired:
    case PairingStep::Kind::failed:
        setPairing(PairingStep::idle());
        break;
    case PairingStep::Kind::pairing:
    case PairingStep::Kind::idle:
        break;
    }
    setCandidates({});
    // Started again so that repeated advertisements follow the step.
    if (m_bluetoothStarted)
        m_central.stopScan();
    startScan();
}
