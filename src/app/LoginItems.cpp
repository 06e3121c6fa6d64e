/*
 * Passes start-at-login changes to Autostart and logs its failures, while one flag in Defaults
 * keeps the automatic switch-on to a single attempt.
 */
#include "app/LoginItems.h"

#include "base/Defaults.h"
#include "base/Log.h"
#include "platform/Autostart.h"
#include "platform/linux/XdgAutostart.h"

LoginItems::LoginItems(Autostart &autostart, Defaults &defaults)
    : m_autostart(autostart)
    , m_defaults(defaults)
{
}

bool LoginItems::wasLaunchedAsLoginItem(const QStringList &arguments)
{
    // mid(1) skips the program's own path, so a list holding just that path gives false.
    return arguments.mid(1).contains(QLatin1String(XdgAutostart::launchArgument));
}

void LoginItems::setStartsAtLogin(bool on)
{
    QString error;
    // A failure is only logged: the caller gets no result and has to ask startsAtLogin() for the
    // state.
    if (!m_autostart.setEnabled(on, &error))
        qCCritical(lcApp).noquote() << "Couldn't change start at login:" << error;
}

bool LoginItems::startsAtLogin() const
{
    return m_autostart.isEnabled();
}

void LoginItems::enableStartAtLoginOnFirstLaunch()
{
    if (m_defaults.boolValue(DefaultsKey::startAtLoginChosen))
        return;
    // Chosen first: a registration that fails is not tried again at the next launch.
    m_defaults.setValue(DefaultsKey::startAtLoginChosen, true);
    setStartsAtLogin(true);
}

void LoginItems::followThisProgram()
{
    QString error;
    if (!m_autostart.followProgram(&error))
        qCCritical(lcApp).noquote() << "Couldn't change start at login:" << error;
}
