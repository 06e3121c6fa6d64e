#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>

#include "base/Timers.h"

class SimRecorder;

// A D-Bus system bus of the test's own: a dbus-daemon with a private configuration, its
// address exported as DBUS_SYSTEM_BUS_ADDRESS. Start it before anything opens the system bus.
class PrivateSystemBus
{
public:
    PrivateSystemBus() = default;
    ~PrivateSystemBus();
    bool start(QString *error);
    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

// The BlueZ daemon's object tree for one adapter and simulated recorders behind it: the
// adapter, each device with its advertisement, and while connected the recorder's GATT
// service with its control and data characteristics and their configuration descriptors.
// Lives on the fake's own thread (see FakeBluez).
class FakeBluezServer final : public QDBusVirtualObject
{
    Q_OBJECT
public:
    static inline const QString adapterPath = QStringLiteral("/org/bluez/hci0");

    explicit FakeBluezServer(const QDBusConnection &connection, QObject *parent = nullptr);
    ~FakeBluezServer() override;

    // ---- the adapter
    bool powered = true;
    bool discovering() const { return m_discovering; }
    QVariantMap discoveryFilter;
    void setPowered(bool on);

    // ---- devices
    // A recorder at this address; known is whether BlueZ already has it from an earlier scan.
    SimRecorder &addRecorder(const QString &address, bool known = false);
    SimRecorder *recorder(const QString &address) const;
    // One advertisement of the recorder, heard only while the adapter discovers.
    void advertise(const QString &address, qint16 rssi, bool pairingMode = false);
    // The device drops the link on its own.
    void dropConnection(const QString &address);
    bool isConnected(const QString &address) const;
    bool isNotifying(const QString &address, bool control) const;
    // Device addresses whose Connect fails.
    QStringList refuseConnect;

    // Every method called, as "Interface.Member path".
    QStringList calls;
    int callCount(const QString &member) const;

    // ---- QDBusVirtualObject
    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    struct Device
    {
        QString address;
        QString path;
        SimRecorder *recorder = nullptr;
        bool exported = false;
        bool connected = false;
        bool resolved = false;
        std::optional<qint16> rssi;
        QByteArray advertisement; // the manufacturer data after the company bytes
        bool controlNotifying = false;
        bool dataNotifying = false;
        QByteArray controlValue;
        QByteArray dataValue;
    };

    Device *deviceAt(const QString &path, QString *rest = nullptr);
    QMap<QString, QMap<QString, QVariantMap>> objects() const;
    QMap<QString, QMap<QString, QVariantMap>> gattObjects(const Device &device) const;
    QVariantMap deviceProperties(const Device &device) const;
    QVariantMap adapterProperties() const;
    void propertiesChanged(const QString &path, const QString &interface, const QVariantMap &changed,
        const QStringList &invalidated = {});
    void exportDevice(Device &device);
    void connectDevice(Device &device);
    void disconnectDevice(Device &device);
    void notify(const QString &address, bool control, const QByteArray &frame);

    QDBusConnection m_connection;
    QtTimers m_timers;
    bool m_discovering = false;
    QMap<QString, Device> m_devices; // by address
};

// The fake BlueZ served on the given bus from a thread of its own: Qt's BlueZ code makes
// blocking D-Bus calls, which a service on the caller's thread could never answer.
class FakeBluez
{
public:
    explicit FakeBluez(const QString &busAddress);
    ~FakeBluez();
    bool isServing() const { return m_serving; }

    // Runs fn on the fake's thread and waits for it.
    void run(const std::function<void(FakeBluezServer &)> &fn);
    template <typename T> T get(const std::function<T(FakeBluezServer &)> &fn)
    {
        T value {};
        run([&](FakeBluezServer &server) { value = fn(server); });
        return value;
    }

private:
    QThread m_thread;
    FakeBluezServer *m_server = nullptr;
    QString m_connectionName;
    bool m_serving = false;
};
