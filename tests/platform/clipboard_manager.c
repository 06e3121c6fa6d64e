/* A clipboard manager as desktops run one, for the X11 clipboard tests: it owns the
 * CLIPBOARD_MANAGER selection, and on a SAVE_TARGETS request copies the CLIPBOARD's text,
 * takes the CLIPBOARD over, answers the request and reports "saved <text>" on stdout;
 * from then on it serves the text itself. With "--silent" it never answers (as some managers
 * do not). "ready" once it runs; "quit" on stdin ends it. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>
#include <sys/select.h>

/* The last saved text, zero-terminated; it stays empty until a save succeeds. */
static char text[4096];

/* Sends the requestor the outcome of its request, where property None means refusal. Data for the
   requestor has to be in the property before this call, because the event tells it to read. */
static void reply(Display *d, XSelectionRequestEvent *req, Atom property)
{
    XSelectionEvent ev = {0};
    ev.type = SelectionNotify;
    ev.requestor = req->requestor;
    ev.selection = req->selection;
    ev.target = req->target;
    ev.time = req->time;
    ev.property = property;
    XSendEvent(d, req->requestor, False, 0, (XEvent *)&ev);
    XFlush(d);
}

int main(int argc, char **argv)
{
    int silent = argc == 2 && strcmp(argv[1], "--silent") == 0;
    Display *d = XOpenDisplay(NULL);
    if (!d)
        return 1;
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom manager = XInternAtom(d, "CLIPBOARD_MANAGER", False);
    Atom save = XInternAtom(d, "SAVE_TARGETS", False);
    Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom targets = XInternAtom(d, "TARGETS", False);
    Atom property = XInternAtom(d, "MANAGER_COPY", False);
    XSetSelectionOwner(d, manager, w, CurrentTime);
    /* The round trip makes sure the server has handled the ownership request before "ready" is
       printed. */
    XSync(d, False);
    printf("ready\n");
    fflush(stdout);

    /* A nonzero requestor marks a save that still waits for the clipboard's text. */
    XSelectionRequestEvent saving = {0};
    int xfd = ConnectionNumber(d);
    for (;;) {
        /* The queue is emptied before select, since events Xlib has already read no longer make
           the socket readable. */
        while (XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == SelectionRequest && ev.xselectionrequest.selection == manager) {
                if (silent) {
                    printf("ignored\n");
                    fflush(stdout);
                } else if (ev.xselectionrequest.target == save) {
                    /* The request is copied because its answer must wait for the clipboard owner's
                       SelectionNotify, which arrives as a later event. */
                    saving = ev.xselectionrequest;
                    XConvertSelection(d, clipboard, utf8, property, w, CurrentTime);
                    XFlush(d);
                } else {
                    reply(d, &ev.xselectionrequest, None);
                }
            } else if (ev.type == SelectionNotify && saving.requestor) {
                /* None means the owner did not deliver the text; the old text and the clipboard's
                   owner then stay as they are, and the saved request is refused below. */
                if (ev.xselection.property != None) {
                    Atom type;
                    int format;
                    unsigned long count, after;
                    unsigned char *data = NULL;
                    /* The length counts 32-bit units, so 1024 asks for at most 4096 bytes, of
                       which text holds up to 4095 plus the terminator. */
                    XGetWindowProperty(d, w, property, 0, 1024, True, AnyPropertyType, &type, &format, &count,
                                       &after, &data);
                    snprintf(text, sizeof text, "%.*s", (int)count, data ? (const char *)data : "");
                    if (data)
                        XFree(data);
                    /* Ownership is taken after text is filled, because later requests are served
                       from it, and before the reply, because the requestor may exit as soon as it
                       is answered. */
                    XSetSelectionOwner(d, clipboard, w, CurrentTime);
                    printf("saved %s\n", text);
                    fflush(stdout);
                }
                reply(d, &saving, ev.xselection.property != None ? saving.property : None);
                saving.requestor = 0;
            } else if (ev.type == SelectionRequest && ev.xselectionrequest.selection == clipboard) {
                XSelectionRequestEvent *req = &ev.xselectionrequest;
                /* Older clients may send None as the property; by convention the target's atom
                   then names it. */
                Atom target = req->property == None ? req->target : req->property;
                if (req->target == targets) {
                    Atom offered[2] = {targets, utf8};
                    XChangeProperty(d, req->requestor, target, XA_ATOM, 32, PropModeReplace,
                                    (unsigned char *)offered, 2);
                    reply(d, req, target);
                } else if (req->target == utf8) {
                    XChangeProperty(d, req->requestor, target, utf8, 8, PropModeReplace, (unsigned char *)text,
                                    (int)strlen(text));
                    reply(d, req, target);
                } else {
                    reply(d, req, None);
                }
            }
        }
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(xfd, &fds);
        FD_SET(0, &fds);
        /* Sleeps until the X connection or stdin has something to read; either way the loop goes
           back to the event queue. */
        if (select(xfd + 1, &fds, NULL, NULL, NULL) < 0)
            break;
        if (FD_ISSET(0, &fds)) {
            char line[64];
            /* End of input counts as "quit", so the manager also ends when the process steering it
               closes the pipe. */
            if (!fgets(line, sizeof line, stdin) || strncmp(line, "quit", 4) == 0)
                break;
        }
    }
    XCloseDisplay(d);
    return 0;
}
