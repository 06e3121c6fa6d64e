#pragma once

#include <QStringList>

class Autostart;
class Defaults;

// Start at login: whether this launch came from it, turning it on or off, and turning it on
// once at the very first launch.
class LoginItems
{
public:
    LoginItems(Autostart &autostart, Defaults &defaults);

    static bool wasLaunchedAsLoginItem(const QStringList &arguments);
    void setStartsAtLogin(bool on);
    bool startsAtLogin() const;
    void enableStartAtLoginOnFirstLaunch();
    // An enabled start at login starts this program, wherever it now is (never turns it on).
    void followThisProgram();

private:
    Autostart &m_autostart;
    Defaults &m_defaults;
};
