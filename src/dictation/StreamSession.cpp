/*
 * Runs one dictation over a WebSocket and reduces whatever happens to a single stored outcome.
 * start() opens the socket, while audio, finish and cancel enter a queue that drain() empties on
 * the session's thread once the link is past Connecting. Socket failures, timeouts, a cancel and
 * the service's final or error message meet in storeOutcome(), which keeps the first and resumes a
 * parked finish() through the event loop. m_link belongs to the session's thread; the outcome, the
 * queue and its flags are shared with sendAudio() under m_mutex.
 */
#include "dictation/StreamSession.h"

#include "base/Log.h"
#include "base/Timers.h"
#include "dictation/StreamLog.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>
#include <QWebSocket>
#include <cmath>

// ---------------------------------------------------------------- messages

namespace {

const auto finishFrame = QStringLiteral(R"({"type":"finish"})");
const auto cancelFrame = QStringLiteral(R"({"type":"cancel"})");

QString stringOr(const QJsonObject &object, const QString &key, const QString &fallback)
{
    // An absent key and a value of another kind both give the fallback; an empty string in the
    // message is kept.
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : fallback;
}

// A whole JSON number that fits; fractions, strings and anything else count as absent.
std::optional<qint64> wholeNumber(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // 0x1p63 is 2^63, one more than the largest qint64, so it is excluded, while -2^63 just fits.
    // 12.0 passes as 12, 12.5 does not. Without the range test toInteger() would turn an oversized
    // number into 0 instead of absent.
    if (std::trunc(d) != d || d < -0x1p63 || d >= 0x1p63)
        return std::nullopt;
    // Read as an integer rather than cast from d, because a double holds whole numbers exactly
    // only up to 2^53.
    return value.toInteger();
}

// The message object of a text frame, or nothing when the frame is not a JSON object with a
// textual "type".
std::optional<QJsonObject> readMessage(const QString &text)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // A top-level array also parses without error, hence the separate object test.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QJsonObject object = document.object();
    // Checked here so that onTextMessage() can branch on the type without testing its kind again.
    if (!object.value(QStringLiteral("type")).isString())
        return std::nullopt;
    return object;
}

} // namespace

FinalTranscript FinalTranscript::fromJson(const QJsonObject &message)
{
    FinalTranscript t;
    t.text = stringOr(message, QStringLiteral("text"), {});
    t.rawText = stringOr(message, QStringLiteral("raw_text"), {});
    t.polishMs = wholeNumber(message, QStringLiteral("polish_ms"));
    if (const QJsonValue id = message.value(QStringLiteral("recording_id")); id.isString())
        t.recordingID = id.toString();
    // A missing count becomes 0 and then looks like a reported 0; polishMs and serverLatencyMs
    // stay empty and keep that difference.
    t.wordsUsed = wholeNumber(message, QStringLiteral("words_used")).value_or(0);
    t.wordsRemaining = wholeNumber(message, QStringLiteral("words_remaining")).value_or(0);
    t.durationMs = wholeNumber(message, QStringLiteral("duration_ms")).value_or(0);
    t.serverLatencyMs = wholeNumber(message, QStringLiteral("latency_ms"));
    return t;
}

// ---------------------------------------------------------------- errors

StreamError::StreamError(Kind kind, QString code, QString detail)
    : m_kind(kind)
    , m_code(std::move(code))
    , m_detail(std::move(detail))
    , m_what(errorDescription().toUtf8())
{
}

StreamError StreamError::server(const QString &code, const QString &message)
{
    return StreamError(Kind::Server, code, message);
}

StreamError StreamError::connection(const QString &description)
{
    // The stored code stays empty because code() derives a fixed one from the kind; only Server
    // errors carry their own.
    return StreamError(Kind::Connection, {}, description);
}

StreamError StreamError::timedOut()
{
    return StreamError(Kind::TimedOut, {}, {});
}

StreamError StreamError::cancelled()
{
    return StreamError(Kind::Cancelled, {}, {});
}

