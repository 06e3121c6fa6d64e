#pragma once

#include "platform/BleCentral.h"
#include "platform/BlePeripheral.h"

#include <QBluetoothDeviceInfo>
#include <QHash>
#include <QLowEnergyController>
#include <QLowEnergyDescriptor>
#include <QPointer>
#include <QSet>

class QBluetoothDeviceDiscoveryAgent;
class QBluetoothLocalDevice;
class QLowEnergyService;

// One connected peripheral over a QLowEnergyController. The central owns the controller and
// ends the connection; this object only speaks GATT over it.
class QtBlePeripheral final : public BlePeripheral
{
    Q_OBJECT
public:
    QtBlePeripheral(QLowEnergyController *controller, QObject *parent = nullptr);

    void discoverServices(const QList<QBluetoothUuid> &services) override;
    QList<QBluetoothUuid> services() const override;
    void discoverCharacteristics(
        const QBluetoothUuid &service, const QList<QBluetoothUuid> &characteristics) override;
    QList<QBluetoothUuid> characteristics(const QBluetoothUuid &service) const override;
    void enableNotifications(const QBluetoothUuid &characteristic) override;
    bool isNotifying(const QBluetoothUuid &characteristic) const override;
    void writeWithResponse(const QBluetoothUuid &characteristic, const QByteArray &value) override;
    void disconnectFromDevice() override;

    // From the central: the link is gone; nothing more is sent or reported.
    void markDisconnected();

Q_SIGNALS:
    void disconnectRequested();

private:
    QLowEnergyService *serviceWith(const QBluetoothUuid &characteristic) const;
    void reportNotification(const QBluetoothUuid &characteristic, const QString &error);

    QPointer<QLowEnergyController> m_controller;
    bool m_connected = true;
    bool m_servicesPending = false;
    QHash<QBluetoothUuid, QLowEnergyService *> m_services;
    // Descriptor writes in flight, by the characteristic they turn notifications on for.
    QHash<QBluetoothUuid, QLowEnergyDescriptor> m_pendingNotify;
    QSet<QBluetoothUuid> m_notifying;
};

// The central role on Qt Bluetooth (BlueZ over D-Bus on Linux).
class QtBleCentral final : public BleCentral
{
    Q_OBJECT
public:
    explicit QtBleCentral(QObject *parent = nullptr);
    ~QtBleCentral() override;

    void start() override;
    State state() const override { return m_state; }
    void scan(const QList<QBluetoothUuid> &services, bool allowDuplicates) override;
    void stopScan() override;
    QStringList retrievePeripherals(const QStringList &addresses) override;
    PeripheralState peripheralState(const QString &address) const override;
    void connectPeripheral(const QString &address) override;
    void cancelConnection(const QString &address) override;
    BlePeripheral *peripheral(const QString &address) const override;

    bool isScanning() const { return m_scanning; }

private:
    struct Link
    {
        QLowEnergyController *controller = nullptr;
        QtBlePeripheral *peripheral = nullptr;
        PeripheralState state = PeripheralState::disconnected;
    };

    void updateState();
    void onAdvertisement(const QBluetoothDeviceInfo &info);
    void onConnected(const QString &address);
    void onControllerError(const QString &address, QLowEnergyController::Error error);
    void onControllerDisconnected(const QString &address);
    // Lets go of a link without listening to it any more; reports disconnected when asked.
    void release(const QString &address, bool reportDisconnect);

    QBluetoothLocalDevice *m_local = nullptr;
    QBluetoothDeviceDiscoveryAgent *m_agent = nullptr;
    State m_state = unknown;
    bool m_scanning = false;
    bool m_startingScan = false;
    bool m_duplicates = false;
    QList<QBluetoothUuid> m_services;
    QSet<QString> m_reportedThisScan;
    QHash<QString, QBluetoothDeviceInfo> m_seen;
    QHash<QString, Link> m_links;
};
