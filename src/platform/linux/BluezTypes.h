#pragma once

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

// The shapes of BlueZ's object tree on the system bus. They are wrapped in types of their
// own: Qt Bluetooth registers the bare map types under its own names, and a second
// registration of the same type breaks the signals Qt listens to.
namespace Bluez {
struct InterfaceList
{
    QMap<QString, QVariantMap> interfaces;
};
struct ManagedObjectList
{
    QMap<QDBusObjectPath, InterfaceList> objects;
};
struct ManufacturerData
{
    QMap<quint16, QDBusVariant> data;
};

// Registers the shapes above with Qt D-Bus; safe to call more than once.
void registerTypes();
} // namespace Bluez

Q_DECLARE_METATYPE(Bluez::InterfaceList)
Q_DECLARE_METATYPE(Bluez::ManagedObjectList)
Q_DECLARE_METATYPE(Bluez::ManufacturerData)

QDBusArgument &operator<<(QDBusArgument &argument, const Bluez::InterfaceList &value);
const QDBusArgument &operator>>(const QDBusArgument &argument, Bluez::InterfaceList &value);
QDBusArgument &operator<<(QDBusArgument &argument, const Bluez::ManagedObjectList &value);
const QDBusArgument &operator>>(const QDBusArgument &argument, Bluez::ManagedObjectList &value);
QDBusArgument &operator<<(QDBusArgument &argument, const Bluez::ManufacturerData &value);
const QDBusArgument &operator>>(const QDBusArgument &argument, Bluez::ManufacturerData &value);
