/*
 * Offers scanning and connections over Qt's Bluetooth classes, which use BlueZ on Linux.
 * QtBleCentral keeps one Link per address, from connectPeripheral() until release(), and adds a
 * QtBlePeripheral to it once the controller is connected. The peripheral then finds services and
 * characteristics, turns notifications on and writes values. Failures, lost connections and
 * cancels all end in release(), which removes the link at once and posts the report. Many answers
 * are posted through later() and check the connection again when they run, because it may have
 * ended in between.
 */
#include "platform/linux/QtBleCentral.h"

#include "base/Log.h"
#include "platform/linux/BluezTypes.h"
#include "platform/linux/LinuxLog.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QLowEnergyService>

namespace {
// Runs fn from the event loop, so no report reaches a caller from inside its own call.
template <typename Fn> void later(QObject *context, Fn fn)
{
    // If the context object is destroyed first, Qt drops the queued call, so fn may use the
    // context without a check of its own.
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}
} // namespace

// ---------------------------------------------------------------- QtBlePeripheral

QtBlePeripheral::QtBlePeripheral(QLowEnergyController *controller, QObject *parent)
    : BlePeripheral(parent)
    , m_controller(controller)
{
    // Qt's BlueZ backend may finish discovery from inside the call that started it.
    connect(controller, &QLowEnergyController::discoveryFinished, this, [this] {
        later(this, [this] {
            // The flag gives one report for each request, and the connection is checked here
            // because markDisconnected() may have run since the call was posted.
            if (m_servicesPending && m_connected) {
                m_servicesPending = false;
                Q_EMIT servicesDiscovered();
            }
        });
    });
}

// The list of wanted services is ignored: the controller looks for all of them, and the caller
// picks from services().
void QtBlePeripheral::discoverServices(const QList<QBluetoothUuid> &)
{
    if (!m_controller || !m_connected)
        return;
    // The controller does not discover twice on one connection, so a repeated request is answered
    // from what it already holds.
    if (m_controller->state() == QLowEnergyController::DiscoveredState) {
        later(this, [this] {
            if (m_connected)
                Q_EMIT servicesDiscovered();
        });
        return;
    }
    // A second request during a running discovery is covered by the one report at its end.
    if (m_servicesPending)
        return;
    m_servicesPending = true;
    m_controller->discoverServices();
}

QList<QBluetoothUuid> QtBlePeripheral::services() const
{
    return m_controller ? m_controller->services() : QList<QBluetoothUuid> {};
}

