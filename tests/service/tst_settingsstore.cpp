/*
 * Checks what SettingsStore keeps, reports and announces when loads succeed, fail or are overtaken
 * by a newer write. Replies are queued at the fake service and handed out one per GET, so their
 * order must match the order of the loads. runTask() takes a load to its end, while watch() leaves
 * it in flight so that something else can happen first. The settingsChanged counts show which
 * steps really altered the settings.
 */
#include <QtTest>

#include "support/StoreEnv.h"
#include "support/TaskOutcome.h"

class TestSettingsStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadOutcomes()
    {
        StoreEnv env;
        QSignalSpy changed(&env.settings, &SettingsStore::settingsChanged);
        // Four replies for the four loads below, in this order: an error, good settings, settings
        // with an unreadable value, and a body that is not JSON.
        env.service.queue("GET", QStringLiteral("/v1/settings"),
            FakeService::Reply::error(500, QStringLiteral("boom"), QStringLiteral("Settings are down.")));
        env.service.queue("GET", QStringLiteral("/v1/settings"),
            FakeService::Reply::json(200, StoreEnv::settingsJson("one")));
        env.service.queue("GET", QStringLiteral("/v1/settings"),
            FakeService::Reply::json(200, StoreEnv::settingsJson("two", QStringLiteral("latin"))));
        env.service.queue(
            "GET", QStringLiteral("/v1/settings"), FakeService::Reply::json(503, "<html>down</html>"));

        runTask(env.settings.load()); // a failure first
        QVERIFY(!env.settings.settings());
        QCOMPARE(env.settings.loadError(), std::optional<QString>(QStringLiteral("Settings are down.")));

        runTask(env.settings.load()); // success clears the error
        QCOMPARE(env.settings.settings()->customInstructions, QStringLiteral("one"));
        QVERIFY(!env.settings.loadError());
        // Two loads, one signal: the failed first one had no settings to change and did not
        // notify.
        QCOMPARE(changed.size(), 1);

        runTask(env.settings.load()); // an unknown output script fails to read as a whole
        QCOMPARE(env.settings.settings()->customInstructions, QStringLiteral("one"));
        // The status was 200, yet the load counts as failed, and the settings from the load before
        // stay whole instead of being partly replaced.
        QVERIFY(env.settings.hasLoadError());

        runTask(env.settings.load()); // a failure keeps the settings
        // The HTML body carries no message to show, so the text is made from the status code.
        QCOMPARE(env.settings.loadErrorText(), QStringLiteral("Request failed (503)."));
        QCOMPARE(env.settings.settings()->customInstructions, QStringLiteral("one"));
        QCOMPARE(changed.size(), 1);
    }

    void loadWithoutTokenFailsQuietly()
    {
        StoreEnv env(false);
        runTask(env.settings.load());
        QCOMPARE(env.settings.loadErrorText(), QStringLiteral("Sign in to Sayvo."));
        // The missing token is noticed before anything is sent; the error text comes from the
        // app's side.
        QVERIFY(env.service.requests().isEmpty());
    }

    void writesAndClear()
    {
        StoreEnv env;
        QSignalSpy changed(&env.settings, &SettingsStore::settingsChanged);
        env.settings.setSettings(StoreEnv::settingsWith(QStringLiteral("mine")));
        // A separate object with equal content, so the store has to compare values to stay silent
        // here.
        env.settings.setSettings(StoreEnv::settingsWith(QStringLiteral("mine")));
        QCOMPARE(changed.size(), 1); // only real changes notify
        env.settings.clear();
        QVERIFY(!env.settings.hasSettings());
        QVERIFY(!env.settings.hasLoadError());
        // Clearing settings that were present is a change as well: the count goes from 1 to 2.
        QCOMPARE(changed.size(), 2);
    }

    // A load that started before a newer write must not overwrite that write.
    void olderLoadsAreDropped_data()
    {
        QTest::addColumn<QString>("write"); // what happens while the load is in flight
        QTest::addColumn<bool>("loadFails");
        QTest::addColumn<QString>("expected"); // instructions afterwards, "" for absent
        QTest::addColumn<bool>("expectError");
        QTest::newRow("editor save") << "editor" << false << "saved" << false;
        QTest::newRow("sign-out") << "clear" << false << "" << false;
        // A dropped load must not leave its error behind either, or a signed-out store would show
        // a failure.
        QTest::newRow("sign-out, failing load") << "clear" << true << "" << false;
        QTest::newRow("newer load") << "newer load" << false << "newer" << false;
        // The control row: with no write in between, the same slow reply is stored, so the other
        // rows lose it because of the write.
        QTest::newRow("nothing") << "" << false << "old" << false;
    }

    void olderLoadsAreDropped()
    {
        QFETCH(QString, write);
        QFETCH(bool, loadFails);
        QFETCH(QString, expected);
        QFETCH(bool, expectError);
        StoreEnv env;
        FakeService::Reply slow = loadFails
            ? FakeService::Reply::error(500, QStringLiteral("x"), QStringLiteral("Down."))
            : FakeService::Reply::json(200, StoreEnv::settingsJson("old"));
        // Holds the first reply back long enough for the write below to come first.
        slow.delayMs = 60;
        env.service.queue("GET", QStringLiteral("/v1/settings"), slow);
        env.service.queue("GET", QStringLiteral("/v1/settings"),
            FakeService::Reply::json(200, StoreEnv::settingsJson("newer")));

        const auto older = watch(env.settings.load());
        // The first request must have arrived before going on; otherwise the newer load could be
        // handed the slow reply meant for the older one.
        QVERIFY(env.service.waitForRequests(1));
        if (write == u"editor")
            env.settings.setSettings(StoreEnv::settingsWith(QStringLiteral("saved")));
        else if (write == u"clear")
            env.settings.clear();
        else if (write == u"newer load")
            runTask(env.settings.load()); // a second connection answers at once
        // A load whose reply is dropped still finishes its task, so its caller is not left
        // waiting.
        QVERIFY(StoreEnv::spinUntil([&] { return older->done; }));

        // An empty expectation means no settings at all, which has to be checked without
        // dereferencing settings().
        if (expected.isEmpty())
            QVERIFY(!env.settings.hasSettings());
        else
            QCOMPARE(env.settings.settings()->customInstructions, expected);
        QCOMPARE(env.settings.hasLoadError(), expectError);
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
