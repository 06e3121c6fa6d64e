#include "dictation/ServiceAccount.h"

#include "service/AuthStore.h"
#include "service/Records.h"
#include "service/SayvoAPI.h"
#include "service/SecretStore.h"
#include "service/SettingsStore.h"

ServiceAccount::ServiceAccount(SecretStore &secrets, SayvoAPI &api, AuthStore &auth, SettingsStore &settings)
    : m_secrets(secrets)
    , m_api(api)
    , m_auth(auth)
    , m_settings(settings)
{
}

QString ServiceAccount::sessionToken()
{
    return m_secrets.read(m_api.tokenAccount()).value_or(QString());
}

void ServiceAccount::setWordsRemaining(qint64 words)
{
    m_auth.setWordsRemaining(words);
}

QString ServiceAccount::outputScript() const
{
    const auto &settings = m_settings.settings();
    return settings ? rawValue(settings->outputScript) : QString();
}
