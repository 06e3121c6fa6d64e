#pragma once

#include <QList>
#include <QPair>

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

// Records the raw key events of the whole X server (XInput 2, as any client may see them),
// in the order the server handled them: what every application was sent, our own keys included.
class RawKeyRecorder
{
public:
    // One event: the X keycode and whether it was a press.
    using Key = QPair<int, bool>;

    RawKeyRecorder();
    ~RawKeyRecorder();
    RawKeyRecorder(const RawKeyRecorder &) = delete;
    RawKeyRecorder &operator=(const RawKeyRecorder &) = delete;

    bool isOpen() const { return m_display != nullptr; }
    // Every event since the last call (after a round trip, so all sent so far are in).
    QList<Key> take();

private:
    _XDisplay *m_display = nullptr;
    int m_opcode = 0;
};
