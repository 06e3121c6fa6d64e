/* A window of another process for the X11 input tests. It takes the keyboard focus,
 * reports on stdout every key it receives ("key <keysym> <state>"), and on Ctrl+V alone
 * (as editors match their paste shortcut) fetches the CLIPBOARD and reports
 * "paste <text>"; with "--late-ms N" it asks for the text N ms after the key, as a busy
 * application does. Commands on stdin: "focus" takes the focus again, "own <text>" makes
 * it the clipboard's owner serving that text (as the user's copy in another application),
 * "freeze" stops answering requests for it (a hung application), "quit" ends. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <sys/select.h>
#include <sys/time.h>
#include <unistd.h>

static char owned[4096];
static int frozen = 0;
static long late_ms = 0;
static struct timeval fetch_at; /* tv_sec 0: no fetch waiting */
static Time fetch_time;

static long ms_until(const struct timeval *when)
{
    struct timeval now;
    gettimeofday(&now, NULL);
    return (when->tv_sec - now.tv_sec) * 1000 + (when->tv_usec - now.tv_usec) / 1000;
}

/* Answers a request for the text this window owns: its list of forms, or the text. */
static void serve(Display *d, XSelectionRequestEvent *req, Atom utf8)
{
    Atom targets = XInternAtom(d, "TARGETS", False);
    XSelectionEvent reply = {0};
    reply.type = SelectionNotify;
    reply.requestor = req->requestor;
    reply.selection = req->selection;
    reply.target = req->target;
    reply.time = req->time;
    reply.property = req->property == None ? req->target : req->property;
    if (req->target == targets) {
        Atom offered[2] = {targets, utf8};
        XChangeProperty(d, req->requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                        (unsigned char *)offered, 2);
    } else if (req->target == utf8) {
        XChangeProperty(d, req->requestor, reply.property, utf8, 8, PropModeReplace,
                        (unsigned char *)owned, (int)strlen(owned));
    } else {
        reply.property = None;
    }
    XSendEvent(d, req->requestor, False, 0, (XEvent *)&reply);
    XFlush(d);
}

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
        if (sym == XK_v && (state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask)) == ControlMask) {
            if (late_ms > 0) {
                gettimeofday(&fetch_at, NULL);
                fetch_at.tv_usec += late_ms * 1000;
                fetch_at.tv_sec += fetch_at.tv_usec / 1000000;
                fetch_at.tv_usec %= 1000000;
                fetch_time = ev->xkey.time;
            } else {
                XConvertSelection(d, clipboard, utf8, property, w, ev->xkey.time);
            }
        }
    } else if (ev->type == SelectionRequest) {
        if (!frozen)
            serve(d, &ev->xselectionrequest, utf8);
    } else if (ev->type == SelectionClear) {
        owned[0] = 0;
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

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "--late-ms") == 0)
        late_ms = atol(argv[2]);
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
    char line[4200];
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
        struct timeval wait = {0, 0};
        if (fetch_at.tv_sec != 0) {
            long left = ms_until(&fetch_at);
            if (left <= 0) {
                fetch_at.tv_sec = 0;
                XConvertSelection(d, clipboard, utf8, property, w, fetch_time);
                XFlush(d);
                continue;
            }
            wait.tv_sec = left / 1000;
            wait.tv_usec = (left % 1000) * 1000;
        }
        if (select(xfd + 1, &fds, NULL, NULL, fetch_at.tv_sec != 0 ? &wait : NULL) < 0)
            break;
        if (FD_ISSET(0, &fds)) {
            if (!fgets(line, sizeof line, stdin) || strncmp(line, "quit", 4) == 0)
                break;
            if (strncmp(line, "own ", 4) == 0) {
                snprintf(owned, sizeof owned, "%s", line + 4);
                owned[strcspn(owned, "\n")] = 0;
                frozen = 0;
                XSetSelectionOwner(d, clipboard, w, CurrentTime);
                XSync(d, False);
                printf("owned\n");
                fflush(stdout);
            } else if (strncmp(line, "freeze", 6) == 0) {
                frozen = 1;
                printf("frozen\n");
                fflush(stdout);
            } else if (strncmp(line, "focus", 5) == 0) {
                take_focus(d, w);
                printf("focused\n");
                fflush(stdout);
            }
        }
    }
    XCloseDisplay(d);
    return 0;
}
