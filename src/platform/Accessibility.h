#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// One accessible object of another application: that application's connection on the
// accessibility bus and the object's path there. Two handles are equal exactly when they name
// the same object, so a watcher can tell whether the focus is still on the field it follows.
struct AccessibleElement
{
    QString service;
    QString path;

    friend bool operator==(const AccessibleElement &, const AccessibleElement &) = default;
};

// A range of a text in UTF-16 units (QString indices), whatever unit the application counts in.
struct TextRange
{
    qsizetype location = 0;
    qsizetype length = 0;

    friend bool operator==(const TextRange &, const TextRange &) = default;
};

// The roles the correction watch tells apart, numbered as the accessibility bus numbers them;
// any other role arrives as its bus number.
enum class AccessibleRole : quint32 {
    Invalid = 0,
    PasswordText = 40,
    Terminal = 60,
    Text = 61,
    Paragraph = 73,
    Entry = 79,
    DocumentText = 94,
};

// Reading the text fields of other applications through the desktop's accessibility bus.
//
// Every read is synchronous, safe to call from any thread (the correction watch calls it from
// its own worker thread) and bounded: each message to another application waits at most
// callTimeoutMs, and a time-out reads as "none". Nothing here prompts the user or turns the
// desktop's accessibility on. This program's own elements answer on its main thread, so reading
// them from the main thread waits out the time-out; the watch never reads its own program.
class Accessibility
{
public:
    static constexpr int callTimeoutMs = 500;
    // The subrole of a text field that holds a secret (a web page's password input).
    static constexpr auto passwordSubrole = "password";

    virtual ~Accessibility() = default;

    // Whether the desktop has accessibility turned on, so that applications publish their
    // elements. Checked on every call; never prompts.
    virtual bool isAvailable() = 0;

    // Applications tell about focus changes only while someone listens, so the focus is followed
    // from launch for as long as learning is on. Main thread.
    virtual void setFocusTracking(bool on) = 0;

    // The text element that has the keyboard focus on the desktop, from the latest focus reports
    // (still focused); none when unknown or when no element holding text can be told from them.
    virtual std::optional<AccessibleElement> focusedElement() = 0;
    // The focused element inside the application of pid, found by searching its active windows:
    // preferably one that holds text and the caret, else whatever is marked focused.
    virtual std::optional<AccessibleElement> focusedElement(qint64 pid) = 0;

    // The process that owns the element.
    virtual std::optional<qint64> processId(const AccessibleElement &element) = 0;
    virtual std::optional<AccessibleRole> role(const AccessibleElement &element) = 0;
    // The refinement a web page gives its text input ("password", "email", ...); none when the
    // element carries none.
    virtual std::optional<QString> subrole(const AccessibleElement &element) = 0;
    // The whole text of a text element. Never read from a password field: those give none.
    virtual std::optional<QString> value(const AccessibleElement &element) = 0;
    // The selection, or the caret as an empty range, in UTF-16 units of value().
    virtual std::optional<TextRange> selectedRange(const AccessibleElement &element) = 0;

    // Readies an application, at the start of a dictation, for being watched after the paste.
    // The result is not reported; a failure changes nothing.
    virtual void prepareApplication(qint64 pid) = 0;
};

// A field whose text must never be read: by its role, or by the subrole a web page gave it.
inline bool isPasswordField(std::optional<AccessibleRole> role, const std::optional<QString> &subrole)
{
    if (role == AccessibleRole::PasswordText)
        return true;
    return subrole
        && subrole->compare(QLatin1String(Accessibility::passwordSubrole), Qt::CaseInsensitive) == 0;
}
