/*
 * Takes the sign-in card's model through its address, code and name steps over a fake HTTP
 * service, and checks what reaches the service, the account store and the secret store. SignInEnv
 * wires these together, and its helpers hand a test a card already standing on the step it needs.
 * A call starts at once but ends in the event loop, so a test routes the reply first, starts the
 * call, then pumps events with spinUntil until isWorking() falls. The resend countdown moves only
 * when a test advances the manual timers, while network delays run in real time. The last two
 * tests load the QML views and watch the same model from the outside.
 */
#include <QtTest>

#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <memory>

#include "base/AppEvents.h"
#include "base/Defaults.h"
#include "service/AuthStore.h"
#include "service/KeychainSecretStore.h"
#include "service/SayvoAPI.h"
#include "service/SettingsStore.h"
#include "shell/Shell.h"
#include "shell/account/AuthStoreAccount.h"
#include "shell/account/SignInModel.h"
#include "support/FakeAccountState.h"
#include "support/FakeSecretBackend.h"
#include "support/FakeService.h"
#include "support/FakeTime.h"
#include "support/StoreEnv.h"

#include "support/LeakCheckPause.h"

using Reply = FakeService::Reply;

namespace {

// The fake service pairs a method and path with a reply and logs requests under the same pair, so
// a test has to route and count with the same constant.
const QString startPath = QStringLiteral("/v1/auth/start");
const QString verifyPath = QStringLiteral("/v1/auth/verify");
const QString mePath = QStringLiteral("/v1/me");

// nameMember is a raw JSON member, quotes included, and goes in unescaped: "\"name\":null" gives
// {...,"words_remaining":2000,"name":null}. An empty one leaves the member out altogether, which
// is a different case from a null or empty name.
QByteArray userJson(const QString &nameMember, const QString &id = QStringLiteral("u1"))
{
    // The comma comes with the member, so an empty nameMember leaves no trailing comma behind and
    // the object stays valid JSON.
    return QStringLiteral("{\"id\":\"%1\",\"email\":\"ana@example.com\",\"words_remaining\":2000%2}")
        .arg(id, nameMember.isEmpty() ? QString() : u',' + nameMember)
        .toUtf8();
}

// The body of a successful verify: the token beside the user. The tests give the token a value of
// their own where they later look for it in the secret store or in a header.
QByteArray sessionJson(const QString &nameMember, const QString &token = QStringLiteral("tok-9"))
{
    return "{\"token\":\"" + token.toUtf8() + "\",\"user\":" + userJson(nameMember) + "}";
}

// The condition is tested before the deadline, so one that already holds returns true without
// handling a single event. False means the time ran out; callers turn that into a failure with
// QVERIFY or into a null card.
bool spinUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Handles what is pending, for 5 ms at the longest, then goes back to the condition.
        // Without this no network reply, queued call or secret store answer would arrive, since no
        // event loop is running under a test.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// QTest types into widgets only; a window gets one key at a time.
void typeInto(QWindow *window, const char *text)
{
    // Goes byte by byte, so the text has to be ASCII: a letter of two UTF-8 bytes would arrive as
    // two keys.
    for (const char *c = text; *c; ++c)
        QTest::keyClick(window, *c);
}

} // namespace

// The whole account side as the program builds it, on a secret store that answers from the
// event loop, against the fake service, on manual time.
struct FakeBackendHolder
{
    // Does not own the backend: options() moves ownership into the StoreEnv options and leaves
    // this pointer for the tests to look through.
    FakeBackend *backend = nullptr;
};

// The order of the bases matters. Bases are initialized left to right, so backend is already null
// when options() writes to it while StoreEnv's argument is being built. As a member of SignInEnv
// it would be initialized after StoreEnv, and its nullptr would wipe out the pointer just stored.
struct SignInEnv : FakeBackendHolder, StoreEnv
{
    // Filled in the constructor body, once the base has its stores. Cards are made from it, so a
    // test declares its card after the env and the card is destroyed first.
    std::unique_ptr<SignInServices> services;
    // Counts runs of the callback set in card(). It lives here and not with the card, so a sign-in
    // that ends after the card is gone is still counted.
    int signedInCalls = 0;

    // Static because it runs before the object exists: its result is the argument of the base
    // constructor.
    static Options options(QHash<QString, QString> storedItems, QString baseUrl, FakeBackend **backend)
    {
        auto fake = std::make_unique<FakeBackend>();
        fake->autoAnswer = true;
        fake->items = std::move(storedItems);
        *backend = fake.get();
        Options o;
        // The raw pointer has to be taken before this move; afterwards fake is empty and get()
        // would give null.
        o.keychainBackend = std::move(fake);
        o.baseUrl = std::move(baseUrl);
        return o;
    }

    // storedItems: what the desktop's secret store holds at start; baseUrl: the service of an
    // earlier run (the fake one by default).
    explicit SignInEnv(QHash<QString, QString> storedItems = {}, QString baseUrl = {})
        : StoreEnv(options(std::move(storedItems), std::move(baseUrl), &backend))
    {
        services = std::make_unique<SignInServices>(SignInServices { api, *auth, clock, timers });
        // Routed up front because the settings load follows from a sign-in, and the tests
        // themselves do not set up a reply for it.
        service.route("GET", QStringLiteral("/v1/settings"), Reply::json(200, "{}"));
    }

