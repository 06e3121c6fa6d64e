/*
 * Runs an HTTP server on a free loopback port and passes WebSocket upgrades that arrive there to a
 * QWebSocketServer. Bytes go from onReadyRead through tryParse to handleRequest, which records the
 * request and picks a reply for sendReply to write, one request at a time per connection. An
 * upgrade leaves this path with its bytes unread, and its socket comes back as a StreamPeer that
 * records frames. Everything is driven by the event loop, so a test must let it run, which the
 * waiting methods do.
 */
#include "support/FakeService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <memory>

// ---------------------------------------------------------------- helpers

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    // An unlisted code still gets a phrase, so the status line keeps its three parts.
    default:
        return "Status";
    }
}

// Keeps events flowing while it waits, as the server's own sockets need them to make progress. The
// condition is tested before the deadline, so one that already holds succeeds even with a timeout
// of 0. Slots and timers can run inside this call.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace

// A body that is not a JSON object gives an empty object, the same as "{}".
QJsonObject FakeService::Request::json() const
{
    return QJsonDocument::fromJson(body).object();
}

FakeService::Reply FakeService::Reply::json(int status, const QByteArray &body)
{
    Reply r;
    r.status = status;
    r.body = body;
    return r;
}

// A null string leaves its key out, while an empty but non-null one is sent as "". With both null
// the body is "{}".
FakeService::Reply FakeService::Reply::error(int status, const QString &code, const QString &message)
{
    QJsonObject o;
    if (!code.isNull())
        o.insert(QStringLiteral("error"), code);
    if (!message.isNull())
        o.insert(QStringLiteral("message"), message);
    return json(status, QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// ---------------------------------------------------------------- HTTP side

struct FakeService::Connection
{
    // Becomes null when the socket is destroyed.
    QPointer<QTcpSocket> socket;
    bool handedOver = false;
    bool busy = false; // a reply is pending; further requests wait (HTTP/1.1 has no multiplexing)
};

FakeService::FakeService(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_wsServer(new QWebSocketServer(QStringLiteral("FakeSayvo"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_server, &QTcpServer::newConnection, this, &FakeService::onNewConnection);
    connect(m_wsServer, &QWebSocketServer::newConnection, this, &FakeService::onWebSocketConnected);
    // Port 0 lets the system choose a free port, so services running side by side do not collide.
    // The WebSocket server does not listen itself; it is given sockets from this one.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qFatal("FakeService: cannot listen on 127.0.0.1");
}

FakeService::~FakeService()
{
    for (const auto &p : std::as_const(m_peers))
        if (p)
            p->abort();
    // The connection records are not QObjects, so no parent deletes them. The sockets are children
    // of m_server and go with it.
    qDeleteAll(m_connections);
}

quint16 FakeService::port() const
{
    return m_server->serverPort();
}

QUrl FakeService::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port()));
}

void FakeService::route(const QByteArray &method, const QString &path, const Reply &reply)
{
    // A fixed reply becomes a handler that ignores the request, so both kinds share one field.
    route(method, path, [reply](const Request &) { return reply; });
}

void FakeService::route(const QByteArray &method, const QString &path, Handler handler)
{
    // The key is method and decoded path without the query, as in "GET /v1/x", and must match
    // exactly. Setting it again replaces the handler but keeps queued replies.
    m_routes[QString::fromLatin1(method) + u' ' + path].standing = std::move(handler);
}

// Queued replies are used once each, oldest first, ahead of the standing handler. When they run
// out and there is no handler, the 404 comes back.
void FakeService::queue(const QByteArray &method, const QString &path, const Reply &reply)
{
    m_routes[QString::fromLatin1(method) + u' ' + path].once.append(reply);
}

void FakeService::clearRoutes()
{
    m_routes.clear();
}

QList<FakeService::Request> FakeService::requests(const QByteArray &method, const QString &path) const
{
    QList<Request> out;
    for (const Request &r : m_requests)
        if (r.method == method && r.path == path)
            out.append(r);
    return out;
}

// Counts the requests already recorded too, not just those after the call. WebSocket upgrades are
// kept in another list and do not count.
bool FakeService::waitForRequests(int count, int timeoutMs)
{
    return waitUntil([&] { return m_requests.size() >= count; }, timeoutMs);
}

void FakeService::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto *c = new Connection { socket };
        m_connections.insert(socket, c);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // take() removes the record as it finds it, so it is deleted once. The socket is still
            // emitting this signal, hence deleteLater.
            if (Connection *conn = m_connections.take(socket)) {
                if (!conn->handedOver)
                    socket->deleteLater();
                delete conn;
            }
        });
    }
}

