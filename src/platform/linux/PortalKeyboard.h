#pragma once

#include "platform/linux/InputBackend.h"
#include "platform/linux/PortalRequest.h"

class Defaults;
class QDBusServiceWatcher;

// Pastes through the desktop's remote-control keyboard (the RemoteDesktop portal): one
// session, started at launch, in which Ctrl+V is typed with NotifyKeyboardKeycode. The first
// start asks the user; the desktop then hands a restore token, kept in the settings, so later
// launches start the session without asking again.
class PortalKeyboard final : public PasteBackend
{
    Q_OBJECT
public:
    static inline const QString interface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
    // Where the restore token is kept between launches.
    static inline const QString restoreTokenKey = QStringLiteral("remoteDesktopRestoreToken");
    // Opening the session and choosing the keyboard: the portal answers at once.
    static constexpr qint64 sessionTimeoutMs = 5000;
    // Starting it: the desktop may ask the user first.
    static constexpr qint64 startTimeoutMs = 120000;

    PortalKeyboard(PortalBus bus, Defaults &defaults, QObject *parent = nullptr);
    ~PortalKeyboard() override;

    bool paste(PasteChord chord) override;

private Q_SLOTS:
    void onSessionClosed();

private:
    QCoro::Task<void> start();
    void fail(const QString &problem);
    void closeSession();
    void sendKey(int linuxCode, bool press);

    PortalBus m_bus;
    Defaults &m_defaults;
    QDBusServiceWatcher *m_watcher = nullptr;
    QString m_session;
};
