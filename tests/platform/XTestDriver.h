#pragma once

#include <QList>

struct _XDisplay;

// The test's own hands on the X server: key presses through XTest, the focus, and what the
// server counts as held. Kept apart so the test itself never sees Xlib's macros.
class XTestDriver
{
public:
    XTestDriver();
    ~XTestDriver();
    XTestDriver(const XTestDriver &) = delete;
    XTestDriver &operator=(const XTestDriver &) = delete;

    bool isOpen() const { return m_display != nullptr; }
    void press(int xKeycode);
    void release(int xKeycode);
    void tap(int xKeycode);
    bool isHeld(int xKeycode) const;
    // Releases every key the server counts as held (between test cases).
    void releaseAll();
    void focus(unsigned long window);
    void focusNothing();
    // Sets the root's _NET_ACTIVE_WINDOW as a window manager would; removes it for -1.
    void setActiveWindowProperty(long window);

private:
    _XDisplay *m_display = nullptr;
};
