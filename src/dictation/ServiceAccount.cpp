/*
 * Passes a dictation's account requests on to two stores held by reference, so both must outlive
 * this object.
 */
#include "dictation/ServiceAccount.h"

#include "service/AuthStore.h"
#include "service/Records.h"
#include "service/SettingsStore.h"

ServiceAccount::ServiceAccount(AuthStore &auth, SettingsStore &settings)
    : m_auth(auth)
    , m_settings(settings)
{
}

QString ServiceAccount::sessionToken()
{
    return m_auth.sessionToken().value_or(QString());
}

void ServiceAccount::setWordsRemaining(qint64 words)
{
    m_auth.setWordsRemaining(words);
}

QString ServiceAccount::outputScript() const
{
    // Settings may be absent; the script is then an empty string.
    const auto &settings = m_settings.settings();
    return settings ? rawValue(settings->outputScript) : QString();
}
