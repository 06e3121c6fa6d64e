/*
 * Reads and writes the onboarding flag through Defaults and keeps no copy of it.
 * completeOnboarding() emits nothing itself but relies on Defaults::changed, which the constructor
 * filters by key.
 */
#include "shell/window/WindowContent.h"

#include "base/Defaults.h"
#include "base/QmlInstances.h"

WindowContent::WindowContent(Defaults *defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    if (!m_defaults)
        return;
    connect(m_defaults, &Defaults::changed, this, [this](const QString &key) {
        // This one signal also notifies minimumWidth, which depends on the same flag.
        if (key == QLatin1String(DefaultsKey::hasCompletedOnboarding))
            Q_EMIT hasCompletedOnboardingChanged();
    });
}

bool WindowContent::hasCompletedOnboarding() const
{
    return !m_defaults || m_defaults->boolValue(DefaultsKey::hasCompletedOnboarding);
}

void WindowContent::completeOnboarding()
{
    if (m_defaults)
        m_defaults->setValue(DefaultsKey::hasCompletedOnboarding, true);
}

WindowContent *WindowContent::create(QQmlEngine *engine, QJSEngine *)
{
    return QmlInstances::singleton<WindowContent>(engine);
}
