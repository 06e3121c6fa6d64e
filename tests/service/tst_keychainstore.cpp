/*
 * Tests the cache, the write queue and the failure handling of KeychainSecretStore against a fake
 * backend that holds each request until the test answers it. This makes the moments between a
 * request and its answer visible: reads come from the cache, saves and removals show there at
 * once, and the backend gets the writes one after another. Tests set the backend's items or
 * failure flags first, call the store, then release answers with answerNext() or answerAll(). An
 * Env gives most tests a store of their own.
 */
#include <QtTest>

#include <QTemporaryDir>

#include "base/Defaults.h"
#include "service/KeychainSecretStore.h"
#include "support/FakeSecretBackend.h"
#include "support/LogCapture.h"

class TestKeychainStore : public QObject
{
    Q_OBJECT

    struct Env
    {
        // The store owns the backend through the unique_ptr, and this plain pointer is the test's
        // view of it, valid as long as the store lives. It must be declared before the store,
        // since members are initialised in that order.
        FakeBackend *backend = new FakeBackend;
        KeychainSecretStore store { std::unique_ptr<SecretBackend>(backend) };
    };

private Q_SLOTS:
    void startupAccountsCoverTokenAndRecorders()
    {
        QTemporaryDir dir;
        Defaults defaults(dir.filePath(QStringLiteral("d.ini")));
        // With no recorders known, the token's account is the whole list.
        QCOMPARE(KeychainSecretStore::startupAccounts(QStringLiteral("sessionToken"), defaults),
            QStringList { QStringLiteral("sessionToken") });
        defaults.setValue(QString::fromLatin1(DefaultsKey::recorderPeripherals),
            QVariantMap { { QStringLiteral("a1b2c3d4e5f6"), QStringLiteral("UUID-1") },
                { QStringLiteral("0a0b0c0d0e0f"), QStringLiteral("UUID-2") } });
        // The token's account comes first, exactly as passed in. The recorders follow in key
        // order, because a QVariantMap is sorted: 0a0b0c0d0e0f comes before a1b2c3d4e5f6 although
        // it was inserted second. The map's values play no part in the names.
        QCOMPARE(
            KeychainSecretStore::startupAccounts(QStringLiteral("sessionToken@localhost:8080"), defaults),
            (QStringList { QStringLiteral("sessionToken@localhost:8080"),
                QStringLiteral("recorder-secret-0a0b0c0d0e0f"),
                QStringLiteral("recorder-secret-a1b2c3d4e5f6") }));
    }

    void preloadFillsTheCache()
    {
        Env env;
        env.backend->items = { { QStringLiteral("sessionToken"), QStringLiteral("tok") },
            { QStringLiteral("recorder-secret-a1"), QStringLiteral("beef") } };
        // preload() blocks in its own wait, so the answers are scheduled beforehand and released
        // from inside that wait. Answering before the call would find no request to answer.
        QTimer::singleShot(0, [&] { env.backend->answerAll(); });
        QVERIFY(env.store.preload({ QStringLiteral("sessionToken"), QStringLiteral("recorder-secret-a1"),
                                      QStringLiteral("recorder-secret-b2") },
            5000));
        // Forgets what the preload left behind, so the check below concerns the three reads alone.
        env.backend->history.clear();
        QCOMPARE(
            env.store.read(QStringLiteral("sessionToken")), std::optional<QString>(QStringLiteral("tok")));
        QCOMPARE(env.store.read(QStringLiteral("recorder-secret-a1")),
            std::optional<QString>(QStringLiteral("beef")));
        QVERIFY(!env.store.read(QStringLiteral("recorder-secret-b2")));
        QVERIFY(env.backend->history.isEmpty()); // all from the cache, the known-absent one too
        QVERIFY(env.store.isPersistent());
    }

