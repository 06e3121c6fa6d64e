#pragma once

#include "platform/linux/InputBackend.h"
#include "platform/linux/PortalRequest.h"

#include <QDBusObjectPath>

class Defaults;
class QDBusServiceWatcher;

// Watches the push-to-talk key as a global shortcut of the desktop, through the
// GlobalShortcuts portal: the stored key is offered as the preferred trigger, and the desktop
// (which may ask the user) binds it, or another key the user picks. Activated is the press and
// Deactivated the release, so holding and the double press work as with any key; the desktop
// reports nothing else, so Esc and Ctrl+Super+V are not heard this way.
class PortalShortcuts final : public KeyBackend
{
    Q_OBJECT
public:
    static inline const QString interface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
    static inline const QString shortcutId = QStringLiteral("push-to-talk");
    // Opening the session: the portal answers at once.
    static constexpr qint64 sessionTimeoutMs = 5000;
    // Binding: the desktop may show its dialog first, and the user read it.
    static constexpr qint64 bindTimeoutMs = 120000;

    // The trigger offered for a stored key code, in the shortcut notation of the portal.
    static QString preferredTrigger(int keyCode);

    PortalShortcuts(PortalBus bus, Defaults &defaults, QObject *parent = nullptr);
    ~PortalShortcuts() override;

    // The trigger the desktop reports bound; empty until then.
    QString boundTrigger() const { return m_trigger; }

private Q_SLOTS:
    void onActivated(
        const QDBusObjectPath &session, const QString &id, qulonglong timestamp, const QVariantMap &options);
    void onDeactivated(
        const QDBusObjectPath &session, const QString &id, qulonglong timestamp, const QVariantMap &options);

private:
    QCoro::Task<void> bind();
    void fail(const QString &problem);
    void release();
    void closeSession();
    void listen(bool on);

    PortalBus m_bus;
    Defaults &m_defaults;
    QDBusServiceWatcher *m_watcher = nullptr;
    QString m_session;
    QString m_trigger;
    int m_boundKey = 0;
    // The key code a press was reported with, until its release.
    int m_heldKey = 0;
    // Each bind has a number: one that is overtaken by a new bind finishes silently.
    int m_generation = 0;
};
