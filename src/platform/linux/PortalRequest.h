#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

class Timers;

// Where the desktop portal is reached: the bus, the portal's well-known name (the tests' fake
// uses the same), and the timers that bound each wait for it.
struct PortalBus
{
    static inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");

    QDBusConnection connection;
    Timers *timers = nullptr;
};

// One shortcut as the GlobalShortcuts portal lists them: (sa{sv}).
struct PortalShortcut
{
    QString id;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(PortalShortcut)
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut);
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut);
void registerPortalTypes();
// The shortcuts of a reply's "shortcuts" member.
QList<PortalShortcut> portalShortcuts(const QVariant &value);
// A session handle, sent as a string by some portals and as an object path by others.
QString portalHandle(const QVariant &value);

// The portal's answer to one request.
struct PortalAnswer
{
    enum class Kind { Granted, Refused, Failed, NoAnswer };
    Kind kind = Kind::NoAnswer;
    QVariantMap results;
    QString error;
};

namespace Portal {
// The Response code's meaning: 0 granted, 1 the user said no, anything else a failure.
PortalAnswer::Kind answerKind(uint response);
// The object path where the portal answers the request with this token.
QString requestPath(const QDBusConnection &connection, const QString &token);
// A fresh token for a request or a session.
QString newToken();
// Calls a portal method whose last argument is the options, the request's token added, and
// waits at most timeoutMs for its Response.
QCoro::Task<PortalAnswer> request(PortalBus bus, QString interface, QString method, QVariantList arguments,
    QVariantMap options, qint64 timeoutMs);
} // namespace Portal
