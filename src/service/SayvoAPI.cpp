/*
 * Talks to the Sayvo service over HTTP: each endpoint coroutine builds a path and, where needed, a
 * body, and hands back a decoded record, a value or nothing. Most calls run through sendFor or
 * send, then sendOut, and end in exchange, which sends one hop at a time, collects the body with
 * an Intake and follows redirects itself. A final status outside 2xx becomes an ApiError, thrown
 * by failReply for every call but the audio download. After a suspension, members are used only
 * once a QPointer has shown that the object still exists.
 */
#include "service/SayvoAPI.h"

#include "base/AppEvents.h"
#include "base/Defaults.h"
#include "base/Log.h"
#include "service/ComputerName.h"
#include "service/JsonReader.h"
#include "service/ServiceLog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QUrlQuery>
#include <limits>
#include <memory>

#include <qcoro/qcoronetworkreply.h>

namespace {

const QString signInMessage = QStringLiteral("Sign in to Sayvo.");
const QString downloadFailedCode = QStringLiteral("download_failed");
const QString downloadFailedMessage = QStringLiteral("Couldn't load the audio.");

QString genericMessage(int status)
{
    return QStringLiteral("Request failed (%1).").arg(status);
}

// Other 3xx codes, 304 among them, count as ordinary replies and end as failures because they are
// not 2xx.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The origin a bearer token may be sent to: the scheme, host and port it was meant for.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    // A URL without a port counts as using its scheme's usual one, so an https URL with no port
    // and one with port 443 on the same host are the same origin.
    const auto defaultPort = [](const QUrl &u) { return u.port(u.scheme() == u"https" ? 443 : 80); };
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && defaultPort(a) == defaultPort(b);
}

// Sorts Qt's error into the kinds a caller can tell apart and keeps Qt's own text in brackets. The
// first group holds the codes where the host, proxy or network could not be reached; a connection
// closed by the other side or a failed TLS handshake falls to the default.
TransportError transportErrorFor(QNetworkReply::NetworkError error, const QString &qtText)
{
    using K = TransportError::Kind;
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return TransportError(K::NoConnection, QStringLiteral("Couldn't connect to Sayvo (%1).").arg(qtText));
    case QNetworkReply::ProtocolUnknownError:
        return TransportError(K::BadUrl, QStringLiteral("Bad URL (%1).").arg(qtText));
    default:
        return TransportError(K::Other, QStringLiteral("The connection to Sayvo failed (%1).").arg(qtText));
    }
}

// Failures of the exchange itself (no connection, a cut connection, a broken stream). Qt
// also reports HTTP statuses as error codes (400 as a protocol error, 404 as a content
// error, 500 as a server error): with a status at hand, those are decided by the status.
bool isTransportFailure(QNetworkReply::NetworkError error, bool hasStatus)
{
    const int e = int(error);
    if (error == QNetworkReply::NoError)
        return false;
    // Qt numbers connection errors from 1 and proxy errors from 101, all below the content errors
    // that begin at 201. RemoteHostClosedError is 2, so it counts as a failure even if a 200
    // status had already arrived.
    if (e >= 1 && e <= 199)
        return true; // connection and proxy failures, a cut mid-body included
    if (!hasStatus)
        return true;
    // A 404 reported as ContentNotFoundError gives false here and is left to the status. These
    // three mean the exchange itself went wrong, whatever the status says.
    return error == QNetworkReply::ProtocolFailure || error == QNetworkReply::ContentReSendError
        || error == QNetworkReply::ProtocolUnknownError;
}

// Lets go of a reply in two steps. Disconnecting stops the Intake's handlers, which point to an
// object that leaves scope before the reply does; deleteLater leaves the deletion to the event
// loop, since the coroutine may be running from one of the reply's own signals.
struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const
    {
        reply->disconnect();
        reply->deleteLater();
    }
};

} // namespace

// One HTTP exchange as this client sends it, redirects included.
struct SayvoAPI::Outgoing
{
    // followRedirect rewrites the method, the URL and the body members between hops, so they
    // describe the next request and not necessarily the first.
    QByteArray method;
    QUrl url;
    QByteArray authorization; // empty: none
    QByteArray contentType; // empty: no body
    QByteArray body;
    // sendOne takes this over body when both are set, and sends neither without a contentType.
    QString bodyFile; // streamed from disk instead of body
    int timeoutMs = requestTimeoutMs;
    // Not owned: the caller opens the file, keeps it alive until exchange is done, and commits it.
    QSaveFile *download = nullptr; // 2xx bodies go here instead of memory
    qint64 maxDownloadBytes = 0; // of a body that goes to download
};

struct SayvoAPI::Received
{
    int status = 0;
    // Stays empty for a 2xx download, whose bytes went to the file.
    QByteArray body;
};

