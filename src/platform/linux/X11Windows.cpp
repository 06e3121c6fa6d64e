/*
 * Finds the window the user works in, reads window classes, and counts X errors in place of Xlib's
 * default handler, which would end the process. activeWindow() supplies a starting point and
 * clientWindow() climbs from there until windowClass() succeeds. Those last two set no trap
 * themselves, so a caller should hold one while using them. Traps can be nested: each restores the
 * handler it found, and all share one counter.
 */
#include "platform/linux/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace X11Windows {

namespace {

// Xlib calls its error handler with no user data; the count is only ever read on the main thread.
int errorCount = 0;

// Xlib ignores the return value. A handler must not make X requests itself, so counting is all it
// does.
int countError(Display *, XErrorEvent *)
{
    ++errorCount;
    return 0;
}

// The root's _NET_ACTIVE_WINDOW: true with the window (possibly 0) when a window manager
// publishes it, false when there is no such property.
bool netActiveWindow(Display *display, Window *window)
{
    // With True the atom is not created: None means nobody has ever used the name, so no window
    // manager can have set the property.
    const Atom atom = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
    if (atom == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 1, False, XA_WINDOW,
        &type, &format, &count, &after, &data);
    const bool found = status == Success && type == XA_WINDOW && format == 32 && count == 1 && data;
    // Xlib returns format 32 data as an array of long, even where long has 64 bits, hence the
    // cast.
    if (found)
        *window = Window(reinterpret_cast<unsigned long *>(data)[0]);
    if (data)
        XFree(data);
    return found;
}

} // namespace

ErrorTrap::ErrorTrap(Display *display)
    : m_display(display)
    , m_errorsBefore(errorCount)
{
    // Errors arrive late. Syncing first hands those of earlier requests to the previous handler.
    XSync(m_display, False);
    m_previous = reinterpret_cast<void *>(XSetErrorHandler(countError));
}

ErrorTrap::~ErrorTrap()
{
    // Errors of the trapped requests must arrive before the old handler is back in place.
    XSync(m_display, False);
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(m_previous));
}

bool ErrorTrap::failed()
{
    // Without the round trip, an error of a request just sent might not have been counted yet.
    XSync(m_display, False);
    return errorCount != m_errorsBefore;
}

unsigned long activeWindow(Display *display)
{
    ErrorTrap trap(display);
    Window window = None;
    // A published value of 0 is returned as it is: the window manager says nothing is active, so
    // the focus is not consulted.
    if (netActiveWindow(display, &window))
        return window;

    // No window manager: the focus itself. With the focus following the pointer, the
    // top-level window under the pointer has it.
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    const Window root = DefaultRootWindow(display);
    if (focus == PointerRoot) {
        Window rootReturn = None, child = None;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(display, root, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask))
            return 0;
        return child;
    }
    // Focus on the root or on nothing belongs to no application.
    if (focus == None || focus == root)
        return 0;
    return focus;
}

bool windowClass(Display *display, unsigned long window, QString *resName, QString *resClass)
{
    XClassHint hint { nullptr, nullptr };
    // On failure both output strings are left unchanged. On success a missing part becomes an
    // empty string.
    if (!XGetClassHint(display, Window(window), &hint))
        return false;
    *resName = QString::fromLocal8Bit(hint.res_name ? hint.res_name : "");
    *resClass = QString::fromLocal8Bit(hint.res_class ? hint.res_class : "");
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return true;
}

unsigned long clientWindow(Display *display, unsigned long window)
{
    const Window root = DefaultRootWindow(display);
    // Stops at the first window with a class. From a classless child inside a classed top-level
    // window, the second round returns the top-level one; reaching the root gives None.
    while (window != None && window != root) {
        QString name, cls;
        if (windowClass(display, window, &name, &cls))
            return window;
        Window rootReturn = None, parent = None;
        Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, Window(window), &rootReturn, &parent, &children, &count))
            return None;
        // Only the parent is wanted, but Xlib allocates the list of children all the same.
        if (children)
            XFree(children);
        window = parent;
    }
    return None;
}

} // namespace X11Windows
