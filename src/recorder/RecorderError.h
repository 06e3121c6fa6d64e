#pragma once

#include <QString>
#include <QtGlobal>
#include <exception>

// The error of every recorder link operation and of the recorder manager's connection and
// pairing steps. Its description is what the user sees.
class RecorderError final : public std::exception
{
public:
    enum class Kind { device, timeout, disconnected, notTheRecorder, refused, unavailable, corrupt };

    static RecorderError device(quint8 code) { return RecorderError(Kind::device, code); }
    static RecorderError timeout() { return RecorderError(Kind::timeout); }
    static RecorderError disconnected() { return RecorderError(Kind::disconnected); }
    static RecorderError notTheRecorder() { return RecorderError(Kind::notTheRecorder); }
    static RecorderError refused() { return RecorderError(Kind::refused); }
    static RecorderError unavailable() { return RecorderError(Kind::unavailable); }
    static RecorderError corrupt() { return RecorderError(Kind::corrupt); }

    Kind kind() const { return m_kind; }
    // The recorder's own error code; 0 unless the kind is device.
    quint8 code() const { return m_code; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

    bool operator==(const RecorderError &other) const
    {
        return m_kind == other.m_kind && m_code == other.m_code;
    }

private:
    explicit RecorderError(Kind kind, quint8 code = 0);

    Kind m_kind;
    quint8 m_code;
    QByteArray m_what;
};

