#pragma once

#include <QString>
#include <functional>
#include <optional>

// The desktop's clipboard, as plain text.
class Clipboard
{
public:
    // How long a read waits for the clipboard's owner: a frozen owner must not freeze us.
    static constexpr int readTimeoutMs = 300;

    // What a read found: text, no text (empty, only an image, or an answer in a form that is
    // not text), or no answer in time.
    struct Read
    {
        enum class Kind { Text, NoText, NoAnswer };
        Kind kind = Kind::NoText;
        QString text;

        std::optional<QString> value() const
        {
            return kind == Kind::Text ? std::optional<QString>(text) : std::nullopt;
        }
    };

    virtual ~Clipboard() = default;

    // The clipboard's plain text, waiting at most readTimeoutMs for its owner.
    virtual Read read() = 0;
    // The clipboard's plain text, or nothing when it holds no text or did not answer.
    std::optional<QString> text() { return read().value(); }
    // Replaces whatever the clipboard holds by text, served by this program.
    virtual void setText(const QString &text) = 0;
    // Like setText, for text that is there only for a moment (a paste's own copy, which the
    // user's content replaces again): marked so that clipboard managers which honour the
    // mark keep it out of their history.
    virtual void setTransientText(const QString &text) { setText(text); }
    // Empties the clipboard.
    virtual void clear() = 0;

    // Called (on the main thread, after the request has been answered) each time the window
    // with the keyboard focus fetches the data we hold: a paste has its text. A request for
    // the list of formats alone does not count, nor a clipboard manager's copy.
    virtual void setOnFetchedByFocus(std::function<void()> handler) = 0;

    // At exit: hands what we hold to a running clipboard manager, which keeps it after we
    // are gone. Waits at most timeoutMs; false when there is none or it did not take it.
    virtual bool handOver(int timeoutMs) = 0;

    // The selection that Shift+Insert and the middle button paste (X's PRIMARY), with the
    // same operations; nothing where the desktop has none. Owned by this object.
    virtual Clipboard *primarySelection() { return nullptr; }
};
