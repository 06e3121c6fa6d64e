#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

#include "dictation/DictationSession.h"
#include "dictation/StreamResult.h"

class QWebSocket;
class Timer;
class Timers;

// One dictation on its way to the transcription service: one WebSocket, audio out as binary
// frames, exactly one outcome back (the final transcript or a StreamError).
//
// Threads: the session lives on the thread that creates it (the main thread). Everything but
// sendAudio must be called there. sendAudio may be called from any thread (the capture thread)
// through a shared pointer that thread holds for the length of the call;
// audio, finish and cancel pass through one ordered queue that the session's thread drains, so
// a chunk handed over before finish() always reaches the service before the finish message,
// and frames handed over while the connection is still opening are sent, in order, once it
// is open.
//
// Lifetime: owners hold the session through the shared pointer that create() returns and
// compare sessions by identity. Dropping the last pointer is allowed anywhere, even inside one
// of the session's callbacks: the object is deleted from the event loop, and its connection is
// closed then. finish() keeps the session alive until it returns, which the 15 s watchdog
// bounds. Callbacks must not hold the session strongly (capture a weak pointer).
class StreamSession final : public QObject,
                            public DictationSession,
                            public std::enable_shared_from_this<StreamSession>
{
    Q_OBJECT
public:
    // Opening the connection (up to the end of the WebSocket handshake) may take this long.
    static constexpr qint64 openTimeoutMs = 10'000;
    // After finish(), the service has this long to answer.
    static constexpr qint64 finishTimeoutMs = 15'000;
    // The longest message (and frame) taken from the service; a longer one closes the
    // stream with a connection error before it is held in memory.
    static constexpr qint64 maxIncomingMessageBytes = 1024 * 1024;

    // streamUrl: the dictation's WebSocket URL, app query included; token: the session token
    // exactly as stored. Nothing is opened before start().
    static std::shared_ptr<StreamSession> create(const QUrl &streamUrl, const QString &token, Timers &timers);
    ~StreamSession() override;

    // Set before start(), never afterwards. Both are called on the session's thread, from the
    // event loop (never from inside a socket signal), and never after the session is gone.
    void setOnPartial(std::function<void(const QString &text)> callback);
    // A service error that arrived before finish() was called and became the outcome.
    void setOnEarlyError(std::function<void(const StreamError &error)> callback) override;

    void start() override;

    // Thread-safe and never blocks. Drops the chunk when an outcome is already stored at the
    // moment of the call; otherwise the chunk goes out as one binary frame.
    void sendAudio(const QByteArray &chunk) override;

    // Tells the service the audio is complete and waits for the outcome: the transcript, or a
    // StreamError thrown (at once when an outcome is already stored). Meant to be called once;
    // a second call sends a second finish message and waits for the same outcome.
    QCoro::Task<FinalTranscript> finish() override;

    // Abandons the dictation: the outcome becomes `cancelled` at once (a waiting finish()
    // throws it) and the service is told, unless the connection is still opening, in which
    // case it is dropped with nothing more sent.
    void cancel() override;

    bool hasOutcome() const;
    // The connection is open and frames go out as they come (session thread only).
    bool isOpen() const { return m_link == Link::Open; }
    // The request the connection opens with.
    QNetworkRequest request() const { return m_request; }

private:
    using Outcome = std::variant<FinalTranscript, StreamError>;
    enum class Link { Idle, Connecting, Open, Closed };
    struct Outgoing
    {
        enum class Kind { Audio, Finish, Cancel } kind = Kind::Audio;
        QByteArray audio;
    };
    struct OutcomeAwaiter;

    StreamSession(const QUrl &streamUrl, const QString &token, Timers &timers);

    void enqueue(Outgoing item);
    void drain();
    void send(const Outgoing &item);
    // First outcome wins; returns whether this one was stored.
    bool storeOutcome(Outcome outcome);
    void onConnected();
    void onSocketError();
    void onDisconnected();
    void onOpenTimeout();
    void onTextMessage(const QString &message);

    Timers &m_timers;
    QNetworkRequest m_request;
    QWebSocket *m_socket;
    Timer *m_openTimer;
    Link m_link = Link::Idle; // session thread only
    std::function<void(const QString &)> m_onPartial;
    std::function<void(const StreamError &)> m_onEarlyError;
    // finish() calls parked until the outcome (one in normal use). Session thread only.
    std::vector<std::coroutine_handle<>> m_waiters;

    // Shared with the threads that call sendAudio.
    mutable QMutex m_mutex;
    std::optional<Outcome> m_result;
    bool m_finishSent = false;
    std::deque<Outgoing> m_outbox;
    bool m_drainPosted = false;
};
