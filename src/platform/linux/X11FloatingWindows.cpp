#include "platform/linux/X11FloatingWindows.h"

#include <QGuiApplication>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdint>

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

Atom compositorSelection(Display *display)
{
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    return atom(display, name.constData());
}

} // namespace

X11FloatingWindows::X11FloatingWindows()
{
    Display *display = x11Display();
    int eventBase = 0, errorBase = 0, major = 1, minor = 0;
    if (!display || !XFixesQueryExtension(display, &eventBase, &errorBase)
        || !XFixesQueryVersion(display, &major, &minor))
        return;
    // The events come in on Qt's own connection, which hands every event to native filters.
    XFixesSelectSelectionInput(display, DefaultRootWindow(display), compositorSelection(display),
        XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
            | XFixesSelectionClientCloseNotifyMask);
    XFlush(display);
    m_selectionNotify = eventBase + XFixesSelectionNotify;
    qGuiApp->installNativeEventFilter(this);
}

X11FloatingWindows::~X11FloatingWindows()
{
    if (m_selectionNotify >= 0 && qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

bool X11FloatingWindows::hasCompositor() const
{
    Display *display = x11Display();
    if (!display)
        return false;
    return XGetSelectionOwner(display, compositorSelection(display)) != None;
}

void X11FloatingWindows::setOnCompositorChange(std::function<void()> changed)
{
    m_changed = std::move(changed);
}

bool X11FloatingWindows::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_changed || eventType != "xcb_generic_event_t")
        return false;
    // The first byte of every X event is its code; the top bit marks a sent event. Other
    // selections (the clipboard's) report here too: the owner is simply asked again.
    const auto code = *static_cast<const std::uint8_t *>(message) & 0x7F;
    if (int(code) == m_selectionNotify)
        m_changed();
    return false;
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
