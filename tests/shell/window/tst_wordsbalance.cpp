/*
 * Checks the sidebar's words balance: the texts and colours it derives from the account, its
 * popover, and when it asks the service again. Tests set the fake service's answer with
 * routeAccount(), let the store fetch it through refresh(), and read the model's lines. Opening
 * the popover starts another refresh, which refreshesDone() waits for and counts. Counts cover the
 * whole test since its start or the last clearRequests(), so a test's own first refresh is
 * included.
 */
#include <QtTest>

#include "shell/kit/Palette.h"
#include "shell/window/WordsBalanceModel.h"
#include "support/StoreEnv.h"
#include "support/TaskOutcome.h"

// The sidebar's balance against the account store on the fake service.
class TestWordsBalance : public QObject
{
    Q_OBJECT

    static inline const QString mePath = QStringLiteral("/v1/me");

    // Sets the answer to GET on mePath; calling it again changes what later refreshes receive.
    // perDay is raw JSON text: empty leaves the field out altogether, which is a different case
    // from "0".
    static void routeAccount(StoreEnv &env, qint64 words, const QString &perDay)
    {
        env.service.route("GET", mePath,
            FakeService::Reply::json(200,
                QStringLiteral(R"({"id":"u1","email":"ana@example.com","words_remaining":%1%2})")
                    .arg(words)
                    .arg(perDay.isEmpty() ? QString() : QStringLiteral(",\"words_per_day\":") + perDay)
                    .toUtf8()));
    }

    // Waits until count refreshes went out and the balance's were answered.
    static bool refreshesDone(StoreEnv &env, const WordsBalanceModel &balance, int count)
    {
        // Waiting for the request comes first, since isRefreshing() alone could be false before
        // anything was sent. The exact comparison at the end also catches a refresh too many.
        if (!env.service.waitForRequests(count)
            || !StoreEnv::spinUntil([&] { return !balance.isRefreshing(); }))
            return false;
        return env.service.requests("GET", mePath).size() == count;
    }

private Q_SLOTS:
    // The expected texts group digits the US way, as in "12,345", so the machine's own locale must
    // not show through.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void hiddenUntilTheAccountIsKnown()
    {
        StoreEnv env;
        routeAccount(env, 12345, {});
        WordsBalanceModel balance(*env.auth, env.events);
        QSignalSpy changed(&balance, &WordsBalanceModel::balanceChanged);
        QVERIFY(!balance.isShown());
        QCOMPARE(balance.description(), QString());
        // No popover without a balance.
        balance.toggle();
        QVERIFY(!balance.showsPopover());
        // Neither building the model nor toggling it without an account may send a request.
        QCOMPARE(env.service.requests().size(), 0);

        runTask(env.auth->refresh());
        QVERIFY(balance.isShown());
        QVERIFY(changed.size() >= 1);
        QCOMPARE(balance.description(), QStringLiteral("12,345 words"));
        QCOMPARE(balance.shortLabel(), QStringLiteral("left to dictate"));
        QCOMPARE(balance.descriptionColor(), QColor::fromRgb(Palette::ink));
        QCOMPARE(balance.accessibilityLabel(), QStringLiteral("12,345 words. 12,345 words left."));
        QCOMPARE(balance.accessibilityHint(), QStringLiteral("Shows your balance and how to get more words"));
    }

