/*
 * Answers the calls of a Bluetooth central from tables a test fills, with no radio behind them. An
 * advertisement passes the scan state and the duplicates rule, then goes out on a zero timer. A
 * connection request moves its address to connecting, and a timer later either fails it or builds
 * a SimPeripheral and announces it. The state table decides which requests are heeded, and an
 * attempt count per address lets a late timer see that it has been overtaken. Connections end
 * through the peripheral's own disconnected signal, which clears the entry and reports it upward.
 */
#include "support/SimCentral.h"

#include "base/Timers.h"
#include "recorder/RecorderCodec.h"
#include "support/SimPeripheral.h"
#include "support/SimRecorder.h"

SimCentral::SimCentral(Timers &timers, QObject *parent)
    : BleCentral(parent)
    , m_timers(timers)
{
}

void SimCentral::setState(State state)
{
    // The new state is readable at once, while its signal waits for a timer and is sent only after
    // start(). Leaving poweredOn ends the scan, and coming back does not resume it: the caller
    // must scan again.
    m_state = state;
    if (state != poweredOn)
        m_scanning = false;
    if (m_started)
        m_timers.singleShot(0, this, [this, state] { Q_EMIT stateChanged(state); });
}

void SimCentral::start()
{
    ++startCalls;
    m_started = true;
    const State now = m_state;
    m_timers.singleShot(0, this, [this, now] { Q_EMIT stateChanged(now); });
}

void SimCentral::scan(const QList<QBluetoothUuid> &services, bool allowDuplicates)
{
    // Ignored calls are not counted, so scanStarts tells how many scans really began.
    if (m_state != poweredOn)
        return;
    ++scanStarts;
    m_scanning = true;
    m_duplicates = allowDuplicates;
    m_services = services;
    // Without duplicates an address is reported once per scan, so a new scan must forget what the
    // last one saw.
    m_reportedThisScan.clear();
}

void SimCentral::stopScan()
{
    ++scanStops;
    m_scanning = false;
}

void SimCentral::addRecorder(const QString &address, SimRecorder &recorder, bool retrievable)
{
    m_recorders.insert(address, &recorder);
    if (retrievable)
        m_retrievable.insert(address);
}

void SimCentral::advertise(
    const QString &address, const QHash<quint16, QByteArray> &manufacturerData, int rssi)
{
    if (!m_scanning || m_state != poweredOn)
        return;
    if (!m_duplicates && m_reportedThisScan.contains(address))
        return;
    m_reportedThisScan.insert(address);
    m_timers.singleShot(0, this, [this, address, manufacturerData, rssi] {
        // Checked again on delivery: a scan stopped after the advertisement was sent must not
        // report it.
        if (m_scanning)
            Q_EMIT discovered(address, manufacturerData, rssi);
    });
}

QHash<quint16, QByteArray> SimCentral::recorderAdvertisement(const QByteArray &deviceId, quint8 flags)
{
    // Layout version 1, the flags, then the six identifier bytes; the stack drops the company bytes.
    QByteArray payload;
    // With flags 0 and the identifier a1b2c3d4e5f6 the payload is 01 00 a1 b2 c3 d4 e5 f6.
    payload.append(char(1));
    payload.append(char(flags));
    payload.append(deviceId);
    return { { recorderCompanyId, payload } };
}

void SimCentral::advertiseRecorder(const QString &address, int rssi, bool pairingMode)
{
    // The address must have been given to addRecorder first, since the identifier is read from
    // that recorder.
    SimRecorder *recorder = m_recorders.value(address);
    Q_ASSERT(recorder);
    advertise(address,
        recorderAdvertisement(recorder->deviceId, pairingMode ? RecorderAdvertisement::pairingModeFlag : 0),
        rssi);
}

QStringList SimCentral::retrievePeripherals(const QStringList &addresses)
{
    QStringList known;
    for (const QString &address : addresses) {
        if (m_retrievable.contains(address))
            known.append(address);
    }
    return known;
}

