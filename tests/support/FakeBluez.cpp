/*
 * Runs a private dbus-daemon and serves on it an imitation of BlueZ whose devices are SimRecorder
 * objects. Client calls enter at handleMessage, which answers from the state in m_devices, changes
 * it and passes control writes on to the recorder. Frames from the recorder come back through
 * notify and leave as PropertiesChanged signals. The object tree is not stored but built from that
 * state for each query. Start the bus first, then construct FakeBluez with its address, and reach
 * the server through FakeBluez::run, which keeps its state on one thread.
 */
#include "support/FakeBluez.h"

#include "platform/linux/BluezTypes.h"
#include "recorder/RecorderCodec.h"
#include "support/SimRecorder.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>

namespace {
const QString objectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString adapterInterface = QStringLiteral("org.bluez.Adapter1");
const QString deviceInterface = QStringLiteral("org.bluez.Device1");
const QString serviceInterface = QStringLiteral("org.bluez.GattService1");
const QString characteristicInterface = QStringLiteral("org.bluez.GattCharacteristic1");
const QString descriptorInterface = QStringLiteral("org.bluez.GattDescriptor1");

// Where the GATT objects sit under a device, as BlueZ names them by attribute handle.
const QString servicePart = QStringLiteral("/service000a");
// These parts are suffixes to a device's path. handleMessage compares them with what deviceAt
// leaves over, so each has to begin with a slash.
const QString controlPart = servicePart + QStringLiteral("/char000b");
const QString controlConfigPart = controlPart + QStringLiteral("/desc000d");
const QString dataPart = servicePart + QStringLiteral("/char000e");
const QString dataConfigPart = dataPart + QStringLiteral("/desc0010");
// A characteristic besides control and data: it takes writes and drops them, reads as empty and
// refuses notifications.
const QString otherPart = servicePart + QStringLiteral("/char0011");
const QString otherUuid = QStringLiteral("5c1d00ff-2b94-4e8a-9100-0000000000aa");
const QString configUuid = QStringLiteral("00002902-0000-1000-8000-00805f9b34fb");

QString uuidText(const QBluetoothUuid &uuid)
{
    // QUuid puts braces around its text by default, while BlueZ writes UUIDs without them.
    return uuid.toString(QUuid::WithoutBraces);
}

Bluez::InterfaceList toInterfaceList(const QMap<QString, QVariantMap> &map)
{
    return Bluez::InterfaceList { map };
}
} // namespace

// ---------------------------------------------------------------- PrivateSystemBus

PrivateSystemBus::~PrivateSystemBus()
{
    // Asks the daemon to end, gives it 3 seconds, then kills it. This happens before the members
    // go, so the daemon is stopped before m_dir removes the directory with its socket and
    // configuration.
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
        m_daemon.waitForFinished(1000);
    }
}

// Writes the configuration, launches the daemon and waits until it tells its address. On failure
// it returns false with the reason in *error, which must not be null; address() is set only on
// success.
bool PrivateSystemBus::start(QString *error)
{
    const QString config = m_dir.filePath(QStringLiteral("system.conf"));
    QFile file(config);
    if (!m_dir.isValid() || !file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    // The socket is created inside the temporary directory, so it can't collide with the machine's
    // own bus. The open policy matters: a bus of type system refuses name ownership and method
    // calls unless a rule allows them, and the fake has to own org.bluez.
    file.write(
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig>\n"
                       "  <type>system</type>\n"
                       "  <listen>unix:dir=%1</listen>\n"
                       "  <auth>EXTERNAL</auth>\n"
                       "  <policy context=\"default\">\n"
                       "    <allow user=\"*\"/>\n"
                       "    <allow own=\"*\"/>\n"
                       "    <allow send_type=\"method_call\"/>\n"
                       "    <allow send_destination=\"*\"/>\n"
                       "    <allow receive_sender=\"*\"/>\n"
                       "  </policy>\n"
                       "</busconfig>\n")
            .arg(m_dir.path())
            .toUtf8());
    // Closing flushes the buffered text, which has to be on disk before the daemon reads it.
    file.close();
    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    // Without forking the daemon stays the child that m_daemon can terminate. Descriptor 1 is its
    // standard output, where the address is read below.
    m_daemon.setArguments({ QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
        QStringLiteral("--print-address=1") });
    // Daemon errors go straight to the test's own error output, while standard output stays
    // readable for the address.
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon.start();
    if (!m_daemon.waitForStarted(5000)) {
        *error = QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString();
        return false;
    }
    // One read may bring only part of the line, so this waits until a whole line is there. The 5
    // seconds apply to each wait; a daemon that exits early also ends the wait and reports the
    // error.
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(5000)) {
            *error = QStringLiteral("dbus-daemon printed no address");
            return false;
        }
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
    return true;
}

