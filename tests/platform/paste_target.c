/* A window of another process for the X11 input tests. It takes the keyboard focus,
 * reports on stdout every key it receives ("key <keysym> <state>"), and on its paste chord
 * alone (as editors match their paste shortcut) fetches the selection and reports
 * "paste <text>". Options:
 *   --late-ms N        asks for the text N ms after the key, as a busy application does
 *   --class NAME CLASS its window's WM_CLASS (default sayvo-paste-target SayvoPasteTarget;
 *                      CLASS "-": none)
 *   --paste CHORD      ctrl-v (default, the CLIPBOARD), ctrl-shift-v (the CLIPBOARD, as most
 *                      terminals) or shift-insert (PRIMARY, as xterm)
 *   --menu-bar         a menu bar that opens, reporting "menu opened", when Alt comes up
 *                      with no other key pressed since it went down
 * Commands on stdin: "focus" takes the focus again, "own <text>" makes it the clipboard's
 * owner serving that text (as the user's copy in another application), "offer <listed>
 * <served> <text>" owns the clipboard listing the form <listed> ("-": no list at all) and
 * answering every other request with <text> typed <served> ("none": no answer), "ask
 * <target>" asks the clipboard's owner for that form and reports "answer <type> <content>"
 * (a list of forms as their names), "freeze" stops answering requests (a hung
 * application), "quit" ends. */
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
static char listed[128] = "UTF8_STRING";
static char served[128] = ""; /* empty: answers UTF8_STRING requests only */
enum chord { CTRL_V, CTRL_SHIFT_V, SHIFT_INSERT };
static enum chord paste_chord = CTRL_V;
static int menu_bar = 0;
static int alt_down = 0, key_since_alt = 0;
static long late_ms = 0;
static struct timeval fetch_at; /* tv_sec 0: no fetch waiting */
static Time fetch_time;
static Atom fetch_from;
static Atom asking = None; /* the form an "ask" waits for */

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
    if (req->target == targets && strcmp(listed, "-") != 0) {
        Atom offered[2] = {targets, XInternAtom(d, listed, False)};
        XChangeProperty(d, req->requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                        (unsigned char *)offered, 2);
    } else if (req->target == targets) {
        reply.property = None;
    } else if (strcmp(served, "none") == 0) {
        return;
    } else if (served[0]) {
        XChangeProperty(d, req->requestor, reply.property, XInternAtom(d, served, False), 8, PropModeReplace,
                        (unsigned char *)owned, (int)strlen(owned));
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

static int is_alt(KeySym sym)
{
    return sym == XK_Alt_L || sym == XK_Alt_R || sym == XK_Meta_L || sym == XK_Meta_R
        || sym == XK_ISO_Level3_Shift;
}

/* Whether the key with these modifiers is this window's paste chord. */
static int is_paste(KeySym sym, unsigned int state)
{
    unsigned int mods = state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
    switch (paste_chord) {
    case CTRL_V:
        return sym == XK_v && mods == ControlMask;
    case CTRL_SHIFT_V:
        return sym == XK_v && mods == (ControlMask | ShiftMask);
    case SHIFT_INSERT:
        return sym == XK_Insert && mods == ShiftMask;
    }
    return 0;
}

static void handle(Display *d, Window w, XEvent *ev, Atom clipboard, Atom utf8, Atom property)
{
    if (ev->type == KeyRelease) {
        KeySym sym = XLookupKeysym(&ev->xkey, 0);
        if (menu_bar && is_alt(sym) && alt_down && !key_since_alt)
            printf("menu opened\n");
        if (is_alt(sym))
            alt_down = 0;
    } else if (ev->type == KeyPress) {
        KeySym sym = XLookupKeysym(&ev->xkey, 0);
        const char *name = XKeysymToString(sym);
        unsigned int state = ev->xkey.state;
        printf("key %s %u\n", name ? name : "?", state);
        if (is_alt(sym)) {
            alt_down = 1;
            key_since_alt = 0;
        } else {
            key_since_alt = 1;
        }
        if (is_paste(sym, state)) {
            if (paste_chord == SHIFT_INSERT)
                clipboard = XA_PRIMARY;
            if (late_ms > 0) {
                gettimeofday(&fetch_at, NULL);
                fetch_at.tv_usec += late_ms * 1000;
                fetch_at.tv_sec += fetch_at.tv_usec / 1000000;
                fetch_at.tv_usec %= 1000000;
                fetch_time = ev->xkey.time;
                fetch_from = clipboard;
            } else {
                XConvertSelection(d, clipboard, utf8, property, w, ev->xkey.time);
            }
        }
    } else if (ev->type == SelectionRequest) {
        if (!frozen)
            serve(d, &ev->xselectionrequest, utf8);
    } else if (ev->type == SelectionClear) {
        owned[0] = 0;
    } else if (ev->type == SelectionNotify && asking != None && ev->xselection.target == asking) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = NULL;
        asking = None;
        if (ev->xselection.property != None)
            XGetWindowProperty(d, w, property, 0, 65536, True, AnyPropertyType, &type, &format, &count, &after,
                               &data);
        char *type_name = type != None ? XGetAtomName(d, type) : NULL;
        printf("answer %s", type_name ? type_name : "none");
        if (type_name)
            XFree(type_name);
        if (data && format == 32) {
            for (unsigned long i = 0; i < count; ++i) {
                char *name = XGetAtomName(d, ((Atom *)data)[i]);
                printf(" %s", name ? name : "?");
                if (name)
                    XFree(name);
            }
        } else if (data) {
            printf(" %.*s", (int)count, (const char *)data);
        }
        printf("\n");
        if (data)
            XFree(data);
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
    char *res_name = "sayvo-paste-target", *res_class = "SayvoPasteTarget";
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--late-ms") == 0 && i + 1 < argc) {
            late_ms = atol(argv[++i]);
        } else if (strcmp(argv[i], "--class") == 0 && i + 2 < argc) {
            res_name = argv[++i];
            res_class = argv[++i];
        } else if (strcmp(argv[i], "--paste") == 0 && i + 1 < argc) {
            ++i;
            paste_chord = strcmp(argv[i], "shift-insert") == 0   ? SHIFT_INSERT
                          : strcmp(argv[i], "ctrl-shift-v") == 0 ? CTRL_SHIFT_V
                                                                 : CTRL_V;
        } else if (strcmp(argv[i], "--menu-bar") == 0) {
            menu_bar = 1;
        } else {
            return 2;
        }
    }
    Display *d = XOpenDisplay(NULL);
    if (!d)
        return 1;
    Window root = DefaultRootWindow(d);
    Window w = XCreateSimpleWindow(d, root, 10, 10, 300, 100, 0, 0, 0xffffff);
    XClassHint hint = {res_name, res_class};
    if (strcmp(res_class, "-") != 0)
        XSetClassHint(d, w, &hint);
    long pid = (long)getpid();
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    (unsigned char *)&pid, 1);
    XSelectInput(d, w, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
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
                XConvertSelection(d, fetch_from, utf8, property, w, fetch_time);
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
            int offer = strncmp(line, "offer ", 6) == 0;
            if (strncmp(line, "own ", 4) == 0 || offer) {
                char *text = line + 4;
                strcpy(listed, "UTF8_STRING");
                served[0] = 0;
                if (offer) {
                    int used = 0;
                    if (sscanf(line + 6, "%127s %127s %n", listed, served, &used) < 2)
                        continue;
                    text = line + 6 + used;
                }
                snprintf(owned, sizeof owned, "%s", text);
                owned[strcspn(owned, "\n")] = 0;
                frozen = 0;
                XSetSelectionOwner(d, clipboard, w, CurrentTime);
                XSync(d, False);
                printf("owned\n");
                fflush(stdout);
            } else if (strncmp(line, "ask ", 4) == 0) {
                line[strcspn(line, "\n")] = 0;
                asking = XInternAtom(d, line + 4, False);
                XConvertSelection(d, clipboard, asking, property, w, CurrentTime);
                XFlush(d);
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