// Loops because one readyRead may bring several requests, and bytes already buffered raise no
// further signal. It stops at an incomplete request or while a reply is pending.
void FakeService::onReadyRead(QTcpSocket *socket)
{
    // Looked up afresh each round: a reply that aborts the socket deletes its connection.
    for (;;) {
        Connection *c = m_connections.value(socket);
        if (!c || c->handedOver || c->busy || !c->socket || !tryParse(c))
            return;
    }
}

// Parses one complete request from the socket's buffer. Peeks first: a WebSocket upgrade
// must stay unread so that QWebSocketServer can read the handshake itself.
bool FakeService::tryParse(Connection *c)
{
    QTcpSocket *socket = c->socket;
    const QByteArray buffered = socket->peek(socket->bytesAvailable());
    const int headerEnd = buffered.indexOf("\r\n\r\n");
    // Nothing has been read yet, so the next readyRead starts over with more bytes.
    if (headerEnd < 0)
        return false;

    Request req;
    const QList<QByteArray> lines = buffered.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() < 2) {
        // Aborting emits disconnected, whose slot deletes c, so c must not be touched after this.
        socket->abort();
        return false;
    }
    req.method = requestLine[0];
    req.rawPath = requestLine[1];
    for (int i = 1; i < lines.size(); ++i) {
        // Splitting at the line feed leaves a carriage return, which trimming removes. Names are
        // stored in lower case, so lookups here use lower case.
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            req.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    const QUrl url(QString::fromLatin1(req.rawPath));
    // The path is decoded for routing: "/a%20b" matches the route "/a b". The query stays encoded,
    // so an escaped "&" inside a value does not split it.
    req.path = url.path(QUrl::FullyDecoded);
    req.query = QUrlQuery(url.query(QUrl::FullyEncoded));

    if (req.header("upgrade").toLower() == "websocket") {
        c->handedOver = true;
        // From here the socket belongs to the WebSocket side; our slots would otherwise parse its
        // frames as HTTP. The record goes too, and returning false keeps onReadyRead from going on
        // with it.
        disconnect(socket, nullptr, this, nullptr);
        m_connections.remove(socket);
        delete c;
        m_streamRequests.append(req);
        // Other paths are refused by hand. They appear in m_streamRequests but not in the queue
        // that is matched with peers.
        if (req.path != u"/v1/stream") {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return false;
        }
        // onWebSocketConnected takes these from the front to give each peer its request headers.
        m_pendingUpgrades.append(req);
        if (m_upgradeDelayMs < 0)
            return false; // never answered: the socket stays open and silent
        // The socket may be destroyed during the delay. Even a delay of 0 goes through the event
        // loop, so this readyRead slot has returned before the socket is handed on.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(m_upgradeDelayMs, this, [this, guard] {
            if (guard)
                handOverToWebSocket(guard);
        });
        return false;
    }

    const int bodyStart = headerEnd + 4;
    qint64 consumed = bodyStart;
    // Decodes from the peeked bytes, from the start each time, until the last chunk is there. For
    // "4\r\nWiki\r\n0\r\n\r\n", counted from the body's start, the data begins at 3, the next size
    // line at 9, and 14 bytes are consumed.
    if (req.header("transfer-encoding").toLower().contains("chunked")) {
        qint64 pos = bodyStart;
        for (;;) {
            const int lineEnd = buffered.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return false;
            bool ok = false;
            // The size is hexadecimal, and anything after a semicolon is a chunk extension to be
            // dropped.
            const qint64 size
                = buffered.mid(pos, lineEnd - pos).split(';').first().trimmed().toLongLong(&ok, 16);
            if (!ok) {
                socket->abort();
                return false;
            }
            pos = lineEnd + 2;
            if (size == 0) {
                // The line end after the zero chunk must have arrived as well, or it would be left
                // in front of the next request.
                const int trailerEnd = buffered.indexOf("\r\n", pos);
                if (trailerEnd < 0)
                    return false;
                consumed = trailerEnd + 2;
                break;
            }
            // The 2 is the line end that closes each chunk's data.
            if (buffered.size() < pos + size + 2)
                return false;
            req.body.append(buffered.mid(pos, size));
            pos += size + 2;
        }
    } else {
        // A missing length converts to 0, so a plain GET is complete at its blank line.
        const qint64 length = req.header("content-length").toLongLong();
        if (buffered.size() < bodyStart + length)
            return false;
        req.body = buffered.mid(bodyStart, length);
        consumed = bodyStart + length;
    }
    // Takes exactly this request, leaving a following one in the buffer. It must happen before
    // handling, or the next parse would find the same request again.
    socket->read(consumed);
    handleRequest(c, std::move(req));
    return true;
}

