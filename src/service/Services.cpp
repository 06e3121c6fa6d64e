#include "service/Services.h"

#include "base/Defaults.h"

Services::Services(QNetworkAccessManager &network, AppEvents &events, Defaults &defaults, Clock &clock,
    Timers &timers, std::unique_ptr<SecretBackend> backend)
    : m_secrets(std::move(backend), &timers)
    , m_api(network, events, defaults)
    , m_settings(m_api)
    , m_auth(m_api, m_secrets, events, clock, timers, m_settings)
{
    const auto notice
        = [this] { m_auth.setStorageNotice(QString::fromLatin1(KeychainSecretStore::unavailableNotice)); };
    QObject::connect(&m_secrets, &KeychainSecretStore::persistenceLost, &m_auth, notice);
    QObject::connect(&m_secrets, &KeychainSecretStore::persistenceRestored, &m_auth,
        [this] { m_auth.setStorageNotice({}); });
    // Start-up does not wait for the secret store (it may be locked, or slow to start): the
    // account follows its answer, whenever that comes.
    QObject::connect(&m_secrets, &KeychainSecretStore::ready, &m_auth, [this] { m_auth.secretsArrived(); });
    QObject::connect(&m_secrets, &KeychainSecretStore::fetched, &m_auth, [this](const QString &account) {
        if (m_secrets.isReady() && account == m_api.tokenAccount())
            m_auth.secretsArrived();
    });
    m_secrets.preloadInBackground(KeychainSecretStore::startupAccounts(m_api.tokenAccount(), defaults));
}
