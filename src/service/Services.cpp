#include "service/Services.h"

#include "base/Defaults.h"

namespace {
KeychainSecretStore &preloaded(KeychainSecretStore &secrets, const SayvoAPI &api, const Defaults &defaults)
{
    secrets.preload(KeychainSecretStore::startupAccounts(api.tokenAccount(), defaults));
    return secrets;
}
} // namespace

Services::Services(QNetworkAccessManager &network, AppEvents &events, Defaults &defaults, Clock &clock,
    Timers &timers, std::unique_ptr<SecretBackend> backend)
    : m_secrets(std::move(backend))
    , m_api(network, events, defaults)
    , m_settings(m_api)
    // AuthStore reads the token when it is created: the cache must be filled by then.
    , m_auth(m_api, preloaded(m_secrets, m_api, defaults), events, clock, timers, m_settings)
{
    const auto notice
        = [this] { m_auth.setStorageNotice(QString::fromLatin1(KeychainSecretStore::unavailableNotice)); };
    if (!m_secrets.isPersistent())
        notice();
    QObject::connect(&m_secrets, &KeychainSecretStore::persistenceLost, &m_auth, notice);
}
