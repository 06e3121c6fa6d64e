#pragma once

#include <QList>
#include <QtGlobal>

#include <X11/Xlib.h>

// Include after Qt's headers: Xlib defines names Qt uses.
// The real program's windows, seen from another X client: what tests and benchmarks that run
// the program look for and press.
namespace AppWindows {

// The mapped top-level windows of a process at least minWidth wide (the main window, not the
// pill), found by _NET_WM_PID.
QList<Window> mappedWindowsOf(Display *display, qint64 pid, int minWidth);

bool windowExists(Display *display, Window window);

// What the close button of the window's title bar does.
void closeWindow(Display *display, Window window);

} // namespace AppWindows
