/*
 * Drives the real account store through its shell adapter and checks what the shell gets from it:
 * the signed-in state, the signal for its changes, and the refresh that a shown sidebar sets off.
 * The fake service keeps its requests, so the tests check how often it was asked as well as what
 * came back.
 */
#include <QtTest>

#include "shell/account/AuthStoreAccount.h"
#include "shell/window/ContentModel.h"
#include "support/StoreEnv.h"
#include "support/TaskOutcome.h"

// The shell follows the real account store: its sign-in state and its refresh.
class TestAuthStoreAccount : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void followsSignInAndOut()
    {
        StoreEnv env(false);
        AuthStoreAccount account(*env.auth);
        QSignalSpy changed(&account, &AccountState::isSignedInChanged);
        QVERIFY(!account.isSignedIn());
        env.auth->signIn(QStringLiteral("tok-2"), StoreEnv::user(10));
        QVERIFY(account.isSignedIn());
        // The sign-in's settings load (unanswered here) ends before the store goes.
        QVERIFY(StoreEnv::spinUntil([&] { return env.settings.hasLoadError(); }));
        env.auth->signOut();
        QVERIFY(!account.isSignedIn());
        // One emission for signing in and one for signing out; the failed settings load in between
        // adds none.
        QCOMPARE(changed.size(), 2);
    }

    void sidebarAppearanceFetchesTheAccount()
    {
        StoreEnv env(true);
        env.service.route(
            "GET", QStringLiteral("/v1/me"), FakeService::Reply::json(200, StoreEnv::userJson(4321)));
        AuthStoreAccount account(*env.auth);
        ContentModel content(account, env.events);
        QVERIFY(content.isSignedIn());
        content.sidebarShown();
        QVERIFY(StoreEnv::spinUntil([&] { return env.auth->user().has_value(); }));
        QCOMPARE(env.auth->wordsRemaining(), 4321);
        // The account fetch is the only request recorded, so showing the sidebar asks once.
        QCOMPARE(env.service.requests().size(), 1);
    }

    void refreshWhileSignedOutAsksNothing()
    {
        StoreEnv env(false);
        AuthStoreAccount account(*env.auth);
        runTask(account.refresh());
        QVERIFY(env.service.requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAuthStoreAccount)
#include "tst_authstoreaccount.moc"