// The first call for a service creates its object and connects the handlers; later calls find it
// in m_services, so no handler is connected twice. The filter for characteristics is ignored, and
// the result is read through characteristics().
void QtBlePeripheral::discoverCharacteristics(const QBluetoothUuid &service, const QList<QBluetoothUuid> &)
{
    if (!m_controller || !m_connected)
        return;
    QLowEnergyService *object = m_services.value(service);
    if (!object) {
        object = m_controller->createServiceObject(service, this);
        if (!object) {
            // Not on the device: the answer is an empty list.
            later(this, [this, service] {
                if (m_connected)
                    Q_EMIT characteristicsDiscovered(service);
            });
            return;
        }
        m_services.insert(service, object);
        connect(object, &QLowEnergyService::stateChanged, this,
            [this, service](QLowEnergyService::ServiceState s) {
                if (s != QLowEnergyService::RemoteServiceDiscovered)
                    return;
                later(this, [this, service] {
                    if (m_connected)
                        Q_EMIT characteristicsDiscovered(service);
                });
            });
        connect(object, &QLowEnergyService::characteristicChanged, this,
            [this](const QLowEnergyCharacteristic &characteristic, const QByteArray &value) {
                if (m_connected)
                    Q_EMIT valueUpdated(characteristic.uuid(), value);
            });
        // The descriptor is the only link back to the characteristic that was asked for, so the
        // pending entries are searched for it. Writes of other descriptors match nothing and are
        // ignored.
        connect(object, &QLowEnergyService::descriptorWritten, this,
            [this](const QLowEnergyDescriptor &descriptor, const QByteArray &) {
                for (auto it = m_pendingNotify.begin(); it != m_pendingNotify.end(); ++it) {
                    if (it.value() == descriptor) {
                        // Copied before the erase, which makes the iterator invalid; the loop is
                        // left right after it for the same reason.
                        const QBluetoothUuid characteristic = it.key();
                        m_pendingNotify.erase(it);
                        m_notifying.insert(characteristic);
                        reportNotification(characteristic, {});
                        return;
                    }
                }
            });
        connect(object, &QLowEnergyService::errorOccurred, this,
            [this, object](QLowEnergyService::ServiceError error) {
                qCWarning(lcBluetooth) << "Bluetooth service error" << error;
                // Other errors are only logged: they do not settle a pending request to turn
                // notifications on.
                if (error != QLowEnergyService::DescriptorWriteError)
                    return;
                // Qt does not say which descriptor failed: every pending one of this service did.
                const auto pending = m_pendingNotify.keys();
                // Goes over a copy of the keys, since entries are removed inside the loop.
                // Requests that belong to another service stay pending.
                for (const QBluetoothUuid &characteristic : pending) {
                    if (object->characteristic(characteristic).isValid()) {
                        m_pendingNotify.remove(characteristic);
                        reportNotification(
                            characteristic, QStringLiteral("notifications could not be turned on"));
                    }
                }
            });
    }
    switch (object->state()) {
    case QLowEnergyService::RemoteServiceDiscovered:
        later(this, [this, service] {
            if (m_connected)
                Q_EMIT characteristicsDiscovered(service);
        });
        break;
    case QLowEnergyService::RemoteService:
        // Values are not needed: the recorder speaks through notifications and writes.
        object->discoverDetails(QLowEnergyService::SkipValueDiscovery);
        break;
    default:
        break; // discovery under way; its end is reported
    }
}

// Empty for a service that was not asked for through discoverCharacteristics(), and for one
// without characteristics.
QList<QBluetoothUuid> QtBlePeripheral::characteristics(const QBluetoothUuid &service) const
{
    QList<QBluetoothUuid> uuids;
    if (QLowEnergyService *object = m_services.value(service)) {
        const auto list = object->characteristics();
        for (const QLowEnergyCharacteristic &characteristic : list)
            uuids.append(characteristic.uuid());
    }
    return uuids;
}

// Callers name a characteristic without its service, so each known service is searched. This finds
// only services whose details were discovered, and expects a characteristic's UUID to occur in one
// service only.
QLowEnergyService *QtBlePeripheral::serviceWith(const QBluetoothUuid &characteristic) const
{
    for (QLowEnergyService *object : m_services) {
        if (object->characteristic(characteristic).isValid())
            return object;
    }
    return nullptr;
}

// An empty error means that notifications are on. Success and failure take the same posted path,
// so the caller hears either one after enableNotifications() has returned.
void QtBlePeripheral::reportNotification(const QBluetoothUuid &characteristic, const QString &error)
{
    later(this, [this, characteristic, error] {
        if (m_connected)
            Q_EMIT notificationStateChanged(characteristic, error);
    });
}

// Notifications are turned on by writing the characteristic's configuration descriptor on the
// device. The characteristic counts as notifying only after that write is confirmed in
// descriptorWritten.
void QtBlePeripheral::enableNotifications(const QBluetoothUuid &characteristic)
{
    if (!m_connected)
        return;
    QLowEnergyService *object = serviceWith(characteristic);
    const QLowEnergyDescriptor descriptor = object
        ? object->characteristic(characteristic)
              .descriptor(QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration)
        : QLowEnergyDescriptor();
    // Also reached when the characteristic is unknown, as no service object was found for it.
    if (!descriptor.isValid()) {
        reportNotification(characteristic, QStringLiteral("the characteristic cannot notify"));
        return;
    }
    // Recorded before the write is sent, so the answer finds its entry whenever it comes.
    m_pendingNotify.insert(characteristic, descriptor);
    object->writeDescriptor(descriptor, QLowEnergyCharacteristic::CCCDEnableNotification);
}

bool QtBlePeripheral::isNotifying(const QBluetoothUuid &characteristic) const
{
    return m_notifying.contains(characteristic);
}

