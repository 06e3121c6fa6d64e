/*
 * Drives AuthStore through sign-in, account refresh and the purchase watch, with a scripted
 * service giving the HTTP answers and timers that move when a test advances them. Each test builds
 * its own StoreEnv, sets the replies first, then acts on the store and checks its state, its
 * signals, the requests that went out and the log. Waiting for a request shows only that it
 * reached the service, so tests also spin until the answer has been handled. The watch tests share
 * poll(), which takes the watch through one full interval.
 */
#include <QtTest>

#include "support/LogCapture.h"
#include "support/StoreEnv.h"
#include "support/TaskOutcome.h"

class TestAuthStore : public QObject
{
    Q_OBJECT

    static int lines(const LogCapture &log, const QString &fragment)
    {
        // Counts instead of stopping at the first match, so a test can assert that a message was
        // logged exactly once, twice or not at all.
        int n = 0;
        for (const auto &line : log.lines(QStringLiteral("api")))
            n += line.message.contains(fragment) ? 1 : 0;
        return n;
    }

    // One poll of the watch: its sleep ends, its refresh goes out and is answered.
    static bool poll(StoreEnv &env)
    {
        // Taken before the timers move, because the wait below is for one request more than had
        // been seen until then.
        const auto before = env.service.requests().size();
        env.timers.advance(AuthStore::purchasePollMs);
        // The request's arrival is not the end of the poll. It ends when the answer has either
        // armed the next sleep, seen as one active timer, or finished the watch. This relies on
        // the watch's sleep being the one timer running in the environment.
        return env.service.waitForRequests(int(before) + 1) && StoreEnv::spinUntil([&] {
            return env.timers.activeCount() == 1 || !env.auth->isAwaitingPurchase();
        });
    }

private Q_SLOTS:
    void startState_data()
    {
        QTest::addColumn<bool>("token");
        QTest::newRow("with a token") << true;
        QTest::newRow("without a token") << false;
    }

    void startState()
    {
        QFETCH(bool, token);
        StoreEnv env(token);
        QCOMPARE(env.auth->isSignedIn(), token);
        QVERIFY(!env.auth->user());
        QVERIFY(!env.auth->isAwaitingPurchase());
        QVERIFY(!env.auth->lastPurchasedWords());

        LogCapture log;
        // The service cannot be reached.
        env.defaults.setValue(
            QString::fromLatin1(DefaultsKey::apiBaseURL), QStringLiteral("http://127.0.0.1:1/"));
        // The token is saved after the address has been replaced, under the account name the api
        // gives at that point.
        if (token)
            env.secrets.save(env.api.tokenAccount(), QStringLiteral("tok-1"));
        runTask(env.auth->refresh());
        runTask(env.auth->refresh());
        QCOMPARE(env.auth->isSignedIn(), token);
        QVERIFY(!env.auth->user());
        // Two failed refreshes log one line each, and the session survives them, unlike after a
        // 401. Without a token refresh() ends without logging a failure, hence 0.
        QCOMPARE(lines(log, QStringLiteral("Refreshing account failed: ")), token ? 2 : 0);
    }

    void refreshWritesTheAccount()
    {
        StoreEnv env;
        QSignalSpy changed(env.auth.get(), &AuthStore::userChanged);
        env.service.route(
            "GET", QStringLiteral("/v1/me"), FakeService::Reply::json(200, StoreEnv::userJson(1200)));
        runTask(env.auth->refresh());
        QCOMPARE(env.auth->user(), std::optional(StoreEnv::user(1200)));
        QCOMPARE(env.auth->wordsRemaining(), 1200);
        runTask(env.auth->refresh());
        // Both refreshes bring 1200 words. The first changes the user from none to an account, the
        // second finds an equal one and must not signal again.
        QCOMPARE(changed.size(), 1);
    }

