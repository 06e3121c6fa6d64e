#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <exception>
#include <optional>

// The final transcript of one dictation, read leniently from the service's "final" message:
// every member that is missing or of the wrong kind takes its default.
struct FinalTranscript
{
    QString text; // the cleaned-up text to insert
    QString rawText; // the text before clean-up
    std::optional<qint64> polishMs;
    std::optional<QString> recordingID; // the history entry the service stored, if any
    qint64 wordsUsed = 0;
    qint64 wordsRemaining = 0;
    qint64 durationMs = 0;
    std::optional<qint64> serverLatencyMs;

    static FinalTranscript fromJson(const QJsonObject &message);
    bool operator==(const FinalTranscript &) const = default;
};

// How a dictation stream failed. Thrown by StreamSession::finish and handed to the early-error
// callback; the pill shows userMessage() with the icon symbolName().
class StreamError : public std::exception
{
public:
    enum class Kind { Server, Connection, TimedOut, Cancelled };

    static StreamError server(const QString &code, const QString &message);
    static StreamError connection(const QString &description);
    static StreamError timedOut();
    static StreamError cancelled();

    Kind kind() const { return m_kind; }
    // The service's own message for Server, the platform's description for Connection.
    QString detail() const { return m_detail; }
    // The service's code for Server; "connection", "timeout" or "cancelled" otherwise.
    QString code() const;
    QString errorDescription() const;
    QString userMessage() const { return userMessage(code()); }
    QString symbolName() const { return symbolName(code()); }

    // The short text and the icon for an error code (case-sensitive; unknown codes share one).
    static QString userMessage(const QString &code);
    static QString symbolName(const QString &code);

    const char *what() const noexcept override { return m_what.constData(); }
    bool operator==(const StreamError &other) const
    {
        return m_kind == other.m_kind && m_code == other.m_code && m_detail == other.m_detail;
    }

private:
    StreamError(Kind kind, QString code, QString detail);

    Kind m_kind;
    QString m_code;
    QString m_detail;
    QByteArray m_what;
};
