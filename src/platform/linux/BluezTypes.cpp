/*
 * Streams three BlueZ map shapes to and from D-Bus dictionaries and registers them with Qt D-Bus.
 * The operators nest: a ManagedObjectList streams each value through the InterfaceList ones,
 * giving object path, then interface name, then properties. Within an entry the key comes before
 * the value, in writing and in reading.
 */
#include "platform/linux/BluezTypes.h"

#include <QDBusMetaType>

void Bluez::registerTypes()
{
    // A local static is initialized once, on the first call, and a second thread arriving
    // meanwhile waits for it; later calls register nothing.
    static const bool done = [] {
        qDBusRegisterMetaType<InterfaceList>();
        qDBusRegisterMetaType<ManagedObjectList>();
        qDBusRegisterMetaType<ManufacturerData>();
        return true;
    }();
    Q_UNUSED(done);
}

QDBusArgument &operator<<(QDBusArgument &argument, const Bluez::InterfaceList &value)
{
    // The two types give the dictionary its signature, a{sa{sv}}, so even an empty map goes out
    // fully typed.
    argument.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QVariantMap>());
    for (auto it = value.interfaces.cbegin(); it != value.interfaces.cend(); ++it) {
        argument.beginMapEntry();
        argument << it.key() << it.value();
        argument.endMapEntry();
    }
    argument.endMap();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Bluez::InterfaceList &value)
{
    // Emptied first, or a value used for a second read would keep entries from the first.
    value.interfaces.clear();
    argument.beginMap();
    while (!argument.atEnd()) {
        QString key;
        QVariantMap properties;
        argument.beginMapEntry();
        argument >> key >> properties;
        argument.endMapEntry();
        value.interfaces.insert(key, properties);
    }
    argument.endMap();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const Bluez::ManagedObjectList &value)
{
    // Qt looks up the signature of InterfaceList here, so registerTypes() must have run before a
    // value is written. The whole is a{oa{sa{sv}}}.
    argument.beginMap(QMetaType::fromType<QDBusObjectPath>(), QMetaType::fromType<Bluez::InterfaceList>());
    for (auto it = value.objects.cbegin(); it != value.objects.cend(); ++it) {
        argument.beginMapEntry();
        argument << it.key() << it.value();
        argument.endMapEntry();
    }
    argument.endMap();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Bluez::ManagedObjectList &value)
{
    value.objects.clear();
    argument.beginMap();
    while (!argument.atEnd()) {
        QDBusObjectPath key;
        Bluez::InterfaceList interfaces;
        argument.beginMapEntry();
        argument >> key >> interfaces;
        argument.endMapEntry();
        value.objects.insert(key, interfaces);
    }
    argument.endMap();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const Bluez::ManufacturerData &value)
{
    // The values are D-Bus variants, signature a{qv}, so QDBusVariant is named here and not a
    // plain QVariant.
    argument.beginMap(QMetaType::fromType<quint16>(), QMetaType::fromType<QDBusVariant>());
    for (auto it = value.data.cbegin(); it != value.data.cend(); ++it) {
        argument.beginMapEntry();
        argument << it.key() << it.value();
        argument.endMapEntry();
    }
    argument.endMap();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Bluez::ManufacturerData &value)
{
    value.data.clear();
    argument.beginMap();
    while (!argument.atEnd()) {
        quint16 key = 0;
        QDBusVariant data;
        argument.beginMapEntry();
        // The data stays wrapped in its variant; whoever reads the map unwraps it.
        argument >> key >> data;
        argument.endMapEntry();
        value.data.insert(key, data);
    }
    argument.endMap();
    return argument;
}