// ---------------------------------------------------------------- FakeBluezServer

FakeBluezServer::FakeBluezServer(const QDBusConnection &connection, QObject *parent)
    : QDBusVirtualObject(parent)
    , m_connection(connection)
{
    // QtDBus can only marshal custom types that are registered, so this comes before the first
    // signal or reply that carries one.
    Bluez::registerTypes();
}

FakeBluezServer::~FakeBluezServer()
{
    // The devices hold their recorders as plain pointers without a parent, so the server frees
    // them. Doing it in the body keeps m_timers, which the recorders were given, alive until they
    // are gone.
    for (Device &device : m_devices)
        delete device.recorder;
}

// Takes the part of each entry before the space and matches its end including the dot.
// "org.bluez.Device1.Disconnect /org/bluez/hci0/..." therefore counts for Disconnect but not for
// Connect. Calls on all paths and interfaces count, and so do those answered with an error.
int FakeBluezServer::callCount(const QString &member) const
{
    int n = 0;
    for (const QString &call : calls)
        n += call.section(QLatin1Char(' '), 0, 0).endsWith(QLatin1Char('.') + member) ? 1 : 0;
    return n;
}

void FakeBluezServer::setPowered(bool on)
{
    if (powered == on)
        return;
    powered = on;
    QVariantMap changed { { QStringLiteral("Powered"), on } };
    // Switching off also ends a running discovery, and both changes go out in one signal.
    if (!on && m_discovering) {
        m_discovering = false;
        changed.insert(QStringLiteral("Discovering"), false);
    }
    propertiesChanged(adapterPath, adapterInterface, changed);
}

// Creates the recorder and wires its signals to the bus side. The reference stays owned by the
// server; the recorder lives on the server's thread, so use it from within FakeBluez::run.
SimRecorder &FakeBluezServer::addRecorder(const QString &address, bool known)
{
    Device &device = m_devices[address];
    device.address = address;
    // D-Bus path elements may hold only letters, digits and underscores, so the colons of the
    // address are replaced.
    device.path = adapterPath + QStringLiteral("/dev_")
        + QString(address).replace(QLatin1Char(':'), QLatin1Char('_'));
    device.recorder = new SimRecorder(m_timers);
    // The same layout that advertise() builds: a byte of 1, the flag byte, then the device id.
    // Here the flag byte is 0, meaning not in pairing mode.
    device.advertisement = QByteArray(1, char(1)) + char(0) + device.recorder->deviceId;
    SimRecorder *recorder = device.recorder;
    // The handlers capture the address and look the device up when a frame arrives, instead of
    // holding on to the map entry.
    connect(recorder, &SimRecorder::controlNotified, this,
        [this, address](const QByteArray &frame) { notify(address, true, frame); });
    connect(recorder, &SimRecorder::dataNotified, this,
        [this, address](const QByteArray &frame) { notify(address, false, frame); });
    // A link dropped by the recorder arrives here as a signal, and only then does the bus side
    // withdraw the GATT objects. dropConnection() relies on this path.
    connect(recorder, &SimRecorder::connectionDropped, this, [this, address] {
        auto it = m_devices.find(address);
        if (it != m_devices.end())
            disconnectDevice(*it);
    });
    // A known device is on the bus at once but has no signal strength yet, so its properties lack
    // RSSI and ManufacturerData until it advertises.
    if (known)
        exportDevice(device);
    return *recorder;
}

