#pragma once

#include <QBluetoothUuid>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <exception>

// A failure reported by the Bluetooth stack, such as notifications that cannot be turned on.
class BleError final : public std::exception
{
public:
    explicit BleError(QString description);
    QString description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

// One connected Bluetooth LE peripheral in the central role, as much of it as the recorder
// link needs. Characteristics are named by their identifiers (one service is used at a
// time). Every answer arrives later as a signal on the main thread, never from inside the
// call that asked for it.
class BlePeripheral : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Looks for the services with these identifiers; answers with servicesDiscovered.
    virtual void discoverServices(const QList<QBluetoothUuid> &services) = 0;
    // The services found so far.
    virtual QList<QBluetoothUuid> services() const = 0;

    // Looks for these characteristics of a service; answers with characteristicsDiscovered.
    virtual void discoverCharacteristics(
        const QBluetoothUuid &service, const QList<QBluetoothUuid> &characteristics)
        = 0;
    // The characteristics of a service found so far.
    virtual QList<QBluetoothUuid> characteristics(const QBluetoothUuid &service) const = 0;

    // Turns notifications of a characteristic on; answers with notificationStateChanged.
    virtual void enableNotifications(const QBluetoothUuid &characteristic) = 0;
    virtual bool isNotifying(const QBluetoothUuid &characteristic) const = 0;

    // Writes one value, whole, with response. A failed write is not reported.
    virtual void writeWithResponse(const QBluetoothUuid &characteristic, const QByteArray &value) = 0;

    // Ends the connection; disconnected follows.
    virtual void disconnectFromDevice() = 0;

Q_SIGNALS:
    void servicesDiscovered();
    void characteristicsDiscovered(const QBluetoothUuid &service);
    // error is empty when the change went through.
    void notificationStateChanged(const QBluetoothUuid &characteristic, const QString &error);
    void valueUpdated(const QBluetoothUuid &characteristic, const QByteArray &value);
    void disconnected();
};
