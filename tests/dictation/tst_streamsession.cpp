/*
 * Drives a StreamSession through whole dictations against a FakeService on a real local socket.
 * Audio and finish go out, the service replies or misbehaves, and the test checks the frames
 * received and the single outcome that finish() returns or throws. Time-outs come from fake timers
 * that move only when a test advances them, whereas network events need the event loop to turn,
 * hence the QTRY waits with real limits. Where a time-out is tested, wait for the network step
 * first and advance the fake time after it.
 */
#include <QtTest>

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QWebSocketProtocol>
#include <atomic>
#include <thread>

#include "dictation/StreamSession.h"
#include "support/FakeService.h"
#include "support/FakeTime.h"
#include "support/LogCapture.h"

namespace {

// Compared with the received frames as whole strings, so the exact spelling matters, including the
// absence of spaces.
const QString finishText = QStringLiteral(R"({"type":"finish"})");
const QString cancelText = QStringLiteral(R"({"type":"cancel"})");

// What finish() ended with, filled in by a coroutine the test does not await.
struct FinishProbe
{
    // Set last, so once it is true either the transcript or the error is already filled in.
    bool done = false;
    std::optional<FinalTranscript> transcript;
    std::optional<StreamError> error;
};

// Holds only a raw pointer: finish() itself must keep its session alive while it waits.
QCoro::Task<void> runFinish(StreamSession *session, std::shared_ptr<FinishProbe> probe)
{
    // The probe is passed by value, so the coroutine's frame shares ownership of it and can still
    // write the result if the test has returned early. Other exception types are not turned into a
    // result here.
    try {
        probe->transcript = co_await session->finish();
    } catch (const StreamError &e) {
        probe->error = e;
    }
    probe->done = true;
}

std::shared_ptr<FinishProbe> startFinish(StreamSession &session)
{
    auto probe = std::make_shared<FinishProbe>();
    // The task starts at once and runs up to the first point where finish() has to wait; dropping
    // the returned task does not stop it. The rest runs when the event loop turns, so a caller
    // must keep processing events until done is set.
    runFinish(&session, probe);
    return probe;
}

QUrl streamUrl(const FakeService &service, const QString &app = QStringLiteral("Text Editor"))
{
    QUrl url = service.baseUrl();
    url.setScheme(QStringLiteral("ws"));
    url.setPath(QStringLiteral("/v1/stream"));
    // The name is percent-encoded before it is put into the query: "R&D Notes" becomes
    // app=R%26D%20Notes. Left bare, the ampersand would start a second query item. An empty name
    // leaves the query out altogether.
    if (!app.isEmpty())
        url.setQuery(
            QStringLiteral("app=") + QString::fromLatin1(QUrl::toPercentEncoding(app)), QUrl::StrictMode);
    return url;
}

QByteArray chunk(int index)
{
    QByteArray bytes(3200, '\0');
    // Makes each chunk recognisable by its content: chunk 0 starts with 0, 1, 2 and chunk 3 starts
    // with 21, 22, 23. As 7 and 256 share no factor, the first 256 indexes give different chunks,
    // so a swapped or repeated one is noticed.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((index * 7 + i) & 0xff);
    return bytes;
}

// The fixed balance of 100 lets a test see that more than the text was read from the message.
QJsonObject finalMessage(const QString &text)
{
    return { { QStringLiteral("type"), QStringLiteral("final") }, { QStringLiteral("text"), text },
        { QStringLiteral("words_used"), 2 }, { QStringLiteral("words_remaining"), 100 } };
}

QJsonObject errorMessage(const QString &code, const QString &message)
{
    return { { QStringLiteral("type"), QStringLiteral("error") }, { QStringLiteral("code"), code },
        { QStringLiteral("message"), message } };
}

// Delivers pending deleteLater() requests now, without waiting for control to return to the event
// loop, so a QPointer can be checked on the next line.
void deleteReleasedSessions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// A dictation stream against the fake service: audio order, the one outcome, time-outs and
// whatever a misbehaving service sends back. Time-outs run on fake timers; the network is real.
class TestStreamSession : public QObject
{
    Q_OBJECT

    FakeClock m_clock;
    // Built from the clock, so it must be declared after it. One pair serves all tests of the
    // class and the fake time is not reset in between, so tests advance by amounts and do not rely
    // on an absolute time.
    FakeTimers m_timers { m_clock };

    // Starts the session immediately. Tests that need a different token, or a callback in place
    // before the first message, call create() themselves.
    std::shared_ptr<StreamSession> open(FakeService &service, const QUrl &url = {})
    {
        auto session = StreamSession::create(
            url.isEmpty() ? streamUrl(service) : url, QStringLiteral("tok"), m_timers);
        session->start();
        return session;
    }