SimRecorder *FakeBluezServer::recorder(const QString &address) const
{
    const auto it = m_devices.constFind(address);
    return it == m_devices.cend() ? nullptr : it->recorder;
}

void FakeBluezServer::advertise(const QString &address, qint16 rssi, bool pairingMode)
{
    auto it = m_devices.find(address);
    // An advertisement that nobody listens for is lost, not queued: the stored flag byte and
    // signal strength stay as they were.
    if (it == m_devices.end() || !powered || !m_discovering)
        return;
    Device &device = *it;
    device.advertisement = QByteArray(1, char(1))
        + char(pairingMode ? RecorderAdvertisement::pairingModeFlag : 0) + device.recorder->deviceId;
    // Set before the export below, because deviceProperties() includes RSSI and ManufacturerData
    // only when a signal strength is present.
    device.rssi = rssi;
    if (!device.exported) {
        exportDevice(device);
        return;
    }
    // Values are taken from deviceProperties() so that the signal carries the same D-Bus types as
    // a property query. It is sent for each advertisement, even if nothing differs from the last
    // one.
    const QVariantMap all = deviceProperties(device);
    propertiesChanged(device.path, deviceInterface,
        { { QStringLiteral("RSSI"), all.value(QStringLiteral("RSSI")) },
            { QStringLiteral("ManufacturerData"), all.value(QStringLiteral("ManufacturerData")) } });
}

void FakeBluezServer::dropConnection(const QString &address)
{
    if (SimRecorder *r = recorder(address))
        r->dropConnection();
}

bool FakeBluezServer::isConnected(const QString &address) const
{
    const auto it = m_devices.constFind(address);
    return it != m_devices.cend() && it->connected;
}

bool FakeBluezServer::isNotifying(const QString &address, bool control) const
{
    const auto it = m_devices.constFind(address);
    return it != m_devices.cend() && (control ? it->controlNotifying : it->dataNotifying);
}

QVariantMap FakeBluezServer::adapterProperties() const
{
    // The unsigned values are wrapped explicitly, since a plain int would travel as a signed D-Bus
    // integer and not match the type BlueZ uses.
    return {
        { QStringLiteral("Address"), QStringLiteral("00:1A:7D:DA:71:13") },
        { QStringLiteral("AddressType"), QStringLiteral("public") },
        { QStringLiteral("Name"), QStringLiteral("sayvo-test") },
        { QStringLiteral("Alias"), QStringLiteral("sayvo-test") },
        { QStringLiteral("Class"), QVariant::fromValue<quint32>(0) },
        { QStringLiteral("Powered"), powered },
        { QStringLiteral("Discoverable"), false },
        { QStringLiteral("DiscoverableTimeout"), QVariant::fromValue<quint32>(180) },
        { QStringLiteral("Pairable"), true },
        { QStringLiteral("PairableTimeout"), QVariant::fromValue<quint32>(0) },
        { QStringLiteral("Discovering"), m_discovering },
        { QStringLiteral("UUIDs"), QStringList {} },
    };
}

QVariantMap FakeBluezServer::deviceProperties(const Device &device) const
{
    QVariantMap properties {
        { QStringLiteral("Address"), device.address },
        { QStringLiteral("AddressType"), QStringLiteral("random") },
        { QStringLiteral("Name"), QStringLiteral("Sayvo Recorder") },
        { QStringLiteral("Alias"), QStringLiteral("Sayvo Recorder") },
        { QStringLiteral("Adapter"), QVariant::fromValue(QDBusObjectPath(adapterPath)) },
        { QStringLiteral("Paired"), false },
        { QStringLiteral("Trusted"), false },
        { QStringLiteral("Blocked"), false },
        { QStringLiteral("LegacyPairing"), false },
        { QStringLiteral("Connected"), device.connected },
        { QStringLiteral("ServicesResolved"), device.resolved },
        { QStringLiteral("UUIDs"), QStringList { uuidText(recorderServiceUuid()) } },
    };
    // Signal strength and manufacturer data appear together, and only for a device that was heard.
    // The explicit qint16 keeps the D-Bus type of RSSI a 16-bit integer.
    if (device.rssi) {
        properties.insert(QStringLiteral("RSSI"), QVariant::fromValue<qint16>(*device.rssi));
        Bluez::ManufacturerData data;
        data.data.insert(recorderCompanyId, QDBusVariant(device.advertisement));
        properties.insert(QStringLiteral("ManufacturerData"), QVariant::fromValue(data));
    }
    return properties;
}

