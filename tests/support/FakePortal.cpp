/*
 * Serves the portal from a bus connection of its own: handleMessage receives what is sent to the
 * portal's path or below, records it and answers it. A portal request gets two messages, a method
 * reply naming a request path and then a Response signal on that path. The session paths made by
 * the two CreateSession calls are kept, and the signals the test triggers later refer to them, so
 * a session must exist first. The public fields are read when a call arrives, so a test sets them
 * beforehand.
 */
#include "support/FakePortal.h"

#include "platform/linux/PortalRequest.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QUuid>

namespace {
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString remoteInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// The caller's unique name as it appears in request and session paths: ":1.42" becomes "1_42".
QString senderPart(const QDBusMessage &message)
{
    // On a received message service() is the sender's name, not the destination.
    QString sender = message.service();
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    return sender.replace(QLatin1Char('.'), QLatin1Char('_'));
}

// Options come last in the portal's methods, whatever stands before them. A call without arguments
// gives an empty map.
QVariantMap lastOptions(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.isEmpty())
        return {};
    const QVariant last = arguments.constLast();
    // A map that came over the bus is still marshalled inside a QDBusArgument, and toMap() alone
    // would give an empty one.
    if (last.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(last.value<QDBusArgument>());
    return last.toMap();
}
} // namespace

// The random part of the name gives each instance its own connection: connectToBus returns the
// existing one when a name is reused.
FakePortal::FakePortal(const QString &busAddress, QObject *parent)
    : QDBusVirtualObject(parent)
    , m_connection(QDBusConnection::connectToBus(
          busAddress, QStringLiteral("fake-portal-") + QUuid::createUuid().toString(QUuid::Id128)))
{
    registerPortalTypes();
    m_connectionName = m_connection.name();
    // The object goes up before the name, so a client that sees the name appear can call at once.
    // The first step to fail skips the rest and leaves m_serving false.
    m_serving = m_connection.isConnected()
        && m_connection.registerVirtualObject(PortalBus::path, this, QDBusConnection::SubPath)
        && m_connection.registerService(PortalBus::service);
}

FakePortal::~FakePortal()
{
    m_connection.unregisterService(PortalBus::service);
    m_connection.unregisterObject(PortalBus::path);
    // Drops only Qt's named reference; the link closes once m_connection, the member, is gone too.
    QDBusConnection::disconnectFromBus(m_connectionName);
}

// The dot makes the whole member name match: "CreateSession" counts both interfaces' calls,
// "Session" neither.
int FakePortal::callCount(const QString &member) const
{
    int count = 0;
    for (const QString &call : calls) {
        if (call.endsWith(QLatin1Char('.') + member))
            ++count;
    }
    return count;
}

QString FakePortal::introspect(const QString &) const
{
    return {};
}

// Sender ":1.42" with token "abc" gives a path ending in "session/1_42/abc".
QString FakePortal::newSession(const QDBusMessage &message, const QVariantMap &options)
{
    return QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
        .arg(senderPart(message), options.value(QStringLiteral("session_handle_token")).toString());
}

