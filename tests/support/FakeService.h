#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>
#include <functional>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

// The Sayvo service as the tests see it: HTTP/1.1 and the dictation WebSocket on one port
// of 127.0.0.1. Replies are scripted per method and path; every request is recorded.
class FakeService : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QString path; // decoded path, without the query
        QByteArray rawPath; // as sent on the request line, query included
        QUrlQuery query;
        QHash<QByteArray, QByteArray> headers; // keys in lower case
        QByteArray body;

        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
        QJsonObject json() const;
    };

    struct Reply
    {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers; // Content-Type defaults to JSON
        int delayMs = 0;
        bool hang = false; // never answer (the client's time-out must fire)
        bool closeMidBody = false; // announce the whole body, send half, then close
        bool endMidBody = false; // the same, but the connection ends cleanly (no reset)
        bool closeAtOnce = false; // close the connection without any reply
        // A body of this many bytes made as the client takes it (in place of body), with
        // or without a Content-Length; bytesStreamed() counts what left for the client.
        qint64 streamedBodyBytes = 0;
        bool announceLength = true;

        static Reply json(int status, const QByteArray &body);
        static Reply error(int status, const QString &code, const QString &message);
    };

    using Handler = std::function<Reply(const Request &)>;

    explicit FakeService(QObject *parent = nullptr);
    ~FakeService() override;

    quint16 port() const;
    QUrl baseUrl() const; // http://127.0.0.1:<port>/

    // The reply for every request to method + path from now on.
    void route(const QByteArray &method, const QString &path, const Reply &reply);
    void route(const QByteArray &method, const QString &path, Handler handler);
    // A one-time reply, served before the route's standing reply (in the order queued).
    void queue(const QByteArray &method, const QString &path, const Reply &reply);
    void clearRoutes();

    QList<Request> requests() const { return m_requests; }
    QList<Request> requests(const QByteArray &method, const QString &path) const;
    void clearRequests() { m_requests.clear(); }
    // Bytes of streamed bodies handed to the network so far (see Reply::streamedBodyBytes).
    qint64 bytesStreamed() const { return m_bytesStreamed; }
    // Waits (running the event loop) until at least count requests arrived.
    bool waitForRequests(int count, int timeoutMs = 5000);

    // ---- The dictation stream at /v1/stream ----
    class StreamPeer;

    // Delay before the WebSocket upgrade is answered; -1 never answers it.
    void setStreamUpgradeDelay(int ms) { m_upgradeDelayMs = ms; }
    // Called for every text message a stream peer receives (after it is recorded).
    void setStreamTextHandler(std::function<void(StreamPeer *, const QString &)> handler)
    {
        m_streamTextHandler = std::move(handler);
    }
    // Answers {"type":"finish"} with a final message carrying text (and ready on connect).
    void answerFinishWith(const QJsonObject &finalMessage, bool sendReady = true);

    QList<StreamPeer *> streamPeers() const;
    StreamPeer *lastStreamPeer() const;
    bool waitForStreamPeer(int count = 1, int timeoutMs = 5000);
    // Upgrade requests seen on /v1/stream (answered or not).
    QList<Request> streamRequests() const { return m_streamRequests; }

Q_SIGNALS:
    void requestReceived(const FakeService::Request &request);
    void streamPeerConnected(FakeService::StreamPeer *peer);

private:
    struct Route
    {
        QList<Reply> once;
        Handler standing;
    };
    struct Connection;

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    bool tryParse(Connection *c);
    void handleRequest(Connection *c, Request request);
    void sendReply(QPointer<QTcpSocket> socket, const Reply &reply, bool keepAlive);
    void streamBody(QTcpSocket *socket, const Reply &reply, QByteArray head);
    void handOverToWebSocket(QTcpSocket *socket);
    void onWebSocketConnected();

    QTcpServer *m_server = nullptr;
    QWebSocketServer *m_wsServer = nullptr;
    QMap<QString, Route> m_routes; // "METHOD path"
    QList<Request> m_requests;
    QList<Request> m_streamRequests;
    QList<QPointer<StreamPeer>> m_peers;
    int m_upgradeDelayMs = 0;
    std::function<void(StreamPeer *, const QString &)> m_streamTextHandler;
    QHash<QTcpSocket *, Connection *> m_connections;
    QList<Request> m_pendingUpgrades;
    bool m_sendReady = false;
    qint64 m_bytesStreamed = 0;
};

// One connected dictation stream, as the service sees it.
class FakeService::StreamPeer : public QObject
{
    Q_OBJECT
public:
    struct Frame
    {
        bool binary = false;
        QByteArray data; // binary payload, or the UTF-8 text
    };

    StreamPeer(QWebSocket *socket, Request upgrade, QObject *parent);
    ~StreamPeer() override;

    QList<Frame> frames() const { return m_frames; }
    QList<QByteArray> binaryFrames() const;
    QStringList textMessages() const;
    QUrl requestUrl() const;
    QByteArray requestHeader(const QByteArray &name) const;

    void sendText(const QString &text);
    void sendJson(const QJsonObject &message);
    void sendBinary(const QByteArray &data);
    // A clean close from the service's side.
    void close();
    // Drops the TCP connection without a close frame.
    void abort();
    bool isConnected() const;
    // The close code the client sent (valid once it has closed the connection).
    int closeCode() const;
    bool waitForFrames(int count, int timeoutMs = 5000);
    bool waitForText(const QString &fragment, int timeoutMs = 5000);

Q_SIGNALS:
    void textReceived(const QString &text);
    void disconnected();

private:
    QWebSocket *m_socket;
    Request m_upgrade;
    QList<Frame> m_frames;
};
