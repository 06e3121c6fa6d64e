#pragma once

#include "service/AuthStore.h"
#include "service/KeychainSecretStore.h"
#include "service/SayvoAPI.h"
#include "service/SettingsStore.h"

#include <memory>

class AppEvents;
class Clock;
class Defaults;
class QNetworkAccessManager;
class Timers;

// The service client and the account's stores, built once for the process. The secret store
// is read in the background: the account is signed in when the session token arrives, and
// sessionRestored() of AuthStore then asks for the launch's loads.
class Services
{
public:
    Services(QNetworkAccessManager &network, AppEvents &events, Defaults &defaults, Clock &clock,
        Timers &timers, std::unique_ptr<SecretBackend> backend);
    Services(const Services &) = delete;
    Services &operator=(const Services &) = delete;

    KeychainSecretStore &secrets() { return m_secrets; }
    SayvoAPI &api() { return m_api; }
    SettingsStore &settings() { return m_settings; }
    AuthStore &auth() { return m_auth; }

private:
    KeychainSecretStore m_secrets;
    SayvoAPI m_api;
    SettingsStore m_settings;
    AuthStore m_auth;
};