// Nothing is returned or emitted for a write: an unknown characteristic is logged here, and an
// error from the device is logged by the service's error handler.
void QtBlePeripheral::writeWithResponse(const QBluetoothUuid &characteristic, const QByteArray &value)
{
    if (!m_connected)
        return;
    QLowEnergyService *object = serviceWith(characteristic);
    if (!object) {
        qCWarning(lcBluetooth) << "Bluetooth write to an unknown characteristic" << characteristic;
        return;
    }
    // One value, one write: BlueZ sends a value longer than the link's packets as a long
    // write, so a frame is never cut into separate writes here.
    object->writeCharacteristic(
        object->characteristic(characteristic), value, QLowEnergyService::WriteWithResponse);
}

// The peripheral does not own the connection; it asks the central, whose release() closes it and
// posts the report. Once markDisconnected() has run, a further call does nothing.
void QtBlePeripheral::disconnectFromDevice()
{
    if (m_connected)
        Q_EMIT disconnectRequested();
}

// Called by release() as soon as the link ends, before the disconnect is reported. From then on
// posted answers are dropped and new requests return without effect.
void QtBlePeripheral::markDisconnected()
{
    m_connected = false;
    m_pendingNotify.clear();
    m_notifying.clear();
}

// ---------------------------------------------------------------- QtBleCentral

QtBleCentral::QtBleCentral(QObject *parent)
    : BleCentral(parent)
{
    Bluez::registerTypes();
}

QtBleCentral::~QtBleCentral()
{
    const auto addresses = m_links.keys();
    for (const QString &address : addresses) {
        Link link = m_links.take(address);
        // The signals are cut first, so that closing the connection cannot call back into an
        // object that is being destroyed. The controllers are children of this object and are
        // deleted with it.
        disconnect(link.controller, nullptr, this, nullptr);
        link.controller->disconnectFromDevice();
    }
}

void QtBleCentral::start()
{
    // A repeated start() only reports the current state again, so each caller gets an answer.
    if (m_local) {
        later(this, [this] { Q_EMIT stateChanged(m_state); });
        return;
    }
    m_local = new QBluetoothLocalDevice(this);
    connect(m_local, &QBluetoothLocalDevice::hostModeStateChanged, this, [this] { updateState(); });
    connect(m_local, &QBluetoothLocalDevice::errorOccurred, this, [](QBluetoothLocalDevice::Error error) {
        qCWarning(lcBluetooth) << "Bluetooth adapter error" << error;
    });
    later(this, [this] { updateState(); });
}

// Emits the state even when it has not changed. Without a valid adapter the state stays
// unsupported.
void QtBleCentral::updateState()
{
    State next = unsupported;
    if (m_local && m_local->isValid())
        next = m_local->hostMode() == QBluetoothLocalDevice::HostPoweredOff ? poweredOff : poweredOn;
    m_state = next;
    // An adapter that is switched off ends the scan, and switching it on again does not resume it:
    // scan() has to be called anew.
    if (m_state != poweredOn && m_scanning) {
        m_scanning = false;
        if (m_agent)
            m_agent->stop();
    }
    Q_EMIT stateChanged(m_state);
}

void QtBleCentral::scan(const QList<QBluetoothUuid> &services, bool allowDuplicates)
{
    if (m_state != poweredOn)
        return;
    if (!m_agent) {
        m_agent = new QBluetoothDeviceDiscoveryAgent(this);
        // A timeout of zero scans until stopped.
        m_agent->setLowEnergyDiscoveryTimeout(0);
        // Without a time-out Qt reports every advertisement through deviceDiscovered (and
        // again through deviceUpdated, which is not listened to so none counts twice).
        connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this,
            [this](const QBluetoothDeviceInfo &info) { onAdvertisement(info); });
        connect(m_agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, this,
            [this](QBluetoothDeviceDiscoveryAgent::Error error) {
                qCWarning(lcBluetooth) << "Bluetooth scan error" << error << m_agent->errorString();
                m_scanning = false;
            });
    }
    m_services = services;
    m_duplicates = allowDuplicates;
    // Each scan reports a device afresh, even if an earlier scan already did.
    m_reportedThisScan.clear();
    m_scanning = true;
    if (m_agent->isActive())
        m_agent->stop();
    // Qt reports the devices BlueZ still remembers from inside start(), from old advertisements.
    m_startingScan = true;
    // The flag is raised only during this call, and onAdvertisement() drops what arrives while it
    // is set; later reports come from the event loop.
    m_agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    m_startingScan = false;
}

