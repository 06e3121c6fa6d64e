#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The save state that editors saving to the service show beside their control.
class StatusText
{
    Q_GADGET
public:
    enum Kind { Idle, Saving, Saved, Failed };
    Q_ENUM(Kind)

    class Status
    {
    public:
        Status() = default;
        static Status idle() { return Status(Idle, {}); }
        static Status saving() { return Status(Saving, {}); }
        static Status saved() { return Status(Saved, {}); }
        static Status failed(const QString &message) { return Status(Failed, message); }

        Kind kind() const { return m_kind; }
        // The message of a failure; empty for the other kinds.
        QString message() const { return m_message; }

        // Two failures are equal only with the same message, so a change of message alone
        // still counts as a change.
        friend bool operator==(const Status &a, const Status &b)
        {
            return a.m_kind == b.m_kind && a.m_message == b.m_message;
        }

    private:
        Status(Kind kind, const QString &message)
            : m_kind(kind)
            , m_message(message)
        {
        }
        Kind m_kind = Idle;
        QString m_message;
    };

    // What the line says: nothing, "Saving…", "Saved" or the failure's message verbatim.
    static QString text(const Status &status);
    // The symbol before the text, or empty for none.
    static QString symbol(Kind kind);
    static QColor color(Kind kind);
    // An idle status takes no space.
    static bool isShown(Kind kind) { return kind != Idle; }
};

// QML reads the kinds as SaveStatus.Idle, SaveStatus.Saving, ...
namespace SaveStatusQml {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(StatusText)
QML_NAMED_ELEMENT(SaveStatus)
} // namespace SaveStatusQml
