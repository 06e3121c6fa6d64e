#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// Why a recorder was not removed: it is not connected, notes are still on it, it is
// recording one, or a removal of it is already under way.
class RemoveError final : public std::exception
{
public:
    enum class Kind { notInRange, notesNotSynced, recording, alreadyRemoving };

    static RemoveError notInRange() { return RemoveError(Kind::notInRange, 0); }
    static RemoveError notesNotSynced(int count) { return RemoveError(Kind::notesNotSynced, count); }
    // The recorder reports that it is recording a note: a reset would erase it.
    static RemoveError recording() { return RemoveError(Kind::recording, 0); }
    // A second removal of the same recorder would end the first one's progress early.
    static RemoveError alreadyRemoving() { return RemoveError(Kind::alreadyRemoving, 0); }

    Kind kind() const { return m_kind; }
    // The notes left on the recorder; 0 unless the kind is notesNotSynced.
    int count() const { return m_count; }

    QString description() const
    {
        if (m_kind == Kind::notInRange)
            return QStringLiteral("The recorder isn't in range.");
        if (m_kind == Kind::alreadyRemoving)
            return QStringLiteral("The recorder is already being removed.");
        if (m_kind == Kind::recording)
            return QStringLiteral("The recorder is recording a note. Try again once it has stopped.");
        if (m_count == 1)
            return QStringLiteral("1 note couldn't be synced.");
        return QString::number(m_count) + QStringLiteral(" notes couldn't be synced.");
    }
    const char *what() const noexcept override { return m_what.constData(); }

    bool operator==(const RemoveError &other) const
    {
        return m_kind == other.m_kind && m_count == other.m_count;
    }

private:
    RemoveError(Kind kind, int count)
        : m_kind(kind)
        , m_count(kind == Kind::notesNotSynced ? count : 0)
        , m_what(description().toUtf8())
    {
    }

    Kind m_kind;
    int m_count;
    QByteArray m_what;
};