void QtBleCentral::stopScan()
{
    // Cleared before the agent is stopped, so a device reported while it stops is dropped.
    m_scanning = false;
    if (m_agent && m_agent->isActive())
        m_agent->stop();
}

void QtBleCentral::onAdvertisement(const QBluetoothDeviceInfo &info)
{
    if (!m_scanning || m_startingScan)
        return;
    // BlueZ only carries a signal strength for a device heard during the running discovery.
    if (info.rssi() == 0)
        return;
    if (!(info.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration))
        return;
    // A device that advertises no service UUIDs at all is let through. Only one that names its
    // services, none of them wanted, is rejected; with an empty filter every device passes.
    if (!m_services.isEmpty() && !info.serviceUuids().isEmpty()) {
        bool match = false;
        const auto uuids = info.serviceUuids();
        for (const QBluetoothUuid &uuid : uuids)
            match = match || m_services.contains(uuid);
        if (!match)
            return;
    }
    const QString address = info.address().toString();
    // Stored before the check for duplicates, so connectPeripheral() gets the latest advertisement
    // even when the device is not reported again.
    m_seen.insert(address, info);
    if (!m_duplicates && m_reportedThisScan.contains(address))
        return;
    m_reportedThisScan.insert(address);
    // Qt may hold several entries under one manufacturer id; this hash keeps one value for each.
    QHash<quint16, QByteArray> data;
    const auto manufacturer = info.manufacturerData();
    for (auto it = manufacturer.cbegin(); it != manufacturer.cend(); ++it)
        data.insert(it.key(), it.value());
    Q_EMIT discovered(address, data, info.rssi());
}

// Returns those of the given addresses that this object has seen or BlueZ lists, in the caller's
// order and spelling. The D-Bus call blocks for up to 5000 ms; if it fails, only the devices seen
// in scans count.
QStringList QtBleCentral::retrievePeripherals(const QStringList &addresses)
{
    // The devices BlueZ knows can be connected by address without a scan.
    QSet<QString> known;
    for (auto it = m_seen.cbegin(); it != m_seen.cend(); ++it)
        known.insert(it.key());
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QStringLiteral("/"),
        QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("GetManagedObjects"));
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const auto objects = qdbus_cast<Bluez::ManagedObjectList>(reply.arguments().constFirst());
        for (const Bluez::InterfaceList &interfaces : objects.objects) {
            // BlueZ lists adapters and other objects in the same reply; only those with the
            // Device1 interface are devices.
            const auto device = interfaces.interfaces.constFind(QStringLiteral("org.bluez.Device1"));
            if (device != interfaces.interfaces.cend())
                known.insert(device->value(QStringLiteral("Address")).toString().toUpper());
        }
    }
    QStringList result;
    for (const QString &address : addresses) {
        // Compared in upper case, so an address stored in lower case is still found.
        if (known.contains(address.toUpper()))
            result.append(address);
    }
    return result;
}

// release() removes the link before it posts its report, so this already says disconnected when
// the disconnected signal arrives.
BleCentral::PeripheralState QtBleCentral::peripheralState(const QString &address) const
{
    const auto it = m_links.constFind(address);
    return it == m_links.cend() ? PeripheralState::disconnected : it->state;
}

void QtBleCentral::connectPeripheral(const QString &address)
{
    // One link per address: a call while connecting or connected is ignored. The links are keyed
    // by the text as given, so later calls have to use the same spelling.
    if (m_links.contains(address))
        return;
    // A device not seen in a scan gets an info made from its address alone. That names no core
    // configuration, so Low Energy is set below for both cases.
    QBluetoothDeviceInfo info
        = m_seen.value(address, QBluetoothDeviceInfo(QBluetoothAddress(address), {}, 0));
    info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
    auto *controller = QLowEnergyController::createCentral(info, this);
    // Entered before the signals are connected, because each handler looks the link up by its
    // address and ignores one it does not find.
    m_links.insert(address, Link { controller, nullptr, PeripheralState::connecting });
    connect(controller, &QLowEnergyController::connected, this, [this, address] { onConnected(address); });
    connect(controller, &QLowEnergyController::disconnected, this,
        [this, address] { onControllerDisconnected(address); });
    connect(controller, &QLowEnergyController::errorOccurred, this,
        [this, address](QLowEnergyController::Error error) { onControllerError(address, error); });
    // Qt may fail the attempt from inside this call; such a report is posted, not sent.
    later(controller, [controller] { controller->connectToDevice(); });
}