    void refreshAnswered401SignsOut()
    {
        StoreEnv env;
        // Settings and a user are put in place first. Otherwise the checks that signing out
        // cleared them would pass on an environment that never had them.
        env.settings.setSettings(StoreEnv::settingsWith(QStringLiteral("x")));
        env.auth->setUser(StoreEnv::user(5));
        env.service.route("GET", QStringLiteral("/v1/me"),
            FakeService::Reply::error(
                401, QStringLiteral("unauthorized"), QStringLiteral("Session expired.")));
        LogCapture log;
        runTask(env.auth->refresh());
        QVERIFY(!env.auth->isSignedIn());
        QVERIFY(!env.auth->user());
        QVERIFY(!env.secrets.read(env.api.tokenAccount()));
        QVERIFY(!env.settings.hasSettings());
        // Settings dropped by a sign-out must look like settings not loaded, not like a load that
        // failed.
        QVERIFY(!env.settings.hasLoadError());
        QCOMPARE(lines(log, QStringLiteral("Refreshing account failed: Session expired.")), 1);
    }

    void signInStoresAndLoadsSettings()
    {
        StoreEnv env(false);
        // The settings answer is an error on purpose: hasLoadError() then turns true, which shows
        // that signIn() itself started a load.
        env.service.route("GET", QStringLiteral("/v1/settings"),
            FakeService::Reply::error(500, QStringLiteral("boom"), QStringLiteral("Settings are down.")));
        QSignalSpy signedIn(env.auth.get(), &AuthStore::isSignedInChanged);
        env.auth->signIn(QStringLiteral("tok-new"), StoreEnv::user(300));
        // Checked without running the event loop: session, signal, user and stored token are all
        // in place when signIn() returns. Just the settings load ends later.
        QVERIFY(env.auth->isSignedIn());
        QCOMPARE(signedIn.size(), 1);
        QCOMPARE(env.auth->user(), std::optional(StoreEnv::user(300)));
        QCOMPARE(env.secrets.read(env.api.tokenAccount()), std::optional<QString>(QStringLiteral("tok-new")));
        QVERIFY(StoreEnv::spinUntil([&] { return env.settings.hasLoadError(); }));
        QVERIFY(!env.settings.hasSettings());
        // The settings request already carries the new token, so the token has to be in place
        // before the load goes out.
        QCOMPARE(env.service.requests().first().header("authorization"), QByteArray("Bearer tok-new"));
    }

    void balanceOfADictation()
    {
        StoreEnv env;
        // A balance with no account to belong to is dropped and must not create a user. Once a
        // user is set, the same call changes the balance, here from 100 to 90.
        env.auth->setWordsRemaining(10);
        QVERIFY(!env.auth->user());
        env.auth->setUser(StoreEnv::user(100));
        env.auth->setWordsRemaining(90);
        QCOMPARE(env.auth->wordsRemaining(), 90);
    }

    // ---------------------------------------------------------------- purchase watch

    void watchSeesTheRiseAtTheSecondPoll()
    {
        StoreEnv env;
        env.auth->setUser(StoreEnv::user(1000));
        // A queued reply is used up by one request, after which the routed reply answers. The
        // first poll therefore sees the unchanged 1000 and the second sees 6000, a rise of 5000
        // over the balance at the start of the watch.
        env.service.queue(
            "GET", QStringLiteral("/v1/me"), FakeService::Reply::json(200, StoreEnv::userJson(1000)));
        env.service.route(
            "GET", QStringLiteral("/v1/me"), FakeService::Reply::json(200, StoreEnv::userJson(6000)));
        LogCapture log;
        env.auth->beginPurchaseWatch();
        QVERIFY(env.auth->isAwaitingPurchase());
        env.timers.advance(AuthStore::purchasePollMs - 1);
        QVERIFY(env.service.requests().isEmpty()); // the first poll comes after 3 s
        env.timers.advance(1);
        QVERIFY(env.service.waitForRequests(1));
        // One active timer means the first answer was handled and the next sleep is armed.
        // Advancing earlier would move the clock before there is a sleep to end.
        QVERIFY(StoreEnv::spinUntil([&] { return env.timers.activeCount() == 1; }));
        QVERIFY(env.auth->isAwaitingPurchase());
        QVERIFY(poll(env));
        QVERIFY(!env.auth->isAwaitingPurchase());
        QCOMPARE(env.auth->lastPurchasedWords(), std::optional<qint64>(5000));
        QCOMPARE(lines(log, QStringLiteral("Purchase arrived: 5000 words")), 1);
        // Long enough for twenty more polls of 3 s each, had the watch not stopped at the rise.
        env.timers.advance(60000);
        QCOMPARE(env.service.requests().size(), 2); // no further polls
    }

