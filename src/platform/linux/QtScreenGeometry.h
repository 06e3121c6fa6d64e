#pragma once

#include "platform/ScreenGeometry.h"

// Screens and mouse as Qt sees them (on X11, RandR outputs and the work area).
class QtScreenGeometry final : public ScreenGeometry
{
public:
    QList<Screen> screens() const override;
    std::optional<Screen> primary() const override;
    QPoint cursorPosition() const override;
};
