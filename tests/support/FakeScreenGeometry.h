/*
 * Answers from public fields, so a change shows at the next call.
 */
#pragma once

#include "platform/ScreenGeometry.h"

// Screens and a mouse position set by the test.
class FakeScreenGeometry final : public ScreenGeometry
{
public:
    QList<Screen> list;
    int primaryIndex = 0;
    QPoint cursor;

    QList<Screen> screens() const override { return list; }
    std::optional<Screen> primary() const override
    {
        // An index outside the list, or an empty list, means no primary screen.
        if (primaryIndex < 0 || primaryIndex >= list.size())
            return std::nullopt;
        return list.at(primaryIndex);
    }
    QPoint cursorPosition() const override { return cursor; }
};