    // With no user known at the start, the balance in the first answer counts as bought in full:
    // 750 - 0 = 750.
    void watchWithoutAUserUsesBaselineZero()
    {
        StoreEnv env;
        env.service.route(
            "GET", QStringLiteral("/v1/me"), FakeService::Reply::json(200, StoreEnv::userJson(750)));
        env.auth->beginPurchaseWatch();
        QVERIFY(poll(env));
        QVERIFY(!env.auth->isAwaitingPurchase());
        QCOMPARE(env.auth->lastPurchasedWords(), std::optional<qint64>(750));
    }

    void watchEndsAfter900Seconds()
    {
        StoreEnv env;
        env.auth->setUser(StoreEnv::user(1000));
        env.service.route(
            "GET", QStringLiteral("/v1/me"), FakeService::Reply::json(200, StoreEnv::userJson(1000)));
        env.auth->beginPurchaseWatch();
        int polls = 0;
        // The bound of 400 lies above the expected 300, so a watch that does not end fails the
        // comparison below instead of looping forever.
        while (env.auth->isAwaitingPurchase() && polls < 400) {
            QVERIFY(poll(env));
            ++polls;
        }
        // 300 polls of 3 s make 900 s. The last poll still goes out and is answered before the
        // watch gives up, and giving up leaves no purchased amount.
        QCOMPARE(polls, 300);
        QCOMPARE(env.service.requests().size(), 300);
        QVERIFY(!env.auth->isAwaitingPurchase());
        QVERIFY(!env.auth->lastPurchasedWords());
    }

    void signOutStopsTheWatch()
    {
        StoreEnv env;
        env.auth->setUser(StoreEnv::user(1000));
        env.service.route(
            "GET", QStringLiteral("/v1/me"), FakeService::Reply::json(200, StoreEnv::userJson(1000)));
        env.auth->beginPurchaseWatch();
        QVERIFY(poll(env));
        // Attached after the watch began, so the one signal counted is the one from signOut().
        QSignalSpy awaiting(env.auth.get(), &AuthStore::isAwaitingPurchaseChanged);
        env.auth->signOut();
        QVERIFY(!env.auth->isAwaitingPurchase());
        QCOMPARE(awaiting.size(), 1);
        env.timers.advance(60000);
        QCoreApplication::processEvents();
        QCOMPARE(env.service.requests().size(), 1);
        // The sleep must be cancelled along with the watch, not left to fire and be ignored.
        QCOMPARE(env.timers.activeCount(), 0);
    }

    // Cancelled while its refresh is on the way: the late answer shows a rise, and the
    // cancelled watch still changes nothing.
    void cancelledWatchChangesNothing_data()
    {
        QTest::addColumn<QString>("cancelBy");
        QTest::newRow("a newer watch") << "newer watch";
        QTest::newRow("sign-out") << "sign-out";
        QTest::newRow("sign-in to another account (the watch goes on)") << "sign-in";
    }

