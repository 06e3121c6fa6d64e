#pragma once

#include "service/Records.h"
#include "service/ServiceErrors.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class AppEvents;
class Defaults;
class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

// The client of the Sayvo service's HTTP API: one coroutine per endpoint. It keeps no
// state between calls: the base URL and the session token are read anew for each one.
// Every call throws ServiceError subclasses (ApiError, TransportError, TimeoutError,
// DecodeError, FileError); none is retried, cached or queued.
class SayvoAPI : public QObject
{
    Q_OBJECT
public:
    static constexpr auto defaultBaseURLText = "https://api.sayvo.app";
    static constexpr int requestTimeoutMs = 20000;
    static constexpr int uploadTimeoutMs = 600000;
    // Replies larger than this are refused rather than held in memory.
    // Refused from the announced length, or as the body streams past it.
    static constexpr qint64 maxReplyBytes = 16 * 1024 * 1024;
    static constexpr qint64 readBufferBytes = 256 * 1024;
    static constexpr int maxRedirects = 10;
    // A note's audio is refused past this size: a day-long note at the encoder's 32 kbit/s is
    // about 346 MB, so no note a recorder can hold comes near it.
    static constexpr qint64 maxNoteAudioBytes = 512LL * 1024 * 1024;

    // The session token of the current service, or none when signed out. AuthStore owns the
    // token and sets the provider; without one every authenticated call is unauthorized.
    using TokenProvider = std::function<std::optional<QString>()>;

    SayvoAPI(
        QNetworkAccessManager &network, AppEvents &events, Defaults &defaults, QObject *parent = nullptr);

    void setTokenProvider(TokenProvider provider) { m_tokenProvider = std::move(provider); }

    // "apiBaseURL" when it parses as a URL, else the built-in one.
    QUrl baseURL() const;
    static QUrl defaultBaseURL();
    // The WebSocket URL of a dictation for the named front application.
    QUrl streamURL(const QString &appName = {}) const;
    // The secret-store account of the session token for the current base URL.
    QString tokenAccount() const;
    // Where a call's relative path and query go: resolved against the base URL as a
    // relative reference (a base path without a final "/" loses its last segment).
    // Throws TransportError (BadUrl) when no absolute http(s) URL results.
    QUrl requestURL(const QString &relative) const;

    // ---- Replies and bodies that belong to one call.
    struct SignInResult
    {
        QString token;
        APIUser user;
        static SignInResult fromJson(const JsonReader &json);
    };
    struct RecordingsPage
    {
        QList<RemoteRecording> recordings;
        std::optional<QString> nextBefore;
        int skipped = 0; // records that could not be read and were left out
        static RecordingsPage fromJson(const JsonReader &json);
    };
    struct NotesPage
    {
        QList<RemoteNote> notes;
        std::optional<QString> nextBefore;
        int skipped = 0; // records that could not be read and were left out
        static NotesPage fromJson(const JsonReader &json);
    };
    // The members of a device to change; absent ones are not sent.
    struct DeviceUpdate
    {
        std::optional<QString> secret;
        std::optional<QString> name;
        std::optional<QString> firmware;
    };
    struct CorrectionTexts
    {
        QString heard;
        QString corrected;
        QString pasted;
        QString edited;
        QString raw;
        std::optional<QString> app;
    };