    // Opens a session and waits until the service holds its end of the connection.
    std::pair<std::shared_ptr<StreamSession>, FakeService::StreamPeer *> connected(FakeService &service)
    {
        // On failure the peer is null while the session is still handed back, which is why callers
        // check the peer before anything else.
        auto session = open(service);
        if (!service.waitForStreamPeer())
            return { session, nullptr };
        // The client learns of the upgrade a moment after the service completes it.
        QDeadlineTimer deadline(5000);
        // Turning the event loop is what lets the client read the upgrade reply; a plain sleep
        // would never see it open.
        while (!session->isOpen() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return { session, session->isOpen() ? service.lastStreamPeer() : nullptr };
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The "upstream ready" line is a debug message, which logLines() can capture only with
        // this category's debug output switched on.
        QLoggingCategory::setFilterRules(QStringLiteral("com.quorvane.sayvo.stream.debug=true"));
    }

    // Runs after every test and every data row, so a session released at the end of one does not
    // live on into the next.
    void cleanup() { deleteReleasedSessions(); }

    void request_data()
    {
        // Apart from the last, each row holds characters that need encoding in a query. An
        // unencoded '#', for instance, would start a fragment, and the rest of the name would not
        // be sent.
        QTest::addColumn<QString>("app");
        QTest::newRow("space") << QStringLiteral("Text Editor");
        QTest::newRow("ampersand") << QStringLiteral("R&D Notes");
        QTest::newRow("plus") << QStringLiteral("C++ IDE");
        QTest::newRow("hash") << QStringLiteral("Issue #5");
        QTest::newRow("non-ASCII") << QStringLiteral("Éditeur de texte");
        QTest::newRow("no app") << QString();
    }

    void request()
    {
        QFETCH(QString, app);
        FakeService service;
        // The punctuation shows that the token goes into the header unchanged, with no URL
        // encoding applied to it.
        const QString token = QStringLiteral("s3cr3t.T0ken_with-~+/=");
        auto session = StreamSession::create(streamUrl(service, app), token, m_timers);
        QCOMPARE(session->request().url().scheme(), QStringLiteral("ws"));
        session->start();
        QVERIFY(service.waitForStreamPeer());

        const auto upgrades = service.streamRequests();
        QCOMPARE(upgrades.size(), 1);
        const FakeService::Request &upgrade = upgrades.first();
        QCOMPARE(upgrade.method, QByteArray("GET"));
        QCOMPARE(upgrade.path, QStringLiteral("/v1/stream"));
        QCOMPARE(upgrade.header("authorization"), "Bearer " + token.toUtf8());
        QVERIFY(!upgrade.rawPath.contains('#'));
        if (app.isEmpty()) {
            QVERIFY(upgrade.query.isEmpty());
        } else {
            // A single item proves that no character of the name split the query, and full
            // decoding must give back the exact name.
            QCOMPARE(upgrade.query.queryItems().size(), 1);
            QCOMPARE(upgrade.query.queryItemValue(QStringLiteral("app"), QUrl::FullyDecoded), app);
        }
    }

    void audioSentWhileOpeningArrivesInOrderBeforeFinish()
    {
        FakeService service;
        // Holds the upgrade back, so the five chunks and the finish request are all made before
        // there is a connection and have to be queued.
        service.setStreamUpgradeDelay(300);
        service.answerFinishWith(finalMessage(QStringLiteral("hello there")));
        auto session = open(service);
        for (int i = 0; i < 5; ++i)
            session->sendAudio(chunk(i));
        auto probe = startFinish(*session);
        QVERIFY(!probe->done);

        QTRY_VERIFY_WITH_TIMEOUT(probe->done, 5000);
        QVERIFY(!probe->error);
        QCOMPARE(probe->transcript->text, QStringLiteral("hello there"));
        QCOMPARE(probe->transcript->wordsRemaining, 100);

        auto *peer = service.lastStreamPeer();
        QVERIFY(peer);
        const auto frames = peer->frames();
        // Five chunks and one finish message: indexes 0 to 4 are audio and index 5 is the text
        // frame.
        QCOMPARE(frames.size(), 6);
        for (int i = 0; i < 5; ++i) {
            QVERIFY(frames[i].binary);
            QCOMPARE(frames[i].data, chunk(i));
        }
        QVERIFY(!frames[5].binary);
        QCOMPARE(QString::fromUtf8(frames[5].data), finishText);
        // After the final transcript the client says goodbye normally.
        QTRY_VERIFY_WITH_TIMEOUT(!peer->isConnected(), 5000);
        QCOMPARE(peer->closeCode(), int(QWebSocketProtocol::CloseCodeNormal));
    }

    void audioFromAnotherThreadPrecedesFinish_data()
    {
        // Covers both ways a chunk can wait: for the session's thread to pick it up, and for the
        // connection to open as well.
        QTest::addColumn<int>("upgradeDelayMs");
        QTest::newRow("connection open") << 0;
        QTest::newRow("connection still opening") << 100;
    }

    void audioFromAnotherThreadPrecedesFinish()
    {
        QFETCH(int, upgradeDelayMs);
        FakeService service;
        service.setStreamUpgradeDelay(upgradeDelayMs);
        auto session = open(service);
        if (upgradeDelayMs == 0)
            QVERIFY(service.waitForStreamPeer());

        const int count = 200;
        // The lambda holds its own reference to the session, so the object stays valid for as long
        // as the thread runs.
        std::thread capture([session, count] {
            for (int i = 0; i < count; ++i)
                session->sendAudio(chunk(i));
        });
        // Joined before any further check, because a failing check returns from the test, and
        // destroying a thread that is still joinable ends the program. After the join all 200
        // sendAudio() calls have been made.
        capture.join();
        // finish() right away: the capture thread's chunks are still waiting to be sent.
        auto probe = startFinish(*session);

        QVERIFY(service.waitForStreamPeer());
        auto *peer = service.lastStreamPeer();
        // The service gives no automatic answer here, so the stream stays open while all 201
        // frames are collected and compared.
        QVERIFY(peer->waitForFrames(count + 1));
        const auto frames = peer->frames();
        QCOMPARE(frames.size(), count + 1);
        for (int i = 0; i < count; ++i) {
            QVERIFY2(frames[i].binary, qPrintable(QStringLiteral("frame %1").arg(i)));
            QCOMPARE(frames[i].data, chunk(i));
        }
        QCOMPARE(QString::fromUtf8(frames[count].data), finishText);

        peer->sendJson(finalMessage(QStringLiteral("ok")));
        QTRY_VERIFY_WITH_TIMEOUT(probe->done, 5000);
        QVERIFY(probe->transcript);
    }

    // finish() does not shut off audio by itself: a chunk sent after it still goes out, behind the
    // finish message. It is the outcome that stops further audio.
    void audioAfterFinishStillSentUntilOutcome()
    {
        FakeService service;
        auto [session, peer] = connected(service);
        QVERIFY(peer);
        auto probe = startFinish(*session);
        session->sendAudio(chunk(1));
        QVERIFY(peer->waitForFrames(2));
        QCOMPARE(QString::fromUtf8(peer->frames()[0].data), finishText);
        QCOMPARE(peer->frames()[1].data, chunk(1));
        peer->sendJson(finalMessage(QStringLiteral("x")));
        QTRY_VERIFY_WITH_TIMEOUT(probe->done, 5000);
    }

    void finalBeforeWatchdog()
    {
        FakeService service;
        auto [session, peer] = connected(service);
        QVERIFY(peer);
        auto probe = startFinish(*session);
        // Seeing the message at the service shows that finish() has got as far as sending it,
        // before the fake time is moved.
        QVERIFY(peer->waitForText(QStringLiteral("finish")));
        // One millisecond short of the limit, so the wait must still be going on.
        m_timers.advance(StreamSession::finishTimeoutMs - 1);
        QVERIFY(!probe->done);
        peer->sendJson(finalMessage(QStringLiteral("just in time")));
        QTRY_VERIFY_WITH_TIMEOUT(probe->done, 5000);
        QCOMPARE(probe->transcript->text, QStringLiteral("just in time"));

        // The watchdog still fires later and changes nothing.
        m_timers.advance(StreamSession::finishTimeoutMs);
        QCOMPARE(probe->transcript->text, QStringLiteral("just in time"));
        QVERIFY(!probe->error);
    }

    void watchdogBeforeFinal()
    {
        FakeService service;
        auto [session, peer] = connected(service);
        QVERIFY(peer);
        auto probe = startFinish(*session);
        QVERIFY(peer->waitForText(QStringLiteral("finish")));
        // Exactly the limit, the counterpart to the test above: the watchdog fires on reaching it,
        // not one step later.
        m_timers.advance(StreamSession::finishTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(probe->done, 5000);
        QVERIFY(probe->error);
        QCOMPARE(probe->error->kind(), StreamError::Kind::TimedOut);
        // Nothing is closed on a time-out; a late final is dropped but still closes normally.
        QVERIFY(peer->isConnected());
        peer->sendJson(finalMessage(QStringLiteral("too late")));
        QTRY_VERIFY_WITH_TIMEOUT(!peer->isConnected(), 5000);
        QCOMPARE(peer->closeCode(), int(QWebSocketProtocol::CloseCodeNormal));
        QVERIFY(!probe->transcript);
    }

    // The outcome is fixed inside cancel() itself, before the service has answered. The final
    // transcript sent in reply therefore comes too late, and a finish() called afterwards throws
    // the stored cancellation.
    void cancelOnOpenConnection()
    {
        FakeService service;
        // The service answers the cancel with a final that must not win.
        service.setStreamTextHandler([](FakeService::StreamPeer *peer, const QString &text) {
            if (text.contains(QStringLiteral("cancel")))
                peer->sendJson(finalMessage(QStringLiteral("ignored")));
        });
        auto [session, peer] = connected(service);
        QVERIFY(peer);
        session->sendAudio(chunk(0));
        session->cancel();
        QVERIFY(session->hasOutcome());
        auto probe = startFinish(*session);
        QTRY_VERIFY_WITH_TIMEOUT(probe->done, 5000);
        // The probe holds an optional, and an empty one is unequal to any error, so this also
        // fails if nothing was thrown.
        QCOMPARE(probe->error, StreamError::cancelled());

        QTRY_VERIFY_WITH_TIMEOUT(!peer->isConnected(), 5000);
        QCOMPARE(peer->closeCode(), int(QWebSocketProtocol::CloseCodeNormal));
        // Audio sent before the cancel still reaches the service, and cancel is the first text
        // message it gets. value(0) gives an empty string when there is none, so the test fails
        // there without reading past the list.
        QCOMPARE(peer->binaryFrames(), QList<QByteArray> { chunk(0) });
        QCOMPARE(peer->textMessages().value(0), cancelText);
        session->sendAudio(chunk(1));
        QCOMPARE(peer->binaryFrames().size(), 1);
    }

    // Cancelling does two things here: it wakes the coroutine waiting in finish() with the
    // cancelled error, and it still tells the service.
    void cancelWhileWaitingForFinish()
    {
        FakeService service;
        auto [session, peer] = connected(service);
        QVERIFY(peer);
        auto probe = startFinish(*session);
        QVERIFY(peer->waitForText(QStringLiteral("finish")));
        session->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(probe->done, 5000);
        QCOMPARE(probe->error, StreamError::cancelled());
        QVERIFY(peer->waitForText(QStringLiteral("cancel")));
    }

    // Before the connection is open, a cancel has to drop the queued audio as well. Otherwise
    // chunk 0 would go out as soon as the upgrade completes.
    void cancelWhileOpeningSendsNothing()
    {
        FakeService service;
        service.setStreamUpgradeDelay(50);
        auto session = open(service);
        session->sendAudio(chunk(0));
        session->cancel();
        QVERIFY(session->hasOutcome());
        session->sendAudio(chunk(1));
        auto probe = startFinish(*session);
        QTRY_VERIFY_WITH_TIMEOUT(probe->done, 5000);
        QCOMPARE(probe->error, StreamError::cancelled());

        QTest::qWait(100); // past the upgrade delay
        // The upgrade may or may not have completed after the cancel. If a peer exists, it must
        // not have received a single frame, not even the cancel message.
        for (auto *peer : service.streamPeers())
            QVERIFY(peer->frames().isEmpty());
        // The open time-out no longer matters.
        m_timers.advance(StreamSession::openTimeoutMs);
        QCOMPARE(probe->error, StreamError::cancelled());
    }

    // An error that arrives while the user is still speaking is reported twice, by design of the
    // two paths: once through the callback as it comes in, and again when finish() throws the
    // stored copy.
    void errorBeforeFinishIsReportedEarly()
    {
        FakeService service;
        auto [session, peer] = connected(service);
        QVERIFY(peer);
        QList<StreamError> early;
        session->setOnEarlyError([&early](const StreamError &e) { early.append(e); });
        peer->sendJson(
            errorMessage(QStringLiteral("insufficient_credits"), QStringLiteral("No words left.")));
        QTRY_COMPARE_WITH_TIMEOUT(early.size(), 1, 5000);
        const StreamError expected
            = StreamError::server(QStringLiteral("insufficient_credits"), QStringLiteral("No words left."));
        QCOMPARE(early.first(), expected);

        session->sendAudio(chunk(0)); // dropped: the outcome is stored
        auto probe = startFinish(*session);
        QTRY_VERIFY_WITH_TIMEOUT(probe->done, 5000);
        QCOMPARE(probe->error, expected);
        // The finish message still goes out; no audio follows the error.
        QVERIFY(peer->waitForText(QStringLiteral("finish")));
        QVERIFY(peer->binaryFrames().isEmpty());
        // Calling finish() must not trigger the callback a second time.
        QCOMPARE(early.size(), 1);
    }

    // Once finish() is waiting it is the one to deliver the error, so the callback stays silent
    // and the failure is not shown twice.
    void errorAfterFinishIsThrownOnly()
    {
        FakeService service;
        auto [session, peer] = connected(service);
        QVERIFY(peer);
        int early = 0;
        session->setOnEarlyError([&early](const StreamError &) { ++early; });
        auto probe = startFinish(*session);
        QVERIFY(peer->waitForText(QStringLiteral("finish")));
        // With neither code nor message given, the code falls back to "error" and the message to a
        // default sentence.
        peer->sendText(QStringLiteral(R"({"type":"error"})"));
        QTRY_VERIFY_WITH_TIMEOUT(probe->done, 5000);
        QCOMPARE(probe->error,
            StreamError::server(QStringLiteral("error"), QStringLiteral("Something went wrong.")));
        QCOMPARE(probe->error->userMessage(), QStringLiteral("Something went wrong"));
        QCOMPARE(early, 0);
        // An error is not answered with a close: the service ends the connection.
        QVERIFY(peer->isConnected());
    }

    // The first message decides. The final arrives before finish() is called, is stored, and is
    // returned later although the connection has closed by then; the error behind it is neither
    // stored nor reported.
    void messagesAfterTheFinalChangeNothing()
    {
        FakeService service;
        auto [session, peer] = connected(service);
        QVERIFY(peer);
        int early = 0;
        session->setOnEarlyError([&early](const StreamError &) { ++early; });
        peer->sendJson(finalMessage(QStringLiteral("first")));
        peer->sendJson(errorMessage(QStringLiteral("busy"), QStringLiteral("late")));
        QTRY_VERIFY_WITH_TIMEOUT(!peer->isConnected(), 5000);
        auto probe = startFinish(*session);
        QTRY_VERIFY_WITH_TIMEOUT(probe->done, 5000);
        QCOMPARE(probe->transcript->text, QStringLiteral("first"));
        QCoreApplication::processEvents();
        QCOMPARE(early, 0);
    }

    void connectionEndsWithoutMessage_data()
    {
        // Two independent choices give four rows: how the connection ends, and whether finish()
        // was called before or after that.
        QTest::addColumn<bool>("cleanClose");
        QTest::addColumn<bool>("beforeFinish");
        QTest::newRow("clean close while speaking") << true << true;
        QTest::newRow("clean close after finish") << true << false;
        QTest::newRow("dropped while speaking") << false << true;
        QTest::newRow("dropped after finish") << false << false;
    }

    void connectionEndsWithoutMessage()
    {
        QFETCH(bool, cleanClose);
        QFETCH(bool, beforeFinish);
        FakeService service;
        auto [session, peer] = connected(service);
        QVERIFY(peer);
        int early = 0;
        session->setOnEarlyError([&early](const StreamError &) { ++early; });
        LogCapture log;
        std::shared_ptr<FinishProbe> probe;
        if (!beforeFinish) {
            probe = startFinish(*session);
            QVERIFY(peer->waitForText(QStringLiteral("finish")));
        }
        // close() ends with the WebSocket closing handshake and abort() drops the socket without
        // one. The session must treat both as a lost connection, since no final transcript has
        // come.
        if (cleanClose)
            peer->close();
        else
            peer->abort();
        QTRY_VERIFY_WITH_TIMEOUT(session->hasOutcome(), 5000);
        // The outcome is already stored here, so the chunk must be dropped quietly. The log is
        // cleared first so that only lines from this step count.
        if (beforeFinish) {
            log.clear();
            session->sendAudio(chunk(0));
            probe = startFinish(*session);
        }
        QTRY_VERIFY_WITH_TIMEOUT(probe->done, 5000);
        QVERIFY(probe->error);
        QCOMPARE(probe->error->kind(), StreamError::Kind::Connection);
        QVERIFY(!probe->error->detail().isEmpty());
        QVERIFY(probe->error->errorDescription().startsWith(QStringLiteral("Couldn't reach Sayvo (")));
        QCOMPARE(probe->error->userMessage(), QStringLiteral("You're offline"));
        // Unlike an error message from the service, a lost connection does not go through the
        // early callback, even while the user is speaking. It surfaces only in finish().
        QCOMPARE(early, 0);
        if (beforeFinish)
            QVERIFY(!log.contains(QStringLiteral("send failed")));
    }

    void refusedPort()
    {
        // Listening briefly makes the system pick a free port. Once it is closed again nothing
        // answers there, so the connection attempt is refused.
        QTcpServer probePort;
        QVERIFY(probePort.listen(QHostAddress::LocalHost));
        QUrl url;
        url.setScheme(QStringLiteral("ws"));
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(probePort.serverPort());
        url.setPath(QStringLiteral("/v1/stream"));
        probePort.close();

        auto session = StreamSession::create(url, QStringLiteral("tok"), m_timers);
        session->start();
        session->sendAudio(chunk(0));
        QTRY_VERIFY_WITH_TIMEOUT(session->hasOutcome(), 5000);
        auto probe = startFinish(*session);
        QTRY_VERIFY_WITH_TIMEOUT(probe->done, 5000);
        QVERIFY(probe->error);
        QCOMPARE(probe->error->kind(), StreamError::Kind::Connection);
        QCOMPARE(probe->error->code(), QStringLiteral("connection"));
    }

    // A plain HTTP answer in place of the upgrade counts as a connection failure, not as an error
    // sent by the service.
    void upgradeRefusedByTheService()
    {
        FakeService service;
        QUrl url = streamUrl(service);
        url.setPath(QStringLiteral("/v1/elsewhere")); // answered 404 instead of an upgrade
        auto session = open(service, url);
        QTRY_VERIFY_WITH_TIMEOUT(session->hasOutcome(), 5000);
        auto probe = startFinish(*session);
        QTRY_VERIFY_WITH_TIMEOUT(probe->done, 5000);
        QVERIFY(probe->error);
        QCOMPARE(probe->error->kind(), StreamError::Kind::Connection);
    }

    // Both callers wait for one outcome, and one final message from the service must wake them
    // both.
    void finishCalledTwiceWaitsForTheSameOutcome()
    {
        FakeService service;
        auto [session, peer] = connected(service);
        QVERIFY(peer);
        auto first = startFinish(*session);
        auto second = startFinish(*session);
        // No audio was sent, so the two frames are finish messages: the second call sends its own
        // as well.
        QVERIFY(peer->waitForFrames(2));
        peer->sendJson(finalMessage(QStringLiteral("once")));
        QTRY_VERIFY_WITH_TIMEOUT(first->done && second->done, 5000);
        QCOMPARE(first->transcript->text, QStringLiteral("once"));
        QCOMPARE(second->transcript->text, QStringLiteral("once"));
    }

    void upgradeNeverAnswered()
    {
        FakeService service;
        // A delay of -1 makes the service take the request and leave it unanswered.
        service.setStreamUpgradeDelay(-1);
        auto session = open(service);
        session->sendAudio(chunk(0));
        // Makes sure the request has reached the service, so what follows tests a missing answer
        // and not a slow connection.
        QTRY_COMPARE_WITH_TIMEOUT(service.streamRequests().size(), 1, 5000);
        auto probe = startFinish(*session);
        // Split into all but one millisecond and then the last one, to pin down the exact moment.
        // The error kind shows that the open time-out ended the wait and not the finish watchdog,
        // which would give TimedOut.
        m_timers.advance(StreamSession::openTimeoutMs - 1);
        QVERIFY(!probe->done);
        m_timers.advance(1);
        QTRY_VERIFY_WITH_TIMEOUT(probe->done, 5000);
        QVERIFY(probe->error);
        QCOMPARE(probe->error->kind(), StreamError::Kind::Connection);
        QCOMPARE(probe->error->errorDescription(),
            QStringLiteral("Couldn't reach Sayvo (The connection timed out)."));
        // Passing the finish limit later must not overwrite the stored connection error.
        m_timers.advance(StreamSession::finishTimeoutMs);
        QCOMPARE(probe->error->kind(), StreamError::Kind::Connection);
    }

    void longDictationIsNotCutByTheOpenTimeout()
    {
        FakeService service;
        service.answerFinishWith(finalMessage(QStringLiteral("ten minutes later")));
        auto [session, peer] = connected(service);
        QVERIFY(peer);
        // Moves the fake time on by 600,000 ms in total with the connection open and finish() not
        // yet called. Neither the open time-out nor the finish watchdog may end the stream during
        // that time.
        for (int minute = 0; minute < 10; ++minute) {
            session->sendAudio(chunk(minute));
            m_timers.advance(60'000);
        }
        QVERIFY(!session->hasOutcome());
        auto probe = startFinish(*session);
        QTRY_VERIFY_WITH_TIMEOUT(probe->done, 5000);
        QCOMPARE(probe->transcript->text, QStringLiteral("ten minutes later"));
        QCOMPARE(peer->binaryFrames().size(), 10);
    }

    void unreadableFramesAreIgnored_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("binary");
        // The bytes contain a readable final message behind two others, yet must be ignored
        // because the frame is binary. An empty binary column tells the test to send the text
        // column instead.
        QTest::newRow("binary frame") << QString() << QByteArray("\x01\x02{\"type\":\"final\"}");
        QTest::newRow("not JSON") << QStringLiteral("hello") << QByteArray();
        QTest::newRow("truncated JSON") << QStringLiteral(R"({"type":"final")") << QByteArray();
        // The outer value has to be an object, so a valid final message inside an array does not
        // count.
        QTest::newRow("array") << QStringLiteral(R"([{"type":"final"}])") << QByteArray();
        QTest::newRow("string") << QStringLiteral(R"("final")") << QByteArray();
        QTest::newRow("no type") << QStringLiteral(R"({"text":"x"})") << QByteArray();
        QTest::newRow("numeric type") << QStringLiteral(R"({"type":3})") << QByteArray();
        // The code member must not turn a message of unknown type into an error.
        QTest::newRow("unknown type")
            << QStringLiteral(R"({"type":"mystery","code":"busy"})") << QByteArray();
        QTest::newRow("type in another case") << QStringLiteral(R"({"type":"FINAL"})") << QByteArray();
        // The last three rows are messages the client does know, but none of them decides the
        // outcome. This test sets no partial callback, so they also show that partials are
        // harmless without one.
        QTest::newRow("ready") << QStringLiteral(R"({"type":"ready"})") << QByteArray();
        QTest::newRow("partial") << QStringLiteral(R"({"type":"partial","text":"hel"})") << QByteArray();
        QTest::newRow("partial without text") << QStringLiteral(R"({"type":"partial"})") << QByteArray();
    }

    void unreadableFramesAreIgnored()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, binary);
        FakeService service;
        auto [session, peer] = connected(service);
        QVERIFY(peer);
        if (binary.isEmpty())
            peer->sendText(text);
        else
            peer->sendBinary(binary);
        // The next message still counts: the frame above changed nothing.
        peer->sendJson(finalMessage(QStringLiteral("after noise")));
        QTRY_VERIFY_WITH_TIMEOUT(session->hasOutcome(), 5000);
        auto probe = startFinish(*session);
        QTRY_VERIFY_WITH_TIMEOUT(probe->done, 5000);
        QVERIFY(probe->transcript);
        QCOMPARE(probe->transcript->text, QStringLiteral("after noise"));
    }