QString StreamError::code() const
{
    switch (m_kind) {
    case Kind::Server:
        return m_code;
    case Kind::Connection:
        return QStringLiteral("connection");
    case Kind::TimedOut:
        return QStringLiteral("timeout");
    case Kind::Cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

QString StreamError::errorDescription() const
{
    switch (m_kind) {
    case Kind::Server:
        return m_detail;
    case Kind::Connection:
        return QStringLiteral("Couldn't reach Sayvo (%1).").arg(m_detail);
    case Kind::TimedOut:
        return QStringLiteral("Sayvo took too long to respond.");
    case Kind::Cancelled:
        return QStringLiteral("Cancelled.");
    }
    return {};
}

QString StreamError::userMessage(const QString &code)
{
    // Service codes and the fixed ones from code() share this table, so a service error coded
    // "timeout" reads the same as the local watchdog's.
    if (code == u"unauthorized")
        return QStringLiteral("Sign in to Sayvo");
    if (code == u"insufficient_credits")
        return QStringLiteral("You're out of words");
    if (code == u"audio_too_long")
        return QStringLiteral("Recordings are limited to 10 minutes");
    if (code == u"busy")
        return QStringLiteral("Sayvo is busy, try again");
    if (code == u"connection")
        return QStringLiteral("You're offline");
    if (code == u"timeout")
        return QStringLiteral("That took too long, try again");
    return QStringLiteral("Something went wrong");
}

QString StreamError::symbolName(const QString &code)
{
    // "insufficient_credits" has a text of its own but no icon, so it ends at the general one
    // below.
    if (code == u"unauthorized")
        return QStringLiteral("person.crop.circle.badge.exclamationmark");
    if (code == u"audio_too_long")
        return QStringLiteral("timer");
    if (code == u"busy")
        return QStringLiteral("hourglass");
    if (code == u"connection")
        return QStringLiteral("wifi.slash");
    if (code == u"timeout")
        return QStringLiteral("clock.badge.exclamationmark");
    return QStringLiteral("exclamationmark.circle.fill");
}

// ---------------------------------------------------------------- session

// Parks finish() until an outcome is stored; storeOutcome() resumes it from the event loop.
struct StreamSession::OutcomeAwaiter
{
    // A bare pointer is enough: finish() holds a shared pointer across the wait.
    StreamSession *session;

    // With an outcome already stored the coroutine does not suspend, and finish() goes straight
    // on.
    bool await_ready() const { return session->hasOutcome(); }
    // Needs no lock: finish() and the callers of storeOutcome() run on the session's thread, so no
    // outcome can slip in between await_ready() and this push.
    void await_suspend(std::coroutine_handle<> handle) { session->m_waiters.push_back(handle); }
    Outcome await_resume() const
    {
        // The outcome is copied, not moved out, since a second finish() may be waiting for the
        // same one.
        QMutexLocker lock(&session->m_mutex);
        return *session->m_result;
    }
};

std::shared_ptr<StreamSession> StreamSession::create(
    const QUrl &streamUrl, const QString &token, Timers &timers)
{
    // Deleted from the event loop: the last owner may let go from inside one of the
    // session's own socket signals or callbacks.
    return std::shared_ptr<StreamSession>(
        new StreamSession(streamUrl, token, timers), [](StreamSession *s) { s->deleteLater(); });
}

StreamSession::StreamSession(const QUrl &streamUrl, const QString &token, Timers &timers)
    : m_timers(timers)
    , m_request(streamUrl)
    , m_socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this))
    , m_openTimer(timers.createTimer(this))
{
    m_request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // Both limits are needed: a message can be split over many frames that each stay below the
    // frame limit.
    m_socket->setMaxAllowedIncomingFrameSize(maxIncomingMessageBytes);
    m_socket->setMaxAllowedIncomingMessageSize(maxIncomingMessageBytes);

    connect(m_socket, &QWebSocket::connected, this, &StreamSession::onConnected);
    connect(m_socket, &QWebSocket::disconnected, this, &StreamSession::onDisconnected);
    // QWebSocket::error names a getter as well as the signal, so the overload has to be picked.
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
        &StreamSession::onSocketError);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &StreamSession::onTextMessage);
    // Binary frames from the service carry nothing for us; they are not listened to.
    connect(m_openTimer, &Timer::timeout, this, &StreamSession::onOpenTimeout);
}

StreamSession::~StreamSession()
{
    Q_ASSERT(m_waiters.empty()); // finish() keeps its session alive while it waits
    // Comes first because close() and abort() can emit disconnected, which would run
    // onDisconnected() on an object already being destroyed.
    m_socket->disconnect(this);
    if (m_link == Link::Open)
        m_socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    m_socket->abort();
}

void StreamSession::setOnPartial(std::function<void(const QString &)> callback)
{
    m_onPartial = std::move(callback);
}

void StreamSession::setOnEarlyError(std::function<void(const StreamError &)> callback)
{
    m_onEarlyError = std::move(callback);
}

bool StreamSession::hasOutcome() const
{
    // Once this is true it stays true, as nothing resets m_result.
    QMutexLocker lock(&m_mutex);
    return m_result.has_value();
}

void StreamSession::start()
{
    Q_ASSERT(QThread::currentThread() == thread());
    // The link never returns to Idle, so a second start(), or one after cancel(), does nothing.
    if (m_link != Link::Idle)
        return;
    m_link = Link::Connecting;
    // Armed before open(): if opening fails at once, onSocketError() stops a timer that is already
    // running.
    m_openTimer->start(openTimeoutMs);
    m_socket->open(m_request);
}

