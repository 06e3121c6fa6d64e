#pragma once

#include "platform/Clipboard.h"

// The desktop's clipboard through Qt (the X CLIPBOARD selection; Qt serves our own content
// while the app runs).
class QtClipboard final : public Clipboard
{
public:
    std::optional<QString> text() override;
    void setText(const QString &text) override;
    void clear() override;
};
