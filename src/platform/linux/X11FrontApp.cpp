/*
 * Asks the X server for the active window on each call and describes the application behind it:
 * pid and class come from the window, the process name from /proc, the display name from the
 * desktop entries where one matches. Nothing found is kept for the next call. Without a display or
 * a client window, or after an X error, there is no answer.
 */
#include "platform/linux/X11FrontApp.h"

#include "platform/linux/X11Windows.h"

#include <QCoreApplication>
#include <QFile>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

qint64 windowPid(Display *display, Window window)
{
    // Looks the atom up without creating it: None means no client has made it, so no window
    // carries the property.
    const Atom atom = XInternAtom(display, "_NET_WM_PID", True);
    if (atom == None)
        return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    qint64 pid = 0;
    // Xlib hands 32-bit items over as longs, hence the cast below.
    if (XGetWindowProperty(
            display, window, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            == Success
        && type == XA_CARDINAL && format == 32 && count == 1 && data)
        pid = qint64(reinterpret_cast<unsigned long *>(data)[0]);
    if (data)
        XFree(data);
    return pid;
}

QString processName(qint64 pid)
{
    if (pid <= 0)
        return {};
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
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
    // The window may close between two requests, and Xlib's default error handler would then end
    // the process.
    X11Windows::ErrorTrap trap(m_display);
    const Window window = X11Windows::clientWindow(m_display, X11Windows::activeWindow(m_display));
    if (window == None)
        return std::nullopt;

    FrontAppInfo info;
    info.pid = windowPid(m_display, window);
    // A pid of 0 means unknown: such a window is still reported, with an empty process name.
    if (info.pid != 0 && info.pid == QCoreApplication::applicationPid())
        return std::nullopt;
    info.processName = processName(info.pid);
    QString resName;
    X11Windows::windowClass(m_display, window, &resName, &info.windowClass);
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
