#pragma once

#include <functional>

class QWindow;

// What the desktop must be told about small always-on-top windows that float over other
// applications without ever taking the keyboard (the overlay pill and its close button).
class FloatingWindows
{
public:
    virtual ~FloatingWindows() = default;

    // Whether a compositing manager runs: without one, transparent pixels are not blended
    // with what lies below, so a window must be shaped to what it draws.
    virtual bool hasCompositor() const = 0;

    // Called when a compositing manager may have started or stopped (ask hasCompositor()).
    // No polling: the desktop tells us.
    virtual void setOnCompositorChange(std::function<void()> changed) = 0;

    // Call after the window is created and before each time it is shown: on every
    // workspace, out of the taskbar and the pager, above other windows, never focused.
    virtual void prepare(QWindow *window) = 0;
};
