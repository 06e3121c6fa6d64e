#pragma once

#include "dictation/DictationPorts.h"

class AuthStore;
class SayvoAPI;
class SecretStore;
class SettingsStore;

// The signed-in account as a dictation sees it, over the service's stores.
class ServiceAccount final : public DictationAccount
{
public:
    ServiceAccount(SecretStore &secrets, SayvoAPI &api, AuthStore &auth, SettingsStore &settings);

    QString sessionToken() override;
    void setWordsRemaining(qint64 words) override;
    QString outputScript() const override;

private:
    SecretStore &m_secrets;
    SayvoAPI &m_api;
    AuthStore &m_auth;
    SettingsStore &m_settings;
};
