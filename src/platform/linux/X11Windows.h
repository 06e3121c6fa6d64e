#pragma once

#include <QString>

struct _XDisplay;

// Window questions shared by the keyboard and the front application.
namespace X11Windows {

// The window the user works in: the window manager's active window (_NET_ACTIVE_WINDOW)
// when a window manager runs, else the window holding the input focus. 0 when none is.
unsigned long activeWindow(_XDisplay *display);

// The window's class (WM_CLASS: the instance name and the class name); false when it has none.
bool windowClass(_XDisplay *display, unsigned long window, QString *resName, QString *resClass);

// The top-level window that carries the class of a window the focus may rest in (a child of
// an application's window); 0 when none does.
unsigned long clientWindow(_XDisplay *display, unsigned long window);

// Keeps X errors of the requests made while it lives from ending the process (Xlib's
// default handler exits): windows vanish between two requests all the time. It waits for
// the server's answers before it goes, and restores the previous handler.
class ErrorTrap
{
public:
    explicit ErrorTrap(_XDisplay *display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap &) = delete;
    ErrorTrap &operator=(const ErrorTrap &) = delete;

    // Whether a request failed so far (waits for the server's answers).
    bool failed();

private:
    _XDisplay *m_display;
    void *m_previous;
    int m_errorsBefore;
};

} // namespace X11Windows
