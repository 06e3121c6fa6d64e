#include <QtTest>

#include "service/SettingsSaveQueue.h"
#include "support/StoreEnv.h"
#include "support/TaskOutcome.h"

#include <QJsonArray>

namespace {

SettingsPatch wordsPatch(const QStringList &words)
{
    SettingsPatch p;
    p.vocabulary = words;
    return p;
}

QStringList bodyWords(const FakeService::Request &r)
{
    QStringList out;
    for (const auto &v : r.json().value(QStringLiteral("vocabulary")).toArray())
        out << v.toString();
    return out;
}

} // namespace

class TestSettingsSaveQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Three saves whose replies would come back in reverse if they were sent together: the
    // service sees them one at a time in the order made, each caller gets its own reply,
    // and every reply reaches the store in turn. A failure in the middle does not stop the
    // rest and is its own caller's alone.
    void savesGoOneAtATimeInOrder_data()
    {
        QTest::addColumn<int>("failing"); // index of the save the service refuses, -1 none
        QTest::newRow("all succeed") << -1;
        QTest::newRow("middle fails") << 1;
        QTest::newRow("first fails") << 0;
    }

    void savesGoOneAtATimeInOrder()
    {
        QFETCH(int, failing);
        StoreEnv env;
        const QList<QStringList> lists { { QStringLiteral("A") },
            { QStringLiteral("A"), QStringLiteral("B") },
            { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") } };
        QList<std::shared_ptr<TaskOutcome<RemoteSettings>>> outcomes;
        QList<int> answeredWhenSent; // callers answered when each request reached the service
        int served = 0;
        QObject::connect(&env.service, &FakeService::requestReceived, &env.service, [&] {
            answeredWhenSent << int(
                std::count_if(outcomes.cbegin(), outcomes.cend(), [](const auto &o) { return o->done; }));
        });
        env.service.route("PUT", QStringLiteral("/v1/settings"), [&](const FakeService::Request &r) {
            const int index = served++;
            FakeService::Reply reply = index == failing
                ? FakeService::Reply::error(500, QStringLiteral("boom"), QStringLiteral("Could not save."))
                : FakeService::Reply::json(200, StoreEnv::settingsJsonWithWords(bodyWords(r)));
            reply.delayMs = 80 - 30 * index; // the first answered last if all went at once
            return reply;
        });
        QList<QStringList> stored;
        QObject::connect(&env.settings, &SettingsStore::settingsChanged, &env.settings,
            [&] { stored << env.settings.settings()->vocabulary; });
        QSignalSpy pending(&env.settings.saves(), &SettingsSaveQueue::pendingChanged);

        for (const auto &list : lists)
            outcomes << watch(env.settings.save(wordsPatch(list)));
        QCOMPARE(env.settings.saves().pending(), 3);
        QCOMPARE(env.settings.saves().pendingVocabulary(), std::optional<QStringList>(lists.last()));
        QVERIFY(StoreEnv::spinUntil([&] { return outcomes.last()->done; }));

        const auto requests = env.service.requests("PUT", QStringLiteral("/v1/settings"));
        QCOMPARE(requests.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(bodyWords(requests[i]), lists[i]);
        QCOMPARE(answeredWhenSent, (QList<int> { 0, 1, 2 }));
        QList<QStringList> expectedStored;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(outcomes[i]->done);
            QCOMPARE(outcomes[i]->order, outcomes[0]->order + i);
            if (i == failing) {
                const auto error = outcomes[i]->errorAs<ServiceError>();
                QVERIFY(error);
                QCOMPARE(error->description(), QStringLiteral("Could not save."));
            } else {
                QVERIFY(outcomes[i]->ok());
                QCOMPARE(outcomes[i]->value->vocabulary, lists[i]);
                expectedStored << lists[i];
            }
        }
        QCOMPARE(stored, expectedStored);
        QCOMPARE(env.settings.saves().pending(), 0);
        QVERIFY(!env.settings.saves().pendingVocabulary());
        QCOMPARE(pending.size(), 6); // three queued, three answered
    }

    // A save of other members does not hide the vocabulary of an earlier one still queued.
    void pendingVocabularySkipsOtherSaves()
    {
        StoreEnv env;
        FakeService::Reply slow
            = FakeService::Reply::json(200, StoreEnv::settingsJsonWithWords({ QStringLiteral("X") }));
        slow.delayMs = 40;
        env.service.route("PUT", QStringLiteral("/v1/settings"), slow);
        auto first = watch(env.settings.save(wordsPatch({ QStringLiteral("X") })));
        SettingsPatch instructions;
        instructions.customInstructions = QStringLiteral("Be brief.");
        auto second = watch(env.settings.save(instructions));
        QCOMPARE(env.settings.saves().pendingVocabulary(),
            std::optional<QStringList>(QStringList { QStringLiteral("X") }));
        QVERIFY(StoreEnv::spinUntil([&] { return second->done; }));
        QVERIFY(first->ok());
        QVERIFY(second->ok());
        const auto requests = env.service.requests("PUT", QStringLiteral("/v1/settings"));
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].json().keys(), QStringList { QStringLiteral("custom_instructions") });
    }

    // A sign-out ends the saves of its session: the one in flight has its reply dropped
    // (the cleared store stays empty, also after the next account's load), and the ones still
    // queued are never sent. Their callers hear that the session ended.
    void signOutEndsTheSessionsSaves()
    {
        StoreEnv env;
        FakeService::Reply slow
            = FakeService::Reply::json(200, StoreEnv::settingsJsonWithWords({ QStringLiteral("Old") }));
        slow.delayMs = 200;
        env.service.route("PUT", QStringLiteral("/v1/settings"), slow);
        env.service.route("GET", QStringLiteral("/v1/settings"),
            FakeService::Reply::json(200, StoreEnv::settingsJsonWithWords({ QStringLiteral("New") })));
        auto inFlight = watch(env.settings.save(wordsPatch({ QStringLiteral("Old") })));
        auto queued
            = watch(env.settings.trySave(wordsPatch({ QStringLiteral("Old"), QStringLiteral("Two") })));
        QVERIFY(env.service.waitForRequests(1));
        env.auth->signOut();
        env.auth->signIn(QStringLiteral("tok-2"), StoreEnv::user(5));
        QVERIFY(StoreEnv::spinUntil([&] { return inFlight->done && queued->done; }));
        QVERIFY(inFlight->errorAs<SessionEndedError>());
        QCOMPARE(queued->value->kind(), SaveOutcome::Dropped);
        QVERIFY(StoreEnv::spinUntil([&] { return env.settings.hasSettings(); }));
        QTest::qWait(50);
        QCOMPARE(env.settings.settings()->vocabulary, QStringList { QStringLiteral("New") });
        QCOMPARE(env.service.requests("PUT", QStringLiteral("/v1/settings")).size(), 1);
        QCOMPARE(env.settings.saves().pending(), 0);
    }

    // A save's end as a value: a refusal without a message still reads as a failure.
    void trySaveOutcomes_data()
    {
        QTest::addColumn<int>("status"); // 200: stored
        QTest::addColumn<QString>("serviceMessage");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("stored") << 200 << QString() << int(SaveOutcome::Ok) << QString();
        QTest::newRow("refused with a message")
            << 500 << QStringLiteral("Could not save.") << int(SaveOutcome::Failed)
            << QStringLiteral("Could not save.");
        QTest::newRow("refused with an empty message")
            << 500 << QStringLiteral("") << int(SaveOutcome::Failed) << QStringLiteral("Request failed (500).");
    }

    void trySaveOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QString, serviceMessage);
        QFETCH(int, kind);
        QFETCH(QString, message);
        StoreEnv env;
        env.service.route("PUT", QStringLiteral("/v1/settings"),
            status == 200
                ? FakeService::Reply::json(200, StoreEnv::settingsJsonWithWords({ QStringLiteral("A") }))
                : FakeService::Reply::error(status, QStringLiteral("boom"), serviceMessage));
        const auto outcome = runTask(env.settings.trySave(wordsPatch({ QStringLiteral("A") })));
        QVERIFY(outcome.ok());
        QCOMPARE(int(outcome.value->kind()), kind);
        QCOMPARE(outcome.value->message(), message);
        QVERIFY(!SaveOutcome::failed(QString()).message().isEmpty());
    }

    // A save overtakes an older load: the load's late reply is dropped.
    void saveOutranksOlderLoad()
    {
        StoreEnv env;
        FakeService::Reply slow = FakeService::Reply::json(200, StoreEnv::settingsJson("old"));
        slow.delayMs = 80;
        env.service.queue("GET", QStringLiteral("/v1/settings"), slow);
        env.service.route("PUT", QStringLiteral("/v1/settings"),
            FakeService::Reply::json(200, StoreEnv::settingsJsonWithWords({ QStringLiteral("Mine") })));
        auto load = watch(env.settings.load());
        QVERIFY(env.service.waitForRequests(1));
        auto save = watch(env.settings.save(wordsPatch({ QStringLiteral("Mine") })));
        QVERIFY(StoreEnv::spinUntil([&] { return load->done && save->done; }));
        QCOMPARE(env.settings.settings()->vocabulary, QStringList { QStringLiteral("Mine") });
    }
};

QTEST_GUILESS_MAIN(TestSettingsSaveQueue)
#include "tst_settingssavequeue.moc"