    void preloadWaitIsBounded()
    {
        Env env;
        env.backend->items = { { QStringLiteral("sessionToken"), QStringLiteral("tok") } };
        QVERIFY(!env.store.preload({ QStringLiteral("sessionToken") }, 50)); // nobody answers
        QVERIFY(!env.store.read(QStringLiteral("sessionToken")));
        // The answer still lands when it comes.
        QSignalSpy fetched(&env.store, &KeychainSecretStore::fetched);
        // The timeout ended the waiting, not the fetch: the request is still pending, and its
        // answer fills the cache and signals once.
        env.backend->answerAll();
        QCOMPARE(fetched.size(), 1);
        QCOMPARE(
            env.store.read(QStringLiteral("sessionToken")), std::optional<QString>(QStringLiteral("tok")));
    }

    void unknownAccountIsAbsentThenFetched()
    {
        Env env;
        env.backend->items = { { QStringLiteral("recorder-secret-c3"), QStringLiteral("cafe") } };
        // A read does not wait. For an unknown account it returns absent at once and starts a
        // fetch, and the second read finds that fetch already under way.
        QVERIFY(!env.store.read(QStringLiteral("recorder-secret-c3")));
        QVERIFY(!env.store.read(QStringLiteral("recorder-secret-c3")));
        QCOMPARE(env.backend->pending.size(), 1); // one fetch, however often it is asked
        env.backend->answerAll();
        QCOMPARE(env.store.read(QStringLiteral("recorder-secret-c3")),
            std::optional<QString>(QStringLiteral("cafe")));
    }

    void savesAndRemovalsAreImmediateAndInOrder()
    {
        Env env;
        env.store.save(QStringLiteral("a"), QStringLiteral("1"));
        env.store.save(QStringLiteral("a"), QStringLiteral("2"));
        env.store.remove(QStringLiteral("a"));
        env.store.save(QStringLiteral("b"), QStringLiteral("x"));
        // Still before any backend answer: the cache shows the outcome of the last call for each
        // account, so "a" is gone and "b" is there.
        QVERIFY(!env.store.read(QStringLiteral("a")));
        QCOMPARE(env.store.read(QStringLiteral("b")), std::optional<QString>(QStringLiteral("x")));
        QCOMPARE(env.backend->pending.size(), 1); // one write at a time
        env.backend->answerAll();
        // Each answer releases the next queued operation, and answerAll() carries on through them.
        // The first write of "a" is neither skipped nor merged although it was overtaken, so the
        // backend ends in the same state as the cache.
        QCOMPARE(env.backend->history,
            (QStringList { QStringLiteral("write a=1"), QStringLiteral("write a=2"),
                QStringLiteral("remove a"), QStringLiteral("write b=x") }));
        QVERIFY(!env.backend->items.contains(QStringLiteral("a")));
        QCOMPARE(env.backend->items.value(QStringLiteral("b")), QStringLiteral("x"));
        QVERIFY(!env.store.hasPendingWrites());
    }

    void saveReplacesInPlace()
    {
        Env env;
        env.backend->items = { { QStringLiteral("sessionToken"), QStringLiteral("old") } };
        // The flag makes writes fail while the stored items stay readable, so an old value lost
        // along the way would show.
        env.backend->failWrites = true;
        LogCapture log;
        QSignalSpy lost(&env.store, &KeychainSecretStore::persistenceLost);
        env.store.save(QStringLiteral("sessionToken"), QStringLiteral("s3cr3t"));
        env.backend->answerAll();
        // No removal before the write: the failed write left the stored token as it was.
        QCOMPARE(env.backend->history, QStringList { QStringLiteral("write sessionToken=s3cr3t") });
        QCOMPARE(env.backend->items.value(QStringLiteral("sessionToken")), QStringLiteral("old"));
        // This run goes on with the new one.
        QCOMPARE(
            env.store.read(QStringLiteral("sessionToken")), std::optional<QString>(QStringLiteral("s3cr3t")));
        QVERIFY(!env.store.isPersistent());
        QCOMPARE(lost.size(), 1);
        // A second failing write, for another account, must not raise the signal or the log line
        // again, since persistence is already known to be lost.
        env.store.save(QStringLiteral("recorder-secret-a1"), QStringLiteral("beef"));
        env.backend->answerAll();
        QCOMPARE(lost.size(), 1); // said once
        int lines = 0;
        for (const auto &line : log.lines())
            lines += line.message.contains(QStringLiteral("for this run only")) ? 1 : 0;
        QCOMPARE(lines, 1);
        // The secrets themselves never reach the log.
        QVERIFY(!log.contains(QStringLiteral("s3cr3t")));
        QVERIFY(!log.contains(QStringLiteral("beef")));
    }

