/*
 * Builds Services over a fake secret backend, fake timers and a local fake service, and checks how
 * the session token is found at start, kept, and reported when the secret store fails. A test
 * fills a FakeBackend, moves it into Services, then lets answers arrive through the event loop
 * (autoAnswer) or by advancing the timers and calling answerAll(). The token's account name
 * depends on the base URL, so the URL is set before Services is built. signIn() also starts a
 * settings load, and the tests that call it wait for that load to end.
 */
#include <QtTest>

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include "base/AppEvents.h"
#include "base/Defaults.h"
#include "service/Services.h"
#include "support/FakeSecretBackend.h"
#include "support/FakeService.h"
#include "support/FakeTime.h"

// The app's service objects as main() builds them.
class TestServices : public QObject
{
    Q_OBJECT

    struct Env
    {
        // Members are initialised in the order declared and destroyed in reverse: defaults needs
        // the path from dir, and timers needs clock, so both must stay below what they use.
        QTemporaryDir dir;
        QNetworkAccessManager network;
        AppEvents events;
        Defaults defaults { dir.filePath(QStringLiteral("d.ini")) };
        FakeClock clock;
        FakeTimers timers { clock };
        FakeService service;

        // Sign-in loads the settings: from the fake service, never the real one.
        void useFakeService()
        {
            // This also changes the account the token is looked up under, to one with the fake
            // service's host and port.
            defaults.setValue(QString::fromLatin1(DefaultsKey::apiBaseURL), service.baseUrl().toString());
            // The error reply gives the load a definite end that a test can wait for with
            // hasLoadError().
            service.route("GET", QStringLiteral("/v1/settings"),
                FakeService::Reply::error(500, QStringLiteral("x"), QStringLiteral("Down.")));
        }
    };

private Q_SLOTS:
    void signedInFromTheSecretStoreAtStart_data()
    {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("built-in service") << QString() << "sessionToken" << true;
        QTest::newRow("local service") << "http://localhost:8080"
                                       << "sessionToken@localhost:8080" << true;
        // The base URL makes the lookup go to sessionToken@localhost:8080, while the backend holds
        // plain sessionToken. Nothing is found, so the user stays signed out, and the notice stays
        // empty because a missing token is not a store failure.
        QTest::newRow("token of another service") << "http://localhost:8080"
                                                  << "sessionToken" << false;
    }

    void signedInFromTheSecretStoreAtStart()
    {
        QFETCH(QString, baseUrl);
        QFETCH(QString, account);
        QFETCH(bool, signedIn);
        Env env;
        if (!baseUrl.isEmpty())
            env.defaults.setValue(QString::fromLatin1(DefaultsKey::apiBaseURL), baseUrl);
        // The map's key is the suffix of the recorder secret's account below, which the last
        // checks expect to have been read by the time the store is ready.
        env.defaults.setValue(QString::fromLatin1(DefaultsKey::recorderPeripherals),
            QVariantMap { { QStringLiteral("a1b2c3d4e5f6"), QStringLiteral("UUID") } });
        auto backend = std::make_unique<FakeBackend>();
        backend->autoAnswer = true;
        backend->items = { { account, QStringLiteral("tok") },
            { QStringLiteral("recorder-secret-a1b2c3d4e5f6"), QStringLiteral("beef") } };
        // Ownership moves into Services on the next line; this pointer is good for as long as
        // services lives.
        FakeBackend *raw = backend.get();
        Services services(env.network, env.events, env.defaults, env.clock, env.timers, std::move(backend));
        // Start-up did not wait for the answers.
        QVERIFY(!services.secrets().isReady());
        QVERIFY(!services.auth().isSignedIn());
        QTRY_VERIFY(services.secrets().isReady());
        QCOMPARE(services.auth().isSignedIn(), signedIn);
        QCOMPARE(services.auth().storageNotice(), QString());
        // Drops the requests made at start, so anything found in the history afterwards comes from
        // the read() below.
        raw->history.clear();
        QCOMPARE(services.secrets().read(QStringLiteral("recorder-secret-a1b2c3d4e5f6")),
            std::optional<QString>(QStringLiteral("beef")));
        QVERIFY(raw->history.isEmpty()); // read at start, not now
    }

    void noSecretStoreIsToldToTheUser()
    {
        Env env;
        env.useFakeService();
        auto backend = std::make_unique<FakeBackend>();
        backend->autoAnswer = true;
        backend->unavailable = true;
        Services services(env.network, env.events, env.defaults, env.clock, env.timers, std::move(backend));
        // Ready means that the start-up reads have ended, not that the store works: it turns true
        // here with an unavailable backend.
        QTRY_VERIFY(services.secrets().isReady());
        QVERIFY(!services.auth().isSignedIn());
        QCOMPARE(
            services.auth().storageNotice(), QString::fromLatin1(KeychainSecretStore::unavailableNotice));
        services.auth().signIn(
            QStringLiteral("tok"), APIUser { QStringLiteral("u"), QStringLiteral("e"), {}, 1, {} });
        // The backend cannot hold the token, yet it reads back: it is kept in memory for this run.
        QCOMPARE(services.secrets().read(services.api().tokenAccount()),
            std::optional<QString>(QStringLiteral("tok")));
        QTRY_VERIFY(services.settings().hasLoadError());
    }

