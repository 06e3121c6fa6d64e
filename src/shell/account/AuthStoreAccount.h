#pragma once

#include "shell/account/AccountState.h"

#include <QPointer>

class AuthStore;

// The shell's view of the account store.
class AuthStoreAccount final : public AccountState
{
public:
    explicit AuthStoreAccount(AuthStore &auth, QObject *parent = nullptr);

    bool isSignedIn() const override;
    QCoro::Task<void> refresh() override;

private:
    QPointer<AuthStore> m_auth;
};
