/*
 * Checks two view models against a fake service: the account card, which turns a stored user into
 * display text, and the name row, which saves an edited name with PUT /v1/me. The card tests put a
 * user into the auth store and read the strings back at once. The name tests go through NameEnv,
 * whose route handler answers each save, late or with an error when told to. Two clocks are in
 * play: typing delays and status expiry move when a test advances env.timers, while requests and
 * replies need the event loop to run, which waitSent, settle and QTRY_COMPARE do.
 */
#include <QtTest>

#include "base/Formats.h"
#include "pages/settings/AccountCardModel.h"
#include "pages/settings/NameRowModel.h"
#include "support/StoreEnv.h"

namespace {

// The id is fixed, so calling setUser again with another name is a change to the same account, not
// a switch to a different one.
APIUser account(const QString &email, std::optional<QString> name, qint64 words, std::optional<qint64> perDay)
{
    return APIUser { QStringLiteral("u1"), email, std::move(name), words, perDay };
}

// The id matches account(), so a reply reads as the same user. Building it through QJsonObject
// keeps names with quotes or other special characters valid JSON.
QByteArray userJsonNamed(const QString &name)
{
    return QJsonDocument(QJsonObject { { QStringLiteral("id"), QStringLiteral("u1") },
                             { QStringLiteral("email"), QStringLiteral("ana@example.com") },
                             { QStringLiteral("name"), name }, { QStringLiteral("words_remaining"), 5000 } })
        .toJson(QJsonDocument::Compact);
}

// The name row over the fake service: PUT /v1/me answers with the name it was sent, after the
// delays queued (in order), or refuses the indexes in failing.
struct NameEnv
{
    // Declared before row, which holds references into it: members are destroyed in reverse order,
    // so the stores outlive the row.
    StoreEnv env;
    // Milliseconds by arrival order, starting at 0. Requests past the end of the list are answered
    // without delay.
    QList<int> delays;
    // Zero-based arrival indexes, on the same count as delays, so one request can be both late and
    // refused.
    QSet<int> failing;
    int served = 0;
    std::unique_ptr<NameRowModel> row;

    explicit NameEnv(std::optional<QString> storedName = QStringLiteral("Ana"))
    {
        // The handler captures this and reads delays and failing per request, so tests may fill
        // them after construction, as long as it is before the request arrives.
        env.service.route("PUT", QStringLiteral("/v1/me"), [this](const FakeService::Request &r) {
            const int index = served++;
            FakeService::Reply reply = failing.contains(index)
                ? FakeService::Reply::error(
                    422, QStringLiteral("bad_name"), QStringLiteral("That name is too long."))
                : FakeService::Reply::json(
                    200, userJsonNamed(r.json().value(QStringLiteral("name")).toString()));
            // The index was taken on arrival, so a long delay on an early request lets a later one
            // be answered first.
            reply.delayMs = delays.value(index, 0);
            return reply;
        });
        // The account is known before make() runs, so the row finds a name to load as soon as it
        // is built.
        env.auth->setUser(account(QStringLiteral("ana@example.com"), storedName, 5000, std::nullopt));
    }

    // The null check covers tests that drop the row themselves. Without it the wait would
    // dereference a null pointer.
    ~NameEnv()
    {
        // Every save is answered before the stores go.
        StoreEnv::spinUntil([this] { return !row || row->savesInFlight() == 0; });
        row.reset();
    }

    // Calling this again destroys the previous row, and references returned earlier dangle.
    NameRowModel &make()
    {
        row = std::make_unique<NameRowModel>(env.api, *env.auth, env.timers);
        return *row;
    }

    // Reads what the service received, in order, including saves it went on to refuse.
    QStringList sent() const
    {
        QStringList out;
        for (const auto &r : env.service.requests("PUT", QStringLiteral("/v1/me")))
            out << r.json().value(QStringLiteral("name")).toString();
        return out;
    }

    // The count is the total since the start, not the number of new requests: a second save is
    // awaited with waitSent(2).
    bool waitSent(int count) { return env.service.waitForRequests(count); }
    // Needs a row. Returns true at once when no save is out, so it proves nothing about a save
    // still waiting for its typing delay. A submitted save counts as in flight straight away.
    bool settle()
    {
        return StoreEnv::spinUntil([this] { return row->savesInFlight() == 0; });
    }
};

} // namespace

