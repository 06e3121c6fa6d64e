#include "XTestDriver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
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
    return keys[xKeycode / 8] & (1 << (xKeycode % 8));
}

void XTestDriver::releaseAll()
{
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
        const unsigned long value = (unsigned long)window;
        XChangeProperty(m_display, DefaultRootWindow(m_display), atom, XA_WINDOW, 32, PropModeReplace,
            reinterpret_cast<const unsigned char *>(&value), 1);
    }
    XSync(m_display, False);
}
