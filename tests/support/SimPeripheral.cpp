/*
 * Carries frames between a simulated recorder and the code that talks to it over one connection.
 * Discovery, subscription and writes each wait the recorder's latency and then check that the link
 * is still up. The recorder's control and data signals are passed on as value updates once their
 * characteristic is subscribed. The object starts connected, and after drop it stays disconnected,
 * so a new connection needs a new object.
 */
#include "support/SimPeripheral.h"

#include "base/Timers.h"
#include "recorder/RecorderCodec.h"
#include "support/SimRecorder.h"

SimPeripheral::SimPeripheral(SimRecorder &recorder, Timers &timers, QObject *parent)
    : BlePeripheral(parent)
    , m_recorder(recorder)
    , m_timers(timers)
{
    connect(&recorder, &SimRecorder::controlNotified, this, [this](const QByteArray &frame) {
        // Frames sent before the subscription, or after the drop, are lost and not queued.
        if (m_connected && m_notifying.contains(recorderControlUuid()))
            Q_EMIT valueUpdated(recorderControlUuid(), frame);
    });
    connect(&recorder, &SimRecorder::dataNotified, this, [this](const QByteArray &frame) {
        if (m_connected && m_notifying.contains(recorderDataUuid()))
            Q_EMIT valueUpdated(recorderDataUuid(), frame);
    });
    connect(&recorder, &SimRecorder::connectionDropped, this, &SimPeripheral::drop);
}

void SimPeripheral::discoverServices(const QList<QBluetoothUuid> &)
{
    if (silentDiscovery)
        return;
    m_timers.singleShot(m_recorder.latencyMs, this, [this] {
        if (!m_connected)
            return;
        // A missing service is an empty list with the signal still sent, unlike silentDiscovery,
        // where no answer comes.
        m_services
            = withoutService ? QList<QBluetoothUuid> {} : QList<QBluetoothUuid> { recorderServiceUuid() };
        Q_EMIT servicesDiscovered();
    });
}

void SimPeripheral::discoverCharacteristics(const QBluetoothUuid &service, const QList<QBluetoothUuid> &)
{
    m_timers.singleShot(m_recorder.latencyMs, this, [this, service] {
        if (!m_connected)
            return;
        // Cleared first, so that a repeated discovery does not list a characteristic twice.
        m_characteristics.clear();
        // The recorder has a third characteristic the link does not use.
        m_characteristics.append(QBluetoothUuid(QStringLiteral("5c1d00ff-2b94-4e8a-9100-0000000000aa")));
        if (!withoutControl)
            m_characteristics.append(recorderControlUuid());
        if (!withoutData)
            m_characteristics.append(recorderDataUuid());
        Q_EMIT characteristicsDiscovered(service);
    });
}

QList<QBluetoothUuid> SimPeripheral::characteristics(const QBluetoothUuid &service) const
{
    return service == recorderServiceUuid() ? m_characteristics : QList<QBluetoothUuid> {};
}

void SimPeripheral::enableNotifications(const QBluetoothUuid &characteristic)
{
    m_timers.singleShot(m_recorder.latencyMs, this, [this, characteristic] {
        if (!m_connected)
            return;
        // On an error the signal still comes, with the text, but the characteristic stays
        // unsubscribed and its frames are not passed on.
        if (notifyError.isEmpty())
            m_notifying.insert(characteristic);
        Q_EMIT notificationStateChanged(characteristic, notifyError);
    });
}

bool SimPeripheral::isNotifying(const QBluetoothUuid &characteristic) const
{
    return m_notifying.contains(characteristic);
}

void SimPeripheral::writeWithResponse(const QBluetoothUuid &characteristic, const QByteArray &value)
{
    // Counts ignored writes too, such as those after a disconnect.
    ++m_writes;
    if (!m_connected || characteristic != recorderControlUuid())
        return;
    // With the default latency of 2 ms a write reaches the recorder at 2 ms and a plain reply
    // comes back at 4 ms.
    m_timers.singleShot(m_recorder.latencyMs, this, [this, value] {
        if (m_connected)
            m_recorder.receive(value);
    });
}

void SimPeripheral::disconnectFromDevice()
{
    // Deferred, so the caller does not get disconnected from inside its own call.
    m_timers.singleShot(0, this, [this] { drop(); });
}

void SimPeripheral::drop()
{
    // The recorder may drop the link while a requested disconnect waits on its timer; the signal
    // must still come once.
    if (!m_connected)
        return;
    m_connected = false;
    m_notifying.clear();
    Q_EMIT disconnected();
}