    // Runs before StoreEnv's members are destroyed, so the network and the service still exist
    // here. If a call hangs, the wait gives up after spinUntil's 5 seconds and the teardown goes
    // on.
    ~SignInEnv()
    {
        // A sign-in starts a settings load that nobody awaits: let every call end before
        // the service goes away.
        spinUntil([this] {
            // Replies are children of the access manager that made them, so this finds calls that
            // no test holds a pointer to. With no reply left, none_of is true and the wait ends at
            // once.
            const auto replies = network.findChildren<QNetworkReply *>();
            return std::none_of(
                replies.begin(), replies.end(), [](QNetworkReply *r) { return r->isRunning(); });
        });
        // A finished reply may have left queued work behind; it is delivered now, while the
        // objects it refers to are alive.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // A new card on the address step, owned by the caller. The callback captures the env and not
    // the card, so it stays valid when the card is destroyed during a call.
    std::unique_ptr<SignInModel> card()
    {
        auto model = std::make_unique<SignInModel>(*services);
        model->setOnSignedIn([this] { ++signedInCalls; });
        return model;
    }

    // Counts POST requests alone; the PUT that saves a name has to be looked up through
    // service.requests().
    int count(const QString &path) const { return int(service.requests("POST", path).size()); }

    // A card on the code step for ana@example.com.
    std::unique_ptr<SignInModel> cardOnCodeStep()
    {
        // Returns null on a timeout because QVERIFY can't be used in a function that returns a
        // value; the tests check the pointer instead. The manual clock stands still meanwhile, so
        // the returned card has its full 30 seconds of countdown left.
        service.route("POST", startPath, Reply::json(200, "{}"));
        auto model = card();
        model->setEmail(QStringLiteral("ana@example.com"));
        model->sendCode();
        if (!spinUntil([&] { return !model->isWorking(); }))
            return nullptr;
        return model;
    }

    // A card on the name step (the verified account has no name).
    std::unique_ptr<SignInModel> cardOnNameStep(const QString &token = QStringLiteral("tok-9"))
    {
        // On return the token is in the secret store, but the account is not signed in yet: that
        // waits for saveName() or skipName().
        auto model = cardOnCodeStep();
        if (!model)
            return nullptr;
        // The empty first argument leaves the name member out of the user, and that is what makes
        // the card ask for a name.
        service.route("POST", verifyPath, Reply::json(200, sessionJson({}, token)));
        // Six digits start the verification by themselves, so verifyCode() is not called here.
        model->setCode(QStringLiteral("123456"));
        // The end of the call is not enough: after a refused code the card is idle too, but still
        // on the code step.
        if (!spinUntil([&] { return !model->isWorking(); }) || model->step() != SignInModel::Name)
            return nullptr;
        return model;
    }
};

// QTest runs a slot once for each row of its _data slot. The env is built inside the slot, so
// request counts, stored items and the manual clock start afresh with every row.
class TestSignIn : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Has to be chosen before the first Quick window is created; the software renderer lets
        // the view tests run without a GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        Shell::registerFonts();
    }

    // An address passes when it holds both an "@" and a dot, wherever the dot stands: "a.b@c"
    // passes though nothing after the "@" has a dot, "ana@example" fails for want of one.
    // Surrounding white space and capitals do no harm.
    void sendCodeNeedsAnAddress_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "ana@example.com" << true;
        QTest::newRow("padded capitals") << "  Ana@Example.COM\n" << true;
        QTest::newRow("dot before at") << "a.b@c" << true;
        QTest::newRow("no dot") << "ana@example" << false;
        QTest::newRow("no at") << "ana.example.com" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("spaces") << "   " << false;
    }

    void sendCodeNeedsAnAddress()
    {
        QFETCH(QString, email);
        QFETCH(bool, valid);
        SignInEnv env;
        env.service.route("POST", startPath, Reply::json(200, "{}"));
        auto card = env.card();
        card->setEmail(email);
        QCOMPARE(card->isEmailValid(), valid);
        QCOMPARE(card->canSendCode(), valid);
        // Called for the bad addresses as well: the model has to refuse by itself and not count on
        // a disabled button.
        card->sendCode();
        // isWorking() rises inside sendCode(), before any event is handled. For a refused address
        // it stays false, so the wait below ends at once and the count stays at 0.
        QCOMPARE(card->isWorking(), valid);
        if (valid)
            QVERIFY(env.service.waitForRequests(1));
        QVERIFY(spinUntil([&] { return !card->isWorking(); }));
        QCOMPARE(env.count(startPath), valid ? 1 : 0);
        // An address that is not valid says nothing of its own.
        QVERIFY(!card->hasError());
    }

    void codeIsSentToTheNormalizedAddress()
    {
        SignInEnv env;
        env.service.route("POST", startPath, Reply::json(200, "{}"));
        auto card = env.card();
        card->setEmail(QStringLiteral("  Ana@Example.COM \n"));
        QCOMPARE(card->title(), QStringLiteral("Sign in to Sayvo"));
        card->sendCode();
        QVERIFY(card->isWorking());
        QVERIFY(!card->canSendCode());
        // A second start while the call runs does nothing.
        card->sendCode();
        QVERIFY(spinUntil([&] { return !card->isWorking(); }));
        QCOMPARE(env.count(startPath), 1);
        const auto request = env.service.requests("POST", startPath).first();
        QCOMPARE(request.json(), QJsonObject({ { "email", "ana@example.com" } }));
        // Nobody has a session yet, so the request must carry no token.
        QVERIFY(request.header("authorization").isEmpty());

        QCOMPARE(card->step(), int(SignInModel::Code));
        QCOMPARE(card->email(), QStringLiteral("ana@example.com"));
        QCOMPARE(card->title(), QStringLiteral("Check your email"));
        QVERIFY(card->subtitleMarkup().startsWith(QStringLiteral("We sent a 6-digit code to <span")));
        QVERIFY(card->subtitleMarkup().contains(QStringLiteral(">ana@example.com</span>.")));
        QCOMPARE(card->focusedField(), int(SignInModel::Code));
        QVERIFY(!card->hasError());
    }

    // The subtitle is markup built around the address, so the characters that mean something there
    // have to be escaped or "<img" would be read as a tag. It follows the current address, which
    // is why changing it on the code step is enough to see the effect.
    void subtitleEscapesTheAddress()
    {
        SignInEnv env;
        auto card = env.cardOnCodeStep();
        QVERIFY(card);
        card->setEmail(QStringLiteral("<img src=x>&\"@a.b"));
        const QString markup = card->subtitleMarkup();
        QVERIFY2(
            markup.contains(QStringLiteral("&lt;img src=x&gt;&amp;&quot;@a.b</span>")), qPrintable(markup));
        QVERIFY(!markup.contains(QStringLiteral("<img")));
    }

    void resendCountsDownFromThirty()
    {
        SignInEnv env;
        auto card = env.cardOnCodeStep();
        QVERIFY(card);
        QStringList labels;
        labels << card->resendLabel();
        QVERIFY(!card->canResend());
        // The label changes with time and not through a setter, so a view learns of each second
        // from this signal. The test asks for at least 30, as other changes may emit it too.
        QSignalSpy ticks(card.get(), &SignInModel::viewChanged);
        // Collects 31 labels: "Resend in 30s" before the first tick, "Resend in 1s" after the
        // 29th, "Resend code" after the 30th. canResend() turns true on that last tick and not one
        // earlier.
        for (int second = 1; second <= 30; ++second) {
            env.timers.advance(1000);
            labels << card->resendLabel();
            QCOMPARE(card->canResend(), second == 30);
        }
        QStringList expected;
        for (int left = 30; left >= 1; --left)
            expected << QStringLiteral("Resend in %1s").arg(left);
        expected << QStringLiteral("Resend code");
        QCOMPARE(labels, expected);
        QVERIFY(ticks.size() >= 30);

        // A resend empties the code and starts the countdown again.
        card->setCode(QStringLiteral("12"));
        // The same method serves the first send and the resend; called on the code step it posts
        // to the same path again, which makes the count 2.
        card->sendCode();
        QVERIFY(!card->canResend()); // working
        QVERIFY(spinUntil([&] { return !card->isWorking(); }));
        QCOMPARE(env.count(startPath), 2);
        QCOMPARE(card->step(), int(SignInModel::Code));
        QCOMPARE(card->code(), QString());
        QCOMPARE(card->resendLabel(), QStringLiteral("Resend in 30s"));
        // 29 of the new 30 seconds pass, which leaves the label at 1s. A countdown that had kept
        // its old deadline would be over by now.
        env.timers.advance(29000);
        QCOMPARE(card->resendLabel(), QStringLiteral("Resend in 1s"));

        // The timeline runs only while the code step is shown; going back keeps the deadline.
        const int active = env.timers.activeCount();
        // One timer fewer is active, yet the label still reads 1s: leaving the step stops the
        // ticking and not the deadline it is measured against.
        card->useDifferentEmail();
        QCOMPARE(env.timers.activeCount(), active - 1);
        QCOMPARE(card->resendLabel(), QStringLiteral("Resend in 1s"));
    }

    void tooSoonOpensTheCodeStep()
    {
        SignInEnv env;
        // A too_soon answer opens the code step, unlike the other failures. The tags in the
        // message check that the model passes the text on unchanged.
        env.service.route("POST", startPath,
            Reply::error(429, QStringLiteral("too_soon"), QStringLiteral("Wait a moment <b>now</b>.")));
        auto card = env.card();
        card->setEmail(QStringLiteral(" Ana@Example.com"));
        // Set while still on the address step, so that finding "12" afterwards shows that this
        // path leaves the code alone, where a successful send empties it.
        card->setCode(QStringLiteral("12"));
        card->sendCode();
        QVERIFY(spinUntil([&] { return !card->isWorking(); }));
        QCOMPARE(card->step(), int(SignInModel::Code));
        QCOMPARE(card->email(), QStringLiteral("ana@example.com"));
        QCOMPARE(card->errorMessage(), QStringLiteral("Wait a moment <b>now</b>."));
        QCOMPARE(card->focusedField(), int(SignInModel::Code));
        // Neither the code nor the countdown was touched: resending may be tried at once.
        QCOMPARE(card->code(), QStringLiteral("12"));
        QCOMPARE(card->resendLabel(), QStringLiteral("Resend code"));
        QVERIFY(card->canResend());
    }

    // An empty message stands for wording the test does not fix: with a dropped connection there
    // is no text from the service, and the card must still show something.
    void otherFailuresAreOnlyShown_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("service message") << Reply::error(
            400, QStringLiteral("invalid_email"), QStringLiteral("That address can't get mail."))
                                         << "That address can't get mail.";
        QTest::newRow("unauthorized")
            << Reply::error(401, QStringLiteral("unauthorized"), QStringLiteral("No.")) << "No.";
        Reply down;
        down.closeAtOnce = true;
        QTest::newRow("service down") << down << QString();
    }

    void otherFailuresAreOnlyShown()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, message);
        SignInEnv env;
        env.service.route("POST", startPath, reply);
        auto card = env.card();
        // The capital and the trailing space are there to be found again: the address is
        // normalized in the field only when the card moves on to the code step.
        card->setEmail(QStringLiteral("Ana@example.com "));
        card->sendCode();
        QVERIFY(spinUntil([&] { return !card->isWorking(); }));
        QCOMPARE(card->step(), int(SignInModel::Email));
        QVERIFY(card->hasError());
        QVERIFY(!card->errorMessage().isEmpty());
        if (!message.isEmpty())
            QCOMPARE(card->errorMessage(), message);
        // The field keeps what was typed, and the card is ready for another try.
        QCOMPARE(card->email(), QStringLiteral("Ana@example.com "));
        QVERIFY(card->canSendCode());
        // Editing does not clear the line; starting a call does.
        card->setEmail(QStringLiteral("ana@example.org"));
        QVERIFY(card->hasError());
        env.service.route("POST", startPath, Reply::json(200, "{}"));
        card->sendCode();
        // Checked before any event is handled, so it is the start of the call that clears the line
        // and not its good answer.
        QVERIFY(!card->hasError());
        QVERIFY(spinUntil([&] { return !card->isWorking(); }));
        QCOMPARE(card->step(), int(SignInModel::Code));
    }

    void slowServiceTimesOutAndStaysUsable()
    {
        SignInEnv env;
        // Both timeouts are cut far below spinUntil's 5 seconds, so the call ends by its own
        // timeout. They run in real time; the manual timers are not advanced here.
        env.api.setTimeoutsForTesting(80, 80);
        Reply hang;
        hang.hang = true;
        env.service.route("POST", startPath, hang);
        auto card = env.card();
        card->setEmail(QStringLiteral("ana@example.com"));
        card->sendCode();
        QVERIFY(spinUntil([&] { return !card->isWorking(); }));
        QCOMPARE(card->errorMessage(), QStringLiteral("The request timed out."));
        QCOMPARE(card->step(), int(SignInModel::Email));
        QVERIFY(card->canSendCode());
    }

    // What counts is that a character is numeric in Unicode, not that it is an ASCII digit:
    // fractions, Roman numerals and superscripts stay, letters, spaces and dashes go. The rows
    // stay below six kept characters, so that no verification starts.
    void codeKeepsNumericCharacters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("digits") << "123"
                                << "123";
        QTest::newRow("spaces and dashes") << " 12-34 5"
                                           << "12345";
        QTest::newRow("letters") << "a1b2c"
                                 << "12";
        QTest::newRow("other scripts") << QString::fromUtf8("١٢३") << QString::fromUtf8("١٢३");
        QTest::newRow("fractions and numerals") << QString::fromUtf8("½Ⅻ") << QString::fromUtf8("½Ⅻ");
        // These digits take two UTF-16 units each, so the filter has to work on whole code points;
        // unit by unit it would see halves that are not numeric and drop them.
        QTest::newRow("outside the BMP") << QString::fromUtf8("𝟠x𝟡") << QString::fromUtf8("𝟠𝟡");
        QTest::newRow("superscript") << QString::fromUtf8("²") << QString::fromUtf8("²");
        QTest::newRow("nothing numeric") << "abc -"
                                         << "";
    }

    void codeKeepsNumericCharacters()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        SignInEnv env;
        auto card = env.cardOnCodeStep();
        QVERIFY(card);
        card->setCode(typed);
        QCOMPARE(card->code(), kept);
        // The static filter has to agree with what setCode() stores.
        QCOMPARE(SignInModel::filteredCode(typed), kept);
        QVERIFY(!card->isWorking());
        QVERIFY(!card->canVerify());
    }

    // The dashes go before the digits are counted, so "123-456" is a full code. What is too long
    // is cut to its first six: "1234567890" and "1234567" both become "123456", and the latter
    // therefore changes nothing while the call runs.
    void verifiesOnceWhenSixArrive_data()
    {
        QTest::addColumn<QStringList>("edits");
        QTest::newRow("typed one by one") << QStringList { "1", "12", "123", "1234", "12345", "123456" };
        QTest::newRow("pasted with dashes") << QStringList { "123-456" };
        QTest::newRow("pasted, too long") << QStringList { "1234567890" };
        QTest::newRow("more typed while verifying") << QStringList { "123456", "1234567", "123456" };
    }

    void verifiesOnceWhenSixArrive()
    {
        QFETCH(QStringList, edits);
        SignInEnv env;
        auto card = env.cardOnCodeStep();
        QVERIFY(card);
        Reply slow = Reply::json(200, sessionJson(QStringLiteral("\"name\":\"Ana\"")));
        // Keeps the call open while the remaining edits and the extra verifyCode() come in; with
        // an instant answer a second start might go unnoticed.
        slow.delayMs = 50;
        env.service.route("POST", verifyPath, slow);
        for (const QString &edit : edits) {
            QCOMPARE(env.count(verifyPath), 0);
            card->setCode(edit);
        }
        QCOMPARE(card->code(), QStringLiteral("123456"));
        QVERIFY(card->isWorking());
        QVERIFY(!card->canVerify());
        card->verifyCode(); // Return while the call runs: nothing
        QVERIFY(spinUntil([&] { return !card->isWorking(); }));
        QCOMPARE(env.count(verifyPath), 1);
        const QJsonObject body = env.service.requests("POST", verifyPath).first().json();
        QCOMPARE(body.value("email").toString(), QStringLiteral("ana@example.com"));
        QCOMPARE(body.value("code").toString(), QStringLiteral("123456"));
        // Only its presence is checked, as the test does not set the device's name.
        QVERIFY(body.contains("device_name"));
    }

    void wrongCodeEmptiesTheField()
    {
        SignInEnv env;
        auto card = env.cardOnCodeStep();
        QVERIFY(card);
        env.service.queue("POST", verifyPath,
            Reply::error(401, QStringLiteral("invalid_code"), QStringLiteral("That code isn't right.")));
        card->setCode(QStringLiteral("111111"));
        QVERIFY(spinUntil([&] { return !card->isWorking(); }));
        // With the field emptied, the next code starts from nothing and its sixth digit can start
        // a new call.
        QCOMPARE(card->code(), QString());
        QCOMPARE(card->errorMessage(), QStringLiteral("That code isn't right."));
        QCOMPARE(card->step(), int(SignInModel::Code));
        QCOMPARE(card->focusedField(), int(SignInModel::Code));
        QVERIFY(!env.auth->isSignedIn());

        // A new code verifies again at its sixth digit; the start clears the line.
        env.service.route(
            "POST", verifyPath, Reply::json(200, sessionJson(QStringLiteral("\"name\":\"Ana\""))));
        // Five digits start no call, so the old error has to stay; the sixth in the next edit
        // starts one and clears it.
        card->setCode(QStringLiteral("22222"));
        QVERIFY(card->hasError());
        card->setCode(QStringLiteral("222222"));
        QVERIFY(!card->hasError());
        QVERIFY(spinUntil([&] { return !card->isWorking(); }));
        QCOMPARE(env.count(verifyPath), 2);
        QVERIFY(env.auth->isSignedIn());
    }

    void namedAccountSignsInAtOnce()
    {
        SignInEnv env;
        auto card = env.cardOnCodeStep();
        QVERIFY(card);
        // The card reports success in two ways, by this signal and by the callback that counts in
        // signedInCalls. Both have to fire once.
        QSignalSpy signedIn(card.get(), &SignInModel::signedIn);
        env.service.route("POST", verifyPath,
            Reply::json(200, sessionJson(QStringLiteral("\"name\":\"Ana\""), QStringLiteral("tok-A"))));
        card->setCode(QStringLiteral("123456"));
        QVERIFY(spinUntil([&] { return !card->isWorking(); }));
        QVERIFY(env.auth->isSignedIn());
        QCOMPARE(env.auth->userName(), QStringLiteral("Ana"));
        QCOMPARE(env.keychain->read(env.api.tokenAccount()), QString("tok-A"));
        QCOMPARE(env.signedInCalls, 1);
        QCOMPARE(signedIn.size(), 1);
        // The card keeps its last step until its container replaces it.
        QCOMPARE(card->step(), int(SignInModel::Code));
        // The verify reply already carried a name, so none is sent back.
        QVERIFY(env.service.requests("PUT", mePath).isEmpty());
    }

    // Absent, null and empty all count as no name. Two spaces count as one, since the name in the
    // reply is not trimmed here, unlike the name typed on the name step.
    void nameStepOnlyWithoutAName_data()
    {
        QTest::addColumn<QString>("nameMember");
        QTest::addColumn<bool>("asksName");
        QTest::newRow("absent") << QString() << true;
        QTest::newRow("null") << "\"name\":null" << true;
        QTest::newRow("empty") << "\"name\":\"\"" << true;
        QTest::newRow("spaces only") << "\"name\":\"  \"" << false;
        QTest::newRow("named") << "\"name\":\"Ana\"" << false;
    }

    void nameStepOnlyWithoutAName()
    {
        QFETCH(QString, nameMember);
        QFETCH(bool, asksName);
        SignInEnv env;
        auto card = env.cardOnCodeStep();
        QVERIFY(card);
        env.service.route("POST", verifyPath, Reply::json(200, sessionJson(nameMember)));
        card->setCode(QStringLiteral("123456"));
        QVERIFY(spinUntil([&] { return !card->isWorking(); }));
        QCOMPARE(card->step(), int(asksName ? SignInModel::Name : SignInModel::Code));
        // Without a name the verified session is held back: the token is already stored, but the
        // account store says signed in only after the name step.
        QCOMPARE(env.auth->isSignedIn(), !asksName);
        QCOMPARE(env.signedInCalls, asksName ? 0 : 1);
        // Either way the token is stored, under the session account of this service.
        QCOMPARE(env.keychain->read(env.api.tokenAccount()), QString("tok-9"));
        if (asksName) {
            QCOMPARE(card->title(), QStringLiteral("What should we call you?"));
            QCOMPARE(card->focusedField(), int(SignInModel::Name));
            QVERIFY(card->hasPending());
        }
    }

    void nameIsSavedWithTheStoredToken()
    {
        SignInEnv env;
        auto card = env.cardOnNameStep(QStringLiteral("tok-N"));
        QVERIFY(card);
        QVERIFY(!env.auth->isSignedIn());
        env.service.route("PUT", mePath, Reply::json(200, userJson(QStringLiteral("\"name\":\"Ana\""))));
        // Trimmed on both ends before it is sent, so the request holds just "Ana".
        card->setName(QStringLiteral(" \tAna \n"));
        QVERIFY(card->canContinue());
        card->saveName();
        QVERIFY(card->isWorking());
        QVERIFY(!card->canContinue());
        card->saveName(); // a second start does nothing
        QVERIFY(spinUntil([&] { return !card->isWorking(); }));
        const auto puts = env.service.requests("PUT", mePath);
        QCOMPARE(puts.size(), 1);
        QCOMPARE(puts.first().json(), QJsonObject({ { "name", "Ana" } }));
        // The account store is not signed in yet, so the token has to come from the verify reply
        // that cardOnNameStep() routed.
        QCOMPARE(puts.first().header("authorization"), QByteArray("Bearer tok-N"));
        QVERIFY(env.auth->isSignedIn());
        QCOMPARE(env.auth->userName(), QStringLiteral("Ana"));
        QCOMPARE(env.signedInCalls, 1);
    }

    void failedNameKeepsTheStep()
    {
        SignInEnv env;
        auto card = env.cardOnNameStep();
        QVERIFY(card);
        env.service.route(
            "PUT", mePath, Reply::error(500, QStringLiteral("server"), QStringLiteral("Try later.")));
        card->setName(QStringLiteral("Ana"));
        card->saveName();
        QVERIFY(spinUntil([&] { return !card->isWorking(); }));
        QCOMPARE(card->errorMessage(), QStringLiteral("Try later."));
        QCOMPARE(card->step(), int(SignInModel::Name));
        QCOMPARE(card->name(), QStringLiteral("Ana"));
        // The failure leaves the verified session pending, and that is what skipName() can still
        // complete below.
        QVERIFY(!env.auth->isSignedIn());
        // Skipping still works after the failure.
        card->skipName();
        QVERIFY(env.auth->isSignedIn());
        QCOMPARE(env.signedInCalls, 1);
    }

    // Two rules meet here. The button ignores spaces, tabs and no-break spaces but not line
    // breaks, so "\n\n" enables it; saving trims line breaks as well, finds nothing left and sends
    // nothing.
    void continueNeedsAName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("sends");
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("spaces and tabs") << " \t " << false << false;
        QTest::newRow("no-break space") << QString::fromUtf8("\u00a0") << false << false;
        QTest::newRow("line breaks") << "\n\n" << true << false;
        QTest::newRow("a name") << "Ana" << true << true;
    }

    void continueNeedsAName()
    {
        QFETCH(QString, name);
        QFETCH(bool, enabled);
        QFETCH(bool, sends);
        SignInEnv env;
        auto card = env.cardOnNameStep();
        QVERIFY(card);
        env.service.route("PUT", mePath, Reply::json(200, userJson(QStringLiteral("\"name\":\"Ana\""))));
        card->setName(name);
        QCOMPARE(card->canContinue(), enabled);
        // Called whether or not the button is enabled, so the model's own check is tested too.
        card->saveName();
        QCOMPARE(card->isWorking(), sends);
        QVERIFY(spinUntil([&] { return !card->isWorking(); }));
        QCOMPARE(env.service.requests("PUT", mePath).size(), sends ? 1 : 0);
    }

    void skipSignsInWithoutTheService()
    {
        SignInEnv env;
        auto card = env.cardOnNameStep();
        QVERIFY(card);
        // Drops the verify request made on the way to the name step; otherwise the check below
        // that skipping sends no POST would find that one.
        env.service.clearRequests();
        card->skipName();
        QVERIFY(env.auth->isSignedIn());
        // The user comes from the verify reply, so skipping needs no further call to have one,
        // only without a name.
        QVERIFY(env.auth->hasUser());
        QCOMPARE(env.auth->userName(), QString());
        QCOMPARE(env.signedInCalls, 1);
        QVERIFY(env.service.requests("PUT", mePath).isEmpty());
        QVERIFY(env.service.requests("POST", verifyPath).isEmpty());
        // Pressed again, it does not sign in a second time.
        card->skipName();
        QCOMPARE(env.signedInCalls, 1);
    }

    void skipWhileTheNameIsOnItsWay_data()
    {
        QTest::addColumn<bool>("signOutFirst");
        QTest::newRow("still signed in") << false;
        QTest::newRow("signed out meanwhile") << true;
    }

    void skipWhileTheNameIsOnItsWay()
    {
        QFETCH(bool, signOutFirst);
        SignInEnv env;
        auto card = env.cardOnNameStep();
        QVERIFY(card);
        Reply slow = Reply::json(200, userJson(QStringLiteral("\"name\":\"Ana\"")));
        // The name call has to be still running when skipName() comes right after saveName().
        slow.delayMs = 60;
        env.service.route("PUT", mePath, slow);
        card->setName(QStringLiteral("Ana"));
        card->saveName();
        card->skipName();
        QVERIFY(env.auth->isSignedIn());
        QCOMPARE(env.signedInCalls, 1);
        if (signOutFirst)
            env.auth->signOut();
        QVERIFY(spinUntil([&] { return !card->isWorking(); }));
        // The late name is the account's, but it neither signs in again nor back in.
        QCOMPARE(env.signedInCalls, 1);
        QCOMPARE(env.auth->isSignedIn(), !signOutFirst);
        // A late name reaches the account if it is still signed in. After a sign-out it is
        // dropped, and the name stays empty.
        QCOMPARE(env.auth->userName(), signOutFirst ? QString() : QStringLiteral("Ana"));
    }

    void useDifferentEmailKeepsAddressAndCountdown()
    {
        SignInEnv env;
        auto card = env.cardOnCodeStep();
        QVERIFY(card);
        env.timers.advance(5000);
        env.service.queue("POST", verifyPath, Reply::error(400, QStringLiteral("x"), QStringLiteral("Bad.")));
        card->setCode(QStringLiteral("999999"));
        QVERIFY(spinUntil([&] { return !card->isWorking(); }));
        // The refused code emptied the field but left its error. Two new digits bring both a code
        // and an error into place, so that going back has something to clear.
        card->setCode(QStringLiteral("12"));
        QVERIFY(card->hasError());
        card->useDifferentEmail();
        QCOMPARE(card->step(), int(SignInModel::Email));
        QCOMPARE(card->email(), QStringLiteral("ana@example.com"));
        QCOMPARE(card->code(), QString());
        QVERIFY(!card->hasError());
        QCOMPARE(card->focusedField(), int(SignInModel::Email));
        // 5 of the 30 seconds were used before going back, and the address step does not reset the
        // deadline.
        QCOMPARE(card->resendLabel(), QStringLiteral("Resend in 25s"));
    }

    void lateResultAfterTheCardIsGone_data()
    {
        QTest::addColumn<QString>("nameMember");
        QTest::addColumn<QString>("name");
        QTest::newRow("named account") << "\"name\":\"Ana\""
                                       << "Ana";
        // Nobody is left to ask for a name: the account goes on without one.
        QTest::newRow("account without a name") << QString() << QString();
    }

    void lateResultAfterTheCardIsGone()
    {
        QFETCH(QString, nameMember);
        QFETCH(QString, name);
        SignInEnv env;
        auto card = env.cardOnCodeStep();
        QVERIFY(card);
        Reply slow = Reply::json(200, sessionJson(nameMember, QStringLiteral("tok-L")));
        slow.delayMs = 60;
        env.service.route("POST", verifyPath, slow);
        card->setCode(QStringLiteral("123456"));
        QVERIFY(card->isWorking());
        // Destroys the card in the middle of its call. From here on the result has to be completed
        // without it, so the test waits on the account store and not on isWorking().
        card.reset();
        QVERIFY(spinUntil([&] { return env.auth->isSignedIn(); }));
        QCOMPARE(env.auth->userName(), name);
        QCOMPARE(env.keychain->read(env.api.tokenAccount()), QString("tok-L"));
        QCOMPARE(env.signedInCalls, 1);
    }

    // The same for the name call: nobody is signed in when the card goes, and the answer to the
    // PUT completes the sign-in on its own.
    void lateNameAfterTheCardIsGone()
    {
        SignInEnv env;
        auto card = env.cardOnNameStep();
        QVERIFY(card);
        Reply slow = Reply::json(200, userJson(QStringLiteral("\"name\":\"Ana\"")));
        slow.delayMs = 60;
        env.service.route("PUT", mePath, slow);
        card->setName(QStringLiteral("Ana"));
        card->saveName();
        card.reset();
        QVERIFY(spinUntil([&] { return env.auth->isSignedIn(); }));
        QCOMPARE(env.auth->userName(), QStringLiteral("Ana"));
        QCOMPARE(env.signedInCalls, 1);
    }

    void nextStartFindsTheToken_data()
    {
        QTest::addColumn<bool>("finishName");
        QTest::newRow("signed in") << true;
        QTest::newRow("quit on the name step") << false;
    }

    // The inner scope ends the first run completely before the second begins; only the stored
    // items, the account's key and the base URL are carried over.
    void nextStartFindsTheToken()
    {
        QFETCH(bool, finishName);
        QHash<QString, QString> stored;
        QString account;
        QString baseUrl;
        {
            SignInEnv env;
            auto card = env.cardOnNameStep(QStringLiteral("tok-next"));
            QVERIFY(card);
            // Without this branch the run ends on the name step. The token was stored at
            // verification, so the next start is signed in either way.
            if (finishName) {
                env.service.route(
                    "PUT", mePath, Reply::json(200, userJson(QStringLiteral("\"name\":\"Ana\""))));
                card->setName(QStringLiteral("Ana"));
                card->saveName();
                QVERIFY(spinUntil([&] { return !card->isWorking(); }));
                QVERIFY(env.auth->isSignedIn());
            }
            // What the program does on its way out.
            QVERIFY(env.keychain->waitForWrites(2000));
            // The session is stored under a key that goes with the service, so the second run gets
            // this base URL to arrive at the same key.
            account = env.api.tokenAccount();
            baseUrl = env.service.baseUrl().toString();
            stored = env.backend->items;
            QCOMPARE(stored.value(account), QStringLiteral("tok-next"));
            QCOMPARE(stored.size(), 1);
        }
        // The next start: a fresh secret store over what the desktop kept, a fresh account
        // store, the same service.
        SignInEnv next(stored, baseUrl);
        QCOMPARE(next.api.tokenAccount(), account);
        // The first thing a new run asks of the secret store is this one item.
        QCOMPARE(next.backend->history.first(), QStringLiteral("read ") + account);
        QVERIFY(next.auth->isSignedIn());
        QCOMPARE(next.keychain->read(account), QString("tok-next"));
    }

    // The drawn card follows its model: typed text reaches it, what it drops leaves the
    // field, and the service's words are shown as they are.
    void viewDrivesTheModel()
    {
        // Declared first, so it is destroyed last and still covers the teardown of the view and
        // its engine.
        [[maybe_unused]] LeakCheckPause pause;
        SignInEnv env;
        env.service.route("POST", startPath, Reply::json(200, "{}"));
        env.service.route("POST", verifyPath,
            Reply::error(400, QStringLiteral("invalid_code"), QStringLiteral("<b>Wrong</b> code")));
        FakeAccountState account;
        Shell shell(account, env.events, env.clock, env.timers);
        shell.setSignInServices(env.services.get());
        auto *view = new QQuickView;
        // The engine has to be prepared, and the services set, before setSource() loads the QML
        // that creates the card's model.
        shell.install(*view->engine());
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Sayvo/Shell/SignInView.qml")));
        QCOMPARE(view->status(), QQuickView::Ready);
        view->resize(380, 500);
        view->show();
        view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(view));
        QQuickItem *root = view->rootObject();
        auto *card = root->property("model").value<SignInModel *>();
        QVERIFY(card);
        // Looks the item up by object name at each call, so it sees the current state of the tree;
        // it gives null for a name that is not there.
        const auto item
            = [root](const char *name) { return root->findChild<QQuickItem *>(QString::fromLatin1(name)); };
        // At most 360 wide, against the leading edge.
        QCOMPARE(item("signInTitle")->width(), 360.0);

        QVERIFY(item("emailField")->hasActiveFocus());
        typeInto(view, "Ana@Example.com");
        QCOMPARE(card->email(), QStringLiteral("Ana@Example.com"));
        QVERIFY(item("sendCodeButton")->isEnabled());
        QTest::keyClick(view, Qt::Key_Return);
        QVERIFY(spinUntil([&] { return card->step() == SignInModel::Code && !card->isWorking(); }));
        // The model normalized the address, and the field has to show that form and not the text
        // that was typed.
        QCOMPARE(item("emailField")->property("text").toString(), QStringLiteral("ana@example.com"));
        QVERIFY(item("codeField")->hasActiveFocus());
        QVERIFY(item("codePlaceholder")->isVisible());

        // The field receives all five keys, but the model keeps three. The field has to be set
        // back to the filtered text, or the two would drift apart as typing goes on.
        typeInto(view, "12a-3");
        QCOMPARE(card->code(), QStringLiteral("123"));
        QCOMPARE(item("codeField")->property("text").toString(), QStringLiteral("123"));
        QVERIFY(!item("verifyButton")->isEnabled());
        // The sixth digit starts the call with no Return pressed. The refusal then empties the
        // model's code, and the field follows it.
        typeInto(view, "456");
        QVERIFY(spinUntil([&] { return card->hasError(); }));
        QCOMPARE(env.count(verifyPath), 1);
        QCOMPARE(item("codeField")->property("text").toString(), QString());
        QQuickItem *error = item("signInErrorText");
        QVERIFY(error->isVisible());
        QCOMPARE(error->property("text").toString(), QStringLiteral("<b>Wrong</b> code"));
        // Plain text makes the tags show as characters; any format that reads markup would turn
        // "Wrong" bold.
        QCOMPARE(error->property("textFormat").toInt(), int(Qt::PlainText));

        // Deleted by hand while the shell and the env still exist, since the QML in it uses both.
        // The line after it carries out the deletions that were only posted.
        delete view;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // In the signed-out window the card's own success replaces the layout that holds it,
    // while its call is still finishing.
    void signedOutWindowMovesOnWhenTheCardSignsIn()
    {
        [[maybe_unused]] LeakCheckPause pause;
        SignInEnv env;
        env.service.route("POST", startPath, Reply::json(200, "{}"));
        env.service.route(
            "POST", verifyPath, Reply::json(200, sessionJson(QStringLiteral("\"name\":\"Ana\""))));
        // Gives the same user as the verify reply, so that reading the account again can't change
        // the name checked at the end.
        env.service.route("GET", mePath, Reply::json(200, userJson(QStringLiteral("\"name\":\"Ana\""))));
        // Stands over the real account store, so a successful sign-in changes what the shell's
        // content view shows. The fake account state of the test above would not follow it.
        AuthStoreAccount account(*env.auth);
        Shell shell(account, env.events, env.clock, env.timers);
        shell.setSignInServices(env.services.get());
        auto *view = new QQuickView;
        shell.install(*view->engine());
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setSource(QUrl(QString::fromLatin1(Shell::contentViewUrl)));
        view->resize(1180, 760);
        view->show();
        QQuickItem *cardItem = view->rootObject()->findChild<QQuickItem *>(QStringLiteral("signInCard"));
        QVERIFY(cardItem);
        // The model goes away together with the layout that holds the card. QPointer turns null at
        // that moment, where a plain pointer would dangle.
        QPointer<SignInModel> card = cardItem->property("model").value<SignInModel *>();
        QVERIFY(card);
        card->setEmail(QStringLiteral("ana@example.com"));
        card->sendCode();
        QVERIFY(spinUntil([&] { return !card->isWorking(); }));
        card->setCode(QStringLiteral("123456"));
        // The sidebar belongs to the signed-in layout, so finding it shows that the content was
        // replaced; the found pointer converts to true.
        QVERIFY(spinUntil(
            [&] { return view->rootObject()->findChild<QQuickItem *>(QStringLiteral("sidebar")); }));
        // The old card may outlast the switch for a while, because its call is still unwinding, so
        // its end is waited for and not checked at once.
        QVERIFY(spinUntil([&] { return card.isNull(); }));
        QVERIFY(env.auth->isSignedIn());
        QCOMPARE(env.auth->userName(), QStringLiteral("Ana"));
        delete view;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it
// for the meta-object to be compiled and the slots to be found.
QTEST_MAIN(TestSignIn)
#include "tst_signin.moc"