// Builds the recorder's GATT objects whether or not the device is connected; the callers decide
// when they are visible. The map sorts by path, so the service comes before its characteristics
// and each of those before its descriptor.
QMap<QString, QMap<QString, QVariantMap>> FakeBluezServer::gattObjects(const Device &device) const
{
    const QString service = device.path + servicePart;
    auto characteristic = [&](const QString &path, const QString &uuid, const QStringList &flags,
                              bool notifying, const QByteArray &value) {
        Q_UNUSED(path);
        return QVariantMap { { QStringLiteral("UUID"), uuid },
            { QStringLiteral("Service"), QVariant::fromValue(QDBusObjectPath(service)) },
            { QStringLiteral("Flags"), flags }, { QStringLiteral("Notifying"), notifying },
            { QStringLiteral("Value"), value } };
    };
    auto descriptor = [&](const QString &characteristicPath, bool notifying) {
        // The configuration value is two bytes, low byte first, with bit 0 for notifications:
        // "0100" is 1, on, and "0000" is off.
        return QVariantMap { { QStringLiteral("UUID"), configUuid },
            { QStringLiteral("Characteristic"), QVariant::fromValue(QDBusObjectPath(characteristicPath)) },
            { QStringLiteral("Value"), QByteArray::fromHex(notifying ? "0100" : "0000") } };
    };
    QMap<QString, QMap<QString, QVariantMap>> objects;
    objects[service][serviceInterface]
        = { { QStringLiteral("UUID"), uuidText(recorderServiceUuid()) }, { QStringLiteral("Primary"), true },
              { QStringLiteral("Device"), QVariant::fromValue(QDBusObjectPath(device.path)) },
              { QStringLiteral("Includes"), QVariant::fromValue(QList<QDBusObjectPath> {}) } };
    objects[device.path + controlPart][characteristicInterface] = characteristic(device.path + controlPart,
        uuidText(recorderControlUuid()), { QStringLiteral("write"), QStringLiteral("notify") },
        device.controlNotifying, device.controlValue);
    objects[device.path + controlConfigPart][descriptorInterface]
        = descriptor(device.path + controlPart, device.controlNotifying);
    objects[device.path + dataPart][characteristicInterface] = characteristic(device.path + dataPart,
        uuidText(recorderDataUuid()), { QStringLiteral("notify") }, device.dataNotifying, device.dataValue);
    objects[device.path + dataConfigPart][descriptorInterface]
        = descriptor(device.path + dataPart, device.dataNotifying);
    objects[device.path + otherPart][characteristicInterface]
        = characteristic(device.path + otherPart, otherUuid, { QStringLiteral("write") }, false, {});
    return objects;
}

// The tree as a client may see it now. The adapter is always in it, a device only once exported,
// and its GATT objects only while resolved. GetManagedObjects and the property calls both answer
// from here, so they can't disagree.
QMap<QString, QMap<QString, QVariantMap>> FakeBluezServer::objects() const
{
    QMap<QString, QMap<QString, QVariantMap>> all;
    all[adapterPath][adapterInterface] = adapterProperties();
    for (const Device &device : m_devices) {
        if (!device.exported)
            continue;
        all[device.path][deviceInterface] = deviceProperties(device);
        if (device.resolved)
            all.insert(gattObjects(device));
    }
    return all;
}

