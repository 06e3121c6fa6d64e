/*
 * Stands in for a Bluetooth central that start() builds through the supplied maker. Requests pass
 * down to it by plain calls, and its signals come back up by signal-to-signal connections.
 * Requests made before that are not queued, so callers repeat them after start().
 */
#include "platform/OnDemandBleCentral.h"

OnDemandBleCentral::OnDemandBleCentral(Maker make, QObject *parent)
    : BleCentral(parent)
    , m_make(std::move(make))
{
}

OnDemandBleCentral::~OnDemandBleCentral() = default;

void OnDemandBleCentral::start()
{
    // A repeated start reuses the same central. When the maker returns null, m_target stays empty
    // and the next start tries again.
    if (!m_target) {
        m_target = m_make();
        if (!m_target)
            return;
        // Connected before the target starts, so that its first stateChanged is not missed.
        connect(m_target.get(), &BleCentral::stateChanged, this, &BleCentral::stateChanged);
        connect(m_target.get(), &BleCentral::discovered, this, &BleCentral::discovered);
        connect(m_target.get(), &BleCentral::connected, this, &BleCentral::connected);
        connect(m_target.get(), &BleCentral::connectFailed, this, &BleCentral::connectFailed);
        connect(m_target.get(), &BleCentral::disconnected, this, &BleCentral::disconnected);
        Q_EMIT madeCentral();
    }
    m_target->start();
}

BleCentral::State OnDemandBleCentral::state() const
{
    // The target's state is asked each time rather than cached here.
    return m_target ? m_target->state() : unknown;
}

void OnDemandBleCentral::scan(const QList<QBluetoothUuid> &services, bool allowDuplicates)
{
    if (m_target)
        m_target->scan(services, allowDuplicates);
}

void OnDemandBleCentral::stopScan()
{
    if (m_target)
        m_target->stopScan();
}

QStringList OnDemandBleCentral::retrievePeripherals(const QStringList &addresses)
{
    return m_target ? m_target->retrievePeripherals(addresses) : QStringList();
}

BleCentral::PeripheralState OnDemandBleCentral::peripheralState(const QString &address) const
{
    return m_target ? m_target->peripheralState(address) : PeripheralState::disconnected;
}

void OnDemandBleCentral::connectPeripheral(const QString &address)
{
    if (m_target)
        m_target->connectPeripheral(address);
}

void OnDemandBleCentral::cancelConnection(const QString &address)
{
    // Without a target no disconnected follows, which fits peripheralState already answering
    // disconnected.
    if (m_target)
        m_target->cancelConnection(address);
}

BlePeripheral *OnDemandBleCentral::peripheral(const QString &address) const
{
    // Null until start() has made the target, so check before use.
    return m_target ? m_target->peripheral(address) : nullptr;
}