// The request path follows from the sender and handle_token alone, so a client can work it out and
// listen before it calls. Reply and Response leave on one connection, in that order.
void FakePortal::respond(const QDBusMessage &message, const QString &method, const QVariantMap &results)
{
    const QVariantMap options = lastOptions(message);
    const QString request
        = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
              .arg(senderPart(message), options.value(QStringLiteral("handle_token")).toString());
    m_connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    // A silent method still gets its reply; just the Response stays out.
    if (silent.contains(method))
        return;
    QDBusMessage response = QDBusMessage::createSignal(
        request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    const uint code = responseCode.value(method, 0);
    // A failure code carries no results: with 1 set for "Start", devices and token are left out.
    response << code << (code == 0 ? results : QVariantMap());
    m_connection.send(response);
}

// Returning false leaves the call unhandled, and Qt answers it with an error.
bool FakePortal::handleMessage(const QDBusMessage &message, const QDBusConnection &)
{
    const QString interface = message.interface();
    const QString member = message.member();
    const QVariantList arguments = message.arguments();
    // Answered before the recording below, so property reads do not show up in calls. Whatever
    // property is asked for reads as 1.
    if (interface == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get")) {
        m_connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
        return true;
    }
    calls.append(interface.section(QLatin1Char('.'), -1) + QLatin1Char('.') + member);
    // Close is sent to the session's own path, so it has to come before the path check.
    if (interface == sessionInterface && member == QLatin1String("Close")) {
        closedSessions.append(message.path());
        m_connection.send(message.createReply());
        return true;
    }
    if (message.path() != PortalBus::path)
        return false;

    if (interface == shortcutsInterface && member == QLatin1String("CreateSession")) {
        m_shortcutsSession = newSession(message, lastOptions(message));
        respond(message, member, { { QStringLiteral("session_handle"), m_shortcutsSession } });
        return true;
    }
    if (interface == shortcutsInterface && member == QLatin1String("BindShortcuts")) {
        QList<PortalShortcut> wanted;
        if (arguments.size() > 1 && arguments.at(1).canConvert<QDBusArgument>())
            arguments.at(1).value<QDBusArgument>() >> wanted;
        QList<PortalShortcut> bound;
        for (const PortalShortcut &shortcut : std::as_const(wanted)) {
            // With several shortcuts the last one's trigger stays. Under cannotBind the Response
            // still has its usual code, but an empty list.
            preferredTrigger = shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
            if (!cannotBind)
                bound.append(
                    { shortcut.id, { { QStringLiteral("trigger_description"), preferredTrigger } } });
        }
        respond(message, member, { { QStringLiteral("shortcuts"), QVariant::fromValue(bound) } });
        return true;
    }
    if (interface == remoteInterface && member == QLatin1String("CreateSession")) {
        m_remoteSession = newSession(message, lastOptions(message));
        respond(message, member, { { QStringLiteral("session_handle"), m_remoteSession } });
        return true;
    }
    if (interface == remoteInterface && member == QLatin1String("SelectDevices")) {
        lastRestoreTokenGiven = lastOptions(message).value(QStringLiteral("restore_token")).toString();
        respond(message, member, {});
        return true;
    }
    if (interface == remoteInterface && member == QLatin1String("Start")) {
        // A valid token restores the earlier choice; anything else shows the desktop's dialog.
        if (m_issuedToken.isEmpty() || lastRestoreTokenGiven != m_issuedToken)
            ++dialogs;
        // Each Start replaces the token, so one is good for the next Start alone: after
        // "restore-2" is issued, giving "restore-1" counts as a dialog.
        m_issuedToken = QStringLiteral("restore-%1").arg(++m_tokens);
        respond(message, member,
            { { QStringLiteral("devices"), devices }, { QStringLiteral("restore_token"), m_issuedToken } });
        return true;
    }
    // Answered by a plain reply, without a request path or Response. Arguments 0 and 1 are the
    // session and options.
    if (interface == remoteInterface && member == QLatin1String("NotifyKeyboardKeycode")
        && arguments.size() == 4) {
        keycodes.append({ arguments.at(2).toInt(), arguments.at(3).toUInt() });
        m_connection.send(message.createReply());
        return true;
    }
    return false;
}

void FakePortal::emitShortcut(const QString &member, const QString &id)
{
    QDBusMessage signal = QDBusMessage::createSignal(PortalBus::path, shortcutsInterface, member);
    signal << QVariant::fromValue(QDBusObjectPath(m_shortcutsSession)) << id << qulonglong(0)
           << QVariantMap();
    m_connection.send(signal);
}

void FakePortal::activate(const QString &id)
{
    emitShortcut(QStringLiteral("Activated"), id);
}

void FakePortal::deactivate(const QString &id)
{
    emitShortcut(QStringLiteral("Deactivated"), id);
}

// The connection and object stay, so isServing() remains true; clients just see the name lose its
// owner.
void FakePortal::vanish()
{
    m_connection.unregisterService(PortalBus::service);
}

// Sent from the session's own path, where a client listens for its end.
void FakePortal::closeRemoteSession()
{
    QDBusMessage signal
        = QDBusMessage::createSignal(m_remoteSession, sessionInterface, QStringLiteral("Closed"));
    signal << QVariantMap();
    m_connection.send(signal);
}
