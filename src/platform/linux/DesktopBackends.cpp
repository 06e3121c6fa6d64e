#include "platform/linux/DesktopBackends.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QStringList>
#include <unistd.h>

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
// The portal is asked at launch: a portal that does not answer at once is taken as absent
// rather than holding up the start.
constexpr int portalProbeTimeoutMs = 500;

bool portalOffers(QDBusConnection &bus, const QString &interface)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, portalProbeTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt() > 0;
}

bool anyReadableEventDevice(const QString &inputDir)
{
    const QStringList names
        = QDir(inputDir).entryList({ QStringLiteral("event*") }, QDir::System | QDir::Files);
    for (const QString &file : names) {
        if (::access(QFile::encodeName(inputDir + QLatin1Char('/') + file).constData(), R_OK) == 0)
            return true;
    }
    return false;
}
} // namespace

namespace DesktopBackends {

SessionKind sessionKind(const QProcessEnvironment &environment)
{
    // The session's own word first; a compositor's socket or an X display when it says nothing
    // (a session started by hand, a nested compositor).
    const QString type = environment.value(QStringLiteral("XDG_SESSION_TYPE")).toLower();
    if (type == QLatin1String("wayland"))
        return SessionKind::Wayland;
    if (type == QLatin1String("x11"))
        return SessionKind::X11;
    if (!environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return SessionKind::Wayland;
    if (!environment.value(QStringLiteral("DISPLAY")).isEmpty())
        return SessionKind::X11;
    return SessionKind::Unknown;
}

BackendChoice choose(SessionKind session, const DesktopOffers &offers)
{
    BackendChoice choice;
    choice.session = session;
    // An X11 session, or one that names no kind but has an X display: XInput2 and XTest reach
    // every window there.
    if (session == SessionKind::X11 || (session == SessionKind::Unknown && offers.x11Display)) {
        choice.keys = { KeyPath::X11 };
        choice.paste = { PastePath::X11 };
        return choice;
    }
    // Wayland: keys typed into Wayland windows never reach an X client, and XTest types only
    // into XWayland's windows, so the desktop's own ways come first.
    if (offers.shortcutsPortal)
        choice.keys.append(KeyPath::ShortcutsPortal);
    if (offers.readableKeyboards)
        choice.keys.append(KeyPath::Evdev);
    if (offers.x11Display)
        choice.keys.append(KeyPath::XWaylandOnly);
    if (offers.remoteDesktopPortal)
        choice.paste.append(PastePath::RemoteDesktopPortal);
    if (offers.writableUinput)
        choice.paste.append(PastePath::Uinput);
    // A paste through XTest would claim success while a Wayland window ignores it.
    choice.paste.append(PastePath::CopyOnly);
    return choice;
}

DesktopOffers probe(
    const QProcessEnvironment &environment, const QString &inputDir, const QString &uinputPath)
{
    DesktopOffers offers;
    offers.x11Display = !environment.value(QStringLiteral("DISPLAY")).isEmpty();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        offers.shortcutsPortal = portalOffers(bus, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"));
        offers.remoteDesktopPortal
            = portalOffers(bus, QStringLiteral("org.freedesktop.portal.RemoteDesktop"));
    }
    offers.readableKeyboards = anyReadableEventDevice(inputDir);
    offers.writableUinput = ::access(QFile::encodeName(uinputPath).constData(), W_OK) == 0;
    return offers;
}

QString name(SessionKind session)
{
    switch (session) {
    case SessionKind::X11:
        return QStringLiteral("X11");
    case SessionKind::Wayland:
        return QStringLiteral("Wayland");
    case SessionKind::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString name(KeyPath path)
{
    switch (path) {
    case KeyPath::X11:
        return QStringLiteral("XInput2");
    case KeyPath::ShortcutsPortal:
        return QStringLiteral("global shortcuts portal");
    case KeyPath::Evdev:
        return QStringLiteral("input devices");
    case KeyPath::XWaylandOnly:
        return QStringLiteral("XInput2 (XWayland windows only)");
    }
    return {};
}

QString name(PastePath path)
{
    switch (path) {
    case PastePath::X11:
        return QStringLiteral("XTest");
    case PastePath::RemoteDesktopPortal:
        return QStringLiteral("remote desktop portal");
    case PastePath::Uinput:
        return QStringLiteral("virtual keyboard");
    case PastePath::CopyOnly:
        return QStringLiteral("copy only");
    }
    return {};
}

QString describe(const BackendChoice &choice)
{
    QStringList keys;
    for (KeyPath path : choice.keys)
        keys.append(name(path));
    QStringList paste;
    for (PastePath path : choice.paste)
        paste.append(name(path));
    return QStringLiteral("%1 session; keys: %2; paste: %3")
        .arg(name(choice.session), keys.isEmpty() ? QStringLiteral("none") : keys.join(QStringLiteral(", ")),
            paste.join(QStringLiteral(", ")));
}

} // namespace DesktopBackends
