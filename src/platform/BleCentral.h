#pragma once

#include <QBluetoothUuid>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class BlePeripheral;

// The Bluetooth LE central role, as much of it as the recorder manager needs. Peripherals are
// named by their Bluetooth address in canonical text ("AA:BB:CC:DD:EE:FF"). Every answer and
// report arrives later as a signal on the main thread, never from inside the call that asked.
//
// A connection the caller ends with cancelConnection, whether it was still being made or
// already up, is always reported by disconnected, never by connectFailed: connectFailed means
// the stack gave up on an attempt nobody cancelled.
class BleCentral : public QObject
{
    Q_OBJECT
public:
    // The adapter's state, numbered as the rest of the program publishes it.
    enum State {
        unknown = 0,
        resetting = 1,
        unsupported = 2,
        unauthorized = 3,
        poweredOff = 4,
        poweredOn = 5,
    };
    Q_ENUM(State)

    enum class PeripheralState { disconnected, connecting, connected, disconnecting };
    Q_ENUM(PeripheralState)

    using QObject::QObject;

    // Starts watching the adapter; stateChanged follows with its first state.
    virtual void start() = 0;
    virtual State state() const = 0;

    // Scans for peripherals advertising one of these services until stopScan. With
    // allowDuplicates every advertisement is reported, else each peripheral about once.
    virtual void scan(const QList<QBluetoothUuid> &services, bool allowDuplicates) = 0;
    virtual void stopScan() = 0;

    // Those of the addresses the stack can connect without a scan (possibly fewer).
    virtual QStringList retrievePeripherals(const QStringList &addresses) = 0;
    virtual PeripheralState peripheralState(const QString &address) const = 0;

    // Starts a connection; connected or connectFailed follows.
    virtual void connectPeripheral(const QString &address) = 0;
    // Ends a connection being made or up; disconnected follows. Nothing for a disconnected one.
    virtual void cancelConnection(const QString &address) = 0;
    // The connected peripheral, from connected until disconnected. The object stays valid until
    // control returns to the event loop after disconnected.
    virtual BlePeripheral *peripheral(const QString &address) const = 0;

Q_SIGNALS:
    void stateChanged(BleCentral::State state);
    // Manufacturer data keyed by company identifier, as the advertisement carried it.
    void discovered(const QString &address, const QHash<quint16, QByteArray> &manufacturerData, int rssi);
    void connected(const QString &address);
    void connectFailed(const QString &address, const QString &error);
    void disconnected(const QString &address);
};
