/*
 * Types the paste through a remote desktop portal session. The constructor runs start() once, a
 * coroutine that sends CreateSession, SelectDevices and Start in turn, each only after the one
 * before was granted, and then sets Ready. m_session holds the open session's path, which paste()
 * needs for its key calls and closeSession() empties. Every failure, including the service or the
 * session going away, ends in fail(); no path leads out of Failed again, so the object does not
 * retry.
 */
#include "platform/linux/PortalKeyboard.h"

#include "platform/linux/PasteKeys.h"

#include "base/Defaults.h"
#include "platform/linux/LinuxLog.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QPointer>
#include <linux/input-event-codes.h>

namespace {
const QString keyboardRefused = QStringLiteral("The desktop was not allowed to let Sayvo type the paste");
const QString noKeyboard = QStringLiteral("The desktop did not give Sayvo a keyboard to type the paste");
const QString keyboardNoAnswer = QStringLiteral("The desktop's remote desktop service did not answer");
const QString keyboardGone = QStringLiteral("The desktop's remote desktop service went away");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
// The portal's device and persistence numbers.
constexpr uint keyboardDevice = 1;
constexpr uint persistUntilRevoked = 2;

// Granted gets here too: when Start succeeds but its devices lack a keyboard, the user is told
// that no keyboard was given.
QString problemFor(const PortalAnswer &answer)
{
    switch (answer.kind) {
    case PortalAnswer::Kind::Refused:
        return keyboardRefused;
    case PortalAnswer::Kind::NoAnswer:
        return keyboardNoAnswer;
    case PortalAnswer::Kind::Failed:
    case PortalAnswer::Kind::Granted:
        break;
    }
    return noKeyboard;
}
// Names used inside coroutines: GCC 12 cannot build QStringLiteral in one.
const QString rdClosed = QStringLiteral("Closed");
const QString rdCreateSession = QStringLiteral("CreateSession");
const QString rdSelectDevices = QStringLiteral("SelectDevices");
const QString rdStart = QStringLiteral("Start");
const QString rdDevices = QStringLiteral("devices");
const QString rdPersistMode = QStringLiteral("persist_mode");
const QString rdRestoreToken = QStringLiteral("restore_token");
const QString rdSessionHandle = QStringLiteral("session_handle");
const QString rdSessionHandleToken = QStringLiteral("session_handle_token");
const QString rdTypes = QStringLiteral("types");
} // namespace

PortalKeyboard::PortalKeyboard(PortalBus bus, Defaults &defaults, QObject *parent)
    : PasteBackend(parent)
    , m_bus(std::move(bus))
    , m_defaults(defaults)
{
    setObjectName(QStringLiteral("remote desktop portal"));
    m_watcher = new QDBusServiceWatcher(
        PortalBus::service, m_bus.connection, QDBusServiceWatcher::WatchForUnregistration, this);
    // Connected before start(), which runs at once up to its first wait, so the service going away
    // while the session is being opened is also reported.
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { fail(keyboardGone); });
    start();
}

PortalKeyboard::~PortalKeyboard()
{
    closeSession();
}

