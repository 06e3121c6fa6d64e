/* A window of another process for the X11 input tests. It takes the keyboard focus,
 * reports on stdout every key it receives ("key <keysym> <state>"), and on Ctrl+V alone
 * (as editors match their paste shortcut) fetches the CLIPBOARD and reports
 * "paste <text>". Commands on stdin: "focus" takes the focus again, "quit" ends. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>
#include <sys/select.h>
#include <unistd.h>

static void take_focus(Display *d, Window w)
{
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
}

static void handle(Display *d, Window w, XEvent *ev, Atom clipboard, Atom utf8, Atom property)
{
    if (ev->type == KeyPress) {
        KeySym sym = XLookupKeysym(&ev->xkey, 0);
        const char *name = XKeysymToString(sym);
        unsigned int state = ev->xkey.state;
        printf("key %s %u\n", name ? name : "?", state);
        if (sym == XK_v && (state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask)) == ControlMask)
            XConvertSelection(d, clipboard, utf8, property, w, ev->xkey.time);
    } else if (ev->type == SelectionNotify) {
        if (ev->xselection.property == None) {
            printf("paste-failed\n");
        } else {
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char *data = NULL;
            XGetWindowProperty(d, w, property, 0, 65536, True, AnyPropertyType, &type, &format, &count, &after,
                               &data);
            printf("paste %.*s\n", (int)count, data ? (const char *)data : "");
            if (data)
                XFree(data);
        }
    }
    fflush(stdout);
}

int main(void)
{
    Display *d = XOpenDisplay(NULL);
    if (!d)
        return 1;
    Window root = DefaultRootWindow(d);
    Window w = XCreateSimpleWindow(d, root, 10, 10, 300, 100, 0, 0, 0xffffff);
    XClassHint hint = {"sayvo-paste-target", "SayvoPasteTarget"};
    XSetClassHint(d, w, &hint);
    long pid = (long)getpid();
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    (unsigned char *)&pid, 1);
    XSelectInput(d, w, KeyPressMask | StructureNotifyMask);
    XMapWindow(d, w);
    for (;;) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == MapNotify)
            break;
    }
    take_focus(d, w);
    Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom property = XInternAtom(d, "PASTE_TARGET_DATA", False);
    printf("ready %lu\n", (unsigned long)w);
    fflush(stdout);

    int xfd = ConnectionNumber(d);
    char line[64];
    for (;;) {
        while (XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            handle(d, w, &ev, clipboard, utf8, property);
        }
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(xfd, &fds);
        FD_SET(0, &fds);
        if (select(xfd + 1, &fds, NULL, NULL, NULL) < 0)
            break;
        if (FD_ISSET(0, &fds)) {
            if (!fgets(line, sizeof line, stdin) || strncmp(line, "quit", 4) == 0)
                break;
            if (strncmp(line, "focus", 5) == 0) {
                take_focus(d, w);
                printf("focused\n");
                fflush(stdout);
            }
        }
    }
    XCloseDisplay(d);
    return 0;
}