// The network manager is borrowed and must outlive this object. m_deviceName holds a callable, at
// first ComputerName::query, which verifySignIn awaits.
SayvoAPI::SayvoAPI(QNetworkAccessManager &network, AppEvents &events, Defaults &defaults, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_events(events)
    , m_defaults(defaults)
    , m_deviceName(&ComputerName::query)
{
}

// ---------------------------------------------------------------- URLs and token

QUrl SayvoAPI::defaultBaseURL()
{
    return QUrl(QString::fromLatin1(defaultBaseURLText));
}

// Looked up on each call rather than kept, so requests made later follow a changed preference. A
// stored text that is empty or fails strict parsing gives way to the default; whether the scheme
// suits a request is checked in requestURL.
QUrl SayvoAPI::baseURL() const
{
    const QVariant stored = m_defaults.value(QString::fromLatin1(DefaultsKey::apiBaseURL));
    if (stored.isValid()) {
        const QUrl url(stored.toString(), QUrl::StrictMode);
        if (url.isValid() && !url.isEmpty())
            return url;
    }
    return defaultBaseURL();
}

QUrl SayvoAPI::streamURL(const QString &appName) const
{
    QUrl url = baseURL();
    // Read and set back in encoded form, so an escape in the base path, such as %2F, is not
    // decoded on the way. The slash is added only if missing: "/api" and "/api/" both give
    // "/api/v1/stream".
    QString path = url.path(QUrl::FullyEncoded);
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + QStringLiteral("v1/stream"), QUrl::StrictMode);
    // Only plain http becomes ws; any other scheme becomes wss.
    url.setScheme(url.scheme() == u"http" ? QStringLiteral("ws") : QStringLiteral("wss"));
    // The name is already escaped when the strict setter gets it: "A & B" goes out as
    // app=A%20%26%20B.
    if (!appName.isEmpty())
        url.setQuery(QStringLiteral("app=") + queryValue(appName), QUrl::StrictMode);
    return url;
}

// Derives the account name from the base URL, so tokens of different services are not mixed up.
// The default base gives "sessionToken"; another one at host localhost with port 8080 gives
// "sessionToken@localhost:8080". The port is added only when the URL states one.
QString SayvoAPI::tokenAccount() const
{
    const QUrl base = baseURL();
    if (base == defaultBaseURL())
        return QStringLiteral("sessionToken");
    QString account = QStringLiteral("sessionToken@") + base.host(QUrl::FullyEncoded);
    if (base.port() != -1)
        account += u':' + QString::number(base.port());
    return account;
}

// Escapes an id for use as one path segment, or throws before anything is sent. "a/b" becomes
// "a%2Fb".
QString SayvoAPI::pathSegment(const QString &value)
{
    // An empty, "." or ".." id would name the collection or its parent instead of one
    // item (DELETE v1/recordings/ could read as "every recording").
    if (value.isEmpty() || value == u"." || value == u"..")
        throw TransportError(
            TransportError::Kind::BadUrl, QStringLiteral("Bad URL: the id \"%1\" names no item.").arg(value));
    // Everything but the unreserved characters is escaped, so "/", "?", "#" and "%" stay
    // inside the one segment they were meant for.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Escapes as pathSegment does but accepts an empty value, which in a query cannot change the item
// the path names. "+" becomes %2B, so it cannot be read as a space.
QString SayvoAPI::queryValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Resolves an endpoint's text against the base by the usual URL rules: with a base path of
// "/api/", "v1/me" gives "/api/v1/me". The parts of relative must already be escaped, since it is
// parsed strictly.
QUrl SayvoAPI::requestURL(const QString &relative) const
{
    const QUrl url = baseURL().resolved(QUrl(relative, QUrl::StrictMode));
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()
        || (url.scheme() != u"http" && url.scheme() != u"https"))
        throw TransportError(TransportError::Kind::BadUrl, QStringLiteral("Bad URL: %1").arg(url.toString()));
    return url;
}

// Throws when no provider is set or the provider has no token, so a call that needs a session
// fails before it reaches the network. The error looks like the service's own refusal, but it does
// not pass through failReply and so posts no unauthorized event.
QByteArray SayvoAPI::bearerToken() const
{
    const auto token = m_tokenProvider ? m_tokenProvider() : std::nullopt;
    if (!token)
        throw ApiError(401, QStringLiteral("unauthorized"), signInMessage);
    return "Bearer " + token->toUtf8();
}

// ---------------------------------------------------------------- the exchange

