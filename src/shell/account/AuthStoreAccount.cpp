/*
 * Passes the shell's account questions on to the account store. The store is held by a guarded
 * pointer: once it is destroyed, the account reads as signed out and refresh finishes without
 * doing anything.
 */
#include "shell/account/AuthStoreAccount.h"

#include "service/AuthStore.h"

AuthStoreAccount::AuthStoreAccount(AuthStore &auth, QObject *parent)
    : AccountState(parent)
    , m_auth(&auth)
{
    connect(&auth, &AuthStore::isSignedInChanged, this, &AccountState::isSignedInChanged);
}

bool AuthStoreAccount::isSignedIn() const
{
    return m_auth && m_auth->isSignedIn();
}

QCoro::Task<void> AuthStoreAccount::refresh()
{
    if (m_auth)
        co_await m_auth->refresh();
}
