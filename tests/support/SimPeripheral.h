#pragma once

#include "platform/BlePeripheral.h"

#include <QSet>

class SimRecorder;
class Timers;

// Connects a SimRecorder to a RecorderLink the way the Bluetooth stack would: discovery,
// notification set-up and every frame take the recorder's latency on the injected timers.
class SimPeripheral final : public BlePeripheral
{
    Q_OBJECT
public:
    SimPeripheral(SimRecorder &recorder, Timers &timers, QObject *parent = nullptr);

    // Faults of the GATT layer.
    bool withoutService = false;
    bool withoutControl = false;
    bool withoutData = false;
    QString notifyError;
    bool silentDiscovery = false; // discovery never answers

    bool isConnected() const { return m_connected; }
    int writeCount() const { return m_writes; }

    void discoverServices(const QList<QBluetoothUuid> &services) override;
    QList<QBluetoothUuid> services() const override { return m_services; }
    void discoverCharacteristics(
        const QBluetoothUuid &service, const QList<QBluetoothUuid> &characteristics) override;
    QList<QBluetoothUuid> characteristics(const QBluetoothUuid &service) const override;
    void enableNotifications(const QBluetoothUuid &characteristic) override;
    bool isNotifying(const QBluetoothUuid &characteristic) const override;
    void writeWithResponse(const QBluetoothUuid &characteristic, const QByteArray &value) override;
    void disconnectFromDevice() override;

private:
    void drop();

    SimRecorder &m_recorder;
    Timers &m_timers;
    bool m_connected = true;
    int m_writes = 0;
    QList<QBluetoothUuid> m_services;
    QList<QBluetoothUuid> m_characteristics;
    QSet<QBluetoothUuid> m_notifying;
};
