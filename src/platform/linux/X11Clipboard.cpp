#include "platform/linux/X11Clipboard.h"

#include "base/Log.h"
#include "platform/linux/LinuxLog.h"
#include "platform/linux/X11Windows.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <cerrno>
#include <poll.h>
#include <xcb/xcb.h>

namespace {

// The next event for our window of the given type, waiting until the deadline.
bool nextEvent(Display *display, Window window, int type, XEvent *event, const QDeadlineTimer &deadline)
{
    for (;;) {
        if (XCheckTypedWindowEvent(display, window, type, event))
            return true;
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
        pollfd fd { ConnectionNumber(display), POLLIN, 0 };
        if (::poll(&fd, 1, int(left)) < 0 && errno != EINTR)
            return false;
        // Reads what arrived into Xlib's queue without blocking.
        XEventsQueued(display, QueuedAfterReading);
    }
}

} // namespace

X11Clipboard::X11Clipboard(QObject *parent)
    : QObject(parent)
{
    if (QGuiApplication::platformName() != u"xcb")
        return;
    m_display = XOpenDisplay(nullptr);
    if (!m_display) {
        qCWarning(lcDesktop) << "No X display for the clipboard; using Qt's alone";
        return;
    }
    m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(m_display, m_window, PropertyChangeMask);
    auto atom = [this](const char *name) { return XInternAtom(m_display, name, False); };
    m_atoms.clipboard = atom("CLIPBOARD");
    m_atoms.utf8 = atom("UTF8_STRING");
    m_atoms.string = XA_STRING;
    m_atoms.targets = atom("TARGETS");
    m_atoms.timestamp = atom("TIMESTAMP");
    m_atoms.incr = atom("INCR");
    m_atoms.manager = atom("CLIPBOARD_MANAGER");
    m_atoms.saveTargets = atom("SAVE_TARGETS");
    m_atoms.property = atom("SAYVO_CLIPBOARD");
    m_clientMask = xcb_get_setup(XGetXCBConnection(m_display))->resource_id_mask;
    XFlush(m_display);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11Clipboard::~X11Clipboard()
{
    if (!m_display)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    XDestroyWindow(m_display, m_window);
    XCloseDisplay(m_display);
}

bool X11Clipboard::ownedByQt(unsigned long owner) const
{
    return owner != None && QGuiApplication::clipboard()->ownsClipboard()
        && (m_qtOwner == 0 || owner == m_qtOwner);
}

Clipboard::Read X11Clipboard::readLocal() const
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return {};
    return { Read::Kind::Text, data->text() };
}

Clipboard::Read X11Clipboard::read()
{
    if (!m_display)
        return readLocal();
    const Window owner = XGetSelectionOwner(m_display, m_atoms.clipboard);
    if (owner == None)
        return {};
    // Ours: Qt has it at hand (asking through the server would wait for our own thread).
    if (ownedByQt(owner))
        return readLocal();
    return readForeign(readTimeoutMs);
}

