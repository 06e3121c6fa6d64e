/*
 * Each class keeps an X connection of its own, null when opening failed, and its other methods use
 * that connection unchecked, so isOpen() has to be asked first. The XTestDriver calls that change
 * something end in XSync, which waits until the server has processed the request, so a following
 * isHeld() or take() already sees the effect. RawKeyRecorder subscribes once in its constructor;
 * take() then drains what has queued up.
 */
#include "XTestDriver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

XTestDriver::XTestDriver()
    : m_display(XOpenDisplay(nullptr))
{
}

XTestDriver::~XTestDriver()
{
    if (m_display)
        XCloseDisplay(m_display);
}

void XTestDriver::press(int xKeycode)
{
    XTestFakeKeyEvent(m_display, unsigned(xKeycode), True, CurrentTime);
    XSync(m_display, False);
}

void XTestDriver::release(int xKeycode)
{
    XTestFakeKeyEvent(m_display, unsigned(xKeycode), False, CurrentTime);
    XSync(m_display, False);
}

void XTestDriver::tap(int xKeycode)
{
    press(xKeycode);
    release(xKeycode);
}

bool XTestDriver::isHeld(int xKeycode) const
{
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    // The server fills 256 bits, one per keycode, lowest bit first: keycode 38 is bit 6 of byte 4.
    return keys[xKeycode / 8] & (1 << (xKeycode % 8));
}

void XTestDriver::releaseAll()
{
    // X keycodes start at 8, and 255 is the last one the 32 bytes cover.
    for (int key = 8; key < 256; ++key) {
        if (isHeld(key))
            release(key);
    }
}

void XTestDriver::focus(unsigned long window)
{
    XSetInputFocus(m_display, Window(window), RevertToParent, CurrentTime);
    XSync(m_display, False);
}

void XTestDriver::focusNothing()
{
    XSetInputFocus(m_display, None, RevertToNone, CurrentTime);
    XSync(m_display, False);
}

void XTestDriver::setActiveWindowProperty(long window)
{
    const Atom atom = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
    if (window < 0) {
        XDeleteProperty(m_display, DefaultRootWindow(m_display), atom);
    } else {
        // Xlib reads format 32 data as an array of longs, even where a long has 64 bits.
        const unsigned long value = (unsigned long)window;
        XChangeProperty(m_display, DefaultRootWindow(m_display), atom, XA_WINDOW, 32, PropModeReplace,
            reinterpret_cast<const unsigned char *>(&value), 1);
    }
    XSync(m_display, False);
}

RawKeyRecorder::RawKeyRecorder()
    : m_display(XOpenDisplay(nullptr))
{
    int event = 0, error = 0, major = 2, minor = 2;
    if (!m_display || !XQueryExtension(m_display, "XInputExtension", &m_opcode, &event, &error)
        || XIQueryVersion(m_display, &major, &minor) != Success) {
        if (m_display)
            XCloseDisplay(m_display);
        // Null makes isOpen() report the failure and keeps the destructor from closing the
        // connection again.
        m_display = nullptr;
        return;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask { XIAllMasterDevices, int(sizeof(bits)), bits };
    XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
    XSync(m_display, False);
}

RawKeyRecorder::~RawKeyRecorder()
{
    if (m_display)
        XCloseDisplay(m_display);
}

QList<RawKeyRecorder::Key> RawKeyRecorder::take()
{
    QList<Key> keys;
    XSync(m_display, False);
    while (XPending(m_display) > 0) {
        XEvent ev;
        XNextEvent(m_display, &ev);
        XGenericEventCookie *cookie = &ev.xcookie;
        // XGetEventData comes last so that the payload is fetched, and must be freed below, only
        // for this extension's events.
        if (cookie->type != GenericEvent || cookie->extension != m_opcode
            || !XGetEventData(m_display, cookie))
            continue;
        if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
            const auto *raw = static_cast<const XIRawEvent *>(cookie->data);
            keys.append({ raw->detail, cookie->evtype == XI_RawKeyPress });
        }
        XFreeEventData(m_display, cookie);
    }
    return keys;
}