// Takes a reply's body in as it arrives: into memory (refused past maxReplyBytes, from the
// announced length or as it streams) or, for a 2xx download, into the file (refused past the
// download's own limit). Redirect bodies are read and dropped.
class SayvoAPI::Intake
{
public:
    // The handlers capture this, so an Intake must not be moved, and no signal may reach it once
    // it is gone. In exchange it is declared after the reply, whose deleter then disconnects the
    // handlers.
    Intake(QNetworkReply *reply, QSaveFile *file, qint64 maxFileBytes)
        : m_reply(reply)
        , m_file(file)
        , m_maxFileBytes(maxFileBytes)
    {
        // Qt's HTTP thread reads ahead of us only this far, so a reply that is refused was
        // never buffered whole.
        reply->setReadBufferSize(readBufferBytes);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this] { checkAnnounced(); });
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
            [this](qint64 received, qint64) { checkReceived(received); });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { drain(); });
    }

    // Runs on each readyRead and once more from exchange when the reply has finished. That last
    // call can follow a refusal or a failed write, and the flags keep it from reading and counting
    // again.
    void drain()
    {
        if (tooLarge || writeFailed || !m_reply->isOpen())
            return;
        const int status = statusOf();
        const QByteArray chunk = m_reply->readAll();
        // The bytes are read before this check on purpose: with a capped read buffer, unread ones
        // would hold up the end of the redirect's reply.
        if (isRedirect(status))
            return;
        bodyBytes += chunk.size();
        if (toFile(status)) {
            // Checked before the write, so the file never grows past its limit, and a body of
            // exactly the limit still passes. The memory branch below checks after appending and
            // may exceed its limit by one chunk until refuse() clears it.
            if (bodyBytes > m_maxFileBytes) {
                refuse();
                return;
            }
            // A short write counts as a failure too. The abort ends the wait in exchange, and
            // SayvoAPI::statusOf turns the flag into a FileError.
            if (m_file->write(chunk) != chunk.size()) {
                writeFailed = true;
                m_reply->abort();
            }
            return;
        }
        body += chunk;
        if (body.size() > maxReplyBytes)
            refuse();
    }

    QByteArray body;
    qint64 bodyBytes = 0; // of the body taken in (to the file or to memory)
    bool tooLarge = false;
    bool tooLargeForFile = false; // the download's limit, not the memory's
    bool writeFailed = false;

private:
    // Zero as long as no status has arrived. Zero is neither a redirect nor a 2xx, so the memory
    // limit applies until then.
    int statusOf() const { return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }
    // An error reply to a download goes to memory, so its text never ends up in the audio file.
    bool toFile(int status) const { return m_file && status >= 200 && status <= 299; }
    qint64 limitFor(int status) const
    {
        // A redirect's body is dropped as it comes, so its size does not matter; the largest
        // qint64 switches off both checks.
        if (isRedirect(status))
            return std::numeric_limits<qint64>::max();
        return toFile(status) ? m_maxFileBytes : maxReplyBytes;
    }
    // The flags are set before abort(), which makes the reply finish with a cancellation error.
    // Only the flags tell that cancellation from a time-out.
    void refuse()
    {
        tooLarge = true;
        tooLargeForFile = toFile(statusOf());
        body.clear();
        m_reply->abort();
    }
    // Refused from its announced length before any of the body is read ...
    void checkAnnounced()
    {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        // With a limit of 1000 bytes, an announced 1001 is refused and 1000 is let through.
        if (!tooLarge && length.isValid() && length.toLongLong() > limitFor(statusOf()))
            refuse();
    }
    // ... or as it streams past the limit, whether or not a length was announced.
    void checkReceived(qint64 received)
    {
        if (!tooLarge && received > limitFor(statusOf()))
            refuse();
    }

    QNetworkReply *m_reply;
    QSaveFile *m_file;
    qint64 m_maxFileBytes;
};

// Starts one hop and returns a reply that the caller must own. origin is the first URL of the
// exchange, not the previous hop's. A file body is opened anew each time, so a 307 or 308 sends it
// from its start; upload receives that file and must live while Qt reads from it.
QNetworkReply *SayvoAPI::sendOne(const Outgoing &out, const QUrl &origin, std::unique_ptr<QFile> &upload)
{
    QNetworkRequest request(out.url);
    // Redirects must come back as plain replies, because followRedirect checks each target and the
    // token is decided anew for each hop.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Qt counts this time-out from the last bytes transferred, so a long transfer that keeps
    // moving is not cut off.
    request.setTransferTimeout(out.timeoutMs);
    // A redirect to another host (a storage host for audio, say) gets no token.
    if (!out.authorization.isEmpty() && sameOrigin(out.url, origin))
        request.setRawHeader("Authorization", out.authorization);
    if (!out.contentType.isEmpty())
        request.setRawHeader("Content-Type", out.contentType);

    // Both are needed: followRedirect clears them together when a hop turns into a GET, and such a
    // hop must carry no body.
    if (!out.bodyFile.isEmpty() && !out.contentType.isEmpty()) {
        upload = std::make_unique<QFile>(out.bodyFile);
        if (!upload->open(QIODevice::ReadOnly))
            throw FileError(QStringLiteral("Couldn't read %1: %2").arg(out.bodyFile, upload->errorString()));
        return m_network.sendCustomRequest(request, out.method, upload.get());
    }
    if (!out.contentType.isEmpty())
        return m_network.sendCustomRequest(request, out.method, out.body);
    return m_network.sendCustomRequest(request, out.method);
}