    void partialTranscripts()
    {
        FakeService service;
        auto session = StreamSession::create(streamUrl(service), QStringLiteral("tok"), m_timers);
        QStringList partials;
        // Set before start(), so even a partial sent right after the upgrade finds the callback in
        // place.
        session->setOnPartial([&partials](const QString &t) { partials.append(t); });
        session->start();
        QVERIFY(service.waitForStreamPeer());
        auto *peer = service.lastStreamPeer();
        peer->sendText(QStringLiteral(R"({"type":"partial","text":"hel"})"));
        // A partial whose text is not a string is skipped and not reported as an empty one, so the
        // list ends up with two entries.
        peer->sendText(QStringLiteral(R"({"type":"partial","text":7})"));
        peer->sendText(QStringLiteral(R"({"type":"partial","text":"hello"})"));
        QTRY_COMPARE_WITH_TIMEOUT(
            partials, (QStringList { QStringLiteral("hel"), QStringLiteral("hello") }), 5000);
        QVERIFY(!session->hasOutcome());
    }

    // A message above the limit ends the stream as a lost connection would; the service
    // cannot make the client hold a message of any size.
    void oversizedMessages_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("binary");
        QTest::addColumn<bool>("accepted");
        const int limit = int(StreamSession::maxIncomingMessageBytes);
        QTest::newRow("partial of 2 MB") << 2 * 1024 * 1024 << false << false;
        QTest::newRow("binary of 2 MB") << 2 * 1024 * 1024 << true << false;
        // This row and the one after it pin the limit from both sides: a message of exactly the
        // limit is delivered, one byte more ends the stream.
        QTest::newRow("partial one byte over") << limit + 1 << false << false;
        QTest::newRow("partial at the limit") << limit << false << true;
    }

