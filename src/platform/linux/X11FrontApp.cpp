#include "platform/linux/X11FrontApp.h"

#include "platform/linux/X11Windows.h"

#include <QCoreApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

qint64 windowPid(Display *display, Window window)
{
    const Atom atom = XInternAtom(display, "_NET_WM_PID", True);
    if (atom == None)
        return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    qint64 pid = 0;
    if (XGetWindowProperty(
            display, window, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            == Success
        && type == XA_CARDINAL && format == 32 && count == 1 && data)
        pid = qint64(reinterpret_cast<unsigned long *>(data)[0]);
    if (data)
        XFree(data);
    return pid;
}

bool windowClass(Display *display, Window window, QString *resName, QString *resClass)
{
    XClassHint hint { nullptr, nullptr };
    if (!XGetClassHint(display, window, &hint))
        return false;
    *resName = QString::fromLocal8Bit(hint.res_name ? hint.res_name : "");
    *resClass = QString::fromLocal8Bit(hint.res_class ? hint.res_class : "");
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return true;
}

// The focus may rest on a child of an application's top-level window; the window that
// carries the class is the top-level one.
Window clientWindow(Display *display, Window window)
{
    const Window root = DefaultRootWindow(display);
    while (window != None && window != root) {
        QString name, cls;
        if (windowClass(display, window, &name, &cls))
            return window;
        Window rootReturn = None, parent = None;
        Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count))
            return None;
        if (children)
            XFree(children);
        window = parent;
    }
    return None;
}

} // namespace

X11FrontApp::X11FrontApp(DesktopEntries entries)
    : m_display(XOpenDisplay(nullptr))
    , m_entries(std::move(entries))
{
}

X11FrontApp::~X11FrontApp()
{
    if (m_display)
        XCloseDisplay(m_display);
}

std::optional<FrontAppInfo> X11FrontApp::current()
{
    if (!m_display)
        return std::nullopt;
    X11Windows::ErrorTrap trap(m_display);
    const Window window = clientWindow(m_display, X11Windows::activeWindow(m_display));
    if (window == None)
        return std::nullopt;

    FrontAppInfo info;
    info.pid = windowPid(m_display, window);
    if (info.pid != 0 && info.pid == QCoreApplication::applicationPid())
        return std::nullopt;
    QString resName;
    windowClass(m_display, window, &resName, &info.windowClass);
    if (trap.failed())
        return std::nullopt;
    if (const auto entry = m_entries.forWindowClass(info.windowClass, resName)) {
        info.name = entry->name;
        info.desktopId = entry->id;
    } else {
        info.name = info.windowClass.isEmpty() ? resName : info.windowClass;
    }
    return info;
}