    void cancelledWatchChangesNothing()
    {
        QFETCH(QString, cancelBy);
        StoreEnv env;
        env.service.route("GET", QStringLiteral("/v1/settings"),
            FakeService::Reply::json(200, StoreEnv::settingsJson("s")));
        env.auth->setUser(StoreEnv::user(1000));
        FakeService::Reply late = FakeService::Reply::json(200, StoreEnv::userJson(6000));
        // The delay holds the answer back long enough for the cancelling step to run while the
        // request is open.
        late.delayMs = 60;
        env.service.queue("GET", QStringLiteral("/v1/me"), late);
        env.service.route(
            "GET", QStringLiteral("/v1/me"), FakeService::Reply::json(200, StoreEnv::userJson(1000)));
        LogCapture log;
        env.auth->beginPurchaseWatch();
        env.timers.advance(AuthStore::purchasePollMs);
        QVERIFY(env.service.waitForRequests(1)); // the first poll's refresh is in flight

        if (cancelBy == u"newer watch")
            env.auth->beginPurchaseWatch();
        else if (cancelBy == u"sign-out")
            env.auth->signOut();
        else
            env.auth->signIn(QStringLiteral("tok-2"), StoreEnv::user(20, QStringLiteral("u2")));
        // The spies start after the cancelling step, whose own signals are legitimate. What they
        // count can come only from the late answer.
        QSignalSpy awaiting(env.auth.get(), &AuthStore::isAwaitingPurchaseChanged);
        QSignalSpy purchased(env.auth.get(), &AuthStore::lastPurchasedWordsChanged);

        // The late answer arrives.
        QVERIFY(StoreEnv::spinUntil([&] {
            // Filtering by path leaves out the settings request that signing in sends. A reply
            // object is a child of the network manager until it is deleted, so no children left
            // means that the answers have been received and handled.
            return env.service.requests("GET", QStringLiteral("/v1/me")).size() == 1
                && env.network.findChildren<QNetworkReply *>().isEmpty();
        }));
        QCoreApplication::processEvents();
        QCOMPARE(awaiting.size(), 0);
        QCOMPARE(purchased.size(), 0);
        QCOMPARE(lines(log, QStringLiteral("Purchase arrived")), 0);
        // Only signing out ends the waiting. A newer watch takes over from the old one, and a
        // sign-in to another account lets the watch go on.
        QCOMPARE(env.auth->isAwaitingPurchase(), cancelBy != u"sign-out");
        if (cancelBy == u"newer watch") {
            // A refresh of the same session is the account's latest word.
            QCOMPARE(env.auth->wordsRemaining(), 6000);
        } else if (cancelBy == u"sign-out") {
            QVERIFY(!env.auth->user()); // the late account is not written back
        } else {
            // The late answer belonged to the previous account: neither written nor a rise.
            QCOMPARE(env.auth->user(), std::optional(StoreEnv::user(20, QStringLiteral("u2"))));
        }
    }

    void lateRefreshAfterSignOutIsDropped()
    {
        StoreEnv env;
        FakeService::Reply late = FakeService::Reply::json(200, StoreEnv::userJson(1200));
        late.delayMs = 60;
        env.service.route("GET", QStringLiteral("/v1/me"), late);
        // The refresh is started without being waited for, so that the sign-out can fall between
        // its request and its answer.
        const auto refreshed = watch(env.auth->refresh());
        QVERIFY(env.service.waitForRequests(1));
        env.auth->signOut();
        // Waits for the refresh to finish instead of for a fixed time. Checking sooner would find
        // no user simply because the answer had not come yet.
        QVERIFY(StoreEnv::spinUntil([&] { return refreshed->done; }));
        QVERIFY(!env.auth->user());
        QVERIFY(!env.auth->isSignedIn());
    }

    void unauthorizedFromAnyCallSignsOut()
    {
        StoreEnv env;
        env.auth->setUser(StoreEnv::user(1));
        // No event loop runs between the post and the checks, so the sign-out has to be complete
        // when the call returns. The stored token is removed once, not once per handler or step.
        env.events.postUnauthorized();
        QVERIFY(!env.auth->isSignedIn());
        QVERIFY(!env.auth->user());
        QCOMPARE(env.secrets.removes, 1);
    }
};

QTEST_GUILESS_MAIN(TestAuthStore)
#include "tst_authstore.moc"
