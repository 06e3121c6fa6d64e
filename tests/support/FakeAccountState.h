#pragma once

#include "shell/account/AccountState.h"

// The account as the main window's shell sees it, set by hand: signed in or not, and a
// count of the refreshes asked for.
class FakeAccountState final : public AccountState
{
public:
    using AccountState::AccountState;

    bool isSignedIn() const override { return m_signedIn; }
    void setSignedIn(bool signedIn)
    {
        if (signedIn == m_signedIn)
            return;
        m_signedIn = signedIn;
        Q_EMIT isSignedInChanged();
    }

    QCoro::Task<void> refresh() override
    {
        ++refreshCount;
        co_return;
    }

    int refreshCount = 0;

private:
    bool m_signedIn = false;
};