    void noSecretStoreAtAll()
    {
        Env env;
        env.backend->unavailable = true;
        QSignalSpy lost(&env.store, &KeychainSecretStore::persistenceLost);
        QTimer::singleShot(0, [&] { env.backend->answerAll(); });
        // An unavailable backend still counts as an answer, so preload() returns true. False is
        // kept for a wait that ran out, as in preloadWaitIsBounded().
        QVERIFY(env.store.preload({ QStringLiteral("sessionToken") }, 5000));
        QVERIFY(!env.store.isPersistent());
        // The failed read alone is enough to report the loss. The save that follows fails too, yet
        // adds no second signal and still serves this run from memory.
        QCOMPARE(lost.size(), 1);
        env.store.save(QStringLiteral("sessionToken"), QStringLiteral("tok"));
        env.backend->answerAll();
        QCOMPARE(
            env.store.read(QStringLiteral("sessionToken")), std::optional<QString>(QStringLiteral("tok")));
        QCOMPARE(lost.size(), 1);
        QVERIFY(env.backend->items.isEmpty());
    }

    void lateFetchDoesNotUndoANewerWrite_data()
    {
        QTest::addColumn<bool>("removeInstead");
        // Both kinds of change need protection: after a save the old value must not replace the
        // new one, and after a removal it must not bring the secret back.
        QTest::newRow("save") << false;
        QTest::newRow("remove") << true;
    }

    void lateFetchDoesNotUndoANewerWrite()
    {
        QFETCH(bool, removeInstead);
        Env env;
        env.backend->items = { { QStringLiteral("recorder-secret-a1"), QStringLiteral("stale") } };
        QVERIFY(!env.store.read(QStringLiteral("recorder-secret-a1"))); // fetch starts
        if (removeInstead)
            env.store.remove(QStringLiteral("recorder-secret-a1"));
        else
            env.store.save(QStringLiteral("recorder-secret-a1"), QStringLiteral("fresh"));
        // The fetch was requested before the write, so it is the oldest one pending and is
        // answered first. Its "stale" arrives when the cache already holds the newer state:
        // "fresh" after the save, nothing after the removal. In both cases the answer must be
        // dropped.
        env.backend->answerNext(); // the read answers "stale"
        QCOMPARE(env.store.read(QStringLiteral("recorder-secret-a1")),
            removeInstead ? std::optional<QString>() : std::optional<QString>(QStringLiteral("fresh")));
        // Lets the write that is still open finish before the store is destroyed.
        env.backend->answerAll();
    }

    void answersAfterTheStoreIsGoneAreIgnored()
    {
        // No Env here, because the store has to end in the inner scope while the callbacks live
        // on.
        auto *backend = new FakeBackend;
        QList<FakeBackend::Pending> left;
        {
            KeychainSecretStore store { std::unique_ptr<SecretBackend>(backend) };
            store.read(QStringLiteral("x"));
            store.save(QStringLiteral("y"), QStringLiteral("1"));
            // The pending entries are copied out because the backend's own list is destroyed
            // together with the store.
            left = backend->pending;
        }
        // The backend went with the store; its callbacks must not reach a dead store (the
        // sanitizer build would catch it).
        QCOMPARE(left.size(), 2);
        for (auto &p : left)
            p.done({ SecretBackend::Status::Ok, QStringLiteral("v"), {} });
    }
};

// Provides an event loop without a GUI, which the timers and the wait inside preload() need.
QTEST_GUILESS_MAIN(TestKeychainStore)
#include "tst_keychainstore.moc"
