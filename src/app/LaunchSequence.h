#pragma once

#include <QObject>
#include <functional>

#include <qcoro/qcorotask.h>

class AuthStore;

// What happens once the application has started: the main window is closed for a login
// launch after onboarding, start at login is turned on once, the dictation is set up on the
// next turn of the loop, and the account, settings and recorders are loaded.
class LaunchSequence : public QObject
{
    Q_OBJECT
public:
    struct Steps
    {
        std::function<bool()> wasLaunchedAsLoginItem;
        std::function<bool()> hasCompletedOnboarding;
        std::function<void()> enableStartAtLoginOnFirstLaunch;
        // Given whether to close the main window: the pill, the key monitors, the callbacks.
        std::function<void(bool closeMainWindow)> setUp;
        std::function<QCoro::Task<void>()> refreshAccount;
        std::function<bool()> isSignedIn;
        std::function<QCoro::Task<void>()> loadSettings;
        // May be left empty where there are no recorders to load.
        std::function<QCoro::Task<void>()> reloadRecorders;
    };

    explicit LaunchSequence(Steps steps, QObject *parent = nullptr);

    void didFinishLaunching();
    QCoro::Task<void> launchTask();
    // The secret store answers when it can (a locked keyring waits for its password): the
    // launch's loads run again once the session token has arrived.
    void followSessionRestores(const AuthStore &auth);

private:
    Steps m_steps;
};
