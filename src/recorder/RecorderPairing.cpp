#include "recorder/RecorderPairing.h"

#include "base/Attempt.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/Timers.h"
#include "base/Wording.h"
#include "platform/BleCentral.h"
#include "recorder/RecorderCodec.h"
#include "recorder/RecorderError.h"
#include "recorder/RecorderLink.h"
#include "recorder/RecorderLog.h"
#include "recorder/RecorderManager.h"
#include "recorder/RecorderNoteSync.h"
#include "service/SayvoAPI.h"
#include "service/SecretStore.h"
#include "service/ServiceErrors.h"

#include <algorithm>

namespace {

using PairingStep = RecorderManager::PairingStep;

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

// What a pairing agreed with the recorder and the service.
struct RecorderPairing::Claimed
{
    QPointer<RecorderLink> link;
    RecorderHello hello;
    QString secretHex;
    RemoteDevice device;
};

RecorderPairing::RecorderPairing(Dependencies deps, QObject *parent)
    : QObject(parent)
    , m_manager(deps.manager)
    , m_central(deps.central)
    , m_api(deps.api)
    , m_secrets(deps.secrets)
    , m_clock(deps.clock)
    , m_timers(deps.timers)
{
}

// ---- searching

void RecorderPairing::startSearching()
{
    if (m_manager.pairing().kind != PairingStep::Kind::idle)
        return;
    restartSearch();
}

void RecorderPairing::searchAgain()
{
    restartSearch();
}

void RecorderPairing::restartSearch()
{
    m_manager.startBluetooth();
    m_manager.setCandidates({});
    m_manager.setPairing(PairingStep::searching());
    // The scan is started again so that repeated advertisements follow the step.
    m_central.stopScan();
    m_manager.startScan();
}

void RecorderPairing::stopPairing()
{
    switch (m_manager.pairing().kind) {
    case PairingStep::Kind::searching:
    case PairingStep::Kind::paired:
    case PairingStep::Kind::failed:
        m_manager.setPairing(PairingStep::idle());
        break;
    case PairingStep::Kind::pairing:
    case PairingStep::Kind::idle:
        break;
    }
    m_manager.setCandidates({});
    // Started again so that repeated advertisements follow the step.
    if (m_manager.bluetoothStarted())
        m_central.stopScan();
    m_manager.startScan();
}

// ---- pairing

void RecorderPairing::pairCandidate(const QString &candidateId)
{
    const QList<RecorderState::Candidate> &candidates = m_manager.candidates();
    const auto it = std::find_if(candidates.cbegin(), candidates.cend(),
        [&](const RecorderState::Candidate &candidate) { return candidate.id == candidateId; });
    if (it != candidates.cend())
        pair(*it);
}

QCoro::Task<void> RecorderPairing::pair(RecorderState::Candidate candidate)
{
    if (!m_manager.bluetoothStarted())
        co_return;
    QPointer self(this);
    const QString address = candidate.peripheral;
    m_manager.setPairing(PairingStep::pairing(candidate.id));
    m_peripheral = address;

    const auto claimed = co_await attempt(claim(candidate));
    if (!self)
        co_return;
    if (m_peripheral == address)
        m_peripheral.clear();

    if (!claimed) {
        if (const auto message = ownedByOtherMessage(claimed.error())) {
            m_manager.setPairing(PairingStep::failed(*message));
        } else {
            qCCritical(lcRecorder).noquote()
                << QStringLiteral("Pairing failed: %1").arg(Log::outside(claimed.description()));
            m_manager.setPairing(PairingStep::failed(QString::fromUtf8(Wording::recorderPairingFailed)));
        }
        m_manager.cancelPeripheral(address);
        co_return;
    }

    const QPointer<RecorderLink> link = claimed->link;
    const QString id = claimed->hello.deviceID;
    RemoteDevice device = claimed->device;
    // A reply without the secret must not leave the recorder unusable at its next connection:
    // the secret just agreed is the one the recorder holds.
    if (!device.secret)
        device.secret = claimed->secretHex;
    QList<RemoteDevice> devices = m_manager.devices();
    const auto existing = std::find_if(
        devices.begin(), devices.end(), [&](const RemoteDevice &d) { return d.id == device.id; });
    if (existing != devices.end())
        *existing = device;
    else
        devices.append(device);
    m_manager.setDevices(std::move(devices));

    // The recorder may have dropped the connection while the service was being told; it is
    // paired all the same, and is then connected again like any known recorder rather than
    // shown as connected.
    const bool linked = m_manager.isCurrentLink(address, link) && link->authenticated();
    QMap<QString, RecorderState::DeviceState> states = m_manager.states();
    RecorderState::DeviceState state;
    state.connection = linked ? RecorderState::Connection::connected : RecorderState::Connection::offline;
    state.firmware = claimed->hello.firmware;
    state.lastSeen = m_clock.now();
    states.insert(id, state);
    m_manager.setStates(std::move(states));
    if (linked)
        link->setClock();

    m_manager.setPairing(PairingStep::paired(id));
    m_manager.setCandidates({});
    qCInfo(lcRecorder).noquote() << QStringLiteral("Paired recorder %1").arg(id);

    if (!linked) {
        m_manager.connect(address);
        co_return;
    }
    co_await m_manager.refreshStatus(id);
    if (!self)
        co_return;
    co_await m_manager.noteSync().syncNotes(id);
}

QCoro::Task<RecorderPairing::Claimed> RecorderPairing::claim(RecorderState::Candidate candidate)
{
    QPointer self(this);
    const QString address = candidate.peripheral;
    Claimed claimed;
    // A pairing whose owner went, or whose link dropped or was replaced while it waited, fails
    // as a disconnect.
    const auto check = [&] {
        if (!self || !m_manager.isCurrentLink(address, claimed.link))
            throw RecorderError::disconnected();
    };
    if (m_central.peripheralState(address) != BleCentral::PeripheralState::connected) {
        m_central.connectPeripheral(address);
        co_await waitForLink(address);
        if (!self)
            throw RecorderError::disconnected();
    }
    claimed.link = m_manager.linkAt(address);
    if (!claimed.link)
        throw RecorderError::disconnected();

    co_await claimed.link->setUp();
    check();
    claimed.hello = co_await claimed.link->hello();
    check();
    if (claimed.hello.deviceID != candidate.id)
        throw RecorderError::notTheRecorder();
    const QString id = claimed.hello.deviceID;

    co_await m_api.registerDevice(id);
    check();
    m_manager.watchEvents(claimed.link, id);
    const QByteArray key = co_await claimed.link->pair();
    if (!self)
        throw RecorderError::disconnected();

    claimed.secretHex = hexText(key);
    m_secrets.save(QString::fromLatin1(RecorderManager::secretAccountPrefix) + id, claimed.secretHex);
    m_manager.remember(address, id);

    SayvoAPI::DeviceUpdate update;
    update.secret = claimed.secretHex;
    update.name = m_manager.displayName(id);
    update.firmware = QString::number(claimed.hello.firmware);
    claimed.device = co_await m_api.updateDevice(id, update);
    if (!self)
        throw RecorderError::disconnected();
    // Keeping a record of another recorder under this one would cross their secrets.
    if (claimed.device.id != id)
        throw DecodeError(QStringLiteral("The service answered for another recorder."));
    co_return claimed;
}

QCoro::Task<void> RecorderPairing::waitForLink(QString address)
{
    QPointer self(this);
    // The attempt is bounded: a recorder that never connects ends the pairing with a time-out
    // instead of leaving it waiting until the page gives up.
    const qint64 deadline = m_clock.monotonicMs() + connectTimeoutMs;
    while (!m_manager.linkAt(address)) {
        if (m_clock.monotonicMs() >= deadline)
            throw RecorderError::timeout();
        co_await m_timers.sleep(pollMs);
        if (!self)
            throw RecorderError::disconnected();
        if (m_manager.pairing().kind != PairingStep::Kind::pairing)
            throw RecorderError::timeout();
    }
}