void FakeService::handleRequest(Connection *c, Request request)
{
    // Recorded and announced before a reply is chosen, so a test can see a request whose reply is
    // delayed or never comes.
    m_requests.append(request);
    Q_EMIT requestReceived(request);

    Reply reply
        = Reply::error(404, QStringLiteral("not_found"), QStringLiteral("No route for ") + request.path);
    auto it = m_routes.find(QString::fromLatin1(request.method) + u' ' + request.path);
    if (it != m_routes.end()) {
        if (!it->once.isEmpty())
            reply = it->once.takeFirst();
        else if (it->standing)
            reply = it->standing(request);
    }
    // HTTP/1.1 keeps a connection open unless the client asks for its close.
    const bool keepAlive = request.header("connection").toLower() != "close";
    QPointer<QTcpSocket> socket = c->socket;
    if (reply.hang) {
        // Never cleared for a hanging reply: the socket stays open and silent, and later requests
        // on it wait unread.
        c->busy = true;
        return;
    }
    if (reply.delayMs > 0) {
        c->busy = true;
        QTimer::singleShot(reply.delayMs, this, [this, socket, reply, keepAlive] {
            sendReply(socket, reply, keepAlive);
            // Sending may abort the socket and delete the record, so it is looked up again.
            // Requests that came in meanwhile raised their readyRead while busy was set, so
            // parsing is resumed by hand.
            if (socket)
                if (Connection *conn = m_connections.value(socket)) {
                    conn->busy = false;
                    onReadyRead(socket);
                }
        });
        return;
    }
    sendReply(socket, reply, keepAlive);
}