// Returns the status of a finished reply or throws what went wrong. The order matters: the
// Intake's own aborts also appear as cancellations, so its flags come first, or a body refused for
// its size would be reported as a time-out.
int SayvoAPI::statusOf(QNetworkReply &reply, const Intake &intake, const QSaveFile *file)
{
    if (intake.tooLarge && intake.tooLargeForFile)
        throw TransportError(TransportError::Kind::TooLarge,
            QStringLiteral("The note's audio is larger than any note a recorder holds."));
    if (intake.tooLarge)
        throw TransportError(
            TransportError::Kind::TooLarge, QStringLiteral("The service's reply is too large."));
    // writeFailed is set only when there is a file to write to, so file is not null here.
    if (intake.writeFailed)
        throw FileError(QStringLiteral("Couldn't save the audio: %1").arg(file->errorString()));
    const QNetworkReply::NetworkError error = reply.error();
    // Qt reports the expiry of the transfer time-out as a cancellation; nothing else
    // cancels these replies.
    if (error == QNetworkReply::OperationCanceledError)
        throw TimeoutError();
    const QVariant statusAttribute = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportFailure(error, statusAttribute.isValid()))
        throw transportErrorFor(error, reply.errorString());
    // Reached when Qt names no error and there is still no status; an error without a status has
    // already been thrown above.
    if (!statusAttribute.isValid())
        throw TransportError(TransportError::Kind::BadServerResponse,
            QStringLiteral("The service's reply is not an HTTP response."));
    return statusAttribute.toInt();
}

// Rewrites out for the next hop and returns true, or returns false when the reply is the final
// one, which includes a redirect status without a valid target. The authorization stays in out,
// since sendOne decides for each hop whether to attach it.
bool SayvoAPI::followRedirect(Outgoing &out, const QNetworkReply &reply, int status, int hop)
{
    const QUrl target = reply.attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (!isRedirect(status) || !target.isValid())
        return false;
    // A target may be relative, and it is relative to the hop that sent it, not to the first URL.
    const QUrl next = out.url.resolved(target);
    // hop counts from 0. If maxRedirects were 5, the fifth redirect (hop 4) would be followed and
    // the sixth (hop 5) would throw.
    if (hop + 1 > maxRedirects)
        throw TransportError(TransportError::Kind::Other, QStringLiteral("Too many redirects."));
    // Going from http to https is allowed, going from https down to http is not.
    if ((next.scheme() != u"http" && next.scheme() != u"https")
        || (out.url.scheme() == u"https" && next.scheme() == u"http"))
        throw TransportError(TransportError::Kind::Other,
            QStringLiteral("Refused an insecure redirect to %1.").arg(next.toString()));
    // A 303 always continues as a GET, and a POST answered by 301 or 302 does so too, as is common
    // practice. A PUT or DELETE answered by 302 is repeated as it was, and 307 and 308 keep the
    // method and body in every case.
    const bool toGet = status == 303 || ((status == 301 || status == 302) && out.method == "POST");
    if (toGet) {
        out.method = "GET";
        out.contentType.clear();
        out.body.clear();
        out.bodyFile.clear();
    }
    out.url = next;
    return true;
}

void SayvoAPI::requireWholeBody(const Outgoing &out, const QNetworkReply &reply, qint64 bodyBytes)
{
    // A connection cut before the announced length arrived is a failed exchange, even when
    // the network layer let the reply end without an error (a reset racing the end of the
    // body): a partial download must never replace a whole file.
    const QVariant announced = reply.header(QNetworkRequest::ContentLengthHeader);
    // With a content encoding, the announced length counts encoded bytes while the body read here
    // is decoded, so the two cannot be compared. A HEAD reply announces a length without sending a
    // body.
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    if (out.method != "HEAD" && announced.isValid() && (encoding.isEmpty() || encoding == "identity")
        && bodyBytes != announced.toLongLong())
        throw TransportError(TransportError::Kind::Other,
            QStringLiteral("The connection to Sayvo failed (the reply ended after %1 of %2 bytes).")
                .arg(bodyBytes)
                .arg(announced.toLongLong()));
}

