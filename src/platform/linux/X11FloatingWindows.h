#pragma once

#include "platform/FloatingWindows.h"

#include <QAbstractNativeEventFilter>

// The EWMH way: window type and states set on the unmapped window (Qt merges its own states
// into the list rather than replacing it), the desktop "all", and the compositor found as
// the owner of the _NET_WM_CM_S<screen> selection, whose changes of owner XFixes reports.
// Does nothing off X11.
class X11FloatingWindows final : public FloatingWindows, private QAbstractNativeEventFilter
{
public:
    X11FloatingWindows();
    ~X11FloatingWindows() override;
    X11FloatingWindows(const X11FloatingWindows &) = delete;
    X11FloatingWindows &operator=(const X11FloatingWindows &) = delete;

    bool hasCompositor() const override;
    void prepare(QWindow *window) override;
    void setOnCompositorChange(std::function<void()> changed) override;

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    int m_selectionNotify = -1; // the XFixes selection-notify event code; -1 without XFixes
    std::function<void()> m_changed;
};