// The ways of failing are tried in order: closeAtOnce sends no byte at all, and a streamed body
// uses just the status from the reply, not its headers or body.
void FakeService::sendReply(QPointer<QTcpSocket> socket, const Reply &reply, bool keepAlive)
{
    if (!socket)
        return;
    if (reply.closeAtOnce) {
        socket->abort();
        return;
    }
    QByteArray out
        = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (reply.streamedBodyBytes > 0) {
        streamBody(socket, reply, out);
        return;
    }
    bool hasType = false;
    for (const auto &[name, value] : reply.headers) {
        hasType = hasType || name.toLower() == "content-type";
        out += name + ": " + value + "\r\n";
    }
    // JSON is the default type, unless the reply names its own or has no body.
    if (!hasType && !reply.body.isEmpty())
        out += "Content-Type: application/json\r\n";
    // These statuses have no body in HTTP, so no length is announced.
    if (reply.status != 204 && reply.status != 304)
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    const bool cut = reply.closeMidBody || reply.endMidBody;
    out += keepAlive && !cut ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    if (cut) {
        // The header gives the full length but half is sent: a 10-byte body announces 10 and
        // delivers 5. endMidBody then closes in an orderly way, closeMidBody abruptly.
        out += reply.body.left(reply.body.size() / 2);
        socket->write(out);
        if (reply.endMidBody) {
            socket->disconnectFromHost();
            return;
        }
        // abort() discards what is still buffered, so the half body is pushed out first.
        socket->flush();
        socket->abort();
        return;
    }
    out += reply.body;
    socket->write(out);
    // Closes only after the buffered reply has been written.
    if (!keepAlive)
        socket->disconnectFromHost();
}

// Writes the body a piece at a time, each piece once the one before has left, so that
// what the client refuses early is never sent.
void FakeService::streamBody(QTcpSocket *socket, const Reply &reply, QByteArray head)
{
    head += "Content-Type: application/json\r\n";
    // Without a length the client can tell the end just by the close, which is why the connection
    // is not kept.
    if (reply.announceLength)
        head += "Content-Length: " + QByteArray::number(reply.streamedBodyBytes) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    static constexpr qint64 piece = 64 * 1024;
    // Shared because the lambdas are copied and outlive this call, yet must count down the same
    // numbers.
    auto left = std::make_shared<qint64>(reply.streamedBodyBytes);
    auto headLeft = std::make_shared<qint64>(head.size());
    const auto more = [socket, left] {
        // Waits for an empty write buffer, so at most one piece is queued, and stops when the
        // client has gone. 150000 bytes go out as 65536, 65536 and 18928 spaces.
        if (*left <= 0 || socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > 0)
            return;
        const qint64 n = std::min(piece, *left);
        *left -= n;
        socket->write(QByteArray(int(n), ' '));
        if (*left == 0)
            socket->disconnectFromHost();
    };
    connect(socket, &QTcpSocket::bytesWritten, this, [this, headLeft, more](qint64 written) {
        // The signal counts header bytes too. They are taken off first, so with a 120-byte head a
        // first report of 120 adds nothing to m_bytesStreamed.
        const qint64 ofHead = std::min(written, *headLeft);
        *headLeft -= ofHead;
        m_bytesStreamed += written - ofHead;
        more();
    });
    // Returns at once while the head is still buffered; the signal above then sends the first
    // piece.
    more();
}

// ---------------------------------------------------------------- WebSocket side

void FakeService::handOverToWebSocket(QTcpSocket *socket)
{
    // Takes ownership of the socket and reads the handshake from it; the finished WebSocket
    // arrives through newConnection.
    m_wsServer->handleConnection(socket);
}

// Replaces any earlier text handler. Each "finish" is answered and other text, including what is
// not JSON, is ignored. sendReady affects later connections, not open ones.
void FakeService::answerFinishWith(const QJsonObject &finalMessage, bool sendReady)
{
    m_sendReady = sendReady;
    setStreamTextHandler([finalMessage](StreamPeer *peer, const QString &text) {
        const QJsonObject msg = QJsonDocument::fromJson(text.toUtf8()).object();
        if (msg.value(QStringLiteral("type")).toString() == u"finish")
            peer->sendJson(finalMessage);
    });
}