// Runs a request and its redirects, one reply per turn of the loop, and returns the final reply
// whatever its status; telling 2xx from the rest is the caller's part. out is taken by value
// because it is read and rewritten after suspensions, when the caller's copy may be gone.
QCoro::Task<SayvoAPI::Received> SayvoAPI::exchange(Outgoing out)
{
    // This object may be destroyed while a reply is awaited, and the next hop needs m_network
    // again.
    QPointer self(this);
    const QUrl origin = out.url;
    for (int hop = 0;; ++hop) {
        // The order of these three is their lifetime: on leaving a turn the Intake goes first,
        // then the reply is let go, and last the file it was reading from.
        std::unique_ptr<QFile> upload;
        std::unique_ptr<QNetworkReply, ReplyDeleter> reply(sendOne(out, origin, upload));
        Intake intake(reply.get(), out.download, out.maxDownloadBytes);

        co_await reply.get();
        if (!self)
            throw TransportError(
                TransportError::Kind::Cancelled, QStringLiteral("The request was cancelled."));
        // Bytes can still be in the buffer when the reply finishes. Left there, they would be
        // missing from the body and from the length check.
        intake.drain();

        // The order is fixed: failures first, then redirects, then the length check, because a
        // redirect's body is not counted and would look cut short.
        const int status = statusOf(*reply, intake, out.download);
        if (followRedirect(out, *reply, status, hop))
            continue;
        requireWholeBody(out, *reply, intake.bodyBytes);
        co_return Received { status, std::move(intake.body) };
    }
}

// Always throws an ApiError, after logging it. A 404 with the error "not_found" and the message
// "No such note." passes both on; a 502 whose body is not JSON gives the code "http_502" and
// "Request failed (502)."
void SayvoAPI::failReply(
    const QByteArray &method, const QUrl &url, int status, const QByteArray &body, bool reportUnauthorized)
{
    QString code = QStringLiteral("http_") + QString::number(status);
    QString message = genericMessage(status);
    // The body counts only as a whole: an object with a string "error" and, if present, a
    // string "message".
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject()) {
        const QJsonObject o = doc.object();
        const QJsonValue error = o.value(QStringLiteral("error"));
        const QJsonValue text = o.value(QStringLiteral("message"));
        // A missing or null message is fine. One of another type, such as a number, makes the
        // whole body be ignored, its error code included.
        const bool textOk = text.isUndefined() || text.isNull() || text.isString();
        if (error.isString() && textOk) {
            code = error.toString();
            // An empty message would read as no failure at all: the generic text stays.
            if (text.isString() && !text.toString().trimmed().isEmpty())
                message = text.toString();
        }
    }
    // Only the path is logged, without the query, and the message is left out. The code may be the
    // service's own text, so it goes through Log::outside.
    qCCritical(lcApi).noquote() << QStringLiteral("%1 %2 → %3 %4")
                                       .arg(QString::fromLatin1(method), url.path(QUrl::FullyEncoded))
                                       .arg(status)
                                       .arg(Log::outside(code));
    // Either sign is enough: a 401 whatever its body, or the code "unauthorized" under another
    // status.
    if (reportUnauthorized && (status == 401 || code == u"unauthorized"))
        m_events.postUnauthorized();
    throw ApiError(status, code, message);
}

// Builds a JSON request and returns the body of a 2xx reply. The parameters are values because the
// coroutine outlives the caller's temporaries. With no body neither content nor content type is
// sent, while an empty object is still sent as "{}".
QCoro::Task<QByteArray> SayvoAPI::send(
    QByteArray method, QString relative, std::optional<QJsonObject> body, bool authorized)
{
    Outgoing out;
    out.method = method;
    out.url = requestURL(relative);
    out.timeoutMs = m_requestTimeoutMs;
    if (authorized)
        out.authorization = bearerToken();
    if (body) {
        out.contentType = "application/json";
        out.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }
    co_return co_await sendOut(std::move(out));
}

QCoro::Task<QByteArray> SayvoAPI::sendOut(Outgoing out, bool reportUnauthorized)
{
    // Copied before out is moved into exchange. Redirects rewrite only the moved one, so a failure
    // is logged under the method and URL first asked for.
    const QByteArray method = out.method;
    const QUrl url = out.url;
    QPointer self(this);
    Received received = co_await exchange(std::move(out));
    // failReply posts through m_events, so the object must still be there.
    if (!self)
        throw TransportError(TransportError::Kind::Cancelled, QStringLiteral("The request was cancelled."));
    if (received.status < 200 || received.status > 299)
        failReply(method, url, received.status, received.body, reportUnauthorized);
    co_return received.body;
}

// T needs a static fromJson that takes a JsonReader, which the records and the reply wrappers in
// this file have.
template <typename T>
QCoro::Task<T> SayvoAPI::sendFor(
    QByteArray method, QString relative, std::optional<QJsonObject> body, bool authorized)
{
    const QByteArray reply
        = co_await send(std::move(method), std::move(relative), std::move(body), authorized);
    co_return T::fromJson(JsonReader::fromBody(reply));
}

