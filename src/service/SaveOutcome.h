#pragma once

#include <QString>

// How a save to the service ended, as the editors show it: stored, failed with a text the
// user reads (never empty), or dropped because the session it belonged to ended.
class SaveOutcome
{
public:
    enum Kind { Ok, Failed, Dropped };

    // The text of a failure that came without one (an error whose message is empty).
    static constexpr auto fallbackMessage = "Something went wrong.";

    static SaveOutcome ok() { return SaveOutcome(Ok, {}); }
    static SaveOutcome failed(const QString &message)
    {
        return SaveOutcome(Failed, message.isEmpty() ? QString::fromLatin1(fallbackMessage) : message);
    }
    static SaveOutcome dropped() { return SaveOutcome(Dropped, {}); }
    // The outcome of the exception being handled; call only inside a catch block.
    static SaveOutcome ofCurrentException();

    Kind kind() const { return m_kind; }
    bool isOk() const { return m_kind == Ok; }
    bool isFailed() const { return m_kind == Failed; }
    // The failure's text; empty for the other kinds.
    QString message() const { return m_message; }

private:
    SaveOutcome(Kind kind, QString message)
        : m_kind(kind)
        , m_message(std::move(message))
    {
    }
    Kind m_kind;
    QString m_message;
};
