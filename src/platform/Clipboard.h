#pragma once

#include <QString>
#include <optional>

// The desktop's clipboard, as plain text.
class Clipboard
{
public:
    virtual ~Clipboard() = default;

    // The clipboard's plain text, or nothing when it holds no text.
    virtual std::optional<QString> text() = 0;
    // Replaces whatever the clipboard holds by text.
    virtual void setText(const QString &text) = 0;
    // Empties the clipboard.
    virtual void clear() = 0;
};
