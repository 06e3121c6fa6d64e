/*
 * Drives the service client against a fake HTTP service in the same process and checks both sides
 * of the exchange: the request that arrived, and the value or error the caller gets back. Each
 * test builds its own environment with a stored token, registers replies by method and path, runs
 * a call to completion and then reads the recorded requests, the captured log and a spy on the
 * signed-out signal. One table describes the plain endpoints; it feeds the request checks per
 * family and also the check that nothing is sent without a token. Broken transfers, redirects and
 * audio files have their own tests.
 */
#include <QtTest>

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include "base/AppEvents.h"
#include "base/Defaults.h"
#include "service/ComputerName.h"
#include "service/SayvoAPI.h"
#include "support/FakeService.h"
#include "support/LogCapture.h"
#include "support/StoreEnv.h"
#include "support/TaskOutcome.h"

// Lets a prepared reply be a column, which brokenExchanges and download use to put a whole server
// behaviour in one row.
Q_DECLARE_METATYPE(FakeService::Reply)

namespace {

// Gives the client a fixed name in place of the real computer's, so the device_name in the
// expected sign-in body is the same on every machine.
QCoro::Task<QString> testComputerName()
{
    co_return QStringLiteral("Ana's Laptop");
}

using Call = std::function<QCoro::Task<void>(SayvoAPI &)>;
using QueryItems = QList<QPair<QString, QString>>;

// One endpoint as the service must see it.
struct EndpointCase
{
    // Selects the test slot that runs this case; addFamily compares it literally.
    QString family;
    // Names the table row. The part before the first space has to be the endpoint's own name,
    // because noTokenNoRequest counts endpoints by it.
    QString name;
    // Runs the endpoint on whatever client it is given, with the result dropped, so calls of
    // different result types fit one list.
    Call call;
    QByteArray method;
    // The path after percent-decoding, as the fake service reports it.
    QString path;
    // Expected items after decoding, in the order in which they are sent.
    QueryItems query;
    // nullopt means that the request must have neither a body nor a content type, which is
    // stricter than an empty object.
    std::optional<QJsonObject> body;
    // Must satisfy the reader of the endpoint under test: the default {} is enough for calls that
    // ignore the body, while the others need a complete record.
    QByteArray reply = "{}";
    // False for the two sign-in steps, which must go out without an Authorization header.
    bool token = true;
};

// The results test compares the 1200, and its wrapped form serves as the sign-in reply.
const QByteArray userJson
    = "{\"id\":\"u1\",\"email\":\"ana@example.com\",\"name\":\"Ana\",\"words_remaining\":1200}";
const QByteArray settingsJson
    = "{\"custom_instructions\":\"\",\"vocabulary\":[],\"output_script\":\"native\",\"cleanup_level\":"
      "\"light\",\"styles\":{\"personal\":\"casual\",\"work\":\"formal\",\"email\":\"balanced\",\"code\":"
      "\"casual\",\"other\":\"formal\"}}";
const QByteArray pricingJson = "{\"rupees_per_thousand\":99,\"min_words\":500,\"step_words\":500,\"max_"
                               "words\":10000,\"words_per_unit\":1000,\"in_india\":true,\"display_currency\":"
                               "\"INR\",\"currencies\":[\"INR\"],\"available\":true}";
// The quoted "n1" appears once, as the id. listsSkipABadRecord relies on that when it replaces it
// to make further notes.
const QByteArray noteJson = "{\"id\":\"n1\",\"recorded_at\":\"2026-12-14T10:00:00Z\",\"duration_ms\":4000,"
                            "\"status\":\"processing\"}";
const QByteArray deviceJson = "{\"id\":\"a1b2c3d4e5f6\",\"name\":\"Desk\"}";

// Builds an object from alternating keys and values: obj("a", "1", "b", "2") has two members. The
// loop needs a complete pair, so a key left over at the end would be dropped without notice.
// Values are strings; bodies with numbers or nested objects are written as a QJsonObject instead.
template <typename... Args> QJsonObject obj(Args... args)
{
    QJsonObject o;
    const QList<QString> flat { args... };
    for (qsizetype i = 0; i + 1 < flat.size(); i += 2)
        o.insert(flat[i], flat[i + 1]);
    return o;
}

// Builds the full list anew on every call, in the same order. That makes an index found by
// addFamily valid later in checkEndpoint.
QList<EndpointCase> endpointCases()
{
    QList<EndpointCase> cases;
    const auto add = [&](EndpointCase c) { cases.append(std::move(c)); };
    // Midnight UTC, which the stats case below expects as 2026-12-14T00:00:00Z.
    const QDateTime since(QDate(2026, 12, 14), QTime(0, 0), Qt::UTC);

    // ---- sign-in and account
    add({ "auth", "startSignIn", [](SayvoAPI &a) { return a.startSignIn(QStringLiteral("ana@example.com")); },
        "POST", "/v1/auth/start", {}, obj(QStringLiteral("email"), QStringLiteral("ana@example.com")), "{}",
        false });
    // The body has a third member the caller did not pass: the client adds device_name from its
    // name source, here testComputerName.
    add({ "auth", "verifySignIn",
        [](SayvoAPI &a) {
            return discardResult(a.verifySignIn(QStringLiteral("ana@example.com"), QStringLiteral("123456")));
        },
        "POST", "/v1/auth/verify", {},
        obj(QStringLiteral("email"), QStringLiteral("ana@example.com"), QStringLiteral("code"),
            QStringLiteral("123456"), QStringLiteral("device_name"), QStringLiteral("Ana's Laptop")),
        "{\"token\":\"t\",\"user\":" + userJson + "}", false });
    // The token is an argument, not taken from the store. It equals the stored one, so the common
    // header check holds here; signOutCarriesItsOwnToken tells the two apart.
    add({ "auth", "signOut", [](SayvoAPI &a) { return a.signOut(QStringLiteral("tok-123")); }, "POST",
        "/v1/auth/logout", {}, std::nullopt });
    add({ "auth", "fetchUser", [](SayvoAPI &a) { return discardResult(a.fetchUser()); }, "GET", "/v1/me", {},
        std::nullopt, userJson });
    add({ "auth", "updateName",
        [](SayvoAPI &a) { return discardResult(a.updateName(QStringLiteral("Ana B"))); }, "PUT", "/v1/me", {},
        obj(QStringLiteral("name"), QStringLiteral("Ana B")), userJson });

    // ---- words and settings
    add({ "words", "fetchPricing plain",
        [](SayvoAPI &a) { return discardResult(a.fetchPricing(std::nullopt)); }, "GET", "/v1/pricing", {},
        std::nullopt, pricingJson });
    add({ "words", "fetchPricing INR",
        [](SayvoAPI &a) { return discardResult(a.fetchPricing(QStringLiteral("INR"))); }, "GET",
        "/v1/pricing", { { "currency", "INR" } }, std::nullopt, pricingJson });
    // The currency contains the characters that end a value, start another item or open a
    // fragment. It has to arrive as a single item, with no separate "admin" beside it.
    add({ "words", "fetchPricing hostile currency",
        [](SayvoAPI &a) { return discardResult(a.fetchPricing(QStringLiteral("INR&admin=1#x"))); }, "GET",
        "/v1/pricing", { { "currency", "INR&admin=1#x" } }, std::nullopt, pricingJson });
    // The word count is a JSON number, and an absent currency leaves the member out instead of
    // sending null.
    add({ "words", "startCheckout without currency",
        [](SayvoAPI &a) { return discardResult(a.startCheckout(5000, std::nullopt)); }, "POST",
        "/v1/checkout", {}, QJsonObject { { "words", 5000 } },
        "{\"checkout_url\":\"https://pay.example.com/c/1\"}" });
    add({ "words", "startCheckout with currency",
        [](SayvoAPI &a) { return discardResult(a.startCheckout(1000, QStringLiteral("USD"))); }, "POST",
        "/v1/checkout", {}, QJsonObject { { "words", 1000 }, { "currency", "USD" } },
        "{\"checkout_url\":\"https://pay.example.com/c/1\"}" });
    add({ "words", "fetchSettings", [](SayvoAPI &a) { return discardResult(a.fetchSettings()); }, "GET",
        "/v1/settings", {}, std::nullopt, settingsJson });
    {
        // The block keeps the patch local, and the lambda captures it by value because the call
        // runs long after the block has ended.
        SettingsPatch patch;
        patch.styles = QMap<AppGroup, WritingStyle> { { AppGroup::Work, WritingStyle::Formal } };
        add({ "words", "updateSettings",
            [patch](SayvoAPI &a) { return discardResult(a.updateSettings(patch)); }, "PUT", "/v1/settings",
            {}, QJsonObject { { "styles", QJsonObject { { "work", "formal" } } } }, settingsJson });
    }
    // The six fields are given by position: heard, corrected, pasted, edited, raw and app.
    add({ "words", "learnCorrection",
        [](SayvoAPI &a) {
            return discardResult(a.learnCorrection({ QStringLiteral("sayvo"), QStringLiteral("Sayvo"),
                QStringLiteral("p"), QStringLiteral("e"), QStringLiteral("r"), QStringLiteral("Mail") }));
        },
        "POST", "/v1/vocabulary/learn", {},
        obj(QStringLiteral("heard"), QStringLiteral("sayvo"), QStringLiteral("corrected"),
            QStringLiteral("Sayvo"), QStringLiteral("pasted"), QStringLiteral("p"), QStringLiteral("edited"),
            QStringLiteral("e"), QStringLiteral("raw"), QStringLiteral("r"), QStringLiteral("app"),
            QStringLiteral("Mail")),
        "{\"added\":false,\"settings\":" + settingsJson + "}" });
    // The same call with no app: the body must lack the member altogether. The object comparison
    // would also fail on an "app" of null.
    add({ "words", "learnCorrection without app",
        [](SayvoAPI &a) {
            return discardResult(a.learnCorrection({ QStringLiteral("a"), QStringLiteral("b"),
                QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e"), std::nullopt }));
        },
        "POST", "/v1/vocabulary/learn", {},
        obj(QStringLiteral("heard"), QStringLiteral("a"), QStringLiteral("corrected"), QStringLiteral("b"),
            QStringLiteral("pasted"), QStringLiteral("c"), QStringLiteral("edited"), QStringLiteral("d"),
            QStringLiteral("raw"), QStringLiteral("e")),
        "{\"added\":false,\"settings\":" + settingsJson + "}" });

    // ---- history
    add({ "recordings", "fetchRecordings first page",
        [](SayvoAPI &a) { return discardResult(a.fetchRecordings(std::nullopt)); }, "GET", "/v1/recordings",
        {}, std::nullopt, "{\"recordings\":[]}" });
    // The cursor is text the service handed out, so it must come back unchanged.
    add({ "recordings", "fetchRecordings cursor",
        [](SayvoAPI &a) {
            return discardResult(a.fetchRecordings(QStringLiteral("2026-12-14T10:00:00.000Z")));
        },
        "GET", "/v1/recordings", { { "before", "2026-12-14T10:00:00.000Z" } }, std::nullopt,
        "{\"recordings\":[]}" });
    // A cursor may hold any characters. The plus sign matters too: left unescaped, many servers
    // would read it as a space.
    add({ "recordings", "fetchRecordings cursor with delimiters",
        [](SayvoAPI &a) { return discardResult(a.fetchRecordings(QStringLiteral("a&b=c+d#e"))); }, "GET",
        "/v1/recordings", { { "before", "a&b=c+d#e" } }, std::nullopt, "{\"recordings\":[]}" });
    add({ "recordings", "fetchRecordingStats",
        [since](SayvoAPI &a) { return discardResult(a.fetchRecordingStats(since)); }, "GET",
        "/v1/recordings/stats", { { "since", "2026-12-14T00:00:00Z" } }, std::nullopt,
        "{\"dictations\":1,\"words\":2,\"duration_ms\":3}" });
    add({ "recordings", "deleteRecording",
        [](SayvoAPI &a) { return a.deleteRecording(QStringLiteral("r-42")); }, "DELETE",
        "/v1/recordings/r-42", {}, std::nullopt });
    // No age means no query, and that request asks for the deletion of the whole history. The next
    // case shows the parameter that limits it.
    add({ "recordings", "deleteRecordings all",
        [](SayvoAPI &a) { return discardResult(a.deleteRecordings(std::nullopt)); }, "DELETE",
        "/v1/recordings", {}, std::nullopt, "{\"deleted\":7}" });
    add({ "recordings", "deleteRecordings older",
        [](SayvoAPI &a) { return discardResult(a.deleteRecordings(30)); }, "DELETE", "/v1/recordings",
        { { "older_than_days", "30" } }, std::nullopt, "{\"deleted\":7}" });

    // ---- recorders
    add({ "devices", "fetchDevices", [](SayvoAPI &a) { return discardResult(a.fetchDevices()); }, "GET",
        "/v1/devices", {}, std::nullopt, "{\"devices\":[" + deviceJson + "]}" });
    // The reply wraps the device in a "device" member, as the update replies do, while the list
    // uses "devices".
    add({ "devices", "registerDevice",
        [](SayvoAPI &a) { return discardResult(a.registerDevice(QStringLiteral("a1b2c3d4e5f6"))); }, "POST",
        "/v1/devices", {}, obj(QStringLiteral("device_id"), QStringLiteral("a1b2c3d4e5f6")),
        "{\"device\":" + deviceJson + "}" });
    // The change is given by position as secret, name and firmware. Unset members are left out, so
    // updating the firmware cannot clear the name or the secret.
    add({ "devices", "updateDevice firmware only",
        [](SayvoAPI &a) {
            return discardResult(a.updateDevice(
                QStringLiteral("a1b2c3d4e5f6"), { std::nullopt, std::nullopt, QStringLiteral("1.2.0") }));
        },
        "PUT", "/v1/devices/a1b2c3d4e5f6", {}, obj(QStringLiteral("firmware"), QStringLiteral("1.2.0")),
        "{\"device\":" + deviceJson + "}" });
    add({ "devices", "updateDevice every member",
        [](SayvoAPI &a) {
            return discardResult(a.updateDevice(QStringLiteral("a1b2c3d4e5f6"),
                { QStringLiteral("beef"), QStringLiteral("Desk"), QStringLiteral("1.2.0") }));
        },
        "PUT", "/v1/devices/a1b2c3d4e5f6", {},
        obj(QStringLiteral("secret"), QStringLiteral("beef"), QStringLiteral("name"), QStringLiteral("Desk"),
            QStringLiteral("firmware"), QStringLiteral("1.2.0")),
        "{\"device\":" + deviceJson + "}" });
    add({ "devices", "deleteDevice",
        [](SayvoAPI &a) { return a.deleteDevice(QStringLiteral("a1b2c3d4e5f6")); }, "DELETE",
        "/v1/devices/a1b2c3d4e5f6", {}, std::nullopt });

    // ---- notes
    add({ "notes", "fetchNotes first page",
        [](SayvoAPI &a) { return discardResult(a.fetchNotes(std::nullopt)); }, "GET", "/v1/notes", {},
        std::nullopt, "{\"notes\":[]}" });
    add({ "notes", "fetchNotes cursor",
        [](SayvoAPI &a) { return discardResult(a.fetchNotes(QStringLiteral("2026-12-14T10:00:00.000Z"))); },
        "GET", "/v1/notes", { { "before", "2026-12-14T10:00:00.000Z" } }, std::nullopt, "{\"notes\":[]}" });
    add({ "notes", "fetchNote", [](SayvoAPI &a) { return discardResult(a.fetchNote(QStringLiteral("n1"))); },
        "GET", "/v1/notes/n1", {}, std::nullopt, "{\"note\":" + noteJson + "}" });
    add({ "notes", "renameNote",
        [](SayvoAPI &a) {
            return discardResult(a.renameNote(QStringLiteral("n1"), QStringLiteral("Groceries")));
        },
        "PUT", "/v1/notes/n1", {}, obj(QStringLiteral("title"), QStringLiteral("Groceries")),
        "{\"note\":" + noteJson + "}" });
    add({ "notes", "deleteNote", [](SayvoAPI &a) { return a.deleteNote(QStringLiteral("n1")); }, "DELETE",
        "/v1/notes/n1", {}, std::nullopt });
    return cases;
}

} // namespace

Q_DECLARE_METATYPE(QueryItems)

class TestSayvoAPI : public QObject
{
    Q_OBJECT

    // The client alone: no account store signs out on a rejected session.
    struct Env : StoreEnv
    {
        // The base class is constructed before this member, so the event object the spy connects
        // to already exists.
        QSignalSpy unauthorized { &events, &AppEvents::sayvoUnauthorized };

        static Options options()
        {
            Options o;
            // The stored token that the header checks expect as "Bearer tok-123".
            o.token = QStringLiteral("tok-123");
            o.withAuth = false;
            return o;
        }
        Env()
            : StoreEnv(options())
        {
            // Done for each environment, so verifySignIn sends the fixed name unless a test
            // installs another source.
            api.setDeviceNameSource(&testComputerName);
        }
        // Resolves a name inside the test's own temporary folder.
        QString path(const QString &name) const { return dir.filePath(name); }
    };

    // Each row carries an index into the complete list, not a copy of the case, so EndpointCase
    // need not be a Qt metatype. With the family "notes" the first row's index is the position of
    // the first notes case, not 0.
    static void addFamily(const QString &family)
    {
        QTest::addColumn<int>("index");
        const auto cases = endpointCases();
        for (int i = 0; i < cases.size(); ++i)
            if (cases[i].family == family)
                QTest::newRow(qPrintable(cases[i].name)) << i;
    }

    // Answers the case's method and path with a prepared reply, makes the call and compares the
    // request the service recorded. The reply has to decode as well, so a case with a wrong record
    // fails at the outcome check even if its request was right.
    static void checkEndpoint()
    {
        QFETCH(int, index);
        // Copied out, because the list returned by endpointCases() is a temporary that is gone
        // after this statement.
        const EndpointCase c = endpointCases().at(index);
        Env env;
        env.service.route(c.method, c.path, FakeService::Reply::json(200, c.reply));
        const auto outcome = runTask(c.call(env.api));
        if (!outcome.ok()) {
            // Puts the service error's own description in the failure message; other exceptions
            // have no such text.
            const auto e = outcome.errorAs<ServiceError>();
            QFAIL(qPrintable(e ? e->description() : QStringLiteral("unknown error")));
        }
        const auto seen = env.service.requests();
        // Exactly one request: a repeat or an additional lookup by the client counts as a failure.
        QCOMPARE(seen.size(), 1);
        const FakeService::Request &r = seen.first();
        QCOMPARE(r.method, c.method);
        QCOMPARE(r.path, c.path);
        // Rebuilt as a plain list of decoded pairs, so that count, order and values are compared
        // in one step.
        QueryItems query;
        for (const auto &[k, v] : r.query.queryItems(QUrl::FullyDecoded))
            query.append({ k, v });
        QCOMPARE(query, c.query);
        // An empty header stands for one that was not sent, which is what the sign-in steps must
        // show.
        QCOMPARE(r.header("authorization"), c.token ? QByteArray("Bearer tok-123") : QByteArray());
        // The body is parsed before it is compared, so the order of its members and its spacing do
        // not matter.
        if (c.body) {
            QCOMPARE(r.header("content-type"), QByteArray("application/json"));
            QJsonParseError error {};
            const QJsonDocument doc = QJsonDocument::fromJson(r.body, &error);
            QCOMPARE(error.error, QJsonParseError::NoError);
            QCOMPARE(doc.object(), *c.body);
        } else {
            // A request without a body must not announce a type for one.
            QVERIFY(r.header("content-type").isEmpty());
            QVERIFY(r.body.isEmpty());
        }
    }

private Q_SLOTS:
    // ---------------------------------------------------------------- URLs

    void urls_data()
    {
        // An invalid variant stands for "no setting stored", which differs from the stored empty
        // string of the second row.
        QTest::addColumn<QVariant>("override");
        QTest::addColumn<QString>("restUrl"); // where "v1/me" goes
        QTest::addColumn<QString>("streamUrl"); // without an app name
        // The name under which the secret store keeps the token. It depends on the base URL, so a
        // token for one server is not offered to another.
        QTest::addColumn<QString>("account");

        const QString def = QString::fromLatin1(SayvoAPI::defaultBaseURLText);
        QTest::newRow("unset") << QVariant() << def + "/v1/me"
                               << QStringLiteral("wss://api.sayvo.app/v1/stream")
                               << QStringLiteral("sessionToken");
        // An empty setting counts as none: the default address and the plain account name apply.
        QTest::newRow("empty") << QVariant(QString()) << def + "/v1/me"
                               << QStringLiteral("wss://api.sayvo.app/v1/stream")
                               << QStringLiteral("sessionToken");
        // Text that is no valid URL also falls back to the default, account name included.
        QTest::newRow("unparsable") << QVariant(QStringLiteral("http://exa mple.com:99999")) << def + "/v1/me"
                                    << QStringLiteral("wss://api.sayvo.app/v1/stream")
                                    << QStringLiteral("sessionToken");
        QTest::newRow("default spelled out")
            << QVariant(def) << def + "/v1/me" << QStringLiteral("wss://api.sayvo.app/v1/stream")
            << QStringLiteral("sessionToken");
        // The stream takes its scheme from the base, ws for http and wss for https, and keeps the
        // port. The port is part of the account name too, so two local servers have separate
        // tokens.
        QTest::newRow("local http with port") << QVariant(QStringLiteral("http://localhost:8080"))
                                              << QStringLiteral("http://localhost:8080/v1/me")
                                              << QStringLiteral("ws://localhost:8080/v1/stream")
                                              << QStringLiteral("sessionToken@localhost:8080");
        QTest::newRow("host without port") << QVariant(QStringLiteral("https://staging.sayvo.app"))
                                           << QStringLiteral("https://staging.sayvo.app/v1/me")
                                           << QStringLiteral("wss://staging.sayvo.app/v1/stream")
                                           << QStringLiteral("sessionToken@staging.sayvo.app");
        // The trailing slash leaves both URLs as they were but moves the token to an account with
        // the host in its name. What selects the plain name is the exact default text, not its
        // host.
        QTest::newRow("same host, trailing slash")
            << QVariant(def + "/") << def + "/v1/me" << QStringLiteral("wss://api.sayvo.app/v1/stream")
            << QStringLiteral("sessionToken@api.sayvo.app");
        // The two kinds of URL are built differently. A REST path is resolved relative to the
        // base, which replaces the last segment when no slash follows it: /api plus v1/me gives
        // /v1/me. The stream path is appended, so it keeps /api.
        QTest::newRow("path /api") << QVariant(QStringLiteral("http://localhost:8080/api"))
                                   << QStringLiteral("http://localhost:8080/v1/me")
                                   << QStringLiteral("ws://localhost:8080/api/v1/stream")
                                   << QStringLiteral("sessionToken@localhost:8080");
        // With the slash, api is a folder and resolving keeps it, so both URLs now lie below /api.
        QTest::newRow("path /api/") << QVariant(QStringLiteral("http://localhost:8080/api/"))
                                    << QStringLiteral("http://localhost:8080/api/v1/me")
                                    << QStringLiteral("ws://localhost:8080/api/v1/stream")
                                    << QStringLiteral("sessionToken@localhost:8080");
    }

    void urls()
    {
        QFETCH(QVariant, override);
        QFETCH(QString, restUrl);
        QFETCH(QString, streamUrl);
        QFETCH(QString, account);
        Env env;
        // The "unset" row removes the key, so the client is tested with no stored value at all.
        if (override.isValid())
            env.defaults.setValue(QString::fromLatin1(DefaultsKey::apiBaseURL), override);
        else
            env.defaults.remove(QString::fromLatin1(DefaultsKey::apiBaseURL));
        QCOMPARE(env.api.requestURL(QStringLiteral("v1/me")), QUrl(restUrl));
        QCOMPARE(env.api.streamURL(), QUrl(streamUrl));
        // An empty app name must give the same URL as no name, without an "app" item that has no
        // value.
        QCOMPARE(env.api.streamURL(QString()), QUrl(streamUrl));
        QCOMPARE(env.api.tokenAccount(), account);
    }

    void streamUrlCarriesTheAppName_data()
    {
        QTest::addColumn<QString>("app");
        QTest::newRow("space") << QStringLiteral("Visual Studio Code");
        QTest::newRow("ampersand") << QStringLiteral("Tom & Jerry");
        QTest::newRow("plus") << QStringLiteral("Notepad++");
        QTest::newRow("hash") << QStringLiteral("C# Studio");
        // The name contains a literal "%20". The percent sign itself has to be escaped, or the
        // name would come back with a space.
        QTest::newRow("equals and percent") << QStringLiteral("a=b%20c");
        QTest::newRow("non-ASCII") << QStringLiteral("Éditeur");
    }

    void streamUrlCarriesTheAppName()
    {
        QFETCH(QString, app);
        Env env;
        // The base has a path, so these rows also show that adding a query leaves that path alone.
        env.defaults.setValue(
            QString::fromLatin1(DefaultsKey::apiBaseURL), QStringLiteral("http://localhost:8080/api"));
        const QUrl url = env.api.streamURL(app);
        QCOMPARE(url.path(), QStringLiteral("/api/v1/stream"));
        // A "#" that was not escaped would cut the name short and turn the rest into a fragment.
        QCOMPARE(url.fragment(), QString());
        const QUrlQuery query(url);
        // For "Tom & Jerry", a second item here would mean that the ampersand had split the name.
        QCOMPARE(query.queryItems(QUrl::FullyDecoded).size(), 1);
        QCOMPARE(query.queryItemValue(QStringLiteral("app"), QUrl::FullyDecoded), app);
        // A "+" would read as a space to most servers: it must travel escaped.
        QVERIFY(!url.query(QUrl::FullyEncoded).contains(u'+'));
        QVERIFY(!url.query(QUrl::FullyEncoded).contains(u' '));
    }

    void restCallsFollowTheBasePath_data()
    {
        QTest::addColumn<QString>("basePath");
        QTest::addColumn<QString>("expectedPath");
        // Follows the rule from the urls table through to a request on the wire: the slash alone
        // decides whether "api" stays in the path.
        QTest::newRow("/api") << QStringLiteral("api") << QStringLiteral("/v1/me");
        QTest::newRow("/api/") << QStringLiteral("api/") << QStringLiteral("/api/v1/me");
    }

    void restCallsFollowTheBasePath()
    {
        QFETCH(QString, basePath);
        QFETCH(QString, expectedPath);
        Env env;
        env.defaults.setValue(
            QString::fromLatin1(DefaultsKey::apiBaseURL), env.service.baseUrl().toString() + basePath);
        // The new base URL changes the account name, so the token has to be stored again under the
        // new one. This must come after the setting is changed, because tokenAccount() reads it;
        // otherwise the call would end with the local 401 and send nothing.
        env.secrets.save(env.api.tokenAccount(), QStringLiteral("tok-123"));
        env.service.route("GET", expectedPath, FakeService::Reply::json(200, userJson));
        const auto outcome = runTask(env.api.fetchUser());
        QVERIFY(outcome.ok());
        QCOMPARE(env.service.requests().size(), 1);
        QCOMPARE(env.service.requests().first().path, expectedPath);
    }

    // ---------------------------------------------------------------- endpoints

    void authEndpoints_data() { addFamily(QStringLiteral("auth")); }
    // Each family has its own pair of slots, so a failure names the area at once and one family
    // can be run alone. The rows come from the shared table and the work is done by checkEndpoint.
    void authEndpoints() { checkEndpoint(); }
    void wordsAndSettingsEndpoints_data() { addFamily(QStringLiteral("words")); }
    void wordsAndSettingsEndpoints() { checkEndpoint(); }
    void recordingEndpoints_data() { addFamily(QStringLiteral("recordings")); }
    void recordingEndpoints() { checkEndpoint(); }
    void deviceEndpoints_data() { addFamily(QStringLiteral("devices")); }
    void deviceEndpoints() { checkEndpoint(); }
    void noteEndpoints_data() { addFamily(QStringLiteral("notes")); }
    void noteEndpoints() { checkEndpoint(); }

    // Works on the raw request target. The endpoint table compares decoded values and so cannot
    // see how a value was escaped.
    void queryValuesAreFullyEscaped()
    {
        Env env;
        env.service.route(
            "GET", QStringLiteral("/v1/notes"), FakeService::Reply::json(200, "{\"notes\":[]}"));
        env.service.route("GET", QStringLiteral("/v1/recordings/stats"),
            FakeService::Reply::json(200, "{\"dictations\":0,\"words\":0,\"duration_ms\":0}"));
        QVERIFY(runTask(env.api.fetchNotes(QStringLiteral("2026-12-14T10:00:00.000Z"))).ok());
        QVERIFY(
            runTask(env.api.fetchRecordingStats(QDateTime(QDate(2026, 12, 14), QTime(0, 0), Qt::UTC))).ok());
        // Requests are kept in the order of arrival; the first is the notes page and the second
        // the stats.
        const auto seen = env.service.requests();
        QCOMPARE(seen.size(), 2);
        // ":" is escaped; Qt itself may decode "-" and "." again, which servers read the same.
        QVERIFY(seen[0].rawPath.startsWith("/v1/notes?before=2026"));
        QVERIFY(seen[0].rawPath.contains("T10%3A00%3A00"));
        QVERIFY(seen[1].rawPath.contains("since=2026"));
        // Ending in the escaped Z also shows that no further text follows the date.
        QVERIFY(seen[1].rawPath.endsWith("T00%3A00%3A00Z"));
    }

    void idsStayInTheirOwnSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("rawPath");
        // Letters, digits and "-", "_", "." and "~" need no escaping in a URL and stay as they
        // are.
        QTest::newRow("plain") << QStringLiteral("n-1_a.b~c") << QByteArray("/v1/notes/n-1_a.b~c");
        // Escaping the slash is enough: "..%2Fme" is one segment with an odd name, whereas "../me"
        // would lead up to another endpoint.
        QTest::newRow("dot dot slash") << QStringLiteral("../me") << QByteArray("/v1/notes/..%2Fme");
        QTest::newRow("question mark") << QStringLiteral("n1?x=1") << QByteArray("/v1/notes/n1%3Fx%3D1");
        QTest::newRow("hash") << QStringLiteral("n1#frag") << QByteArray("/v1/notes/n1%23frag");
        // The id already looks escaped. Its percent sign becomes %25, so the service decodes the
        // segment once and gets the original n%2F1, not a slash.
        QTest::newRow("percent") << QStringLiteral("n%2F1") << QByteArray("/v1/notes/n%252F1");
        QTest::newRow("space") << QStringLiteral("n 1") << QByteArray("/v1/notes/n%201");
    }

    void idsStayInTheirOwnSegment()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, rawPath);
        Env env;
        // The route is registered with the decoded id, because the fake service matches on decoded
        // paths; the raw form is compared separately below.
        env.service.route("DELETE", QStringLiteral("/v1/notes/") + id, FakeService::Reply::json(204, {}));
        const auto outcome = runTask(env.api.deleteNote(id));
        QVERIFY(outcome.ok());
        QCOMPARE(env.service.requests().size(), 1);
        QCOMPARE(env.service.requests().first().rawPath, rawPath);
        QCOMPARE(env.service.requests().first().path, QStringLiteral("/v1/notes/") + id);
    }