    // The lines follow every account the store publishes; an open popover is refreshed
    // once per opening.
    void followsTheAccountAndRefreshesOnEachOpening()
    {
        StoreEnv env;
        routeAccount(env, 900, QStringLiteral("1000"));
        runTask(env.auth->refresh());
        env.service.clearRequests();
        WordsBalanceModel balance(*env.auth, env.events);
        // 900 words at 1,000 a day last 0.9 of a day, hence less than a day. The description warns
        // already, while the headline keeps its normal colour as long as words remain.
        QCOMPARE(balance.description(), QStringLiteral("Less than a day left"));
        QCOMPARE(balance.descriptionColor(), QColor::fromRgb(Palette::warning));
        QCOMPARE(balance.headline(), QStringLiteral("900 words left"));
        QCOMPARE(balance.headlineColor(), QColor::fromRgb(Palette::ink));

        // Changed behind the model's back, so the new lines can only come from the refresh that
        // opening starts.
        routeAccount(env, 0, QStringLiteral("500"));
        QSignalSpy changed(&balance, &WordsBalanceModel::balanceChanged);
        balance.toggle();
        QVERIFY(balance.showsPopover());
        QTRY_COMPARE(balance.description(), QStringLiteral("Out of words"));
        QVERIFY(refreshesDone(env, balance, 1));
        QVERIFY(changed.size() >= 1);
        QCOMPARE(balance.shortLabel(), QStringLiteral("Dictation is paused"));
        QCOMPARE(balance.headline(), QStringLiteral("0 words left"));
        QCOMPARE(balance.headlineColor(), QColor::fromRgb(Palette::warning));
        QCOMPARE(balance.paceSentence(),
            QStringLiteral("You dictate about 500 words a day, so that's out of words."));

        // Closing asks nothing; opening again refreshes again.
        balance.toggle();
        QVERIFY(!balance.showsPopover());
        // Closing what is already closed must change nothing; the exact total of 2 below would
        // expose an extra request.
        balance.setShowsPopover(false);
        balance.toggle();
        QVERIFY(refreshesDone(env, balance, 2));
        QVERIFY(balance.showsPopover());
    }

    void addMoreWordsClosesThePopoverAndAsksOnce()
    {
        StoreEnv env;
        // A pace of zero gives nothing to divide by, so the sentence speaks of later instead of
        // naming a number of days.
        routeAccount(env, 5000, QStringLiteral("0"));
        runTask(env.auth->refresh());
        WordsBalanceModel balance(*env.auth, env.events);
        QSignalSpy popover(&balance, &WordsBalanceModel::showsPopoverChanged);
        QSignalSpy showAddWords(&env.events, &AppEvents::sayvoShowAddWords);
        balance.toggle();
        QCOMPARE(balance.paceSentence(),
            QStringLiteral("After a few days of dictating, you'll see how long your words will last."));

        // The popover is closed before the window hears of Add words.
        bool closedFirst = false;
        // Runs while the signal is being sent and notes whether the popover was closed at that
        // moment. The flag starts false, so it also fails if the signal never comes.
        connect(&env.events, &AppEvents::sayvoShowAddWords, &balance,
            [&] { closedFirst = !balance.showsPopover(); });
        balance.openAddWords();
        QVERIFY(!balance.showsPopover());
        QCOMPARE(showAddWords.size(), 1);
        QVERIFY(closedFirst);
        // One change for opening and one for closing.
        QCOMPARE(popover.size(), 2);
        QVERIFY(refreshesDone(env, balance, 2)); // the one above and the opening's
    }

    void signingOutTakesTheButtonAndThePopoverAway()
    {
        StoreEnv env;
        routeAccount(env, 21000, QStringLiteral("1000"));
        runTask(env.auth->refresh());
        WordsBalanceModel balance(*env.auth, env.events);
        // 21,000 words at 1,000 a day are 21 days, so three weeks.
        QCOMPARE(balance.description(), QStringLiteral("About 3 weeks left"));
        QCOMPARE(balance.shortLabel(), QStringLiteral("21,000 words left"));
        balance.toggle();
        // Lets the opening's refresh finish first, so that no late answer mixes with the signing
        // out.
        QVERIFY(refreshesDone(env, balance, 2));

        env.auth->signOut();
        // Checked without waiting: the button, the popover and the text must be gone by the time
        // signOut() returns.
        QVERIFY(!balance.isShown());
        QVERIFY(!balance.showsPopover());
        QCOMPARE(balance.description(), QString());
    }
};

QTEST_GUILESS_MAIN(TestWordsBalance)
#include "tst_wordsbalance.moc"
