/*
 * Has the desktop bind the push-to-talk key as a global shortcut and turns its Activated and
 * Deactivated signals into key events. bind() opens a session, asks for the shortcut in it and
 * sets Ready once the desktop lists it; a change of the key setting starts it anew. m_session
 * names the session whose signals count, m_heldKey the key reported as down (0 for none), and
 * m_generation tells a waiting bind() that it has been overtaken. fail() lets go of a held key,
 * closes the session and leaves the object Failed.
 */
#include "platform/linux/PortalShortcuts.h"

#include "base/Defaults.h"
#include "platform/linux/LinuxLog.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QPointer>

namespace {
const QString shortcutsRefused
    = QStringLiteral("The desktop was not allowed to give Sayvo a global shortcut");
const QString shortcutsNotBound
    = QStringLiteral("The desktop could not bind the push-to-talk key as a shortcut");
const QString shortcutsNoAnswer = QStringLiteral("The desktop's shortcut service did not answer");
const QString shortcutsGone = QStringLiteral("The desktop's shortcut service went away");

QString shortcutDescription()
{
    return QStringLiteral("Hold to dictate; press twice for hands-free");
}
// Names used inside coroutines: GCC 12 cannot build QStringLiteral in one.
const QString kBindShortcuts = QStringLiteral("BindShortcuts");
const QString kCreateSession = QStringLiteral("CreateSession");
const QString kDescription = QStringLiteral("description");
const QString kPreferredTrigger = QStringLiteral("preferred_trigger");
const QString kSessionHandle = QStringLiteral("session_handle");
const QString kSessionHandleToken = QStringLiteral("session_handle_token");
const QString kShortcuts = QStringLiteral("shortcuts");
const QString kTriggerDescription = QStringLiteral("trigger_description");
} // namespace

// An empty result means the key has no name here; bind() then leaves the preferred trigger out of
// its request.
QString PortalShortcuts::preferredTrigger(int keyCode)
{
    // The XKB names of the keys, which the portal's triggers use.
    switch (keyCode) {
    case AppKey::rightSuper:
        return QStringLiteral("Super_R");
    case AppKey::leftSuper:
        return QStringLiteral("Super_L");
    case AppKey::leftShift:
        return QStringLiteral("Shift_L");
    case AppKey::capsLock:
        return QStringLiteral("Caps_Lock");
    case AppKey::leftAlt:
        return QStringLiteral("Alt_L");
    case AppKey::leftCtrl:
        return QStringLiteral("Control_L");
    case AppKey::rightShift:
        return QStringLiteral("Shift_R");
    case AppKey::rightAlt:
        return QStringLiteral("Alt_R");
    case AppKey::rightCtrl:
        return QStringLiteral("Control_R");
    default:
        return {};
    }
}

PortalShortcuts::PortalShortcuts(PortalBus bus, Defaults &defaults, QObject *parent)
    : KeyBackend(parent)
    , m_bus(std::move(bus))
    , m_defaults(defaults)
{
    setObjectName(QStringLiteral("global shortcuts portal"));
    // Needed before bind(), which sends a list of PortalShortcut over the bus.
    registerPortalTypes();
    m_watcher = new QDBusServiceWatcher(
        PortalBus::service, m_bus.connection, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { fail(shortcutsGone); });
    // A newly chosen key is offered to the desktop in a session of its own.
    connect(&m_defaults, &Defaults::changed, this, [this](const QString &key) {
        // After a failure a new key starts no new bind, so Failed lasts as long as the object.
        if (key == QLatin1String(DefaultsKey::pushToTalkKeyCode)
            && m_defaults.pushToTalkKeyCode() != m_boundKey && state() != State::Failed)
            bind();
    });
    bind();
}

PortalShortcuts::~PortalShortcuts()
{
    closeSession();
}