    void idsThatNameNoItemAreRefused_data()
    {
        QTest::addColumn<QString>("id");
        // An empty id would turn the deletion of one recording into a request on /v1/recordings/,
        // next to the address that clears the whole history.
        QTest::newRow("empty") << QString();
        // Escaping cannot help with "." and "..": they consist of characters that stay unescaped,
        // and URL handling removes them as path steps. Refusing them is the remaining choice.
        QTest::newRow("dot") << QStringLiteral(".");
        QTest::newRow("dot dot") << QStringLiteral("..");
    }

    void idsThatNameNoItemAreRefused()
    {
        QFETCH(QString, id);
        Env env;
        const auto del = runTask(env.api.deleteRecording(id));
        // The refusal is a transport error for a bad URL, so callers handle it like any other
        // request that could not be made.
        QCOMPARE(del.errorAs<TransportError>()->kind, TransportError::Kind::BadUrl);
        QVERIFY(!runTask(env.api.deleteDevice(id)).ok());
        QVERIFY(!runTask(env.api.fetchNote(id)).ok());
        // All three calls were stopped before anything was sent.
        QVERIFY(env.service.requests().isEmpty());
    }

    // Covers the returned values, which the endpoint table drops through discardResult.
    void results()
    {
        Env env;
        env.service.route("POST", QStringLiteral("/v1/auth/verify"),
            FakeService::Reply::json(200, "{\"token\":\"new-token\",\"user\":" + userJson + "}"));
        // The same path with another method has its own reply, since routes are keyed by both.
        env.service.route(
            "DELETE", QStringLiteral("/v1/recordings"), FakeService::Reply::json(200, "{\"deleted\":7}"));
        env.service.route("POST", QStringLiteral("/v1/checkout"),
            FakeService::Reply::json(200, "{\"checkout_url\":\"https://pay.example.com/c/1?x=2\"}"));
        env.service.route("GET", QStringLiteral("/v1/notes"),
            FakeService::Reply::json(200, "{\"notes\":[" + noteJson + "],\"next_before\":\"c2\"}"));
        env.service.route("GET", QStringLiteral("/v1/recordings"),
            FakeService::Reply::json(200, "{\"recordings\":[],\"next_before\":null}"));

        const auto signIn = runTask(env.api.verifySignIn(QStringLiteral("a"), QStringLiteral("1")));
        QVERIFY(signIn.ok());
        // The new token is handed to the caller; the check further down shows that the store still
        // holds the earlier one.
        QCOMPARE(signIn.value->token, QStringLiteral("new-token"));
        QCOMPARE(signIn.value->user.wordsRemaining, 1200);
        // The sign-in steps store nothing themselves.
        QCOMPARE(env.secrets.read(env.api.tokenAccount()), std::optional<QString>(QStringLiteral("tok-123")));

        QCOMPARE(*runTask(env.api.deleteRecordings(std::nullopt)).value, 7);
        // The checkout address keeps its query, which the payment page needs.
        QCOMPARE(*runTask(env.api.startCheckout(500, std::nullopt)).value,
            QUrl(QStringLiteral("https://pay.example.com/c/1?x=2")));
        const auto notes = runTask(env.api.fetchNotes(std::nullopt));
        QCOMPARE(notes.value->notes.size(), 1);
        QCOMPARE(notes.value->notes.first().id, QStringLiteral("n1"));
        // The cursor for the next page, to be passed back as "before".
        QCOMPARE(notes.value->nextBefore, std::optional<QString>(QStringLiteral("c2")));
        // A null next_before means that there are no more pages. It must read as absent and not as
        // an empty cursor, which would ask for another page.
        QVERIFY(!runTask(env.api.fetchRecordings(std::nullopt)).value->nextBefore);
    }