void FakeService::onWebSocketConnected()
{
    while (QWebSocket *ws = m_wsServer->nextPendingConnection()) {
        // Paired by order of arrival; with nothing queued the peer gets an empty request.
        Request upgrade = m_pendingUpgrades.isEmpty() ? Request {} : m_pendingUpgrades.takeFirst();
        auto *peer = new StreamPeer(ws, std::move(upgrade), this);
        m_peers.append(peer);
        connect(peer, &StreamPeer::textReceived, this, [this, peer](const QString &text) {
            // The handler is looked up for each message, so one set after the peer connected still
            // applies.
            if (m_streamTextHandler)
                m_streamTextHandler(peer, text);
        });
        // Sent before the signal, so whatever a slot sends to the new peer comes after "ready".
        if (m_sendReady)
            peer->sendJson(QJsonObject { { QStringLiteral("type"), QStringLiteral("ready") } });
        Q_EMIT streamPeerConnected(peer);
    }
}

// Skips entries that have become null, so the list can be shorter than the number
// waitForStreamPeer counts.
QList<FakeService::StreamPeer *> FakeService::streamPeers() const
{
    QList<StreamPeer *> out;
    for (const auto &p : m_peers)
        if (p)
            out.append(p);
    return out;
}

FakeService::StreamPeer *FakeService::lastStreamPeer() const
{
    const auto peers = streamPeers();
    return peers.isEmpty() ? nullptr : peers.last();
}

bool FakeService::waitForStreamPeer(int count, int timeoutMs)
{
    return waitUntil([&] { return m_peers.size() >= count; }, timeoutMs);
}

FakeService::StreamPeer::StreamPeer(QWebSocket *socket, Request upgrade, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_upgrade(std::move(upgrade))
{
    // Makes the socket live as long as its peer.
    m_socket->setParent(this);
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &data) {
        // Binary and text share one list, which keeps their order of arrival across both kinds.
        m_frames.append({ true, data });
    });
    connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
        // Stored before the signal, so a slot already finds this message among the frames.
        m_frames.append({ false, text.toUtf8() });
        Q_EMIT textReceived(text);
    });
    connect(m_socket, &QWebSocket::disconnected, this, &StreamPeer::disconnected);
}

FakeService::StreamPeer::~StreamPeer() = default;

QList<QByteArray> FakeService::StreamPeer::binaryFrames() const
{
    QList<QByteArray> out;
    for (const Frame &f : m_frames)
        if (f.binary)
            out.append(f.data);
    return out;
}

QStringList FakeService::StreamPeer::textMessages() const
{
    QStringList out;
    for (const Frame &f : m_frames)
        if (!f.binary)
            out.append(QString::fromUtf8(f.data));
    return out;
}

QUrl FakeService::StreamPeer::requestUrl() const
{
    return m_socket->requestUrl();
}

QByteArray FakeService::StreamPeer::requestHeader(const QByteArray &name) const
{
    return m_upgrade.header(name);
}

void FakeService::StreamPeer::sendText(const QString &text)
{
    m_socket->sendTextMessage(text);
}

void FakeService::StreamPeer::sendJson(const QJsonObject &message)
{
    sendText(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void FakeService::StreamPeer::sendBinary(const QByteArray &data)
{
    m_socket->sendBinaryMessage(data);
}

// Performs the WebSocket closing handshake, whereas abort() drops the connection at once and
// discards pending data.
void FakeService::StreamPeer::close()
{
    m_socket->close();
}

void FakeService::StreamPeer::abort()
{
    m_socket->abort();
}

bool FakeService::StreamPeer::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

int FakeService::StreamPeer::closeCode() const
{
    return m_socket->closeCode();
}

// Counts binary and text frames together, including those that came before the call.
bool FakeService::StreamPeer::waitForFrames(int count, int timeoutMs)
{
    return waitUntil([&] { return m_frames.size() >= count; }, timeoutMs);
}

// Searches all recorded text frames each round, so an earlier match ends the wait at once.
bool FakeService::StreamPeer::waitForText(const QString &fragment, int timeoutMs)
{
    return waitUntil(
        [&] {
            for (const Frame &f : m_frames)
                if (!f.binary && QString::fromUtf8(f.data).contains(fragment))
                    return true;
            return false;
        },
        timeoutMs);
}