// Finds the exported device that is at this path or above it. For a path ending in
// "/service000a/char000b" rest becomes just that part, and for the device itself it is empty. With
// no match the result is null and *rest is untouched.
FakeBluezServer::Device *FakeBluezServer::deviceAt(const QString &path, QString *rest)
{
    for (Device &device : m_devices) {
        // Comparing with a trailing slash keeps a device from claiming a path that merely begins
        // with the same characters.
        if (device.exported && (path == device.path || path.startsWith(device.path + QLatin1Char('/')))) {
            if (rest)
                *rest = path.mid(device.path.size());
            return &device;
        }
    }
    return nullptr;
}

void FakeBluezServer::propertiesChanged(
    const QString &path, const QString &interface, const QVariantMap &changed, const QStringList &invalidated)
{
    QDBusMessage signal
        = QDBusMessage::createSignal(path, propertiesInterface, QStringLiteral("PropertiesChanged"));
    // The argument order is fixed by the D-Bus properties interface: interface name, changed
    // values, then names whose values are no longer valid.
    signal << interface << changed << invalidated;
    m_connection.send(signal);
}

// Puts the device on the bus and announces it from the root, where the object manager sits.
// Whatever the announcement should carry, such as RSSI, must be set before the call.
void FakeBluezServer::exportDevice(Device &device)
{
    device.exported = true;
    QDBusMessage signal
        = QDBusMessage::createSignal(QStringLiteral("/"), objectManager, QStringLiteral("InterfacesAdded"));
    signal << QVariant::fromValue(QDBusObjectPath(device.path))
           << QVariant::fromValue(toInterfaceList({ { deviceInterface, deviceProperties(device) } }));
    m_connection.send(signal);
}

// Plays a successful connection as a client sees it: Connected first, then each GATT object, and
// ServicesResolved last. Clients take that last signal to mean that the service tree is complete,
// so it must not move ahead of the objects. A second connect does nothing.
void FakeBluezServer::connectDevice(Device &device)
{
    if (device.connected)
        return;
    device.connected = true;
    propertiesChanged(device.path, deviceInterface, { { QStringLiteral("Connected"), true } });
    const auto gatt = gattObjects(device);
    for (auto it = gatt.cbegin(); it != gatt.cend(); ++it) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/"), objectManager, QStringLiteral("InterfacesAdded"));
        signal << QVariant::fromValue(QDBusObjectPath(it.key()))
               << QVariant::fromValue(toInterfaceList(it.value()));
        m_connection.send(signal);
    }
    // From here on objects() lists the GATT tree and handleMessage accepts calls to it.
    device.resolved = true;
    propertiesChanged(device.path, deviceInterface, { { QStringLiteral("ServicesResolved"), true } });
}

// Undoes connectDevice for a Disconnect call, a removed device or a dropped link. It does nothing
// when the device isn't connected, so callers needn't check.
void FakeBluezServer::disconnectDevice(Device &device)
{
    if (!device.connected)
        return;
    const auto gatt = gattObjects(device);
    device.connected = device.resolved = false;
    // Subscriptions end with the link: after reconnecting, a client has to call StartNotify again
    // before frames reach it.
    device.controlNotifying = device.dataNotifying = false;
    propertiesChanged(device.path, deviceInterface,
        { { QStringLiteral("ServicesResolved"), false }, { QStringLiteral("Connected"), false } });
    for (auto it = gatt.cbegin(); it != gatt.cend(); ++it) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/"), objectManager, QStringLiteral("InterfacesRemoved"));
        // The signal names only the path and the interfaces that went away, so just the keys of
        // the collected objects are used.
        signal << QVariant::fromValue(QDBusObjectPath(it.key())) << QStringList(it.value().keys());
        m_connection.send(signal);
    }
}

// Carries a recorder frame to the client. A frame sent while the device is disconnected or the
// characteristic has no subscription is dropped.
void FakeBluezServer::notify(const QString &address, bool control, const QByteArray &frame)
{
    auto it = m_devices.find(address);
    if (it == m_devices.end() || !it->connected)
        return;
    if (!(control ? it->controlNotifying : it->dataNotifying))
        return;
    (control ? it->controlValue : it->dataValue) = frame;
    // BlueZ delivers notifications as changes of the Value property. The frame was stored just
    // before, so a later ReadValue returns the same bytes.
    propertiesChanged(it->path + (control ? controlPart : dataPart), characteristicInterface,
        { { QStringLiteral("Value"), frame } });
}