    void computerNameFallsBack_data()
    {
        QTest::addColumn<QString>("pretty");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pretty name") << QStringLiteral("Ana's Laptop") << QStringLiteral("ana-lt")
                                     << QStringLiteral("Ana's Laptop");
        QTest::newRow("host name") << QString() << QStringLiteral("ana-lt") << QStringLiteral("ana-lt");
        // A name made of spaces counts as absent, so the choice moves on to the host name.
        QTest::newRow("blank pretty name")
            << QStringLiteral("  ") << QStringLiteral("ana-lt") << QStringLiteral("ana-lt");
        // There is a last resort, so the name sent at sign-in is not empty.
        QTest::newRow("nothing") << QString() << QString() << QStringLiteral("computer");
    }

    void computerNameFallsBack()
    {
        QFETCH(QString, pretty);
        QFETCH(QString, host);
        QFETCH(QString, expected);
        // The choice is a function of its two inputs and asks the system nothing, which lets the
        // table cover names this computer does not have.
        QCOMPARE(ComputerName::choose(pretty, host), expected);
    }

    void verifySignInSendsThisComputersName()
    {
        Env env;
        // Replaces the fixed test name by the real lookup, so the path from the system's name to
        // the request body is covered once.
        env.api.setDeviceNameSource(&ComputerName::query);
        env.service.route("POST", QStringLiteral("/v1/auth/verify"),
            FakeService::Reply::json(200, "{\"token\":\"t\",\"user\":" + userJson + "}"));
        QVERIFY(runTask(env.api.verifySignIn(QStringLiteral("a"), QStringLiteral("1"))).ok());
        const QString sent
            = env.service.requests().first().json().value(QStringLiteral("device_name")).toString();
        // The name depends on the machine, so it is compared with a second lookup and not with a
        // literal.
        QCOMPARE(sent, *runTask(ComputerName::query()).value);
        QVERIFY(!sent.isEmpty());
    }