    void oversizedMessages()
    {
        QFETCH(int, bytes);
        QFETCH(bool, binary);
        QFETCH(bool, accepted);
        FakeService service;
        auto [session, peer] = connected(service);
        QVERIFY(peer);
        QStringList partials;
        session->setOnPartial([&partials](const QString &t) { partials.append(t); });
        const QByteArray head = "{\"type\":\"partial\",\"text\":\"";
        const QByteArray tail = "\"}";
        // Pads the text so that the whole message has the wanted size. The frame around it takes
        // 26 + 2 bytes, so 2 MB (2097152 bytes) leaves 2097124 letters. They are ASCII, so the
        // characters and the UTF-8 bytes sent are equal in number.
        const QByteArray message = head + QByteArray(bytes - head.size() - tail.size(), 'a') + tail;
        QCOMPARE(message.size(), bytes);
        if (binary)
            peer->sendBinary(message);
        else
            peer->sendText(QString::fromLatin1(message));
        // A small message after it shows whether the stream is still open.
        peer->sendText(QStringLiteral(R"({"type":"partial","text":"after"})"));
        if (accepted) {
            QTRY_COMPARE_WITH_TIMEOUT(partials.size(), 2, 5000);
            QCOMPARE(partials.first().size(), bytes - head.size() - tail.size());
            QVERIFY(!session->hasOutcome());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(session->hasOutcome(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!peer->isConnected(), 5000);
        // Neither the large message nor the small one behind it was delivered, so the stream had
        // stopped before "after" could be read.
        QVERIFY(partials.isEmpty());
        QCOMPARE(peer->closeCode(), int(QWebSocketProtocol::CloseCodeTooMuchData));
        auto probe = startFinish(*session);
        QTRY_VERIFY_WITH_TIMEOUT(probe->done, 5000);
        QVERIFY(probe->error);
        QCOMPARE(probe->error->kind(), StreamError::Kind::Connection);
        QCOMPARE(probe->error->userMessage(), QStringLiteral("You're offline"));
    }

    void logLines()
    {
        FakeService service;
        service.answerFinishWith(finalMessage(QStringLiteral("secret words")), /*sendReady=*/true);
        // Created before connecting, because the service sends its ready message by itself and the
        // log line could otherwise be missed.
        LogCapture log;
        auto [session, peer] = connected(service);
        QVERIFY(peer);
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("upstream ready")), 5000);
        const auto ready = log.lines(QStringLiteral("stream"));
        // Exactly one line is expected up to this point, so any new log output while connecting
        // makes this fail.
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready.first().type, QtDebugMsg);
        QCOMPARE(ready.first().message, QStringLiteral("upstream ready"));