// The Settings page's account card and its name row.
class TestAccountCard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Optional values travel as QVariant so that an invalid one can mean none, which keeps it
    // distinct from an empty string or 0. Numbers are wrapped in qint64 because a value's type
    // must match its column's exactly.
    void card_data()
    {
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QVariant>("name"); // invalid: none
        QTest::addColumn<qint64>("words");
        QTest::addColumn<QVariant>("perDay"); // invalid: none
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shownEmail");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<bool>("warns");
        QTest::addColumn<QString>("pace");

        const QString never = QStringLiteral("Words never expire.");
        // With known false the input columns go unused. The e-mail shown is a single space here,
        // whereas an account with an empty e-mail shows an empty string.
        QTest::newRow("no account") << false << "" << QVariant() << qint64(0) << QVariant() << "S"
                                    << "Your account"
                                    << " "
                                    << "…" << false << "Loading your balance…";
        // Without a name the initial comes from the e-mail, upper-cased, and the title falls back
        // to a fixed text.
        QTest::newRow("no name") << true << "ana@example.com" << QVariant() << qint64(12500) << QVariant()
                                 << "A"
                                 << "Your account"
                                 << "ana@example.com"
                                 << "12,500 words left" << false << never;
        // QVariant(QString()) is valid, so this reaches the card as a name that is present but
        // empty, and must look the same as no name.
        QTest::newRow("an empty name")
            << true << "bo@example.com" << QVariant(QString()) << qint64(900) << QVariant() << "B"
            << "Your account"
            << "bo@example.com"
            << "900 words left" << false << never;
        // Just the initial is upper-cased; the title keeps the name as stored.
        QTest::newRow("named") << true << "ana@example.com" << QVariant(QStringLiteral("ana")) << qint64(1)
                               << QVariant() << "A"
                               << "ana"
                               << "ana@example.com"
                               << "1 words left" << false << never;
        // A pace is known, yet the paused text wins over it once the balance is 0.
        QTest::newRow("0 words") << true << "ana@example.com" << QVariant(QStringLiteral("Ana")) << qint64(0)
                                 << QVariant(qint64(1200)) << "A"
                                 << "Ana"
                                 << "ana@example.com"
                                 << "0 words left" << true << "Dictation is paused until you add more.";
        QTest::newRow("a negative balance")
            << true << "ana@example.com" << QVariant(QStringLiteral("Ana")) << qint64(-40) << QVariant()
            << "A"
            << "Ana"
            << "ana@example.com"
            << "-40 words left" << true << "Dictation is paused until you add more.";
        // A pace of 0 gives no number of days to divide out, so it is treated like no pace.
        QTest::newRow("no pace: 0 a day") << true << "ana@example.com" << QVariant(QStringLiteral("Ana"))
                                          << qint64(5000) << QVariant(qint64(0)) << "A"
                                          << "Ana"
                                          << "ana@example.com"
                                          << "5,000 words left" << false << never;
        // 365,000 / 1,000 is exactly 365 days, the first value for which no estimate is given. The
        // "just under a year" row, one word less, sits on the other side of the limit.
        QTest::newRow("a year or more") << true << "ana@example.com" << QVariant(QStringLiteral("Ana"))
                                        << qint64(365000) << QVariant(qint64(1000)) << "A"
                                        << "Ana"
                                        << "ana@example.com"
                                        << "365,000 words left" << false << never;
        // 25,200 / 1,200 = 21 days, which is 3 weeks.
        QTest::newRow("about 3 weeks at 1,200 a day")
            << true << "ana@example.com" << QVariant(QStringLiteral("Ana")) << qint64(25200)
            << QVariant(qint64(1200)) << "A"
            << "Ana"
            << "ana@example.com"
            << "25,200 words left" << false << "That's about 3 weeks at about 1,200 words a day.";
        // 500 / 1,200 is about 0.4 of a day, so the text must not round to 0 days.
        QTest::newRow("less than a day")
            << true << "ana@example.com" << QVariant(QStringLiteral("Ana")) << qint64(500)
            << QVariant(qint64(1200)) << "A"
            << "Ana"
            << "ana@example.com"
            << "500 words left" << false << "That's less than a day at about 1,200 words a day.";
        // 364,999 / 1,000 = 364.999 days, still under the limit, so an estimate appears, in
        // months.
        QTest::newRow("just under a year")
            << true << "ana@example.com" << QVariant(QStringLiteral("Ana")) << qint64(364999)
            << QVariant(qint64(1000)) << "A"
            << "Ana"
            << "ana@example.com"
            << "364,999 words left" << false << "That's about 12 months at about 1,000 words a day.";
        QTest::newRow("a negative pace") << true << "ana@example.com" << QVariant(QStringLiteral("Ana"))
                                         << qint64(5000) << QVariant(qint64(-3)) << "A"
                                         << "Ana"
                                         << "ana@example.com"
                                         << "5,000 words left" << false << never;
        // The fox takes two UTF-16 units, so taking the first QChar as the initial would give half
        // a character.
        QTest::newRow("an emoji first") << true << "e@example.com" << QVariant(QStringLiteral("🦊 Fox"))
                                        << qint64(10) << QVariant() << "🦊"
                                        << "🦊 Fox"
                                        << "e@example.com"
                                        << "10 words left" << false << never;
        // The letter and its combining accent are two code points but one visible character: both
        // belong in the initial, and upper-casing must keep the accent.
        QTest::newRow("an accent first")
            << true << "e@example.com" << QVariant(QStringLiteral("e\u0301lodie")) << qint64(10) << QVariant()
            << "E\u0301"
            << "e\u0301lodie"
            << "e@example.com"
            << "10 words left" << false << never;
        // The model passes the text through unescaped and uninterpreted, so whatever displays it
        // has to treat it as plain text.
        QTest::newRow("markup is plain text")
            << true << "<b>x</b>@example.com" << QVariant(QStringLiteral("<i>")) << qint64(10) << QVariant()
            << "<"
            << "<i>"
            << "<b>x</b>@example.com"
            << "10 words left" << false << never;
        // Neither a name nor an e-mail leaves nothing to take an initial from, so it is empty.
        QTest::newRow("an empty e-mail") << true << "" << QVariant() << qint64(10) << QVariant() << ""
                                         << "Your account"
                                         << ""
                                         << "10 words left" << false << never;
    }

    void card()
    {
        QFETCH(bool, known);
        QFETCH(QString, email);
        QFETCH(QVariant, name);
        QFETCH(qint64, words);
        QFETCH(QVariant, perDay);
        QFETCH(QString, initial);
        QFETCH(QString, title);
        QFETCH(QString, shownEmail);
        QFETCH(QString, headline);
        QFETCH(bool, warns);
        QFETCH(QString, pace);

        StoreEnv env;
        Formats formats(QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc());
        AccountCardModel card(*env.auth, env.events, formats);
        QSignalSpy changed(&card, &AccountCardModel::changed);
        if (known) {
            // An invalid variant becomes nullopt; a valid one holding an empty string or 0 stays a
            // present value.
            env.auth->setUser(account(email, name.isValid() ? std::optional(name.toString()) : std::nullopt,
                words, perDay.isValid() ? std::optional(perDay.toLongLong()) : std::nullopt));
            // One new user gives one signal, however many of the card's texts it alters. No event
            // loop runs in between, so the update is synchronous.
            QCOMPARE(changed.count(), 1);
        }
        QCOMPARE(card.hasAccount(), known);
        QCOMPARE(card.initial(), initial);
        QCOMPARE(card.title(), title);
        QCOMPARE(card.email(), shownEmail);
        QCOMPARE(card.balanceHeadline(), headline);
        QCOMPARE(card.headlineWarns(), warns);
        QCOMPARE(card.paceLine(), pace);
    }

    void addMoreWordsAsksForTheSection()
    {
        StoreEnv env;
        Formats formats(QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc());
        AccountCardModel card(*env.auth, env.events, formats);
        // The card does not open anything itself; its request goes out as a signal on the shared
        // AppEvents.
        QSignalSpy shown(&env.events, &AppEvents::sayvoShowAddWords);
        card.addMoreWords();
        QCOMPARE(shown.count(), 1);
    }

    void aBurstSendsOnceAfterTheDelay()
    {
        NameEnv n;
        NameRowModel &row = n.make();
        QVERIFY(row.isLoaded());
        QCOMPARE(row.name(), QStringLiteral("Ana"));
        // Each keystroke comes 500 ms after the last and restarts the 800 ms delay. By the end
        // 2,000 ms have passed since the first one, so a timer that was not restarted would
        // already have sent.
        for (const char *typed : { "An", "A", "Al", "Ali" }) {
            row.setName(QString::fromLatin1(typed));
            n.env.timers.advance(500);
        }
        QCOMPARE(n.sent(), QStringList());
        QCOMPARE(row.statusKind(), int(StatusText::Idle));
        // 500 ms from the loop plus 299 makes 799 since the last keystroke; the next single
        // millisecond completes the 800.
        n.env.timers.advance(299);
        QCOMPARE(row.statusKind(), int(StatusText::Idle));
        n.env.timers.advance(1);
        QCOMPARE(row.statusKind(), int(StatusText::Saving));
        QVERIFY(n.waitSent(1));
        QVERIFY(n.settle());
        QCOMPARE(n.sent(), QStringList { "Ali" });
        QCOMPARE(n.env.auth->userName(), QStringLiteral("Ali"));
        QCOMPARE(row.statusKind(), int(StatusText::Saved));
        QCOMPARE(row.statusMessage(), QStringLiteral("Saved"));
        // Saved stays up for 2,000 ms of manual time, checked on both sides of the limit.
        n.env.timers.advance(1999);
        QCOMPARE(row.statusKind(), int(StatusText::Saved));
        n.env.timers.advance(1);
        QCOMPARE(row.statusKind(), int(StatusText::Idle));
        // The account the service answered refills nothing.
        QCOMPARE(row.name(), QStringLiteral("Ali"));
        n.env.timers.advance(5000);
        QCOMPARE(n.sent().size(), 1);
    }

    void returnSavesAtOnceTrimmed()
    {
        NameEnv n;
        NameRowModel &row = n.make();
        // Surrounding spaces and the newline are removed from what is sent, not from the field.
        row.setName(QStringLiteral("  Bea \n"));
        row.submit();
        QCOMPARE(row.statusKind(), int(StatusText::Saving));
        QVERIFY(n.waitSent(1));
        QVERIFY(n.settle());
        QCOMPARE(n.sent(), QStringList { "Bea" });
        QCOMPARE(row.name(), QStringLiteral("  Bea \n")); // the field keeps what was typed
        // The pending 0.8 s save was replaced: nothing more goes out.
        n.env.timers.advance(5000);
        QCOMPARE(n.sent().size(), 1);
    }

    void theFilledNameSendsNothingUnlessPadded_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("a name") << QVariant(QStringLiteral("Ana")) << QStringList();
        QTest::newRow("no name") << QVariant() << QStringList();
        // The stored name differs from its trimmed form, so merely loading it leads to one save
        // that cleans it up.
        QTest::newRow("a padded name") << QVariant(QStringLiteral(" Ana ")) << QStringList { "Ana" };
    }

    void theFilledNameSendsNothingUnlessPadded()
    {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, sent);
        NameEnv n(stored.isValid() ? std::optional(stored.toString()) : std::nullopt);
        NameRowModel &row = n.make();
        // An invalid variant converts to an empty string, which is also what the field shows for
        // an account without a name.
        QCOMPARE(row.name(), stored.toString());
        n.env.timers.advance(NameRowModel::typingDelayMs);
        if (!sent.isEmpty())
            QVERIFY(n.waitSent(sent.size()));
        QVERIFY(n.settle());
        // When nothing is expected there is no request to wait for, so this gives a stray one time
        // to arrive.
        QTest::qWait(20);
        QCOMPARE(n.sent(), sent);
        // Typing back to the current name sends nothing either.
        row.setName(row.name() + QStringLiteral("x"));
        // In the padded case the reply has made "Ana" the current name, so that is what gets typed
        // back. Both edits fall within one delay, so the intermediate "x" is never due for
        // sending.
        row.setName(sent.isEmpty() ? stored.toString() : sent[0]);
        n.env.timers.advance(NameRowModel::typingDelayMs);
        QCOMPARE(n.sent(), sent);
    }

    void notLoadedUntilAnAccountIsKnown()
    {
        StoreEnv env;
        NameRowModel row(env.api, *env.auth, env.timers);
        QVERIFY(!row.isLoaded());
        // Before loading, neither the typing delay nor an explicit submit may send, or a name
        // could be saved over one not yet seen.
        row.setName(QStringLiteral("Zed"));
        row.submit();
        env.timers.advance(5000);
        QVERIFY(env.service.requests().isEmpty());

        QSignalSpy loaded(&row, &NameRowModel::loadedChanged);
        env.auth->setUser(account(QStringLiteral("z@example.com"), QStringLiteral("Zoe"), 10, std::nullopt));
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(row.name(), QStringLiteral("Zoe"));
        // Later changes of the account never refill the field.
        env.auth->setUser(account(QStringLiteral("z@example.com"), QStringLiteral("Zia"), 10, std::nullopt));
        QCOMPARE(row.name(), QStringLiteral("Zoe"));
    }

    void typingAgainClearsSaved()
    {
        NameEnv n;
        NameRowModel &row = n.make();
        row.setName(QStringLiteral("Cy"));
        row.submit();
        QVERIFY(n.settle());
        QCOMPARE(row.statusKind(), int(StatusText::Saved));
        // Half of Saved's 2,000 ms, so the return to Idle below must come from the typing and not
        // from the message expiring.
        n.env.timers.advance(1000);
        row.setName(QStringLiteral("Cyd"));
        QCOMPARE(row.statusKind(), int(StatusText::Idle));
    }

    void aFailedSaveShowsItsMessage()
    {
        NameEnv n;
        // Refuses the first save alone; the one started at the end is accepted, and NameEnv's
        // destructor waits for its answer.
        n.failing = { 0 };
        NameRowModel &row = n.make();
        row.setName(QStringLiteral("A very long name"));
        row.submit();
        QVERIFY(n.waitSent(1));
        QVERIFY(n.settle());
        QCOMPARE(row.statusKind(), int(StatusText::Failed));
        QCOMPARE(row.statusMessage(), QStringLiteral("That name is too long."));
        QCOMPARE(row.name(), QStringLiteral("A very long name"));
        // A refusal leaves the stored account alone, while the field keeps the rejected text for
        // the user to correct.
        QCOMPARE(n.env.auth->userName(), QStringLiteral("Ana"));
        // The message stays until the next save starts.
        n.env.timers.advance(10000);
        QCOMPARE(row.statusKind(), int(StatusText::Failed));
        row.setName(QStringLiteral("Al"));
        n.env.timers.advance(NameRowModel::typingDelayMs);
        QCOMPARE(row.statusKind(), int(StatusText::Saving));
    }

    // An older save answered after a newer one does not put the older name back.
    void repliesInReverseOrder_data()
    {
        QTest::addColumn<bool>("olderFails");
        QTest::newRow("both succeed") << false;
        QTest::newRow("the older one fails") << true;
    }

    void repliesInReverseOrder()
    {
        QFETCH(bool, olderFails);
        NameEnv n;
        // "Old" is request 0 and held for 400 ms; "New" is request 1 and answered at once, so the
        // replies arrive in reverse.
        n.delays = { 400, 0 };
        if (olderFails)
            n.failing = { 0 };
        NameRowModel &row = n.make();
        row.setName(QStringLiteral("Old"));
        row.submit();
        // "Old" must have arrived before "New" is submitted, as delays and failing go by arrival
        // order.
        QVERIFY(n.waitSent(1));
        row.setName(QStringLiteral("New"));
        row.submit();
        QVERIFY(n.waitSent(2));
        // Polls the status instead of calling settle(), which would wait for both replies and miss
        // the state while "Old" is still out.
        QTRY_COMPARE(row.statusKind(), int(StatusText::Saved));
        QCOMPARE(n.env.auth->userName(), QStringLiteral("New"));
        // Now the late reply has come in. Neither its name nor, in the failing case, its error may
        // replace the newer result. Manual time stands still, so Saved cannot have expired.
        QVERIFY(n.settle());
        QCOMPARE(n.sent(), (QStringList { "Old", "New" }));
        QCOMPARE(n.env.auth->userName(), QStringLiteral("New"));
        QCOMPARE(row.statusKind(), int(StatusText::Saved));
    }

    void theRowGoesWhileASaveIsOut()
    {
        NameEnv n;
        n.delays = { 200 };
        NameRowModel &row = n.make();
        row.setName(QStringLiteral("Dee"));
        row.submit();
        QVERIFY(n.waitSent(1));
        // The request has reached the service but its reply is 200 ms away, so the reply handling
        // must not depend on the row still existing.
        n.row.reset();
        // The account store outlives the page: the answer still names the account.
        QTRY_COMPARE(n.env.auth->userName(), QStringLiteral("Dee"));
    }
};

// The test class is declared in this .cpp, so its moc output has to be included here for Q_OBJECT
// to link.
QTEST_MAIN(TestAccountCard)
#include "tst_accountcard.moc"