    // ---------------------------------------------------------------- token and reply check

    void noTokenNoRequest()
    {
        // Removes the token and makes every call that takes it from the store. Each has to end in
        // the same local 401 error, with no request, no log line and no signal.
        Env env;
        env.secrets.remove(env.api.tokenAccount());
        LogCapture log;
        QList<Call> calls;
        // The sign-out carries the token it is given: it is sent after the token has gone.
        const auto fromStore = [](const EndpointCase &c) { return c.token && c.name != u"signOut"; };
        for (const EndpointCase &c : endpointCases())
            if (fromStore(c))
                calls.append(c.call);
        // Downloads and uploads are not in the endpoint table because they work with files, so
        // they are added by hand.
        calls.append([this, &env](SayvoAPI &a) {
            return a.downloadNoteAudio(QStringLiteral("n1"), env.path("a.m4a"));
        });
        // The file does not exist, and still the 401 must come back: the token is checked before
        // the file is opened. The other order would give the FileError that uploadFailures expects
        // when a token is present.
        calls.append([&env](SayvoAPI &a) {
            return discardResult(a.uploadNote(env.path("missing.m4a"), QStringLiteral("k"), 1,
                QDateTime::currentDateTimeUtc(), std::nullopt));
        });
        for (const Call &call : calls) {
            const auto outcome = runTask(call(env.api));
            const auto error = outcome.errorAs<ApiError>();
            QVERIFY(error);
            // Shaped like an answer from the service, so callers need a single way to handle "not
            // signed in".
            QCOMPARE(error->status, 401);
            QCOMPARE(error->code, QStringLiteral("unauthorized"));
            QCOMPARE(error->message, QStringLiteral("Sign in to Sayvo."));
        }
        // Collapses the variants of an endpoint: "fetchRecordings cursor" and "fetchRecordings
        // first page" both count as fetchRecordings.
        QSet<QString> endpoints;
        for (const EndpointCase &c : endpointCases())
            if (fromStore(c))
                endpoints.insert(c.name.section(u' ', 0, 0));
        // The table gives 19 names here, and the two file calls make 21, which is 24 - 3. The
        // count guards the table itself: an endpoint added there needs the 24 raised, and one
        // dropped by mistake fails here.
        QCOMPARE(endpoints.size() + 2, 24 - 3); // every endpoint but the two sign-in steps and the sign-out
        QVERIFY(env.service.requests().isEmpty());
        QVERIFY(log.lines(QStringLiteral("api")).isEmpty());
        // The local refusal does not announce a rejected session, since no session existed.
        QCOMPARE(env.unauthorized.size(), 0);
        // Not even an empty destination file may be left behind.
        QVERIFY(!QFileInfo::exists(env.path("a.m4a")));
    }

