/*
 * Reads and sets one property of the accessibility launcher through calls that propertyCall()
 * builds. Both calls block the calling thread, for at most callTimeoutMs, and nothing is cached,
 * so each state() asks the bus again.
 */
#include "platform/linux/DBusAccessibilityBus.h"

#include "platform/linux/A11yBusNames.h"
#include "platform/linux/LinuxLog.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace {

using A11yBusNames::enabledProperty;
using A11yBusNames::launcherPath;
using A11yBusNames::launcherService;
using A11yBusNames::propertiesInterface;
using A11yBusNames::statusInterface;

QDBusMessage propertyCall(const QString &method, const QVariantList &arguments)
{
    QDBusMessage message
        = QDBusMessage::createMethodCall(launcherService, launcherPath, propertiesInterface, method);
    message.setArguments(arguments);
    // A desktop without a running launcher has no accessibility bus; asking must not start one.
    message.setAutoStartService(false);
    return message;
}

} // namespace

DBusAccessibilityBus::DBusAccessibilityBus()
    : m_bus(QDBusConnection::sessionBus())
{
}

DBusAccessibilityBus::DBusAccessibilityBus(const QDBusConnection &bus)
    : m_bus(bus)
{
}

AccessibilityBus::State DBusAccessibilityBus::state()
{
    if (!m_bus.isConnected())
        return State::Absent;
    const QDBusMessage reply
        = m_bus.call(propertyCall(QStringLiteral("Get"), { statusInterface, enabledProperty }), QDBus::Block,
            callTimeoutMs);
    // A timeout or an error comes back as a message of another type, so both count as Absent.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return State::Absent;
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    // Get wraps the value in a variant. Anything but a real bool is Absent: toBool() alone would
    // turn a missing value into false and report Off.
    if (value.metaType() != QMetaType::fromType<bool>())
        return State::Absent;
    return value.toBool() ? State::On : State::Off;
}

bool DBusAccessibilityBus::turnOn()
{
    if (!m_bus.isConnected())
        return false;
    // Set expects its value as a variant, so the bool is wrapped in a QDBusVariant; a bare one
    // would go out with the wrong signature.
    const QDBusMessage reply
        = m_bus.call(propertyCall(QStringLiteral("Set"),
                         { statusInterface, enabledProperty, QVariant::fromValue(QDBusVariant(true)) }),
            QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCInfo(lcDesktop) << "The desktop's accessibility could not be turned on:" << reply.errorMessage();
        return false;
    }
    // True means the launcher accepted the call; the property is not read back.
    return true;
}