void StreamSession::sendAudio(const QByteArray &chunk)
{
    bool drainNow = false;
    {
        QMutexLocker lock(&m_mutex);
        if (m_result)
            return;
        m_outbox.push_back({ Outgoing::Kind::Audio, chunk });
        // The drain already posted will take this chunk too. Three chunks handed over before the
        // event loop gets to it cost one queued call.
        if (m_drainPosted)
            return;
        m_drainPosted = true;
        // Decided under the lock but acted on after it, because drain() locks m_mutex itself and
        // the mutex is not recursive.
        drainNow = QThread::currentThread() == thread();
    }
    if (drainNow)
        drain();
    else
        QMetaObject::invokeMethod(this, &StreamSession::drain, Qt::QueuedConnection);
}

void StreamSession::enqueue(Outgoing item)
{
    {
        // The inner block releases the mutex before drain() takes it again.
        QMutexLocker lock(&m_mutex);
        m_outbox.push_back(std::move(item));
    }
    drain();
}

// Sends what is queued, in order, once the connection is open. Runs on the session's thread.
void StreamSession::drain()
{
    for (;;) {
        // One item is taken per lock, so the capture thread is not held up while the socket
        // writes.
        Outgoing item;
        {
            QMutexLocker lock(&m_mutex);
            // Cleared under the same lock that looks at the queue: a chunk added after this finds
            // the flag down and posts a new drain, so it cannot be stranded.
            m_drainPosted = false;
            // Before the link opens, items stay queued for onConnected() to send. On a closed link
            // the loop carries on, and send() discards them until the queue is empty.
            if (m_link == Link::Idle || m_link == Link::Connecting || m_outbox.empty())
                return;
            item = std::move(m_outbox.front());
            m_outbox.pop_front();
        }
        send(item);
    }
}

void StreamSession::send(const Outgoing &item)
{
    if (m_link != Link::Open) {
        if (item.kind == Outgoing::Kind::Audio)
            qCDebug(lcStream, "send failed: %s", qUtf8Printable(QStringLiteral("not connected")));
        return;
    }
    switch (item.kind) {
    case Outgoing::Kind::Audio:
        // A short count is logged and the session goes on; a broken connection is reported by the
        // socket's own signals.
        if (m_socket->sendBinaryMessage(item.audio) != item.audio.size())
            qCDebug(lcStream, "send failed: %s", qUtf8Printable(m_socket->errorString()));
        break;
    case Outgoing::Kind::Finish:
        // A lost finish message needs no handling of its own: the watchdog ends the wait.
        m_socket->sendTextMessage(finishFrame);
        break;
    case Outgoing::Kind::Cancel:
        m_socket->sendTextMessage(cancelFrame);
        // From here send() discards whatever was queued behind the cancel instead of writing it to
        // a closing socket.
        m_link = Link::Closed;
        m_socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
        break;
    }
}

QCoro::Task<FinalTranscript> StreamSession::finish()
{
    Q_ASSERT(QThread::currentThread() == thread());
    // The waiting coroutine owns the session until it resumes, so the session cannot vanish
    // under it; the watchdog below bounds that wait.
    const std::shared_ptr<StreamSession> keepAlive = weak_from_this().lock();
    {
        QMutexLocker lock(&m_mutex);
        // A service error is no longer early after this: the waiting finish() throws it, and the
        // early-error callback stays silent.
        m_finishSent = true;
    }
    enqueue({ Outgoing::Kind::Finish, {} });
    // Not stopped when an answer arrives. If the transcript is stored after 2 s, the timeout at 15
    // s finds an outcome in place and storeOutcome() refuses it.
    m_timers.singleShot(finishTimeoutMs, this, [this] { storeOutcome(StreamError::timedOut()); });

    const Outcome outcome = co_await OutcomeAwaiter { this };
    if (const auto *transcript = std::get_if<FinalTranscript>(&outcome))
        co_return *transcript;
    // The task carries the exception to the caller, where it is thrown from the co_await on
    // finish().
    throw std::get<StreamError>(outcome);
}

void StreamSession::cancel()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (m_link == Link::Idle || m_link == Link::Connecting) {
        // Nothing has reached the service yet: drop the connection instead of talking to it.
        {
            QMutexLocker lock(&m_mutex);
            m_outbox.clear();
        }
        m_link = Link::Closed;
        m_openTimer->stop();
        // Stored before abort(), whose disconnect would otherwise be recorded as a connection
        // error.
        storeOutcome(StreamError::cancelled());
        m_socket->abort();
        return;
    }
    // Stored before the close goes out: closing may report the disconnect at once, and that
    // must not pass for a lost connection.
    {
        QMutexLocker lock(&m_mutex);
        // Queued by hand because enqueue() would drain, and so close the socket, before the
        // outcome is stored.
        m_outbox.push_back({ Outgoing::Kind::Cancel, {} });
    }
    storeOutcome(StreamError::cancelled());
    drain();
}