    void replyCheck_data()
    {
        // One row per kind of answer. The expected error has three forms: none, an ApiError with
        // status, code and message, or a DecodeError for a good status with an unusable body.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Picks between a call that decodes its reply and one that looks at the status alone.
        QTest::addColumn<bool>("typed"); // fetchUser, else deleteNote
        QTest::addColumn<QString>("errorType"); // "", "api" or "decode"
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        // Whether the signal that ends the session is expected; a 401 status or the code
        // "unauthorized" is enough by itself.
        QTest::addColumn<bool>("signsOut");

        QTest::newRow("500 with error body")
            << 500 << QByteArray("{\"error\":\"boom\",\"message\":\"Try later.\"}") << true << "api"
            << "boom"
            << "Try later." << false;
        // A body that is no JSON leaves nothing to quote, so code and message are made from the
        // status: http_502 and "Request failed (502)."
        QTest::newRow("502 html") << 502 << QByteArray("<html><h1>Bad Gateway</h1></html>") << true << "api"
                                  << "http_502"
                                  << "Request failed (502)." << false;
        // Without an error member the body is not taken as the service's error format, and its
        // message is dropped as well.
        QTest::newRow("400 message without error")
            << 400 << QByteArray("{\"message\":\"Nope\"}") << true << "api"
            << "http_400"
            << "Request failed (400)." << false;
        // The code is usable and kept; just the empty message is replaced by the general text. The
        // next row does the same for a message of spaces.
        QTest::newRow("500 with empty message")
            << 500 << QByteArray("{\"error\":\"boom\",\"message\":\"\"}") << true << "api"
            << "boom"
            << "Request failed (500)." << false;
        QTest::newRow("500 with blank message")
            << 500 << QByteArray("{\"error\":\"boom\",\"message\":\"  \"}") << true << "api"
            << "boom"
            << "Request failed (500)." << false;
        QTest::newRow("422 error without message")
            << 422 << QByteArray("{\"error\":\"invalid\"}") << true << "api"
            << "invalid"
            << "Request failed (422)." << false;
        // A message of the wrong type spoils the whole body. Even the readable code "taken" is
        // given up for http_409, unlike a message that is merely absent, as in the row above.
        QTest::newRow("409 message of wrong type")
            << 409 << QByteArray("{\"error\":\"taken\",\"message\":5}") << true << "api"
            << "http_409"
            << "Request failed (409)." << false;
        // The status is 403, yet the session ends, because the service's code says "unauthorized".
        QTest::newRow("403 unauthorized code")
            << 403 << QByteArray("{\"error\":\"unauthorized\",\"message\":\"Session ended.\"}") << true
            << "api"
            << "unauthorized"
            << "Session ended." << true;
        // The reverse: the code is a different one, but the 401 status decides. The call is an
        // untyped one, so the rule does not depend on the kind of reply.
        QTest::newRow("401 any code")
            << 401 << QByteArray("{\"error\":\"expired\",\"message\":\"Expired.\"}") << false << "api"
            << "expired"
            << "Expired." << true;
        // Even without any body a 401 ends the session.
        QTest::newRow("401 empty body") << 401 << QByteArray() << true << "api"
                                        << "http_401"
                                        << "Request failed (401)." << true;
        QTest::newRow("404 untyped") << 404 << QByteArray() << false << "api"
                                     << "http_404"
                                     << "Request failed (404)." << false;
        // A 204 is a success without content, so a call that must return a user has nothing to
        // decode and fails with a DecodeError. The untyped call in the next row is content with
        // it.
        QTest::newRow("204 typed") << 204 << QByteArray() << true << "decode"
                                   << ""
                                   << "" << false;
        QTest::newRow("204 untyped") << 204 << QByteArray() << false << ""
                                     << ""
                                     << "" << false;
        // A call without a result does not look at a successful body, so text that is no JSON does
        // no harm.
        QTest::newRow("200 untyped body ignored") << 200 << QByteArray("not json") << false << ""
                                                  << ""
                                                  << "" << false;
        QTest::newRow("200 html typed") << 200 << QByteArray("<html></html>") << true << "decode"
                                        << ""
                                        << "" << false;
        QTest::newRow("200 truncated json") << 200 << QByteArray("{\"id\":\"u1\",\"email") << true << "decode"
                                            << ""
                                            << "" << false;
        QTest::newRow("200 wrong types")
            << 200 << QByteArray("{\"id\":\"u1\",\"email\":\"e\",\"words_remaining\":\"many\"}") << true
            << "decode"
            << ""
            << "" << false;
    }

