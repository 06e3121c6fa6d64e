/*
 * Checks KeychainSecretStore with QtKeychainBackend against a running secret service, so values
 * really leave the process. A store that goes out of scope stands for the end of a run, and a new
 * one has to fetch from the keyring because it starts without cached values. Writes are
 * asynchronous, so each store that writes is waited for before it is destroyed or its result is
 * read elsewhere. Outside the prepared test environment the whole class is skipped.
 */
#include <QtTest>

#include "service/KeychainSecretStore.h"

#include <qt6keychain/keychain.h>

// The store against the desktop's real secret store (the test environment's unlocked
// gnome-keyring): what one run saves, the next run reads.
class TestKeychainSecretService : public QObject
{
    Q_OBJECT

    static constexpr auto account = "sessionToken@integration.test:1";

    // A fresh store, as at the next start of the program.
    static std::optional<QString> readAsNextRun(const QString &name)
    {
        KeychainSecretStore store(
            std::make_unique<QtKeychainBackend>(QString::fromLatin1(SecretStore::service)));
        // A timeout returns a marker text instead of an empty optional. Tests that expect an
        // absent secret would otherwise pass when the keyring did not answer at all.
        if (!store.preload({ name }, 10000))
            return QStringLiteral("<no answer>");
        return store.read(name);
    }

    static bool writeRaw(const QString &service, const QString &key, const QByteArray &data)
    {
        // Writes past the store, to plant entries that the store itself would not make: one under
        // a foreign service name, and one whose bytes are not text.
        auto *job = new QKeychain::WritePasswordJob(service);
        job->setAutoDelete(true);
        // Without a keyring the job must fail instead of falling back to unencrypted storage,
        // which would make the test pass for the wrong reason.
        job->setInsecureFallback(false);
        job->setKey(key);
        job->setBinaryData(data);
        QSignalSpy done(job, &QKeychain::Job::finished);
        job->start();
        return done.wait(10000)
            && done.first().first().value<QKeychain::Job *>()->error() == QKeychain::NoError;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() skips every test of the class, so a developer's own keyring is
        // not touched by an ordinary run.
        if (qEnvironmentVariableIsEmpty("SAYVO_TEST_ENV"))
            QSKIP("needs the test environment's keyring (scripts/with-test-env)");
    }

    // The start-up read does not block: the running keyring is not given up, and its
    // answer arrives through ready().
    void backgroundPreloadOfTheRunningKeyring()
    {
        const QString name = QString::fromLatin1(account);
        {
            KeychainSecretStore store(
                std::make_unique<QtKeychainBackend>(QString::fromLatin1(SecretStore::service)));
            store.save(name, QStringLiteral("at-start"));
            QVERIFY(store.waitForWrites(10000));
        }
        QVERIFY(QtKeychainBackend(QString::fromLatin1(SecretStore::service)).isRunning());
        KeychainSecretStore store(
            std::make_unique<QtKeychainBackend>(QString::fromLatin1(SecretStore::service)));
        QSignalSpy ready(&store, &KeychainSecretStore::ready);
        store.preloadInBackground({ name });
        // Not ready right after the call shows that it returned before the keyring's answer. The
        // spy was attached before the call, so ready() cannot be missed.
        QVERIFY(!store.isReady());
        QVERIFY(ready.wait(10000));
        QVERIFY(store.isPersistent());
        QCOMPARE(store.read(name), std::optional<QString>(QStringLiteral("at-start")));
        // The keyring outlives the test, so the entry is taken out again.
        store.remove(name);
        QVERIFY(store.waitForWrites(10000));
    }

    void saveReadReplaceDelete()
    {
        const QString name = QString::fromLatin1(account);
        {
            KeychainSecretStore store(
                std::make_unique<QtKeychainBackend>(QString::fromLatin1(SecretStore::service)));
            // Clears whatever an earlier, interrupted run may have left under this account.
            store.remove(name);
            // The letters outside ASCII show that the text survives its way to bytes and back.
            store.save(name, QStringLiteral("first-tök€n"));
            QVERIFY(store.waitForWrites(10000));
            QVERIFY(store.isPersistent());
        }
        QCOMPARE(readAsNextRun(name), std::optional<QString>(QStringLiteral("first-tök€n")));
        {
            KeychainSecretStore store(
                std::make_unique<QtKeychainBackend>(QString::fromLatin1(SecretStore::service)));
            // Saving over an existing entry must replace it: the next run reads the second value.
            store.save(name, QStringLiteral("second"));
            QVERIFY(store.waitForWrites(10000));
        }
        QCOMPARE(readAsNextRun(name), std::optional<QString>(QStringLiteral("second")));
        {
            KeychainSecretStore store(
                std::make_unique<QtKeychainBackend>(QString::fromLatin1(SecretStore::service)));
            store.remove(name);
            store.remove(name); // removing what is not there is no failure
            QVERIFY(store.waitForWrites(10000));
            QVERIFY(store.isPersistent());
        }
        QCOMPARE(readAsNextRun(name), std::optional<QString>());
    }

    void otherServicesAreNotOurs()
    {
        const QString name = QStringLiteral("sessionToken@other-service.test");
        QVERIFY(writeRaw(QStringLiteral("com.example.other"), name, "not-ours"));
        QCOMPARE(readAsNextRun(name), std::optional<QString>());
    }

    void bytesThatAreNotUtf8ReadAsAbsent()
    {
        const QString name = QStringLiteral("recorder-secret-ffffffffffff");
        // The byte 0xff cannot occur in UTF-8. The length is given explicitly because this is raw
        // data, not text.
        QVERIFY(writeRaw(QString::fromLatin1(SecretStore::service), name, QByteArray("\xff\xfe\x80", 3)));
        QCOMPARE(readAsNextRun(name), std::optional<QString>());
        KeychainSecretStore store(
            std::make_unique<QtKeychainBackend>(QString::fromLatin1(SecretStore::service)));
        // An entry that reads as absent can still be removed through the store, which also cleans
        // up the keyring.
        store.remove(name);
        QVERIFY(store.waitForWrites(10000));
    }
};

QTEST_GUILESS_MAIN(TestKeychainSecretService)
#include "tst_keychain_secretservice.moc"
