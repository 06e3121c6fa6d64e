#pragma once

#include "platform/FloatingWindows.h"

// The EWMH way: window type and states set on the unmapped window (Qt merges its own states
// into the list rather than replacing it), the desktop "all", and the compositor found as
// the owner of the _NET_WM_CM_S<screen> selection. Does nothing off X11.
class X11FloatingWindows final : public FloatingWindows
{
public:
    bool hasCompositor() const override;
    void prepare(QWindow *window) override;
};