bool StreamSession::storeOutcome(Outcome outcome)
{
    std::vector<std::coroutine_handle<>> waiters;
    {
        QMutexLocker lock(&m_mutex);
        // Later outcomes are refused, such as the disconnect that follows a cancel.
        if (m_result)
            return false;
        m_result = std::move(outcome);
        // Taken out together with storing the result, so a handle is resumed once; a finish()
        // called later finds the outcome and does not park.
        waiters.swap(m_waiters);
    }
    // Resumed from the event loop, never from inside the socket signal or timer that decided
    // the outcome: the owner may drop the session as soon as finish() returns.
    for (std::coroutine_handle<> waiter : waiters)
        QMetaObject::invokeMethod(
            this, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    return true;
}

void StreamSession::onConnected()
{
    m_openTimer->stop();
    // A connection that completes after a cancel or the opening timeout must not reopen a closed
    // link.
    if (m_link != Link::Connecting)
        return;
    m_link = Link::Open;
    // Sends what piled up while connecting, including a finish message if finish() was already
    // called.
    drain();
}

void StreamSession::onSocketError()
{
    m_openTimer->stop();
    // A refused or failed opening ends here without any disconnected signal.
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        m_link = Link::Closed;
    // A disconnected signal that follows the error cannot replace this description, as the first
    // outcome stays.
    storeOutcome(StreamError::connection(m_socket->errorString()));
}

void StreamSession::onDisconnected()
{
    m_openTimer->stop();
    // Read before the link is overwritten, since it selects the fallback text below.
    const bool wasOpen = m_link == Link::Open;
    m_link = Link::Closed;
    // A clean close by the service comes without any error signal.
    QString description = m_socket->closeReason();
    // The service's close reason wins. Without one, a link that was open gets the fixed sentence,
    // and one that never opened gets the socket's error.
    if (description.isEmpty())
        description = wasOpen ? QStringLiteral("The service closed the connection") : m_socket->errorString();
    if (description.isEmpty())
        description = QStringLiteral("The connection was lost");
    storeOutcome(StreamError::connection(description));
    drain(); // whatever is still queued can no longer be sent
}

void StreamSession::onOpenTimeout()
{
    // A timeout that fires after the link has opened or closed has nothing left to decide.
    if (m_link != Link::Connecting)
        return;
    m_link = Link::Closed;
    // Stored before abort(), so that this text wins over any disconnect the abort reports.
    storeOutcome(StreamError::connection(QStringLiteral("The connection timed out")));
    m_socket->abort();
    drain();
}

void StreamSession::onTextMessage(const QString &text)
{
    const std::optional<QJsonObject> message = readMessage(text);
    // An unreadable frame is skipped and the session goes on, as it does for an unknown type
    // below.
    if (!message)
        return;
    const QString type = message->value(QStringLiteral("type")).toString();

    if (type == u"ready") {
        qCDebug(lcStream, "upstream ready");
    } else if (type == u"partial") {
        const QJsonValue partial = message->value(QStringLiteral("text"));
        // Partials that arrive after an outcome, for instance behind a cancel, are dropped. The
        // call is queued so that the callback runs outside the socket signal.
        if (partial.isString() && m_onPartial && !hasOutcome())
            QMetaObject::invokeMethod(
                this, [this, t = partial.toString()] { m_onPartial(t); }, Qt::QueuedConnection);
    } else if (type == u"final") {
        storeOutcome(FinalTranscript::fromJson(*message));
        // Closed even when another outcome came first (a cancel, the watchdog).
        if (m_link == Link::Open) {
            m_link = Link::Closed;
            m_socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
        }
    } else if (type == u"error") {
        // A bare {"type":"error"} gets the code "error" and the general sentence, so the outcome
        // has a text to show even then.
        const StreamError error
            = StreamError::server(stringOr(*message, QStringLiteral("code"), QStringLiteral("error")),
                stringOr(*message, QStringLiteral("message"), QStringLiteral("Something went wrong.")));
        bool early = false;
        {
            QMutexLocker lock(&m_mutex);
            early = !m_finishSent;
        }
        // storeOutcome() runs first in the condition: an error that lost to an earlier outcome is
        // stored nowhere and reported to nobody.
        if (storeOutcome(error) && early && m_onEarlyError)
            QMetaObject::invokeMethod(
                this, [this, error] { m_onEarlyError(error); }, Qt::QueuedConnection);
    }
}