// ---------------------------------------------------------------- per-call records

SayvoAPI::SignInResult SayvoAPI::SignInResult::fromJson(const JsonReader &json)
{
    return { json.string(QStringLiteral("token")), json.record<APIUser>(QStringLiteral("user")) };
}

SayvoAPI::RecordingsPage SayvoAPI::RecordingsPage::fromJson(const JsonReader &json)
{
    RecordingsPage page;
    // page.skipped is handed to the same call that reads the list, so the page is built step by
    // step and not in one braced return.
    page.recordings = json.recordsSkippingBad<RemoteRecording>(QStringLiteral("recordings"), page.skipped);
    page.nextBefore = json.optString(QStringLiteral("next_before"));
    return page;
}

SayvoAPI::NotesPage SayvoAPI::NotesPage::fromJson(const JsonReader &json)
{
    NotesPage page;
    page.notes = json.recordsSkippingBad<RemoteNote>(QStringLiteral("notes"), page.skipped);
    page.nextBefore = json.optString(QStringLiteral("next_before"));
    return page;
}

namespace {

struct CheckoutReply
{
    QUrl url;
    static CheckoutReply fromJson(const JsonReader &json)
    {
        const QString text = json.string(QStringLiteral("checkout_url"));
        const QUrl url(text, QUrl::StrictMode);
        // The text is parsed strictly, so an empty or malformed one raises a DecodeError here
        // instead of reaching the caller as an unusable URL.
        if (text.isEmpty() || !url.isValid())
            throw DecodeError(
                QStringLiteral("The service's reply could not be read: \"checkout_url\" is not a URL."));
        return { url };
    }
};

// This wrapper and the three after it each stand for a reply object with one named member. They
// give sendFor a type to decode, and the endpoints return only what is inside.
struct DeletedReply
{
    qint64 deleted = 0;
    static DeletedReply fromJson(const JsonReader &json) { return { json.count(QStringLiteral("deleted")) }; }
};

struct DevicesReply
{
    QList<RemoteDevice> devices;
    static DevicesReply fromJson(const JsonReader &json)
    {
        return { json.records<RemoteDevice>(QStringLiteral("devices")) };
    }
};

struct DeviceReply
{
    RemoteDevice device;
    static DeviceReply fromJson(const JsonReader &json)
    {
        return { json.record<RemoteDevice>(QStringLiteral("device")) };
    }
};

struct NoteReply
{
    RemoteNote note;
    static NoteReply fromJson(const JsonReader &json)
    {
        return { json.record<RemoteNote>(QStringLiteral("note")) };
    }
};

// Builds a JSON object from key, value, key, value, ... (no braced lists: GCC 12 cannot
// hold them in a coroutine frame).
inline void addMembers(QJsonObject &)
{
}
// Inserts one pair and calls itself on the rest until the empty overload ends it, so
// object("email", e, "code", c) inserts twice. An odd number of arguments does not compile, and a
// repeated key keeps its last value.
template <typename V, typename... Rest>
void addMembers(QJsonObject &o, const char *key, const V &value, const Rest &...rest)
{
    o.insert(QLatin1String(key), QJsonValue(value));
    addMembers(o, rest...);
}
template <typename... Args> QJsonObject object(const Args &...args)
{
    QJsonObject o;
    addMembers(o, args...);
    return o;
}

} // namespace

// ---------------------------------------------------------------- endpoints

QCoro::Task<void> SayvoAPI::startSignIn(QString email)
{
    // The false leaves out the token; otherwise bearerToken would throw, as there need be no
    // session yet.
    co_await send("POST", QStringLiteral("v1/auth/start"), object("email", email), false);
}

QCoro::Task<SayvoAPI::SignInResult> SayvoAPI::verifySignIn(QString email, QString code)
{
    QPointer self(this);
    // Finding the name may suspend, so the object is checked again before sendFor uses its
    // members.
    const QString deviceName = co_await m_deviceName();
    if (!self)
        throw TransportError(TransportError::Kind::Cancelled, QStringLiteral("The request was cancelled."));
    co_return co_await sendFor<SignInResult>("POST", QStringLiteral("v1/auth/verify"),
        object("email", email, "code", code, "device_name", deviceName), false);
}

// Takes the token as an argument and builds the request itself, since send would ask the provider
// for the current one.
QCoro::Task<void> SayvoAPI::signOut(QString token)
{
    Outgoing out;
    out.method = "POST";
    out.url = requestURL(QStringLiteral("v1/auth/logout"));
    out.timeoutMs = m_requestTimeoutMs;
    out.authorization = "Bearer " + token.toUtf8();
    // The session has already ended here; a refusal of its token says nothing about the
    // session signed in by then.
    co_await sendOut(std::move(out), false);
}

