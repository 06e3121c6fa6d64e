#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <optional>

// The screens and the mouse, in the desktop's logical coordinates, for windows that place
// themselves (the overlay pill goes to the screen that holds the mouse).
class ScreenGeometry
{
public:
    struct Screen
    {
        QRect frame; // the whole screen
        QRect available; // without panels and docks
    };

    virtual ~ScreenGeometry() = default;

    virtual QList<Screen> screens() const = 0;
    virtual std::optional<Screen> primary() const = 0;
    virtual QPoint cursorPosition() const = 0;

    // The first screen whose frame holds the mouse, else the primary screen.
    std::optional<Screen> screenWithCursor() const
    {
        const QPoint cursor = cursorPosition();
        for (const Screen &screen : screens()) {
            if (screen.frame.contains(cursor))
                return screen;
        }
        return primary();
    }
};