Clipboard::Read X11Clipboard::readForeign(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    Display *d = m_display;
    // Anything left from an earlier read that ran out of time is not this answer.
    XEvent stale;
    while (XCheckTypedWindowEvent(d, m_window, SelectionNotify, &stale)
        || XCheckTypedWindowEvent(d, m_window, PropertyNotify, &stale)) { }

    for (const Atom type : { Atom(m_atoms.utf8), Atom(m_atoms.string) }) {
        XDeleteProperty(d, m_window, m_atoms.property);
        XConvertSelection(d, m_atoms.clipboard, type, m_atoms.property, m_window, CurrentTime);
        XFlush(d);
        XEvent event;
        for (;;) {
            if (!nextEvent(d, m_window, SelectionNotify, &event, deadline)) {
                qCWarning(lcDesktop) << "The clipboard's owner did not answer within" << timeoutMs << "ms";
                return { Read::Kind::NoAnswer, {} };
            }
            if (event.xselection.selection == m_atoms.clipboard && event.xselection.target == type)
                break;
        }
        if (event.xselection.property == None)
            continue; // not offered in this form

        QByteArray bytes;
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        // Deleting the property is also the INCR protocol's "send the next piece".
        if (XGetWindowProperty(d, m_window, m_atoms.property, 0, 0x1fffffff, True, AnyPropertyType, &actual,
                &format, &count, &after, &data)
            != Success)
            return {};
        const bool incremental = actual == m_atoms.incr;
        if (!incremental && data)
            bytes = QByteArray(reinterpret_cast<const char *>(data), qsizetype(count) * (format / 8));
        if (data)
            XFree(data);
        XFlush(d);
        while (incremental) {
            if (!nextEvent(d, m_window, PropertyNotify, &event, deadline))
                return { Read::Kind::NoAnswer, {} };
            if (event.xproperty.atom != m_atoms.property || event.xproperty.state != PropertyNewValue)
                continue;
            data = nullptr;
            if (XGetWindowProperty(d, m_window, m_atoms.property, 0, 0x1fffffff, True, AnyPropertyType,
                    &actual, &format, &count, &after, &data)
                != Success)
                return {};
            const qsizetype size = qsizetype(count) * (format / 8);
            if (data && size > 0)
                bytes.append(reinterpret_cast<const char *>(data), size);
            if (data)
                XFree(data);
            XFlush(d);
            if (size == 0)
                break;
        }
        const QString text = type == m_atoms.utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
        return { Read::Kind::Text, text };
    }
    return {};
}

void X11Clipboard::setText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    // Qt has made its window the owner before it returns; remember which window that is.
    if (m_display && QGuiApplication::clipboard()->ownsClipboard())
        m_qtOwner = XGetSelectionOwner(m_display, m_atoms.clipboard);
}

void X11Clipboard::clear()
{
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

bool X11Clipboard::sameClient(unsigned long a, unsigned long b) const
{
    return a != None && b != None && (a & ~m_clientMask) == (b & ~m_clientMask);
}

bool X11Clipboard::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
        return false;
    const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
    if (request->selection != m_atoms.clipboard || request->target == m_atoms.targets
        || request->target == m_atoms.timestamp || request->target == m_atoms.saveTargets)
        return false;
    // Clipboard managers and history tools copy every new content at once; only the window
    // that has the focus (the one our Ctrl+V went to) fetching it means the paste has its text.
    if (!sameClient(request->requestor, X11Windows::activeWindow(m_display)))
        return false;
    // Qt answers the request once this filter returns; the handler runs after that.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_onFetched)
                m_onFetched();
        },
        Qt::QueuedConnection);
    return false;
}

bool X11Clipboard::handOver(int timeoutMs)
{
    if (!m_display)
        return false;
    const Window owner = XGetSelectionOwner(m_display, m_atoms.clipboard);
    if (!ownedByQt(owner))
        return false;
    if (XGetSelectionOwner(m_display, m_atoms.manager) == None) {
        qCInfo(lcDesktop) << "No clipboard manager runs: the clipboard empties as Sayvo quits";
        return false;
    }
    // The manager copies every form we offer (no list given), asking Qt for each while we
    // wait here with the event loop running; it answers when it has them all.
    XDeleteProperty(m_display, m_window, m_atoms.property);
    XConvertSelection(
        m_display, m_atoms.manager, m_atoms.saveTargets, m_atoms.property, m_window, CurrentTime);
    XFlush(m_display);

    QEventLoop loop;
    bool saved = false;
    bool answered = false;
    auto check = [&] {
        XEvent event;
        XEventsQueued(m_display, QueuedAfterReading);
        while (XCheckTypedWindowEvent(m_display, m_window, SelectionNotify, &event)) {
            if (event.xselection.selection == m_atoms.manager) {
                answered = true;
                saved = event.xselection.property != None;
            }
        }
        if (answered)
            loop.quit();
    };
    QSocketNotifier notifier(ConnectionNumber(m_display), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, check);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    check();
    if (!answered)
        loop.exec();
    if (!answered)
        qCWarning(lcDesktop) << "The clipboard manager did not answer within" << timeoutMs << "ms";
    else
        qCInfo(lcDesktop) << (saved ? "Clipboard handed to the clipboard manager"
                                    : "The clipboard manager refused the clipboard");
    return saved;
}