QString FakeBluezServer::introspect(const QString &) const
{
    return {};
}

// Handles each call for the whole tree. True means that a reply or error has been sent; false
// leaves the call to QtDBus as not handled. The order of the checks matters: object manager,
// properties and adapter come first because they also concern paths without a device.
bool FakeBluezServer::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    const QString interface = message.interface();
    const QString member = message.member();
    const QString path = message.path();
    const QVariantList args = message.arguments();
    // Recorded before anything is decided, so refused and unhandled calls are in the list too.
    calls.append(interface + QLatin1Char('.') + member + QLatin1Char(' ') + path);

    // Sends at once instead of on return, which lets the branches below put the reply ahead of the
    // signals their action causes.
    auto replyWith = [&](const QVariantList &values = {}) { connection.send(message.createReply(values)); };
    auto fail = [&](const QString &name, const QString &text) {
        connection.send(message.createErrorReply(name, text));
    };
    // A missing argument becomes an invalid QVariant, which converts to an empty string, false or
    // empty bytes.
    auto arg = [&](int i) { return i < args.size() ? args.at(i) : QVariant(); };

    QString rest;
    Device *device = deviceAt(path, &rest);

    if (interface == objectManager && member == QLatin1String("GetManagedObjects")
        && path == QLatin1String("/")) {
        Bluez::ManagedObjectList list;
        const auto all = objects();
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            list.objects.insert(QDBusObjectPath(it.key()), toInterfaceList(it.value()));
        replyWith({ QVariant::fromValue(list) });
        return true;
    }

    if (interface == propertiesInterface) {
        const auto all = objects();
        const auto object = all.constFind(path);
        const QString target = arg(0).toString();
        // Because the lookup uses objects(), GATT paths of a device that isn't resolved get this
        // error as well.
        if (object == all.cend() || !object->contains(target)) {
            fail(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                QStringLiteral("no such interface"));
            return true;
        }
        const QVariantMap properties = object->value(target);
        if (member == QLatin1String("GetAll")) {
            replyWith({ properties });
        } else if (member == QLatin1String("Get")) {
            const QString name = arg(1).toString();
            if (!properties.contains(name)) {
                fail(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                    QStringLiteral("no such property"));
                return true;
            }
            // Get returns a D-Bus variant, hence the wrapper; GetAll above returns the plain map.
            replyWith({ QVariant::fromValue(QDBusVariant(properties.value(name))) });
        } else if (member == QLatin1String("Set")) {
            const QString name = arg(1).toString();
            // The new value arrives wrapped as a D-Bus variant and has to be unwrapped first.
            const QVariant value = qvariant_cast<QDBusVariant>(arg(2)).variant();
            // Powered on the adapter is the one property that can be set. The caller gets its
            // reply before setPowered() sends the change.
            if (target == adapterInterface && name == QLatin1String("Powered")) {
                replyWith();
                setPowered(value.toBool());
            } else {
                fail(QStringLiteral("org.bluez.Error.NotSupported"), QStringLiteral("read-only property"));
            }
        } else {
            return false;
        }
        return true;
    }

    if (interface == adapterInterface && path == adapterPath) {
        if (member == QLatin1String("StartDiscovery")) {
            if (!powered) {
                fail(QStringLiteral("org.bluez.Error.NotReady"), QStringLiteral("Resource Not Ready"));
                return true;
            }
            replyWith();
            // Discovery is a flag, not a count: a second start succeeds without a signal, and a
            // single stop ends it.
            if (!m_discovering) {
                m_discovering = true;
                propertiesChanged(adapterPath, adapterInterface, { { QStringLiteral("Discovering"), true } });
            }
        } else if (member == QLatin1String("StopDiscovery")) {
            // Also reached when setPowered(false) has already ended the discovery.
            if (!m_discovering) {
                fail(QStringLiteral("org.bluez.Error.Failed"), QStringLiteral("No discovery started"));
                return true;
            }
            replyWith();
            m_discovering = false;
            // BlueZ forgets the signal strength of what it heard once discovery stops.
            for (Device &d : m_devices) {
                if (d.exported && d.rssi) {
                    d.rssi.reset();
                    // RSSI has no new value, so the changed map is empty and the name goes in the
                    // invalidated list. A device heard at -60 then has no RSSI until its next
                    // advertisement.
                    propertiesChanged(d.path, deviceInterface, {}, { QStringLiteral("RSSI") });
                }
            }
            propertiesChanged(adapterPath, adapterInterface, { { QStringLiteral("Discovering"), false } });
        } else if (member == QLatin1String("SetDiscoveryFilter")) {
            // A map argument arrives still packed as a QDBusArgument, which qdbus_cast unpacks.
            // The filter is only kept for the test to look at; advertise() doesn't apply it.
            discoveryFilter = qdbus_cast<QVariantMap>(arg(0));
            replyWith();
        } else if (member == QLatin1String("GetDiscoveryFilters")) {
            replyWith({ QStringList { QStringLiteral("UUIDs"), QStringLiteral("RSSI"),
                QStringLiteral("Transport"), QStringLiteral("DuplicateData") } });
        } else if (member == QLatin1String("RemoveDevice")) {
            const QString target = qvariant_cast<QDBusObjectPath>(arg(0)).path();
            Device *removed = deviceAt(target);
            if (!removed) {
                fail(QStringLiteral("org.bluez.Error.DoesNotExist"), QStringLiteral("Does Not Exist"));
                return true;
            }
            replyWith();
            // Disconnecting first withdraws the GATT objects before the device that contains them.
            disconnectDevice(*removed);
            // The entry and its recorder remain, only hidden from the bus, so the next
            // advertisement heard announces the device afresh through exportDevice().
            removed->exported = false;
            removed->rssi.reset();
            QDBusMessage signal = QDBusMessage::createSignal(
                QStringLiteral("/"), objectManager, QStringLiteral("InterfacesRemoved"));
            signal << QVariant::fromValue(QDBusObjectPath(removed->path)) << QStringList { deviceInterface };
            m_connection.send(signal);
        } else {
            return false;
        }
        return true;
    }

    // Everything below concerns a device or its children, so other paths end here.
    if (!device)
        return false;

    if (interface == deviceInterface && rest.isEmpty()) {
        if (member == QLatin1String("Connect")) {
            // The refusal comes before any state changes, so the device stays disconnected and no
            // signal goes out.
            if (refuseConnect.contains(device->address)) {
                fail(
                    QStringLiteral("org.bluez.Error.Failed"), QStringLiteral("le-connection-abort-by-local"));
                return true;
            }
            // The reply leaves before the signals of connectDevice(), so the caller sees Connect
            // succeed before the services are resolved.
            replyWith();
            connectDevice(*device);
        } else if (member == QLatin1String("Disconnect")) {
            replyWith();
            disconnectDevice(*device);
        } else {
            return false;
        }
        return true;
    }

    // GATT objects exist only while the device is resolved; a call to a path kept from an earlier
    // connection fails here.
    if (!device->resolved) {
        fail(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"), QStringLiteral("not connected"));
        return true;
    }
    // A prefix test, so it holds for the characteristic and for the descriptor below it. For the
    // other characteristic both flags are false.
    const bool control = rest.startsWith(controlPart);
    const bool data = rest.startsWith(dataPart);

    if (interface == characteristicInterface
        && (rest == controlPart || rest == dataPart || rest == otherPart)) {
        if (member == QLatin1String("StartNotify") || member == QLatin1String("StopNotify")) {
            // Matches the flags in gattObjects(), where only control and data list notify.
            if (!control && !data) {
                fail(QStringLiteral("org.bluez.Error.NotSupported"),
                    QStringLiteral("Operation is not supported"));
                return true;
            }
            const bool on = member == QLatin1String("StartNotify");
            replyWith();
            (control ? device->controlNotifying : device->dataNotifying) = on;
            propertiesChanged(path, characteristicInterface, { { QStringLiteral("Notifying"), on } });
        } else if (member == QLatin1String("WriteValue")) {
            if (data) {
                fail(QStringLiteral("org.bluez.Error.NotPermitted"), QStringLiteral("Write not permitted"));
                return true;
            }
            const QByteArray value = arg(0).toByteArray();
            replyWith();
            // The recorder gets the bytes after the reply is sent, so any frames it emits in
            // answer follow the write's reply. A write to the other characteristic succeeds and
            // goes nowhere.
            if (control)
                device->recorder->receive(value);
        } else if (member == QLatin1String("ReadValue")) {
            replyWith({ control ? device->controlValue : data ? device->dataValue : QByteArray() });
        } else {
            return false;
        }
        return true;
    }

    if (interface == descriptorInterface && (rest == controlConfigPart || rest == dataConfigPart)) {
        // The condition above leaves just two descriptors, so not control means data.
        const bool notifying = control ? device->controlNotifying : device->dataNotifying;
        if (member == QLatin1String("ReadValue")) {
            replyWith({ QByteArray::fromHex(notifying ? "0100" : "0000") });
        } else if (member == QLatin1String("WriteValue")) {
            // BlueZ keeps the configuration descriptor to itself: StartNotify is the way.
            fail(QStringLiteral("org.bluez.Error.NotPermitted"), QStringLiteral("Write not permitted"));
        } else {
            return false;
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- FakeBluez

namespace {
// Gives invokeMethod a receiver that lives in the thread, so that the functor runs there. The
// object has no parent, as moveToThread requires, and is deleted when the thread finishes.
QObject *contextIn(QThread &thread)
{
    auto *context = new QObject;
    context->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, context, &QObject::deleteLater);
    return context;
}
} // namespace

FakeBluez::FakeBluez(const QString &busAddress)
{
    static int serial = 0;
    // Connection names are shared by the whole process, so the counter gives each fake its own.
    m_connectionName = QStringLiteral("sayvo-fake-bluez-%1").arg(++serial);
    m_thread.setObjectName(QStringLiteral("fake-bluez"));
    m_thread.start();
    QObject *context = contextIn(m_thread);
    // Blocks until the lambda is done, so isServing() is final when the constructor returns. The
    // thread must already be running, or this would wait forever.
    QMetaObject::invokeMethod(
        context,
        [this, busAddress] {
            QDBusConnection connection = QDBusConnection::connectToBus(busAddress, m_connectionName);
            if (!connection.isConnected())
                return;
            // Created on the fake's thread, because Qt delivers calls to an object in the thread
            // it lives in.
            m_server = new FakeBluezServer(connection);
            // The tree is registered before the name, so a client that sees org.bluez appear finds
            // the objects already there. SubPath sends calls for all paths under the root to the
            // one server.
            m_serving
                = connection.registerVirtualObject(QStringLiteral("/"), m_server, QDBusConnection::SubPath)
                && connection.registerService(QStringLiteral("org.bluez"));
        },
        Qt::BlockingQueuedConnection);
}

FakeBluez::~FakeBluez()
{
    // A fresh receiver is needed because m_server is null when the bus could not be reached.
    QObject *context = contextIn(m_thread);
    QMetaObject::invokeMethod(
        context,
        [this] {
            QDBusConnection connection(m_connectionName);
            connection.unregisterService(QStringLiteral("org.bluez"));
            connection.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
            // Deleted on its own thread, as a QObject with timers must be, and after it was
            // unregistered, so no further call is routed to it.
            delete m_server;
            m_server = nullptr;
            QDBusConnection::disconnectFromBus(m_connectionName);
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    // Destroying a QThread that is still running aborts the program, so wait for the end.
    m_thread.wait();
}

void FakeBluez::run(const std::function<void(FakeBluezServer &)> &fn)
{
    // Without a server fn is not run, and get() then returns a value-initialised T.
    if (!m_server)
        return;
    // Capturing fn by reference works because the call blocks until it has run. For the same
    // reason run() must not be called from inside fn: the thread would wait for itself.
    QMetaObject::invokeMethod(
        m_server, [this, &fn] { fn(*m_server); }, Qt::BlockingQueuedConnection);
}
