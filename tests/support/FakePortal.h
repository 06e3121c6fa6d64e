#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

// The desktop portal's GlobalShortcuts and RemoteDesktop interfaces as a desktop would serve
// them, on a connection of its own to the given bus (the test environment's session bus),
// under the portal's well-known name. Answers every request at once unless told otherwise.
class FakePortal final : public QDBusVirtualObject
{
    Q_OBJECT
public:
    explicit FakePortal(const QString &busAddress, QObject *parent = nullptr);
    ~FakePortal() override;
    bool isServing() const { return m_serving; }

    // ---- knobs, by method name ("CreateSession", "BindShortcuts", "SelectDevices", "Start")
    // The Response code to give (0 when absent): 1 is the user's no, 2 another failure.
    QMap<QString, uint> responseCode;
    // Requests left without any Response.
    QSet<QString> silent;
    // Binds nothing: the desktop could not give the trigger asked for.
    bool cannotBind = false;
    // What Start reports as given (1 = keyboard).
    uint devices = 1;

    // ---- what was asked
    QStringList calls; // "Interface.Member", short interface name
    int callCount(const QString &member) const;
    QString preferredTrigger; // from the last BindShortcuts
    // Remote desktop sessions started with the user asked (no valid restore token given).
    int dialogs = 0;
    QString lastRestoreTokenGiven; // by the app, in SelectDevices
    QList<QPair<int, uint>> keycodes; // NotifyKeyboardKeycode: keycode, state
    QStringList closedSessions;

    // ---- the desktop's own doings
    void activate(const QString &id = QStringLiteral("push-to-talk"));
    void deactivate(const QString &id = QStringLiteral("push-to-talk"));
    // The portal's process ends: its name leaves the bus.
    void vanish();
    // The desktop ends the remote desktop session (the user stopped it).
    void closeRemoteSession();

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    void respond(const QDBusMessage &message, const QString &method, const QVariantMap &results);
    QString newSession(const QDBusMessage &message, const QVariantMap &options);
    void emitShortcut(const QString &member, const QString &id);

    QDBusConnection m_connection;
    QString m_connectionName;
    bool m_serving = false;
    QString m_shortcutsSession;
    QString m_remoteSession;
    QString m_issuedToken;
    int m_tokens = 0;
};