    // ---- Endpoints
    QCoro::Task<void> startSignIn(QString email);
    QCoro::Task<SignInResult> verifySignIn(QString email, QString code);
    // Ends the session of token on the service. Called after this computer has signed out
    // (the token is gone from the secret store), so a quit meanwhile cannot keep it.
    QCoro::Task<void> signOut(QString token);
    QCoro::Task<APIUser> fetchUser();
    QCoro::Task<APIUser> updateName(QString name);
    QCoro::Task<WordsPricing> fetchPricing(std::optional<QString> currency);
    QCoro::Task<QUrl> startCheckout(qint64 words, std::optional<QString> currency);
    QCoro::Task<RemoteSettings> fetchSettings();
    QCoro::Task<RemoteSettings> updateSettings(SettingsPatch patch);
    QCoro::Task<LearnResult> learnCorrection(CorrectionTexts correction);
    QCoro::Task<RecordingsPage> fetchRecordings(std::optional<QString> before);
    QCoro::Task<RecordingStats> fetchRecordingStats(QDateTime since);
    QCoro::Task<void> deleteRecording(QString id);
    QCoro::Task<qint64> deleteRecordings(std::optional<qint64> olderThanDays);
    QCoro::Task<QList<RemoteDevice>> fetchDevices();
    QCoro::Task<RemoteDevice> registerDevice(QString deviceId);
    QCoro::Task<RemoteDevice> updateDevice(QString deviceId, DeviceUpdate update);
    QCoro::Task<void> deleteDevice(QString deviceId);
    QCoro::Task<NotesPage> fetchNotes(std::optional<QString> before);
    QCoro::Task<RemoteNote> fetchNote(QString noteId);
    QCoro::Task<RemoteNote> renameNote(QString noteId, QString title);
    QCoro::Task<void> deleteNote(QString noteId);
    // Saves the audio at destinationPath; an existing file there is replaced only when the
    // service answered 2xx and the whole body arrived.
    QCoro::Task<void> downloadNoteAudio(QString noteId, QString destinationPath);
    QCoro::Task<RemoteNote> uploadNote(QString audioPath, QString clientKey, qint64 durationMs,
        QDateTime recordedAt, std::optional<QString> deviceId);

    // The name this computer registers under at sign-in. Replaceable so tests can pin it.
    using DeviceNameSource = std::function<QCoro::Task<QString>()>;
    void setDeviceNameSource(DeviceNameSource source) { m_deviceName = std::move(source); }

    // Idle time-outs; tests shorten them to see a hanging service fail quickly.
    void setTimeoutsForTesting(int requestMs, int uploadMs)
    {
        m_requestTimeoutMs = requestMs;
        m_uploadTimeoutMs = uploadMs;
    }
    void setNoteAudioLimitForTesting(qint64 bytes) { m_maxNoteAudioBytes = bytes; }

    // Encoding of the values that go into paths and queries (one segment / one value each).
    static QString pathSegment(const QString &value);
    static QString queryValue(const QString &value);

private:
    struct Outgoing;
    struct Received;
    class Intake;

    QCoro::Task<QByteArray> send(
        QByteArray method, QString relative, std::optional<QJsonObject> body, bool authorized = true);
    QCoro::Task<QByteArray> sendOut(Outgoing out, bool reportUnauthorized = true);
    template <typename T>
    QCoro::Task<T> sendFor(
        QByteArray method, QString relative, std::optional<QJsonObject> body = {}, bool authorized = true);

    QByteArray bearerToken() const;
    // One HTTP exchange, redirects followed: the request, the reply's intake, the status
    // (or the failure), the redirect rule and the whole-length check, each a step below.
    QCoro::Task<Received> exchange(Outgoing out);
    QNetworkReply *sendOne(const Outgoing &out, const QUrl &origin, std::unique_ptr<QFile> &upload);
    static int statusOf(QNetworkReply &reply, const Intake &intake, const QSaveFile *file);
    // Points out at the redirect's target and says so, or false when the reply is no redirect.
    static bool followRedirect(Outgoing &out, const QNetworkReply &reply, int status, int hop);
    static void requireWholeBody(const Outgoing &out, const QNetworkReply &reply, qint64 bodyBytes);
    [[noreturn]] void failReply(const QByteArray &method, const QUrl &url, int status, const QByteArray &body,
        bool reportUnauthorized = true);

    QNetworkAccessManager &m_network;
    TokenProvider m_tokenProvider;
    AppEvents &m_events;
    Defaults &m_defaults;
    DeviceNameSource m_deviceName;
    int m_requestTimeoutMs = requestTimeoutMs;
    int m_uploadTimeoutMs = uploadTimeoutMs;
    qint64 m_maxNoteAudioBytes = maxNoteAudioBytes;
};