// The signals come on the portal's own path, not the session's, which is why the handlers compare
// the session they carry. Disconnecting needs the same arguments as connecting, so the two halves
// have to be changed together.
void PortalShortcuts::listen(bool on)
{
    const auto activated = QStringLiteral("Activated");
    const auto deactivated = QStringLiteral("Deactivated");
    if (on) {
        m_bus.connection.connect(PortalBus::service, PortalBus::path, interface, activated, this,
            SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
        m_bus.connection.connect(PortalBus::service, PortalBus::path, interface, deactivated, this,
            SLOT(onDeactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    } else {
        m_bus.connection.disconnect(PortalBus::service, PortalBus::path, interface, activated, this,
            SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
        m_bus.connection.disconnect(PortalBus::service, PortalBus::path, interface, deactivated, this,
            SLOT(onDeactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    }
}

void PortalShortcuts::closeSession()
{
    // Runs even without a session, and before Close is sent, so no signal of the old session is
    // handled any more.
    listen(false);
    if (m_session.isEmpty())
        return;
    m_bus.connection.asyncCall(QDBusMessage::createMethodCall(PortalBus::service, m_session,
        QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
    m_session.clear();
}

QCoro::Task<void> PortalShortcuts::bind()
{
    // Marks this run as the current one. If run 1 is waiting when a new key starts run 2,
    // m_generation is 2 by the time run 1 resumes; 1 != 2, so it leaves without touching the state
    // of run 2.
    const int generation = ++m_generation;
    // Let go before the session closes, because its Deactivated signal would no longer be heard
    // and the key would stay down.
    release();
    closeSession();
    m_trigger.clear();
    setState(State::Starting);
    // Read once, so the trigger asked for and m_boundKey are the same key even if the setting
    // changes during a wait.
    const int key = m_defaults.pushToTalkKeyCode();
    QPointer<PortalShortcuts> self(this);

    // Arguments are named values: GCC 12 cannot keep a braced list alive across co_await.
    QVariantMap sessionOptions;
    sessionOptions.insert(kSessionHandleToken, Portal::newToken());
    const PortalAnswer opened = co_await Portal::request(
        m_bus, interface, kCreateSession, QVariantList(), sessionOptions, sessionTimeoutMs);
    // self comes first, since m_generation cannot be read once the object is gone.
    if (!self || generation != m_generation)
        co_return;
    if (opened.kind != PortalAnswer::Kind::Granted) {
        fail(opened.kind == PortalAnswer::Kind::Refused ? shortcutsRefused : shortcutsNoAnswer);
        co_return;
    }
    m_session = portalHandle(opened.results.value(kSessionHandle));
    // Subscribed before the shortcut is bound, so no signal is missed after it; onActivated()
    // ignores presses until the state is Ready.
    listen(true);

    QVariantMap properties;
    properties.insert(kDescription, shortcutDescription());
    if (const QString trigger = preferredTrigger(key); !trigger.isEmpty())
        properties.insert(kPreferredTrigger, trigger);
    QList<PortalShortcut> wanted;
    wanted.append(PortalShortcut { shortcutId, properties });
    QVariantList bindArguments;
    // The session, the shortcuts and an empty parent window; Portal::request() adds the options as
    // the last argument.
    bindArguments << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(wanted)
                  << QString();
    const PortalAnswer bound = co_await Portal::request(
        m_bus, interface, kBindShortcuts, bindArguments, QVariantMap(), bindTimeoutMs);
    if (!self || generation != m_generation)
        co_return;
    if (bound.kind != PortalAnswer::Kind::Granted) {
        fail(bound.kind == PortalAnswer::Kind::Refused       ? shortcutsRefused
                : bound.kind == PortalAnswer::Kind::NoAnswer ? shortcutsNoAnswer
                                                             : shortcutsNotBound);
        co_return;
    }
    // Being granted is not enough: the desktop lists what it bound, and if our id is not there the
    // loop ends and the bind fails.
    for (const PortalShortcut &shortcut : portalShortcuts(bound.results.value(kShortcuts))) {
        if (shortcut.id == shortcutId) {
            m_trigger = shortcut.properties.value(kTriggerDescription).toString();
            m_boundKey = key;
            qCInfo(lcDesktop).noquote() << "Push-to-talk bound by the desktop to" << m_trigger;
            setState(State::Ready);
            co_return;
        }
    }
    fail(shortcutsNotBound);
}

void PortalShortcuts::fail(const QString &problem)
{
    // Makes a bind() that is still waiting give up, so it cannot set Ready after the failure.
    ++m_generation;
    QPointer<PortalShortcuts> self(this);
    release();
    // The key event runs the listeners' code, which may destroy this object, so it is checked
    // before members are used again.
    if (!self)
        return;
    closeSession();
    qCWarning(lcDesktop).noquote() << "Global shortcut:" << problem;
    setState(State::Failed, problem);
}

void PortalShortcuts::release()
{
    if (m_heldKey == 0)
        return;
    const int key = m_heldKey;
    // Cleared before the event goes out, so a call made from within its handling finds nothing
    // held and the key is let go only once. The event carries the key stored at the press, even if
    // the setting has changed since.
    m_heldKey = 0;
    deliver({ KeyEvent::Type::FlagsChanged, key, 0, false });
}

void PortalShortcuts::onActivated(
    const QDBusObjectPath &session, const QString &id, qulonglong, const QVariantMap &)
{
    // A second Activated while the key is held is dropped, so each press gives one event.
    if (session.path() != m_session || id != shortcutId || m_heldKey != 0 || state() != State::Ready)
        return;
    // Reported as the stored key, which is what the key routing listens for.
    m_heldKey = m_defaults.pushToTalkKeyCode();
    // Press and release are both FlagsChanged and differ only in the flags: the key's modifier
    // flag here, 0 in release().
    deliver({ KeyEvent::Type::FlagsChanged, m_heldKey, modifierFlagForKeyCode(m_heldKey), false });
}

void PortalShortcuts::onDeactivated(
    const QDBusObjectPath &session, const QString &id, qulonglong, const QVariantMap &)
{
    if (session.path() != m_session || id != shortcutId)
        return;
    // Needs no check of the state, as release() does nothing when no key is held.
    release();
}
