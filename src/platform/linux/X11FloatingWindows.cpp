#include "platform/linux/X11FloatingWindows.h"

#include <QGuiApplication>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

Display *x11Display()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

Atom atom(Display *display, const char *name)
{
    return XInternAtom(display, name, False);
}

} // namespace

bool X11FloatingWindows::hasCompositor() const
{
    Display *display = x11Display();
    if (!display)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    return XGetSelectionOwner(display, atom(display, name.constData())) != None;
}

void X11FloatingWindows::prepare(QWindow *window)
{
    Display *display = x11Display();
    if (!display || !window)
        return;
    const Window id = Window(window->winId());

    // A notification-type window is kept above and never given the focus by window
    // managers that know the type; utility is the fallback of those that do not.
    const Atom types[]
        = { atom(display, "_NET_WM_WINDOW_TYPE_NOTIFICATION"), atom(display, "_NET_WM_WINDOW_TYPE_UTILITY") };
    XChangeProperty(display, id, atom(display, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
        reinterpret_cast<const unsigned char *>(types), 2);

    const Atom states[]
        = { atom(display, "_NET_WM_STATE_STICKY"), atom(display, "_NET_WM_STATE_SKIP_TASKBAR"),
              atom(display, "_NET_WM_STATE_SKIP_PAGER"), atom(display, "_NET_WM_STATE_ABOVE") };
    XChangeProperty(display, id, atom(display, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
        reinterpret_cast<const unsigned char *>(states), 4);

    const long allDesktops = 0xFFFFFFFF;
    XChangeProperty(display, id, atom(display, "_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
        reinterpret_cast<const unsigned char *>(&allDesktops), 1);
    XFlush(display);
}