    // The secret store answers when it can: a locked keyring after its password, a Secret
    // Service after it has started. Start-up never waits; the answer still signs in. A store
    // that is not running at all is given up after two seconds (in memory, with the notice),
    // and its answer is still taken if it comes.
    void lateSecretStoreAnswer_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("answerAfterMs"); // -1: never
        QTest::addColumn<bool>("signInMeanwhile");
        QTest::newRow("locked keyring, 40 s") << true << 40000 << false;
        QTest::newRow("store starting slowly, 25 s") << false << 25000 << false;
        QTest::newRow("no store at all") << false << -1 << false;
        QTest::newRow("signed in while waiting") << true << 40000 << true;
        QTest::newRow("signed in in memory, store answers later") << false << 25000 << true;
    }

    void lateSecretStoreAnswer()
    {
        QFETCH(bool, running);
        QFETCH(int, answerAfterMs);
        QFETCH(bool, signInMeanwhile);
        Env env;
        env.useFakeService();
        auto backend = std::make_unique<FakeBackend>();
        backend->running = running;
        // The fake service's port is known only at run time, so the account is put together here
        // and compared with the real one below.
        const QString account = QStringLiteral("sessionToken@127.0.0.1:%1").arg(env.service.port());
        backend->items = { { account, QStringLiteral("stored") } };
        // autoAnswer is left off, so requests stay pending until answerAll() is called through
        // this pointer.
        FakeBackend *raw = backend.get();
        Services services(env.network, env.events, env.defaults, env.clock, env.timers, std::move(backend));
        QCOMPARE(services.api().tokenAccount(), account);
        QSignalSpy restored(&services.auth(), &AuthStore::sessionRestored);
        QSignalSpy ready(&services.secrets(), &KeychainSecretStore::ready);
        const QString notice = QString::fromLatin1(KeychainSecretStore::unavailableNotice);

        // Stopping one millisecond short and then stepping over pins the limit to giveUpMs
        // exactly.
        env.timers.advance(KeychainSecretStore::giveUpMs - 1);
        QCOMPARE(ready.size(), 0);
        env.timers.advance(1);
        QCOMPARE(ready.size(), running ? 0 : 1); // given up only when nothing runs
        QCOMPARE(services.auth().storageNotice(), running ? QString() : notice);
        QVERIFY(!services.auth().isSignedIn());

        if (signInMeanwhile) {
            services.auth().signIn(
                QStringLiteral("fresh"), APIUser { QStringLiteral("u"), QStringLiteral("e"), {}, 1, {} });
            QCOMPARE(services.auth().sessionToken(), std::optional<QString>(QStringLiteral("fresh")));
            // The sign-in's settings load ends before the service objects go.
            QTRY_VERIFY(services.settings().hasLoadError());
        }
        if (answerAfterMs < 0) {
            env.timers.advance(120000);
            // The rows that get here do not sign in, so the count is 1: the read made at start,
            // still unanswered after two more simulated minutes.
            QCOMPARE(raw->pending.size(), 1 + (signInMeanwhile ? 1 : 0));
            QVERIFY(!services.auth().isSignedIn());
            QCOMPARE(restored.size(), 0);
            return;
        }
        // giveUpMs has already passed above, so only the rest is added: with a limit of two
        // seconds, 40000 leaves 38000.
        env.timers.advance(answerAfterMs - KeychainSecretStore::giveUpMs);
        raw->answerAll();
        // One signal in total, whichever way it came: at the give-up when nothing was running, or
        // with this answer when the store was. A late answer does not repeat it.
        QCOMPARE(ready.size(), 1);
        QVERIFY(services.auth().isSignedIn());
        QCOMPARE(services.auth().storageNotice(), QString()); // the store is there after all
        if (signInMeanwhile) {
            // The sign-in is newer than what the store read; it stays, in the store too.
            QCOMPARE(services.auth().sessionToken(), std::optional<QString>(QStringLiteral("fresh")));
            // Holds for the row given up earlier too: a token that lived in memory is written to
            // the backend once the store answers.
            QCOMPARE(raw->items.value(services.api().tokenAccount()), QStringLiteral("fresh"));
            QCOMPARE(restored.size(), 0);
        } else {
            QCOMPARE(services.auth().sessionToken(), std::optional<QString>(QStringLiteral("stored")));
            // sessionRestored stands for a sign-in from the stored token, hence one here and none
            // after an explicit signIn().
            QCOMPARE(restored.size(), 1);
        }
    }

    void aFailedWriteLaterIsToldToo()
    {
        Env env;
        env.useFakeService();
        auto backend = std::make_unique<FakeBackend>();
        backend->autoAnswer = true;
        // Unlike an unavailable store, this one fails on writing, so the trouble shows at the
        // sign-in and not at start.
        backend->failWrites = true;
        Services services(env.network, env.events, env.defaults, env.clock, env.timers, std::move(backend));
        QSignalSpy notice(&services.auth(), &AuthStore::storageNoticeChanged);
        services.auth().signIn(
            QStringLiteral("tok"), APIUser { QStringLiteral("u"), QStringLiteral("e"), {}, 1, {} });
        // wait() counts signals that arrive after it is called, so the notice has to come from the
        // event loop, once signIn() has returned.
        QVERIFY(notice.wait(5000));
        QCOMPARE(
            services.auth().storageNotice(), QString::fromLatin1(KeychainSecretStore::unavailableNotice));
        QTRY_VERIFY(services.settings().hasLoadError());
    }
};

// Runs with a QCoreApplication: the network replies and the QTRY waits need its event loop, but no
// display.
QTEST_GUILESS_MAIN(TestServices)
#include "tst_services.moc"
