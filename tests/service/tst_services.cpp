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
            defaults.setValue(QString::fromLatin1(DefaultsKey::apiBaseURL), service.baseUrl().toString());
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
        env.defaults.setValue(QString::fromLatin1(DefaultsKey::recorderPeripherals),
            QVariantMap { { QStringLiteral("a1b2c3d4e5f6"), QStringLiteral("UUID") } });
        auto backend = std::make_unique<FakeBackend>();
        backend->autoAnswer = true;
        backend->items = { { account, QStringLiteral("tok") },
            { QStringLiteral("recorder-secret-a1b2c3d4e5f6"), QStringLiteral("beef") } };
        FakeBackend *raw = backend.get();
        Services services(env.network, env.events, env.defaults, env.clock, env.timers, std::move(backend));
        QCOMPARE(services.auth().isSignedIn(), signedIn);
        QCOMPARE(services.auth().storageNotice(), QString());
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
        QVERIFY(!services.auth().isSignedIn());
        QCOMPARE(
            services.auth().storageNotice(), QString::fromLatin1(KeychainSecretStore::unavailableNotice));
        services.auth().signIn(
            QStringLiteral("tok"), APIUser { QStringLiteral("u"), QStringLiteral("e"), {}, 1, {} });
        QCOMPARE(services.secrets().read(services.api().tokenAccount()),
            std::optional<QString>(QStringLiteral("tok")));
        QTRY_VERIFY(services.settings().hasLoadError());
    }

    void aFailedWriteLaterIsToldToo()
    {
        Env env;
        env.useFakeService();
        auto backend = std::make_unique<FakeBackend>();
        backend->autoAnswer = true;
        backend->failWrites = true;
        Services services(env.network, env.events, env.defaults, env.clock, env.timers, std::move(backend));
        QSignalSpy notice(&services.auth(), &AuthStore::storageNoticeChanged);
        services.auth().signIn(
            QStringLiteral("tok"), APIUser { QStringLiteral("u"), QStringLiteral("e"), {}, 1, {} });
        QVERIFY(notice.wait(5000));
        QCOMPARE(
            services.auth().storageNotice(), QString::fromLatin1(KeychainSecretStore::unavailableNotice));
        QTRY_VERIFY(services.settings().hasLoadError());
    }
};

QTEST_GUILESS_MAIN(TestServices)
#include "tst_services.moc"