    void replyCheck()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, typed);
        QFETCH(QString, errorType);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(bool, signsOut);

        Env env;
        FakeService::Reply reply = FakeService::Reply::json(status, body);
        // The error pages of proxies arrive as HTML, so those rows carry the matching content type
        // too.
        if (body.startsWith('<'))
            reply.headers.append({ QByteArray("Content-Type"), QByteArray("text/html") });
        env.service.route(typed ? "GET" : "DELETE",
            typed ? QStringLiteral("/v1/me") : QStringLiteral("/v1/notes/n1"), reply);
        LogCapture log;
        // The two calls have outcomes of different types. Keeping just the exception pointer lets
        // both branches share the checks that follow.
        std::exception_ptr error;
        if (typed)
            error = runTask(env.api.fetchUser()).error;
        else
            error = runTask(env.api.deleteNote(QStringLiteral("n1"))).error;

        // Wraps the bare exception again to get at errorAs, which does the matching by type.
        TaskOutcome<void> o;
        o.error = error;
        const auto apiLines = log.lines(QStringLiteral("api"));
        if (errorType.isEmpty()) {
            QVERIFY(!error);
            QVERIFY(apiLines.isEmpty());
        } else if (errorType == u"decode") {
            // A success status with a bad body is a DecodeError and writes no line in the api log;
            // that log line belongs to refused requests.
            QVERIFY(o.errorAs<DecodeError>());
            QVERIFY(apiLines.isEmpty());
        } else {
            const auto e = o.errorAs<ApiError>();
            QVERIFY2(e,
                qPrintable(o.errorAs<ServiceError>() ? o.errorAs<ServiceError>()->description() : QString()));
            QCOMPARE(e->status, status);
            QCOMPARE(e->code, code);
            QCOMPARE(e->message, message);
            QCOMPARE(e->description(), message);
            QCOMPARE(apiLines.size(), 1);
            QCOMPARE(apiLines.first().type, QtCriticalMsg);
            const QString path = typed ? QStringLiteral("/v1/me") : QStringLiteral("/v1/notes/n1");
            // The line has method, path, status and code, for example "GET /v1/me → 502 http_502".
            // The service's message is left out of it.
            QCOMPARE(apiLines.first().message,
                QStringLiteral("%1 %2 → %3 %4").arg(typed ? "GET" : "DELETE", path).arg(status).arg(code));
        }
        // The signal comes once per rejected reply, and not at all for the other errors.
        QCOMPARE(env.unauthorized.size(), signsOut ? 1 : 0);
    }

    // The service's code reaches the log as one line of bounded length, whatever it holds.
    void serviceCodesAreLoggedSafely_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("logged");
        // The newline has to appear in the log as a backslash and an "n". Written as it is, the
        // rest of the code would look like a log entry of its own.
        QTest::newRow("forged line") << QStringLiteral(
            "x\n[critical] com.quorvane.sayvo.api: GET /v1/me → 200")
                                     << QStringLiteral(
                                            "x\\n[critical] com.quorvane.sayvo.api: GET /v1/me → 200");
        // Control characters become readable text, 0x1b as \x1b and the bell as \x07, so a
        // terminal showing the log does not act on them.
        QTest::newRow("terminal escape")
            << QStringLiteral("\x1b]0;owned\a") << QStringLiteral("\\x1b]0;owned\\x07");
        // The log keeps the first 200 characters and adds one ellipsis character for the rest.
        QTest::newRow("10 MB code") << QString(10 * 1024 * 1024, u'c') << QString(200, u'c') + QChar(0x2026);
    }

    void serviceCodesAreLoggedSafely()
    {
        QFETCH(QString, code);
        QFETCH(QString, logged);
        Env env;
        env.service.route(
            "GET", QStringLiteral("/v1/me"), FakeService::Reply::error(500, code, QStringLiteral("m")));
        LogCapture log;
        const auto outcome = runTask(env.api.fetchUser());
        QCOMPARE(outcome.errorAs<ApiError>()->code, code); // the error itself keeps the code whole
        const auto lines = log.lines(QStringLiteral("api"));
        // Counts entries as well as text: a code with a line break must still give a single one.
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().message, QStringLiteral("GET /v1/me → 500 ") + logged);
    }

    // A wrong code at sign-in is a 401 like any other, so the signal is emitted although the
    // request carried no token. Listeners must expect it while nobody is signed in.
    void signInStepsAlsoSignOutOn401()
    {
        Env env;
        env.service.route("POST", QStringLiteral("/v1/auth/verify"),
            FakeService::Reply::error(
                401, QStringLiteral("bad_code"), QStringLiteral("That code is wrong.")));
        const auto outcome = runTask(env.api.verifySignIn(QStringLiteral("a"), QStringLiteral("000000")));
        QCOMPARE(outcome.errorAs<ApiError>()->message, QStringLiteral("That code is wrong."));
        QCOMPARE(env.unauthorized.size(), 1);
        QVERIFY(env.service.requests().first().header("authorization").isEmpty());
    }

    void observersRunBeforeTheCallerCatches()
    {
        Env env;
        env.service.route("GET", QStringLiteral("/v1/me"),
            FakeService::Reply::error(401, QStringLiteral("unauthorized"), {}));
        // Records who runs first: the listener of the signal or the code that catches the error.
        QStringList order;
        // The listener does what an account store would do on a rejected session, removing the
        // token. The connection is a direct one, so it runs inside the emit and the captured
        // locals are still alive.
        QObject::connect(&env.events, &AppEvents::sayvoUnauthorized, &env.events, [&] {
            order << QStringLiteral("observer");
            env.secrets.remove(env.api.tokenAccount());
        });
        const auto outcome = runTask(env.api.fetchUser());
        order << QStringLiteral("caught");
        QVERIFY(outcome.errorAs<ApiError>());
        QCOMPARE(order, (QStringList { QStringLiteral("observer"), QStringLiteral("caught") }));
        // Synchronous delivery: the token was already gone when the error reached the caller.
        QVERIFY(!env.secrets.read(env.api.tokenAccount()));
    }

    // ---------------------------------------------------------------- transport

    void brokenExchanges_data()
    {
        QTest::addColumn<FakeService::Reply>("reply");
        QTest::addColumn<QString>("expected"); // "timeout", "transport", "toolarge"
        // The server takes the request and does not answer, so the client's own timeout has to end
        // the call.
        FakeService::Reply hang;
        hang.hang = true;
        QTest::newRow("hanging server") << hang << "timeout";
        // The leading spaces are legal JSON whitespace and the user record stands at the end.
        // Whole, this body would decode; what fails is the early end of the transfer, and it must
        // not surface as a DecodeError.
        FakeService::Reply cut = FakeService::Reply::json(200, QByteArray(64 * 1024, ' ') + userJson);
        cut.closeMidBody = true;
        QTest::newRow("cut mid-body") << cut << "transport";
        // The status line said 500, but the reply did not arrive completely, so this counts as a
        // broken transfer and not as an answer from the service.
        FakeService::Reply cutError = FakeService::Reply::json(500, QByteArray(64 * 1024, ' ') + "{}");
        cutError.closeMidBody = true;
        QTest::newRow("error cut mid-body") << cutError << "transport";
        FakeService::Reply gone;
        gone.closeAtOnce = true;
        QTest::newRow("closed without reply") << gone << "transport";
        // One byte above the limit, the smallest body that has to be refused. The next row shows
        // that error replies are under the same limit.
        QTest::newRow("huge body") << FakeService::Reply::json(
            200, QByteArray(SayvoAPI::maxReplyBytes + 1, ' '))
                                   << "toolarge";
        QTest::newRow("huge error body")
            << FakeService::Reply::json(500, QByteArray(SayvoAPI::maxReplyBytes + 1, ' ')) << "toolarge";
    }

    void brokenExchanges()
    {
        QFETCH(FakeService::Reply, reply);
        QFETCH(QString, expected);
        Env env;
        // Short timeouts are set for the hanging server alone; the other rows keep the normal ones
        // so that a slow machine cannot turn them into timeouts.
        if (expected == u"timeout")
            env.api.setTimeoutsForTesting(100, 100);
        env.service.route("GET", QStringLiteral("/v1/me"), reply);
        LogCapture log;
        const auto outcome = runTask(env.api.fetchUser());
        const auto error = outcome.errorAs<TransportError>();
        QVERIFY(error);
        if (expected == u"timeout") {
            // A TimeoutError is also a TransportError, as both lookups succeed on the same
            // outcome. Code that catches the general type therefore handles timeouts too.
            QVERIFY(outcome.errorAs<TimeoutError>());
            QCOMPARE(error->kind, TransportError::Kind::TimedOut);
            QCOMPARE(error->description(), QStringLiteral("The request timed out."));
        } else if (expected == u"toolarge") {
            QCOMPARE(error->kind, TransportError::Kind::TooLarge);
        } else {
            // A dropped connection must not pass for a timeout, since callers may tell the two
            // apart.
            QVERIFY(!outcome.errorAs<TimeoutError>());
        }
        QVERIFY(log.lines(QStringLiteral("api")).isEmpty());
        // Trouble on the line says nothing about the session, so the user stays signed in.
        QCOMPARE(env.unauthorized.size(), 0);
    }

    // A huge reply is refused before it is held: from its announced length, or as it streams
    // past the limit when no length is announced. The service's count of what it managed to
    // send shows the client stopped reading; it never had the whole body.
    void hugeRepliesAreRefusedAsTheyArrive_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("announceLength");
        QTest::newRow("with Content-Length") << 200 << true;
        QTest::newRow("without Content-Length") << 200 << false;
        // An error reply is read for its code and message, so it needs the same guard as a
        // successful one.
        QTest::newRow("error reply with Content-Length") << 500 << true;
        QTest::newRow("error reply without Content-Length") << 500 << false;
    }

    void hugeRepliesAreRefusedAsTheyArrive()
    {
        QFETCH(int, status);
        QFETCH(bool, announceLength);
        Env env;
        FakeService::Reply huge = FakeService::Reply::json(status, {});
        // One gibibyte, far more than the client accepts, so a client that read on would show
        // clearly in the count of bytes sent.
        huge.streamedBodyBytes = 1024LL * 1024 * 1024;
        huge.announceLength = announceLength;
        env.service.route("GET", QStringLiteral("/v1/me"), huge);
        LogCapture log;
        const auto outcome = runTask(env.api.fetchUser());
        const auto error = outcome.errorAs<TransportError>();
        QVERIFY(error);
        QCOMPARE(error->kind, TransportError::Kind::TooLarge);
        // Let whatever was still under way reach the socket.
        QTest::qWait(200);
        // Read after the wait, so bytes still on their way when the call returned are included.
        const qint64 sent = env.service.bytesStreamed();
        // The kernel's socket buffers (some megabytes on loopback) take their share before
        // the refusal; of the gigabyte nearly all was never sent. An announced length is
        // refused before the body is read at all.
        if (announceLength)
            QVERIFY2(sent < SayvoAPI::maxReplyBytes, qPrintable(QString::number(sent)));
        else
            QVERIFY2(sent < 3 * SayvoAPI::maxReplyBytes, qPrintable(QString::number(sent)));
        QVERIFY(log.lines(QStringLiteral("api")).isEmpty());
        QCOMPARE(env.unauthorized.size(), 0);
    }

    // A note's audio larger than any note a recorder holds is refused with its own error,
    // from its announced length or as it streams, and never replaces the file.
    void noteAudioSizeLimit_data()
    {
        QTest::addColumn<bool>("announceLength");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("refused");
        // Three times the lowered limit of 1 MiB.
        QTest::newRow("announced, over") << true << qint64(3 * 1024 * 1024) << true;
        QTest::newRow("streamed, over") << false << qint64(3 * 1024 * 1024) << true;
        // A file of exactly the limit is accepted: the bound is inclusive.
        QTest::newRow("at the limit") << true << qint64(1024 * 1024) << false;
    }

    void noteAudioSizeLimit()
    {
        QFETCH(bool, announceLength);
        QFETCH(qint64, bytes);
        QFETCH(bool, refused);
        Env env;
        // Lowers the limit for this environment, so the rows can cross it with a few megabytes.
        env.api.setNoteAudioLimitForTesting(1024 * 1024);
        const QString dest = env.path("n1.m4a");
        {
            // The inner block closes the file before the download starts, so its contents are on
            // disk by then.
            QFile old(dest);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("OLD AUDIO");
        }
        FakeService::Reply huge = FakeService::Reply::json(200, {});
        huge.streamedBodyBytes = bytes;
        huge.announceLength = announceLength;
        env.service.route("GET", QStringLiteral("/v1/notes/n1/audio"), huge);
        const auto outcome = runTask(env.api.downloadNoteAudio(QStringLiteral("n1"), dest));
        QFile file(dest);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Accepted audio has to arrive in full; the size is compared because the content is filler
        // from the fake service.
        if (!refused) {
            QVERIFY(outcome.ok());
            QCOMPARE(file.size(), bytes);
            return;
        }
        const auto error = outcome.errorAs<TransportError>();
        QVERIFY(error);
        QCOMPARE(error->kind, TransportError::Kind::TooLarge);
        // The general kind TooLarge comes with a text about the note's audio, so the user learns
        // what was too large.
        QCOMPARE(error->description(),
            QStringLiteral("The note's audio is larger than any note a recorder holds."));
        // The earlier audio is intact, so a refused download costs the user nothing.
        QCOMPARE(file.readAll(), QByteArray("OLD AUDIO"));
    }

    // The sign-out carries the token it is given (already gone from the store); a refusal of
    // it signs nobody out, since another session may be signed in by then.
    void signOutCarriesItsOwnToken()
    {
        Env env;
        // The order a real sign-out uses: the token is first taken from the store and then sent
        // from the argument. A client that looked in the store here would send nothing.
        env.secrets.remove(env.api.tokenAccount());
        env.service.route("POST", QStringLiteral("/v1/auth/logout"),
            FakeService::Reply::error(401, QStringLiteral("unauthorized"), QStringLiteral("Expired.")));
        const auto outcome = runTask(env.api.signOut(QStringLiteral("tok-old")));
        QVERIFY(outcome.errorAs<ApiError>());
        const auto sent = env.service.requests("POST", QStringLiteral("/v1/auth/logout"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].header("authorization"), QByteArray("Bearer tok-old"));
        // The reply is a 401 with the code "unauthorized", which elsewhere emits the signal;
        // sign-out is the exception.
        QCOMPARE(env.unauthorized.size(), 0);
    }

    // One record that cannot be read costs only itself: the page keeps the others, counts
    // the one left out and logs its index and member.
    void listsSkipABadRecord_data()
    {
        QTest::addColumn<bool>("notes"); // else recordings
        QTest::addColumn<QByteArray>("bad");
        QTest::addColumn<QString>("logged");
        // The expected text names the list and a position counted from 0. The bad record is placed
        // second, hence [1].
        QTest::newRow("recording with words as text")
            << false << QByteArray(R"({"id":"r2","words":"x"})") << QStringLiteral("recordings[1]");
        // An element that is not even an object is treated like an object with a wrong member.
        QTest::newRow("recording that is no object")
            << false << QByteArray("7") << QStringLiteral("recordings[1]");
        QTest::newRow("note without an id")
            << true << QByteArray(R"({"duration_ms":5})") << QStringLiteral("notes[1]");
    }

    void listsSkipABadRecord()
    {
        QFETCH(bool, notes);
        QFETCH(QByteArray, bad);
        QFETCH(QString, logged);
        Env env;
        const QByteArray key = notes ? "notes" : "recordings";
        // Makes a readable record with the given id. For notes it edits a copy of the shared text,
        // replacing the quoted "n1" so that nothing but the id can match.
        const auto good = [notes](const QByteArray &id) {
            return notes ? QByteArray(noteJson).replace("\"n1\"", "\"" + id + "\"")
                         : "{\"id\":\"" + id
                    + "\",\"created_at\":\"2026-12-14T10:00:00Z\",\"duration_ms\":4000,\"transcript\":\"Hi\","
                      "\"words\":1,\"output_script\":\"native\",\"model\":\"m\"}";
        };
        const QByteArray good1 = good(notes ? "n1" : "r1");
        const QByteArray good2 = good(notes ? "n3" : "r3");
        // The bad record sits between two good ones, so both stopping at it and losing what
        // follows it would show in the ids. The member name in the reply is also the last part of
        // the path.
        env.service.route("GET", QStringLiteral("/v1/") + QString::fromLatin1(key),
            FakeService::Reply::json(200, "{\"" + key + "\":[" + good1 + "," + bad + "," + good2 + "]}"));
        LogCapture log;
        QStringList ids;
        int skipped = 0;
        if (notes) {
            const auto page = runTask(env.api.fetchNotes(std::nullopt));
            QVERIFY(page.ok());
            for (const auto &n : page.value->notes)
                ids << n.id;
            skipped = page.value->skipped;
        } else {
            const auto page = runTask(env.api.fetchRecordings(std::nullopt));
            QVERIFY(page.ok());
            for (const auto &r : page.value->recordings)
                ids << r.id;
            skipped = page.value->skipped;
        }
        // The good records keep their order and close the gap.
        QCOMPARE(ids, notes ? QStringList({ "n1", "n3" }) : QStringList({ "r1", "r3" }));
        // The count lets a page say that something was left out, which the shorter list alone
        // would not reveal.
        QCOMPARE(skipped, 1);
        const auto lines = log.lines(QStringLiteral("api"));
        // One line for the skipped record and none for the readable ones.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].message.contains(logged), qPrintable(lines[0].message));
    }

    void unreachableService()
    {
        Env env;
        const quint16 port = env.service.port();
        env.defaults.setValue(
            QString::fromLatin1(DefaultsKey::apiBaseURL), QStringLiteral("http://127.0.0.1:1/"));
        // The changed address has its own token account. Without a token there the call would end
        // in the local 401 and not try to connect.
        env.secrets.save(env.api.tokenAccount(), QStringLiteral("t"));
        const auto outcome = runTask(env.api.fetchUser());
        QCOMPARE(outcome.errorAs<TransportError>()->kind, TransportError::Kind::NoConnection);
        // The test needs a port where nothing listens; this makes sure that the fake service
        // itself was not given port 1.
        QVERIFY(port != 1);
    }

    void redirects_data()
    {
        QTest::addColumn<bool>("otherHost");
        QTest::addColumn<int>("status");
        // The rows mix temporary and permanent redirects, and two of the statuses keep the method
        // by definition. For a GET they must all behave alike.
        QTest::newRow("same host 302") << false << 302;
        QTest::newRow("same host 307") << false << 307;
        QTest::newRow("other host 302") << true << 302;
        QTest::newRow("other host 308") << true << 308;
    }

    void redirects()
    {
        QFETCH(bool, otherHost);
        QFETCH(int, status);
        Env env;
        // A second service plays the separate storage host that a redirect may lead to.
        FakeService storage;
        const QUrl target = (otherHost ? storage.baseUrl() : env.service.baseUrl())
                                .resolved(QUrl(QStringLiteral("blob/n1")));
        FakeService::Reply redirect = FakeService::Reply::json(status, {});
        redirect.headers.append({ QByteArray("Location"), target.toEncoded() });
        env.service.route("GET", QStringLiteral("/v1/notes/n1/audio"), redirect);
        // Whichever service holds the audio; the other one must not be asked for it.
        FakeService &holder = otherHost ? storage : env.service;
        FakeService::Reply audio = FakeService::Reply::json(200, "AUDIO");
        audio.headers.append({ QByteArray("Content-Type"), QByteArray("audio/mp4") });
        holder.route("GET", QStringLiteral("/blob/n1"), audio);

        const auto outcome = runTask(env.api.downloadNoteAudio(QStringLiteral("n1"), env.path("n1.m4a")));
        QVERIFY(outcome.ok());
        QFile file(env.path("n1.m4a"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("AUDIO"));
        const auto blob = holder.requests("GET", QStringLiteral("/blob/n1"));
        QCOMPARE(blob.size(), 1);
        // The token follows a redirect within the same host but is dropped on the way to another,
        // which has no business receiving it. The storage host must serve the file without it.
        QCOMPARE(
            blob.first().header("authorization"), otherHost ? QByteArray() : QByteArray("Bearer tok-123"));
        QCOMPARE(env.service.requests().first().header("authorization"), QByteArray("Bearer tok-123"));
    }

    void redirectLoopEnds()
    {
        Env env;
        FakeService::Reply loop = FakeService::Reply::json(302, {});
        // The address points back to itself, so following redirects without a limit would not end.
        loop.headers.append({ QByteArray("Location"), QByteArray("/v1/me") });
        env.service.route("GET", QStringLiteral("/v1/me"), loop);
        const auto outcome = runTask(env.api.fetchUser());
        QVERIFY(outcome.errorAs<TransportError>());
        // The first request plus the permitted number of redirects; after that the client gives up
        // with a transport error.
        QCOMPARE(env.service.requests().size(), SayvoAPI::maxRedirects + 1);
    }

    // ---------------------------------------------------------------- files

    void download_data()
    {
        QTest::addColumn<FakeService::Reply>("reply");
        QTest::addColumn<bool>("replaces");
        // Three meanings share the column: 0 is success, a positive number is the status of an
        // ApiError, and -1 is a transport error.
        QTest::addColumn<int>("apiStatus"); // -1: a transport error
        QTest::newRow("200 replaces") << FakeService::Reply::json(200, "NEW AUDIO") << true << 0;
        QTest::newRow("404 keeps") << FakeService::Reply::error(
            404, QStringLiteral("not_found"), QStringLiteral("x"))
                                   << false << 404;
        // For downloads a 401 does not end the session, unlike in replyCheck, where the same
        // status does.
        QTest::newRow("401 keeps, no sign-out")
            << FakeService::Reply::error(401, QStringLiteral("unauthorized"), QStringLiteral("x")) << false
            << 401;
        FakeService::Reply cut = FakeService::Reply::json(200, QByteArray(256 * 1024, 'a'));
        cut.closeMidBody = true;
        QTest::newRow("dropped connection keeps") << cut << false << -1;
        // The connection ends early in a second manner. A client that took the end of the
        // connection for the end of the file would store a shortened recording as complete.
        FakeService::Reply ended = FakeService::Reply::json(200, QByteArray(256 * 1024, 'a'));
        ended.endMidBody = true;
        QTest::newRow("connection ended early keeps") << ended << false << -1;
    }

    void download()
    {
        QFETCH(FakeService::Reply, reply);
        QFETCH(bool, replaces);
        QFETCH(int, apiStatus);
        Env env;
        const QString dest = env.path("n1.m4a");
        {
            // An earlier copy is put in place first, so the test can tell "left alone" from "not
            // written".
            QFile old(dest);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("OLD AUDIO");
        }
        env.service.route("GET", QStringLiteral("/v1/notes/n1/audio"), reply);
        LogCapture log;
        const auto outcome = runTask(env.api.downloadNoteAudio(QStringLiteral("n1"), dest));
        QFile file(dest);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compared in every row: the file is either wholly new or wholly old, with no mixture of
        // the two.
        QCOMPARE(file.readAll(), replaces ? QByteArray("NEW AUDIO") : QByteArray("OLD AUDIO"));
        if (apiStatus > 0) {
            const auto e = outcome.errorAs<ApiError>();
            QVERIFY(e);
            QCOMPARE(e->status, apiStatus);
            // The service's own code, not_found or unauthorized, is replaced by a common one, and
            // the message is a fixed text for the user.
            QCOMPARE(e->code, QStringLiteral("download_failed"));
            QCOMPARE(e->message, QStringLiteral("Couldn't load the audio."));
        } else if (apiStatus < 0) {
            QVERIFY(outcome.errorAs<TransportError>());
        } else {
            QVERIFY(outcome.ok());
        }
        QCOMPARE(env.unauthorized.size(), 0);
        QVERIFY(log.lines(QStringLiteral("api")).isEmpty());
        // Nothing but the destination and the defaults is left in the folder.
        QCOMPARE(QDir(env.dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
        // The token was sent in all these rows, so a refusal is not caused by an absent header.
        QCOMPARE(env.service.requests().first().header("authorization"), QByteArray("Bearer tok-123"));
    }

    void upload_data()
    {
        QTest::addColumn<QVariant>("deviceId");
        // The parameter names in the order in which they are sent. Without a device the last one
        // must be absent, not empty.
        QTest::addColumn<QStringList>("names");
        QTest::newRow("without device")
            << QVariant() << QStringList { "client_key", "duration_ms", "recorded_at" };
        QTest::newRow("with device") << QVariant(QStringLiteral(
            "a1b2c3d4e5f6")) << QStringList { "client_key", "duration_ms", "recorded_at", "device_id" };
    }

    void upload()
    {
        QFETCH(QVariant, deviceId);
        QFETCH(QStringList, names);
        Env env;
        // The distinct ending makes a shortened upload visible; with equal bytes throughout, just
        // the length would differ.
        const QByteArray audio = QByteArray(300 * 1024, '\x42') + "END";
        {
            QFile f(env.path("note.m4a"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(audio);
        }
        env.service.route("POST", QStringLiteral("/v1/notes"),
            FakeService::Reply::json(201, "{\"note\":" + noteJson + "}"));
        // Seconds are set on purpose: the query must say 09:30:05 in UTC and not a time rounded to
        // the minute.
        const QDateTime recordedAt(QDate(2026, 12, 14), QTime(9, 30, 5), Qt::UTC);
        std::optional<QString> device;
        if (deviceId.isValid())
            device = deviceId.toString();
        const auto outcome = runTask(
            env.api.uploadNote(env.path("note.m4a"), QStringLiteral("k+1&x"), 4000, recordedAt, device));
        QVERIFY(outcome.ok());
        QCOMPARE(outcome.value->id, QStringLiteral("n1"));
        const auto r = env.service.requests().first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QStringLiteral("/v1/notes"));
        // The file is the request body itself, sent as audio/mp4, and not a part of a form; the
        // byte comparison below depends on that.
        QCOMPARE(r.header("content-type"), QByteArray("audio/mp4"));
        QCOMPARE(r.header("authorization"), QByteArray("Bearer tok-123"));
        QCOMPARE(r.body, audio);
        QStringList seenNames;
        for (const auto &[k, v] : r.query.queryItems(QUrl::FullyDecoded))
            seenNames << k;
        QCOMPARE(seenNames, names);
        QCOMPARE(r.query.queryItemValue(QStringLiteral("client_key"), QUrl::FullyDecoded),
            QStringLiteral("k+1&x"));
        QCOMPARE(r.query.queryItemValue(QStringLiteral("duration_ms")), QStringLiteral("4000"));
        QCOMPARE(r.query.queryItemValue(QStringLiteral("recorded_at"), QUrl::FullyDecoded),
            QStringLiteral("2026-12-14T09:30:05Z"));
        if (device)
            QCOMPARE(r.query.queryItemValue(QStringLiteral("device_id")), *device);
    }

    void uploadFailures()
    {
        Env env;
        // A missing file fails before any request.
        const auto missing = runTask(env.api.uploadNote(
            env.path("nope.m4a"), QStringLiteral("k"), 1, QDateTime::currentDateTimeUtc(), std::nullopt));
        // A token is present here, so the call gets as far as opening the file and reports a
        // FileError.
        QVERIFY(missing.errorAs<FileError>());
        QVERIFY(env.service.requests().isEmpty());

        QFile f(env.path("note.m4a"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        // Closing writes the buffered byte to disk before the client opens the file by name.
        f.close();
        env.service.route("POST", QStringLiteral("/v1/notes"),
            FakeService::Reply::error(413, QStringLiteral("too_large"), QStringLiteral("Too long.")));
        LogCapture log;
        const auto refused = runTask(env.api.uploadNote(
            f.fileName(), QStringLiteral("k"), 1, QDateTime::currentDateTimeUtc(), std::nullopt));
        // An upload goes through the ordinary reply check, so the service's own code reaches the
        // caller and one line is logged. Downloads differ in both respects.
        QCOMPARE(refused.errorAs<ApiError>()->code, QStringLiteral("too_large"));
        QCOMPARE(log.lines(QStringLiteral("api")).size(), 1);
        QCOMPARE(log.lines(QStringLiteral("api")).first().message,
            QStringLiteral("POST /v1/notes → 413 too_large"));
    }
};

// The guiless main still provides the event loop on which the fake service, the network requests
// and the coroutines run.
QTEST_GUILESS_MAIN(TestSayvoAPI)
#include "tst_sayvoapi.moc"