BleCentral::PeripheralState SimCentral::peripheralState(const QString &address) const
{
    return m_states.value(address, PeripheralState::disconnected);
}

void SimCentral::connectPeripheral(const QString &address)
{
    connectRequests.append(address);
    // The request is logged above even when it is ignored, as it is for an address that is
    // connecting, connected or still disconnecting.
    if (peripheralState(address) != PeripheralState::disconnected)
        return;
    m_states.insert(address, PeripheralState::connecting);
    // The timer carries this number. A first connect makes it 1 and a cancel makes it 2, so the
    // timer that still holds 1 does nothing.
    const int attempt = ++m_attempts[address];
    if (hangConnects.contains(address))
        return;
    m_timers.singleShot(
        connectLatencyMs, this, [this, address, attempt] { finishConnect(address, attempt); });
}

void SimCentral::finishConnect(const QString &address, int attempt)
{
    if (m_attempts.value(address) != attempt || peripheralState(address) != PeripheralState::connecting)
        return;
    SimRecorder *recorder = m_recorders.value(address);
    // A count of 2 fails the next two attempts and lets the third through. Attempts that fail for
    // another reason use up the count as well.
    int &failures = failNextConnects[address];
    if (!recorder || outOfRange.contains(address) || failures > 0 || m_state != poweredOn) {
        if (failures > 0)
            --failures;
        ++connectFailures;
        // The state is set before the signal, so a slot may ask for a new connection straight
        // away.
        m_states.insert(address, PeripheralState::disconnected);
        Q_EMIT connectFailed(address, QStringLiteral("Connection failed"));
        return;
    }
    auto *peripheral = new SimPeripheral(*recorder, m_timers, this);
    // The peripheral and the state are both in place before connected is emitted, because a slot
    // may fetch the peripheral at once.
    m_peripherals.insert(address, peripheral);
    m_states.insert(address, PeripheralState::connected);
    connect(peripheral, &BlePeripheral::disconnected, this,
        [this, address, peripheral] { onPeripheralGone(address, peripheral); });
    Q_EMIT connected(address);
}

void SimCentral::onPeripheralGone(const QString &address, SimPeripheral *peripheral)
{
    // A signal from an earlier peripheral must not tear down a newer connection at the same
    // address.
    if (m_peripherals.value(address) != peripheral)
        return;
    m_peripherals.remove(address);
    m_states.insert(address, PeripheralState::disconnected);
    Q_EMIT disconnected(address);
    // This runs inside the peripheral's own signal, so deleting it directly would destroy the
    // object that is still emitting.
    peripheral->deleteLater();
}

void SimCentral::cancelConnection(const QString &address)
{
    cancelRequests.append(address);
    switch (peripheralState(address)) {
    case PeripheralState::connecting:
        // A cancelled attempt ends as a disconnect, like every connection the caller ends.
        ++m_attempts[address];
        // Until the timer fires the address is disconnecting, and new connection requests for it
        // are ignored.
        m_states.insert(address, PeripheralState::disconnecting);
        m_timers.singleShot(0, this, [this, address] {
            if (peripheralState(address) != PeripheralState::disconnecting)
                return;
            m_states.insert(address, PeripheralState::disconnected);
            Q_EMIT disconnected(address);
        });
        break;
    case PeripheralState::connected:
        m_states.insert(address, PeripheralState::disconnecting);
        // The rest follows from the peripheral: its drop emits disconnected, and onPeripheralGone
        // sets the state and reports it.
        if (SimPeripheral *p = m_peripherals.value(address))
            p->disconnectFromDevice();
        break;
    case PeripheralState::disconnected:
    case PeripheralState::disconnecting:
        break;
    }
}

BlePeripheral *SimCentral::peripheral(const QString &address) const
{
    return m_peripherals.value(address);
}

SimPeripheral *SimCentral::simPeripheral(const QString &address) const
{
    return m_peripherals.value(address);
}