QCoro::Task<APIUser> SayvoAPI::fetchUser()
{
    co_return co_await sendFor<APIUser>("GET", QStringLiteral("v1/me"));
}

QCoro::Task<APIUser> SayvoAPI::updateName(QString name)
{
    co_return co_await sendFor<APIUser>("PUT", QStringLiteral("v1/me"), object("name", name));
}

QCoro::Task<WordsPricing> SayvoAPI::fetchPricing(std::optional<QString> currency)
{
    QString path = QStringLiteral("v1/pricing");
    // Without a currency the whole query is left out, rather than sent with an empty value.
    if (currency)
        path += QStringLiteral("?currency=") + queryValue(*currency);
    co_return co_await sendFor<WordsPricing>("GET", path);
}

QCoro::Task<QUrl> SayvoAPI::startCheckout(qint64 words, std::optional<QString> currency)
{
    QJsonObject body = object("words", words);
    if (currency)
        body.insert(QStringLiteral("currency"), *currency);
    const CheckoutReply reply = co_await sendFor<CheckoutReply>("POST", QStringLiteral("v1/checkout"), body);
    co_return reply.url;
}

QCoro::Task<RemoteSettings> SayvoAPI::fetchSettings()
{
    co_return co_await sendFor<RemoteSettings>("GET", QStringLiteral("v1/settings"));
}

QCoro::Task<RemoteSettings> SayvoAPI::updateSettings(SettingsPatch patch)
{
    // The patch is sent with only its changed members, while the reply is read as a complete
    // settings record.
    co_return co_await sendFor<RemoteSettings>("PUT", QStringLiteral("v1/settings"), patch.toJson());
}

QCoro::Task<LearnResult> SayvoAPI::learnCorrection(CorrectionTexts c)
{
    QJsonObject body = object(
        "heard", c.heard, "corrected", c.corrected, "pasted", c.pasted, "edited", c.edited, "raw", c.raw);
    // With no app the member is absent from the body, not null.
    if (c.app)
        body.insert(QStringLiteral("app"), *c.app);
    co_return co_await sendFor<LearnResult>("POST", QStringLiteral("v1/vocabulary/learn"), body);
}

QCoro::Task<SayvoAPI::RecordingsPage> SayvoAPI::fetchRecordings(std::optional<QString> before)
{
    QString path = QStringLiteral("v1/recordings");
    if (before)
        path += QStringLiteral("?before=") + queryValue(*before);
    co_return co_await sendFor<RecordingsPage>("GET", path);
}

QCoro::Task<RecordingStats> SayvoAPI::fetchRecordingStats(QDateTime since)
{
    co_return co_await sendFor<RecordingStats>(
        "GET", QStringLiteral("v1/recordings/stats?since=") + queryValue(JsonReader::formatDate(since)));
}

QCoro::Task<void> SayvoAPI::deleteRecording(QString id)
{
    // pathSegment throws on an empty id. Without that, the request would be the same one
    // deleteRecordings makes for the whole collection.
    co_await send("DELETE", QStringLiteral("v1/recordings/") + pathSegment(id), std::nullopt);
}

// With 30 it sends DELETE v1/recordings?older_than_days=30; with none it names the whole
// collection with no age limit. The result is the count the service reports.
QCoro::Task<qint64> SayvoAPI::deleteRecordings(std::optional<qint64> olderThanDays)
{
    QString path = QStringLiteral("v1/recordings");
    if (olderThanDays)
        path += QStringLiteral("?older_than_days=") + QString::number(*olderThanDays);
    const DeletedReply reply = co_await sendFor<DeletedReply>("DELETE", path);
    co_return reply.deleted;
}

QCoro::Task<QList<RemoteDevice>> SayvoAPI::fetchDevices()
{
    const DevicesReply reply = co_await sendFor<DevicesReply>("GET", QStringLiteral("v1/devices"));
    co_return reply.devices;
}

QCoro::Task<RemoteDevice> SayvoAPI::registerDevice(QString deviceId)
{
    const DeviceReply reply
        = co_await sendFor<DeviceReply>("POST", QStringLiteral("v1/devices"), object("device_id", deviceId));
    co_return reply.device;
}

QCoro::Task<RemoteDevice> SayvoAPI::updateDevice(QString deviceId, DeviceUpdate update)
{
    // Only the members that are set go into the body; with none set, an empty object is still
    // sent.
    QJsonObject body;
    if (update.secret)
        body.insert(QStringLiteral("secret"), *update.secret);
    if (update.name)
        body.insert(QStringLiteral("name"), *update.name);
    if (update.firmware)
        body.insert(QStringLiteral("firmware"), *update.firmware);
    const DeviceReply reply
        = co_await sendFor<DeviceReply>("PUT", QStringLiteral("v1/devices/") + pathSegment(deviceId), body);
    co_return reply.device;
}