QCoro::Task<void> PortalKeyboard::start()
{
    // The object can be destroyed while a request is awaited. After each co_await, self is
    // therefore tested before any member is used, and the state next, because fail() may have run
    // in the meantime and must not be followed by Ready.
    QPointer<PortalKeyboard> self(this);
    // Arguments are named values: GCC 12 cannot keep a braced list alive across co_await.
    QVariantMap sessionOptions;
    sessionOptions.insert(rdSessionHandleToken, Portal::newToken());
    const PortalAnswer opened = co_await Portal::request(
        m_bus, interface, rdCreateSession, QVariantList(), sessionOptions, sessionTimeoutMs);
    if (!self || state() == State::Failed)
        co_return;
    if (opened.kind != PortalAnswer::Kind::Granted) {
        fail(problemFor(opened));
        co_return;
    }
    // The path is known only from this reply, so the Closed signal, which is sent on it, can be
    // subscribed to no earlier.
    m_session = portalHandle(opened.results.value(rdSessionHandle));
    m_bus.connection.connect(
        PortalBus::service, m_session, sessionInterface, rdClosed, this, SLOT(onSessionClosed()));
    const QVariant session = QVariant::fromValue(QDBusObjectPath(m_session));

    QVariantMap select;
    select.insert(rdTypes, keyboardDevice);
    select.insert(rdPersistMode, persistUntilRevoked);
    // Without a stored token, as on the first launch, the option is left out.
    const QString token = m_defaults.value(restoreTokenKey).toString();
    if (!token.isEmpty())
        select.insert(rdRestoreToken, token);
    QVariantList selectArguments;
    selectArguments << session;
    const PortalAnswer selected = co_await Portal::request(
        m_bus, interface, rdSelectDevices, selectArguments, select, sessionTimeoutMs);
    if (!self || state() == State::Failed)
        co_return;
    if (selected.kind != PortalAnswer::Kind::Granted) {
        fail(problemFor(selected));
        co_return;
    }

    QVariantList startArguments;
    startArguments << session << QString();
    const PortalAnswer started
        = co_await Portal::request(m_bus, interface, rdStart, startArguments, QVariantMap(), startTimeoutMs);
    if (!self || state() == State::Failed)
        co_return;
    // The devices are a bit mask, and being granted is not enough: 3 & 1 is 1, so the keyboard is
    // among them, while 2 & 1 is 0 and the start fails.
    if (started.kind != PortalAnswer::Kind::Granted
        || !(started.results.value(rdDevices).toUInt() & keyboardDevice)) {
        fail(problemFor(started));
        co_return;
    }
    // A token is good for one restore: the next launch uses the one given now.
    const QString next = started.results.value(rdRestoreToken).toString();
    if (!next.isEmpty())
        m_defaults.setValue(restoreTokenKey, next);
    qCInfo(lcDesktop) << "The desktop's remote desktop keyboard is ready for the paste";
    setState(State::Ready);
}

void PortalKeyboard::fail(const QString &problem)
{
    // Closed before the new state is announced, so whoever reacts to stateChanged() finds no
    // session open.
    closeSession();
    qCWarning(lcDesktop).noquote() << "Remote desktop keyboard:" << problem;
    setState(State::Failed, problem);
}

// Does nothing without a session, so fail() and the destructor can both call it.
void PortalKeyboard::closeSession()
{
    if (m_session.isEmpty())
        return;
    // Unsubscribed before Close is sent, so that our own closing cannot come back through
    // onSessionClosed() and be reported as the desktop's doing.
    m_bus.connection.disconnect(PortalBus::service, m_session, sessionInterface, QStringLiteral("Closed"),
        this, SLOT(onSessionClosed()));
    m_bus.connection.asyncCall(QDBusMessage::createMethodCall(
        PortalBus::service, m_session, sessionInterface, QStringLiteral("Close")));
    m_session.clear();
}

void PortalKeyboard::onSessionClosed()
{
    // The user ended the remote control, or the desktop did: nothing to close any more.
    m_session.clear();
    fail(QStringLiteral("The desktop ended Sayvo's remote desktop session"));
}

// The C++ types decide the D-Bus signature, so the code has to go as an int and the key's state as
// a uint, 1 for down and 0 for up, after the session and an empty options map.
void PortalKeyboard::sendKey(int linuxCode, bool press)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        PortalBus::service, PortalBus::path, interface, QStringLiteral("NotifyKeyboardKeycode"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap() << linuxCode
         << uint(press ? 1 : 0);
    // Sent in order on one connection; the paste does not wait for the replies.
    m_bus.connection.asyncCall(call);
}

// True means the key calls were sent, not that the desktop carried them out. For CtrlShiftV six
// calls go out: Ctrl, Shift and V down, then V, Shift and Ctrl up, so no modifier is left held.
bool PortalKeyboard::paste(PasteChord chord)
{
    if (state() != State::Ready || m_session.isEmpty())
        return false;
    const QList<int> keys = pasteKeys(chord);
    for (int code : keys)
        sendKey(code, true);
    for (auto it = keys.crbegin(); it != keys.crend(); ++it)
        sendKey(*it, false);
    return true;
}