        session->sendAudio(chunk(0));
        auto probe = startFinish(*session);
        QTRY_VERIFY_WITH_TIMEOUT(probe->done, 5000);
        // Neither the dictated text nor the token reaches the log.
        QVERIFY(!log.contains(QStringLiteral("secret words")));
        QVERIFY(!log.contains(QStringLiteral("tok")));
        // Audio after the outcome is dropped without a word.
        session->sendAudio(chunk(1));
        QVERIFY(!log.contains(QStringLiteral("send failed")));
    }

    // A timer can outlive its session: the watchdog armed by finish() is still pending when the
    // result is in. Firing it after the session has been destroyed must have no effect.
    void releasedWithPendingWatchdog()
    {
        FakeService service;
        service.answerFinishWith(finalMessage(QStringLiteral("done")));
        auto [session, peer] = connected(service);
        QVERIFY(peer);
        auto probe = startFinish(*session);
        QTRY_VERIFY_WITH_TIMEOUT(probe->done, 5000);
        QVERIFY(m_timers.activeCount() > 0); // the watchdog is still armed
        // A QPointer turns null when the object is destroyed but does not keep it alive, so it
        // shows when the session is really gone.
        QPointer<StreamSession> watch(session.get());
        session.reset();
        deleteReleasedSessions();
        QVERIFY(!watch);
        m_timers.advance(StreamSession::finishTimeoutMs);
        QCOMPARE(probe->transcript->text, QStringLiteral("done"));
    }

    void releasedWhileSpeakingClosesTheConnection()
    {
        FakeService service;
        auto [session, peer] = connected(service);
        QVERIFY(peer);
        session->sendAudio(chunk(0));
        QVERIFY(peer->waitForFrames(1));
        // Set up before the release, so the disconnect cannot slip past unnoticed.
        QSignalSpy gone(peer, &FakeService::StreamPeer::disconnected);
        // Drops the session without finish() or cancel(). Its end alone has to close the
        // connection, or the service would keep waiting for audio.
        session.reset();
        QTRY_COMPARE_WITH_TIMEOUT(gone.size(), 1, 5000);
    }

    void ownerLetsGoWhileFinishWaits()
    {
        FakeService service;
        auto [session, peer] = connected(service);
        QVERIFY(peer);
        QPointer<StreamSession> watch(session.get());
        auto probe = startFinish(*session);
        session.reset();
        deleteReleasedSessions();
        // The coroutine started above has just a raw pointer, so the reference that keeps the
        // session alive here is the one held by finish().
        QVERIFY(watch); // finish() still holds it
        QVERIFY(peer->waitForText(QStringLiteral("finish")));
        peer->sendJson(finalMessage(QStringLiteral("kept")));
        QTRY_VERIFY_WITH_TIMEOUT(probe->done, 5000);
        QCOMPARE(probe->transcript->text, QStringLiteral("kept"));
        // Once finish() has returned, its reference is gone too, and the session must be destroyed
        // without any further call.
        QTRY_VERIFY_WITH_TIMEOUT(!watch, 5000);
    }

    void ownerLetsGoInsideTheEarlyErrorCallback()
    {
        FakeService service;
        auto [session, peer] = connected(service);
        QVERIFY(peer);
        QPointer<StreamSession> watch(session.get());
        // The callback is stored in the session, so capturing a shared pointer by value would make
        // the session own itself and never go away.
        std::weak_ptr<StreamSession> weak = session;
        bool called = false;
        session->setOnEarlyError([&session, &called, weak](const StreamError &) {
            called = true;
            if (weak.lock() == session)
                session.reset();
        });
        peer->sendJson(errorMessage(QStringLiteral("busy"), QStringLiteral("Busy.")));
        QTRY_VERIFY_WITH_TIMEOUT(called, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!watch, 5000);
    }
};

// A QCoreApplication is enough here: it supplies the event loop that the sockets and coroutines
// need, without a display.
QTEST_GUILESS_MAIN(TestStreamSession)
#include "tst_streamsession.moc"
