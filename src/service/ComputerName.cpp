/*
 * Finds a name for this computer: query() asks hostnamed over the system bus for the pretty name
 * and passes it with the machine's host name to choose(), which takes the first that is not blank.
 */
#include "service/ComputerName.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QSysInfo>

#include <qcoro/qcorodbuspendingcall.h>

namespace ComputerName {

namespace {
// hostnamed starts on demand; do not hold up a sign-in for long if it cannot.
constexpr int hostnamedTimeoutMs = 2000;
} // namespace

QString choose(const QString &prettyName, const QString &hostName)
{
    // A pretty name of spaces counts as none: with the host name "desk" the result is "desk".
    if (!prettyName.trimmed().isEmpty())
        return prettyName.trimmed();
    if (!hostName.trimmed().isEmpty())
        return hostName.trimmed();
    return QString::fromLatin1(fallback);
}

QCoro::Task<QString> query()
{
    QString pretty;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected()) {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.hostname1"),
            QStringLiteral("/org/freedesktop/hostname1"), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        message << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
        const QDBusMessage reply = co_await bus.asyncCall(message, hostnamedTimeoutMs);
        // An error reply, which a timeout also gives, leaves the pretty name empty, and choose()
        // moves on to the host name. Get wraps the property in a variant, hence the unwrapping
        // before the string.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            pretty = reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
    }
    co_return choose(pretty, QSysInfo::machineHostName());
}

} // namespace ComputerName
