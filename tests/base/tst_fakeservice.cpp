/*
 * Runs the scripted service against Qt's own HTTP and WebSocket clients. Each test first scripts
 * replies or stream behaviour, then acts as a client, and then compares what the client saw or
 * what the service recorded with the script. The delays pass in real time, so the checks on
 * elapsed time allow a small margin.
 */
#include <QtTest>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebSocket>

#include "support/FakeService.h"

// The fake service is the other side of most tests: prove it speaks HTTP and WebSocket
// the way a real client expects before anything relies on it.
class TestFakeService : public QObject
{
    Q_OBJECT

    static QNetworkReply *waitFor(QNetworkReply *reply)
    {
        // The spy is attached before the state is checked and no event loop runs in between, so
        // the signal cannot slip past. After five seconds the reply is returned even if
        // unfinished, and the caller's checks must notice. The caller also takes ownership.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            finished.wait(5000);
        return reply;
    }

private Q_SLOTS:
    void scriptedRestReplyAndRecordedRequest()
    {
        FakeService service;
        service.route(
            "POST", QStringLiteral("/v1/auth/start"), FakeService::Reply::json(200, R"({"ok":true})"));
        // A queued reply is used once and goes before the standing route: the first POST gets 429,
        // the second falls through to the route and gets 200.
        service.queue("POST", QStringLiteral("/v1/auth/start"),
            FakeService::Reply::error(429, QStringLiteral("too_soon"), QStringLiteral("Wait")));

        QNetworkAccessManager nam;
        QNetworkRequest req(service.baseUrl().resolved(QUrl(QStringLiteral("v1/auth/start?x=a%20b"))));
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        req.setRawHeader("Authorization", "Bearer t0k");

        // The replies are declared after the manager and so are destroyed before it. The manager
        // is their parent and would otherwise delete them first, leaving these pointers to delete
        // them again.
        std::unique_ptr<QNetworkReply> first(waitFor(nam.post(req, QByteArray(R"({"email":"a@b.c"})"))));
        QCOMPARE(first->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 429);
        QCOMPARE(QJsonDocument::fromJson(first->readAll()).object().value(QStringLiteral("error")).toString(),
            QStringLiteral("too_soon"));

        std::unique_ptr<QNetworkReply> second(waitFor(nam.post(req, QByteArray("{}"))));
        QCOMPARE(second->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(second->readAll(), QByteArray(R"({"ok":true})"));

        const auto seen = service.requests("POST", QStringLiteral("/v1/auth/start"));
        QCOMPARE(seen.size(), 2);
        // HTTP header names ignore case, so the lower-case name must find the header sent as
        // "Authorization".
        QCOMPARE(seen[0].header("authorization"), QByteArray("Bearer t0k"));
        QCOMPARE(seen[0].json().value(QStringLiteral("email")).toString(), QStringLiteral("a@b.c"));
        // The request carried a%20b; full decoding turns it back into "a b".
        QCOMPARE(
            seen[0].query.queryItemValue(QStringLiteral("x"), QUrl::FullyDecoded), QStringLiteral("a b"));

        std::unique_ptr<QNetworkReply> missing(
            waitFor(nam.get(QNetworkRequest(service.baseUrl().resolved(QUrl(QStringLiteral("nope")))))));
        QCOMPARE(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    }

    void delayedHangingAndCutReplies()
    {
        FakeService service;
        FakeService::Reply slow = FakeService::Reply::json(200, "{}");
        slow.delayMs = 150;
        service.route("GET", QStringLiteral("/slow"), slow);
        FakeService::Reply hang;
        hang.hang = true;
        service.route("GET", QStringLiteral("/hang"), hang);
        FakeService::Reply cut = FakeService::Reply::json(200, QByteArray(4000, 'x'));
        cut.closeMidBody = true;
        service.route("GET", QStringLiteral("/cut"), cut);

        QNetworkAccessManager nam;
        QElapsedTimer t;
        t.start();
        std::unique_ptr<QNetworkReply> r(
            waitFor(nam.get(QNetworkRequest(service.baseUrl().resolved(QUrl(QStringLiteral("slow")))))));
        // Asks for 140 ms of the scripted 150, leaving 10 ms for timer and clock rounding.
        QVERIFY(t.elapsed() >= 140);
        QCOMPARE(r->error(), QNetworkReply::NoError);

        QNetworkRequest hangReq(service.baseUrl().resolved(QUrl(QStringLiteral("hang"))));
        // The service never answers this route, so the client has to give up by itself. Qt reports
        // its transfer timeout as OperationCanceledError, well before waitFor would stop waiting.
        hangReq.setTransferTimeout(200);
        std::unique_ptr<QNetworkReply> h(waitFor(nam.get(hangReq)));
        QCOMPARE(h->error(), QNetworkReply::OperationCanceledError);

        std::unique_ptr<QNetworkReply> c(
            waitFor(nam.get(QNetworkRequest(service.baseUrl().resolved(QUrl(QStringLiteral("cut")))))));
        // The break can surface as different network errors, so the test asks only that the short
        // body is not taken for a success.
        QVERIFY(c->error() != QNetworkReply::NoError);
    }

    void delayedUpgradeThenScriptedStream()
    {
        FakeService service;
        service.setStreamUpgradeDelay(300);
        service.answerFinishWith(QJsonObject { { QStringLiteral("type"), QStringLiteral("final") },
            { QStringLiteral("text"), QStringLiteral("hello") } });

        QWebSocket client;
        QUrl url = service.baseUrl();
        // Only the scheme and the path change, so the stream shares its host and port with the
        // REST routes.
        url.setScheme(QStringLiteral("ws"));
        url.setPath(QStringLiteral("/v1/stream"));
        url.setQuery(QStringLiteral("app=Text%20Editor"));
        QNetworkRequest req(url);
        req.setRawHeader("Authorization", "Bearer abc");
        QStringList received;
        // Connected before the socket is opened, so that an early message from the service is not
        // lost.
        connect(
            &client, &QWebSocket::textMessageReceived, this, [&](const QString &t) { received.append(t); });

        QElapsedTimer t;
        t.start();
        QSignalSpy connected(&client, &QWebSocket::connected);
        client.open(req);
        QVERIFY(connected.wait(5000));
        QVERIFY2(t.elapsed() >= 280, "the upgrade answered before its delay");

        client.sendBinaryMessage(QByteArray(3200, '\1'));
        client.sendTextMessage(QStringLiteral(R"({"type":"finish"})"));
        // Two messages are due: "ready", which the service sends without being scripted here, and
        // then the scripted answer to "finish".
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, 5000);
        QCOMPARE(
            QJsonDocument::fromJson(received[0].toUtf8()).object().value(QStringLiteral("type")).toString(),
            QStringLiteral("ready"));
        QCOMPARE(
            QJsonDocument::fromJson(received[1].toUtf8()).object().value(QStringLiteral("text")).toString(),
            QStringLiteral("hello"));

        auto *peer = service.lastStreamPeer();
        QVERIFY(peer);
        // The service keeps binary and text messages in separate lists, so these checks cover
        // their content but not their order relative to each other. The 3200 bytes must arrive as
        // one frame.
        QCOMPARE(peer->binaryFrames(), QList<QByteArray> { QByteArray(3200, '\1') });
        QCOMPARE(peer->textMessages(), QStringList { QStringLiteral(R"({"type":"finish"})") });
        QCOMPARE(peer->requestHeader("authorization"), QByteArray("Bearer abc"));
        QCOMPARE(QUrlQuery(peer->requestUrl()).queryItemValue(QStringLiteral("app"), QUrl::FullyDecoded),
            QStringLiteral("Text Editor"));

        QSignalSpy disconnected(&client, &QWebSocket::disconnected);
        // Closing from the service side must reach the client as an ordinary disconnect.
        peer->close();
        QVERIFY(disconnected.wait(5000));
    }

    void upgradeNeverAnswered()
    {
        FakeService service;
        // A delay of -1 means the upgrade is never answered, unlike the 300 above, which only
        // postpones it.
        service.setStreamUpgradeDelay(-1);
        QWebSocket client;
        QUrl url = service.baseUrl();
        url.setScheme(QStringLiteral("ws"));
        url.setPath(QStringLiteral("/v1/stream"));
        QSignalSpy connected(&client, &QWebSocket::connected);
        client.open(url);
        QVERIFY(!connected.wait(500));
        // The request is recorded when it arrives, but a peer exists only once the upgrade is
        // complete: hence one request and no peers.
        QCOMPARE(service.streamRequests().size(), 1);
        QVERIFY(service.streamPeers().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFakeService)
#include "tst_fakeservice.moc"
