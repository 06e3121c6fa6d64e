#pragma once

#include "dictation/DictationPorts.h"

class AuthStore;
class SettingsStore;

// The signed-in account as a dictation sees it, over the service's stores.
class ServiceAccount final : public DictationAccount
{
public:
    ServiceAccount(AuthStore &auth, SettingsStore &settings);

    QString sessionToken() override;
    void setWordsRemaining(qint64 words) override;
    QString outputScript() const override;

private:
    AuthStore &m_auth;
    SettingsStore &m_settings;
};
