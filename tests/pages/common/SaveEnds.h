#pragma once

#include "service/SettingsSaveQueue.h"
#include "shell/kit/StatusText.h"
#include "support/StoreEnv.h"

#include <QtTest>

// The ends an editor's save can come to against the fake service, its reply held a moment:
// stored, refused with a message, refused with an empty message, answered after a sign-out,
// answered after the quit began. Each editor's test runs its save through every one.
enum class SaveEnd { Ok, ErrorWithMessage, ErrorWithEmptyMessage, AfterSignOut, AfterQuitBegan };
Q_DECLARE_METATYPE(SaveEnd)

namespace SaveEnds {

inline constexpr int heldMs = 200;

// Columns: the end; the status the editor shows after it; its message; whether the store
// holds the service's answer afterwards.
inline void addRows()
{
    QTest::addColumn<SaveEnd>("end");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("stored");
    QTest::newRow("reply ok") << SaveEnd::Ok << int(StatusText::Saved) << QString() << true;
    QTest::newRow("error with message")
        << SaveEnd::ErrorWithMessage << int(StatusText::Failed) << QStringLiteral("Could not save.") << false;
    QTest::newRow("error with empty message") << SaveEnd::ErrorWithEmptyMessage << int(StatusText::Failed)
                                              << QStringLiteral("Request failed (500).") << false;
    QTest::newRow("reply after sign-out")
        << SaveEnd::AfterSignOut << int(StatusText::Idle) << QString() << false;
    QTest::newRow("reply after quit began")
        << SaveEnd::AfterQuitBegan << int(StatusText::Saved) << QString() << true;
}

// Queues the next PUT's refusal, held like the others; the standing route answers the rest.
inline void queueReply(StoreEnv &env, SaveEnd end)
{
    if (end != SaveEnd::ErrorWithMessage && end != SaveEnd::ErrorWithEmptyMessage)
        return;
    FakeService::Reply reply = FakeService::Reply::error(500, QStringLiteral("boom"),
        end == SaveEnd::ErrorWithMessage ? QStringLiteral("Could not save.") : QStringLiteral(""));
    reply.delayMs = heldMs;
    env.service.queue("PUT", QStringLiteral("/v1/settings"), reply);
}

// With the save sent and its reply held: signs out, or begins the quit (which waits for the
// reply), or lets the reply come.
inline void finish(StoreEnv &env, SaveEnd end)
{
    QVERIFY(env.service.waitForRequests(1));
    if (end == SaveEnd::AfterSignOut)
        env.auth->signOut();
    if (end == SaveEnd::AfterQuitBegan) {
        QVERIFY(env.settings.flushForQuit(10000));
        QCOMPARE(env.settings.saves().pending(), 0);
        return;
    }
    QVERIFY(StoreEnv::spinUntil([&env] { return env.settings.saves().pending() == 0; }));
    QCoreApplication::processEvents();
}

} // namespace SaveEnds