// The peripheral is created here and not earlier, so peripheral() returns null while the
// connection is still being made.
void QtBleCentral::onConnected(const QString &address)
{
    auto it = m_links.find(address);
    if (it == m_links.end() || it->state != PeripheralState::connecting)
        return;
    it->state = PeripheralState::connected;
    it->peripheral = new QtBlePeripheral(it->controller, this);
    connect(it->peripheral, &QtBlePeripheral::disconnectRequested, this,
        [this, address] { cancelConnection(address); });
    Q_EMIT connected(address);
}

void QtBleCentral::onControllerError(const QString &address, QLowEnergyController::Error error)
{
    auto it = m_links.find(address);
    if (it == m_links.end())
        return;
    // Read before release(), which takes the link out and leaves the iterator invalid.
    const QString text = it->controller->errorString();
    qCInfo(lcBluetooth) << "Bluetooth connection error" << Log::priv(address) << error << text;
    // An error while connecting ends the attempt. On an established link it ends the connection
    // only if the controller is already unconnected; otherwise the link stays and the error is
    // just logged.
    if (it->state == PeripheralState::connecting) {
        release(address, false);
        Q_EMIT connectFailed(address, text.isEmpty() ? QStringLiteral("connection failed") : text);
    } else if (it->controller->state() == QLowEnergyController::UnconnectedState) {
        release(address, true);
    }
}

// When an error was handled first, its release() has already cut the controller's signals, so one
// loss is not reported twice.
void QtBleCentral::onControllerDisconnected(const QString &address)
{
    auto it = m_links.find(address);
    if (it == m_links.end())
        return;
    if (it->state == PeripheralState::connecting) {
        release(address, false);
        Q_EMIT connectFailed(address, QStringLiteral("the device went away while connecting"));
    } else {
        release(address, true);
    }
}

// Cancelling an attempt that is still connecting is reported as disconnected too, not as
// connectFailed.
void QtBleCentral::cancelConnection(const QString &address)
{
    if (m_links.contains(address))
        release(address, true);
}

void QtBleCentral::release(const QString &address, bool reportDisconnect)
{
    // Taken out first, so the address is free for a new connectPeripheral() from here on, even
    // before the disconnect is reported.
    Link link = m_links.take(address);
    // Qt reports our own cancel of an attempt as an error; nothing from this controller is
    // listened to any more, so only the disconnect below is reported.
    disconnect(link.controller, nullptr, this, nullptr);
    if (link.controller->state() != QLowEnergyController::UnconnectedState)
        link.controller->disconnectFromDevice();
    // Deleted later and not here, since this may be running inside one of the controller's own
    // signals.
    link.controller->deleteLater();
    QPointer<QtBlePeripheral> peripheral = link.peripheral;
    if (peripheral)
        peripheral->markDisconnected();
    if (!reportDisconnect) {
        if (peripheral)
            peripheral->deleteLater();
        return;
    }
    // The peripheral's own signal goes first, then the central's, and only then is the peripheral
    // deleted, so slots of both can still use the object. The QPointer covers a peripheral
    // destroyed before this runs.
    later(this, [this, address, peripheral] {
        if (peripheral)
            Q_EMIT peripheral->disconnected();
        Q_EMIT disconnected(address);
        if (peripheral)
            peripheral->deleteLater();
    });
}

// Null for an unknown address and while connecting. The central owns the object and deletes it
// after disconnected has been emitted, so callers must not keep the pointer beyond that.
BlePeripheral *QtBleCentral::peripheral(const QString &address) const
{
    const auto it = m_links.constFind(address);
    return it == m_links.cend() ? nullptr : it->peripheral;
}