QCoro::Task<void> SayvoAPI::deleteDevice(QString deviceId)
{
    co_await send("DELETE", QStringLiteral("v1/devices/") + pathSegment(deviceId), std::nullopt);
}

QCoro::Task<SayvoAPI::NotesPage> SayvoAPI::fetchNotes(std::optional<QString> before)
{
    QString path = QStringLiteral("v1/notes");
    if (before)
        path += QStringLiteral("?before=") + queryValue(*before);
    co_return co_await sendFor<NotesPage>("GET", path);
}

QCoro::Task<RemoteNote> SayvoAPI::fetchNote(QString noteId)
{
    const NoteReply reply
        = co_await sendFor<NoteReply>("GET", QStringLiteral("v1/notes/") + pathSegment(noteId));
    co_return reply.note;
}

QCoro::Task<RemoteNote> SayvoAPI::renameNote(QString noteId, QString title)
{
    const NoteReply reply = co_await sendFor<NoteReply>(
        "PUT", QStringLiteral("v1/notes/") + pathSegment(noteId), object("title", title));
    co_return reply.note;
}

QCoro::Task<void> SayvoAPI::deleteNote(QString noteId)
{
    co_await send("DELETE", QStringLiteral("v1/notes/") + pathSegment(noteId), std::nullopt);
}

// Goes straight to exchange with a file as the target. A status outside 2xx is thrown with a fixed
// code and text instead of going through failReply, so the service's own message is not used and
// no unauthorized event is posted.
QCoro::Task<void> SayvoAPI::downloadNoteAudio(QString noteId, QString destinationPath)
{
    Outgoing out;
    out.method = "GET";
    out.url = requestURL(QStringLiteral("v1/notes/") + pathSegment(noteId) + QStringLiteral("/audio"));
    out.timeoutMs = m_requestTimeoutMs;
    out.authorization = bearerToken();
    out.maxDownloadBytes = m_maxNoteAudioBytes;

    // The audio lands in a temporary file beside the destination, which is replaced only
    // when the whole body of a 2xx reply has arrived; otherwise the old file stays.
    auto file = std::make_unique<QSaveFile>(destinationPath);
    if (!file->open(QIODevice::WriteOnly))
        throw FileError(QStringLiteral("Couldn't save the audio: %1").arg(file->errorString()));
    // exchange gets a bare pointer; the file itself stays in this coroutine's frame until the
    // exchange is over.
    out.download = file.get();
    const Received received = co_await exchange(std::move(out));
    // From here on only the frame's own variables are used, hence no QPointer. A member used below
    // this point would need one.
    if (received.status < 200 || received.status > 299)
        throw ApiError(received.status, downloadFailedCode, downloadFailedMessage);
    // commit() puts the temporary file in the destination's place, and it also reports errors from
    // earlier writes.
    if (!file->commit())
        throw FileError(QStringLiteral("Couldn't save the audio: %1").arg(file->errorString()));
}

// The body is the audio file itself, streamed from disk by sendOne, so the note's details travel
// in the query, for example client_key=k1&duration_ms=1500 and so on. They are escaped here
// because requestURL parses its text strictly.
QCoro::Task<RemoteNote> SayvoAPI::uploadNote(QString audioPath, QString clientKey, qint64 durationMs,
    QDateTime recordedAt, std::optional<QString> deviceId)
{
    QString query = QStringLiteral("client_key=") + queryValue(clientKey) + QStringLiteral("&duration_ms=")
        + QString::number(durationMs) + QStringLiteral("&recorded_at=")
        + queryValue(JsonReader::formatDate(recordedAt));
    if (deviceId)
        query += QStringLiteral("&device_id=") + queryValue(*deviceId);

    Outgoing out;
    out.method = "POST";
    out.url = requestURL(QStringLiteral("v1/notes?") + query);
    out.authorization = bearerToken();
    out.contentType = "audio/mp4";
    out.bodyFile = audioPath;
    // Uploads have a time-out of their own, separate from the one the other requests use.
    out.timeoutMs = m_uploadTimeoutMs;
    // Kept for failReply, since out is moved away before the status is known.
    const QUrl url = out.url;

    QPointer self(this);
    const Received received = co_await exchange(std::move(out));
    if (!self)
        throw TransportError(TransportError::Kind::Cancelled, QStringLiteral("The request was cancelled."));
    if (received.status < 200 || received.status > 299)
        failReply("POST", url, received.status, received.body);
    co_return NoteReply::fromJson(JsonReader::fromBody(received.body)).note;
}
