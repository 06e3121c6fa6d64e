/*
 * Makes calls to the desktop portal, whose real answer comes later as a Response signal on a path
 * built from the caller's token. request() subscribes to that path, sends the call and suspends
 * until a PendingRequest reports the first of three outcomes: the Response, an error of the call,
 * or the timeout. The remaining functions convert the portal's shortcut lists and session handles
 * to and from D-Bus values.
 */
#include "platform/linux/PortalRequest.h"

#include "base/Timers.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QUuid>
#include <memory>
#include <qcoro/qcorosignal.h>

// The order of the fields makes the signature (sa{sv}), so the reading operator has to take them
// in the same order.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// Has to run before a shortcut list is sent or read, as QtDBus can only marshal types registered
// with it.
void registerPortalTypes()
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

QList<PortalShortcut> portalShortcuts(const QVariant &value)
{
    QList<PortalShortcut> shortcuts;
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        // A list straight from the bus is still undecoded. Its signature is checked first, so a
        // reply of another shape gives an empty list instead of being read as shortcuts.
        if (argument.currentSignature() == QLatin1String("a(sa{sv})"))
            argument >> shortcuts;
    } else if (value.canConvert<QList<PortalShortcut>>()) {
        shortcuts = value.value<QList<PortalShortcut>>();
    }
    return shortcuts;
}

QString portalHandle(const QVariant &value)
{
    // Only a real object path is unpacked here; a string is returned as it is, and a missing value
    // gives an empty string.
    if (value.canConvert<QDBusObjectPath>() && value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

namespace {
// Waits for one Response on the request's path, for the end of the call when it fails, or
// for the time allowed, whichever comes first; then says finished() once.
class PendingRequest final : public QObject
{
    Q_OBJECT
public:
    PendingRequest(Timers &timers, qint64 timeoutMs)
    {
        Timer *timer = timers.createTimer(this);
        connect(timer, &Timer::timeout, this, [this] {
            finish({ PortalAnswer::Kind::NoAnswer, {},
                QStringLiteral("the desktop portal did not answer in time") });
        });
        timer->start(timeoutMs);
    }

    void finish(const PortalAnswer &answer)
    {
        // The first outcome wins: a timer that fires after the Response, or a Response after an
        // error, changes nothing.
        if (m_done)
            return;
        m_done = true;
        // Stored before the signal, because finished() resumes request(), which reads it.
        this->answer = answer;
        Q_EMIT finished();
    }

    PortalAnswer answer;

public Q_SLOTS:
    void onResponse(uint response, const QVariantMap &results)
    {
        finish({ Portal::answerKind(response), results, {} });
    }

Q_SIGNALS:
    void finished();

private:
    bool m_done = false;
};

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString responseMember = QStringLiteral("Response");
const QString handleToken = QStringLiteral("handle_token");
} // namespace

namespace Portal {

PortalAnswer::Kind answerKind(uint response)
{
    switch (response) {
    case 0:
        return PortalAnswer::Kind::Granted;
    case 1:
        return PortalAnswer::Kind::Refused;
    default:
        return PortalAnswer::Kind::Failed;
    }
}

// The portal derives the same path from the caller's unique name: for :1.42 the colon goes and the
// dot becomes an underscore, giving .../request/1_42/<token>.
QString requestPath(const QDBusConnection &connection, const QString &token)
{
    QString sender = connection.baseService();
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

QString newToken()
{
    // Id128 writes the UUID as plain hex digits; braces or dashes would not be allowed in an
    // object path.
    return QStringLiteral("sayvo_") + QUuid::createUuid().toString(QUuid::Id128);
}

// The parameters are taken by value, so the suspended frame keeps its own copies when the caller's
// variables are gone.
QCoro::Task<PortalAnswer> request(PortalBus bus, QString interface, QString method, QVariantList arguments,
    QVariantMap options, qint64 timeoutMs)
{
    // Owned by this frame: it lives until its finished() has resumed us, whatever happens to
    // the caller meanwhile.
    auto pending = std::make_unique<PendingRequest>(*bus.timers, timeoutMs);
    const QString token = newToken();
    options.insert(handleToken, token);
    // Listening before the call: the answer may come before the call's own reply.
    bus.connection.connect(PortalBus::service, requestPath(bus.connection, token), requestInterface,
        responseMember, pending.get(), SLOT(onResponse(uint, QVariantMap)));
    QDBusMessage call
        = QDBusMessage::createMethodCall(PortalBus::service, PortalBus::path, interface, method);
    // The options go last, after the method's own arguments, so callers must not add them to the
    // list themselves.
    arguments.append(options);
    call.setArguments(arguments);
    auto *watcher
        = new QDBusPendingCallWatcher(bus.connection.asyncCall(call, int(timeoutMs)), pending.get());
    PendingRequest *raw = pending.get();
    // A successful reply is ignored, since it only says the call was accepted; the outcome still
    // comes with the Response.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, raw, [raw](QDBusPendingCallWatcher *done) {
        if (done->isError())
            raw->finish({ PortalAnswer::Kind::Failed, {}, done->error().message() });
    });
    co_await qCoro(raw, &PendingRequest::finished);
    // The path belongs to this token alone, so the subscription has no use after the one answer.
    bus.connection.disconnect(PortalBus::service, requestPath(bus.connection, token), requestInterface,
        responseMember, raw, SLOT(onResponse(uint, QVariantMap)));
    co_return raw->answer;
}

} // namespace Portal

#include "PortalRequest.moc"
