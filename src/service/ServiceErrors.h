#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The errors a service call throws. Callers show description() to the user; for an
// ApiError that is the service's own message.
class ServiceError : public std::exception
{
public:
    explicit ServiceError(QString description)
        : m_description(std::move(description))
        , m_utf8(m_description.toUtf8())
    {
    }

    QString description() const { return m_description; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

// A reply of the service that was not 2xx (or a call refused before any I/O).
class ApiError : public ServiceError
{
public:
    ApiError(int status, QString code, QString message)
        : ServiceError(message)
        , status(status)
        , code(std::move(code))
        , message(std::move(message))
    {
    }

    int status;
    QString code;
    QString message;
};

// The exchange itself failed: no connection, a cut connection, a bad URL, a reply that is
// not HTTP, too many redirects.
class TransportError : public ServiceError
{
public:
    enum class Kind { BadUrl, NoConnection, BadServerResponse, TimedOut, Cancelled, TooLarge, Other };

    TransportError(Kind kind, QString description)
        : ServiceError(std::move(description))
        , kind(kind)
    {
    }

    Kind kind;
};

// The service stopped sending for longer than the call's idle time-out.
class TimeoutError : public TransportError
{
public:
    TimeoutError()
        : TransportError(Kind::TimedOut, QStringLiteral("The request timed out."))
    {
    }
};

// A 2xx reply whose body is not the record the call expects.
class DecodeError : public ServiceError
{
public:
    using ServiceError::ServiceError;
};

// The downloaded file could not be put in place.
class FileError : public ServiceError
{
public:
    using ServiceError::ServiceError;
};

// The session a call belonged to ended (a sign-out) before its reply arrived, or before it
// was sent: the reply is not the current account's and is dropped.
class SessionEndedError : public ServiceError
{
public:
    SessionEndedError()
        : ServiceError(QStringLiteral("Sign in to Sayvo."))
    {
    }
};
