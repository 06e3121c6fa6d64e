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
    : X11Clipboard(QClipboard::Clipboard, parent)
{
}

X11Clipboard::X11Clipboard(QClipboard::Mode mode, QObject *parent)
    : QObject(parent)
    , m_mode(mode)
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
    m_atoms.selection = mode == QClipboard::Selection ? XA_PRIMARY : atom("CLIPBOARD");
    m_atoms.utf8 = atom("UTF8_STRING");
    m_atoms.string = XA_STRING;
    m_atoms.plainUtf8 = atom("text/plain;charset=utf-8");
    m_atoms.targets = atom("TARGETS");
    m_atoms.timestamp = atom("TIMESTAMP");
    m_atoms.incr = atom("INCR");
    m_atoms.manager = atom("CLIPBOARD_MANAGER");
    m_atoms.saveTargets = atom("SAVE_TARGETS");
    m_atoms.property = atom("SAYVO_CLIPBOARD");
    m_clientMask = xcb_get_setup(XGetXCBConnection(m_display))->resource_id_mask;
    XFlush(m_display);
    QCoreApplication::instance()->installNativeEventFilter(this);
    if (mode == QClipboard::Clipboard && QGuiApplication::clipboard()->supportsSelection())
        m_primary = std::make_unique<X11Clipboard>(QClipboard::Selection, nullptr);
}

X11Clipboard::~X11Clipboard()
{
    m_primary.reset();
    if (!m_display)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    XDestroyWindow(m_display, m_window);
    XCloseDisplay(m_display);
}

bool X11Clipboard::ownedByQt(unsigned long owner) const
{
    QClipboard *qt = QGuiApplication::clipboard();
    const bool owns = m_mode == QClipboard::Selection ? qt->ownsSelection() : qt->ownsClipboard();
    return owner != None && owns && (m_qtOwner == 0 || owner == m_qtOwner);
}

Clipboard::Read X11Clipboard::readLocal() const
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(m_mode);
    if (!data || !data->hasText())
        return {};
    return { Read::Kind::Text, data->text() };
}

Clipboard::Read X11Clipboard::read()
{
    if (!m_display)
        return readLocal();
    const Window owner = XGetSelectionOwner(m_display, m_atoms.selection);
    if (owner == None)
        return {};
    // Ours: Qt has it at hand (asking through the server would wait for our own thread).
    if (ownedByQt(owner))
        return readLocal();
    return readForeign(readTimeoutMs);
}

X11Clipboard::Reply X11Clipboard::convert(unsigned long target, const QDeadlineTimer &deadline)
{
    Display *d = m_display;
    XDeleteProperty(d, m_window, m_atoms.property);
    XConvertSelection(d, m_atoms.selection, target, m_atoms.property, m_window, CurrentTime);
    XFlush(d);
    XEvent event;
    for (;;) {
        if (!nextEvent(d, m_window, SelectionNotify, &event, deadline))
            return Reply(Reply::Kind::NoAnswer);
        if (event.xselection.selection == m_atoms.selection && event.xselection.target == target)
            break;
    }
    if (event.xselection.property == None)
        return Reply(Reply::Kind::Refused);

    Reply reply(Reply::Kind::Data);
    bool incremental = false;
    // Reads the property and deletes it, which in the INCR protocol asks for the next piece.
    // Answers the number of items read, -1 when it could not be read.
    auto take = [&]() -> long {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(d, m_window, m_atoms.property, 0, 0x1fffffff, True, AnyPropertyType, &actual,
                &format, &count, &after, &data)
            != Success)
            return -1;
        XFlush(d);
        if (actual == m_atoms.incr) {
            incremental = true;
            count = 1; // the announcement, not the content
        } else if (data && format == 32) {
            reply.type = actual;
            reply.format = format;
            // Xlib hands 32-bit items over as longs.
            for (unsigned long i = 0; i < count; ++i)
                reply.items.append(reinterpret_cast<const unsigned long *>(data)[i]);
        } else if (data && count > 0) {
            reply.type = actual;
            reply.format = format;
            reply.bytes.append(reinterpret_cast<const char *>(data), qsizetype(count) * (format / 8));
        }
        if (data)
            XFree(data);
        return long(count);
    };

    if (take() < 0)
        return Reply(Reply::Kind::Failed);
    while (incremental) {
        if (!nextEvent(d, m_window, PropertyNotify, &event, deadline))
            return Reply(Reply::Kind::NoAnswer);
        if (event.xproperty.atom != m_atoms.property || event.xproperty.state != PropertyNewValue)
            continue;
        const long count = take();
        if (count < 0)
            return Reply(Reply::Kind::Failed);
        if (count == 0)
            break;
    }
    return reply;
}

Clipboard::Read X11Clipboard::readForeign(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    Display *d = m_display;
    // Anything left from an earlier read that ran out of time is not this answer.
    XEvent stale;
    while (XCheckTypedWindowEvent(d, m_window, SelectionNotify, &stale)
        || XCheckTypedWindowEvent(d, m_window, PropertyNotify, &stale)) { }

    auto noAnswer = [timeoutMs] {
        qCWarning(lcDesktop) << "The clipboard's owner did not answer within" << timeoutMs << "ms";
        return Read { Read::Kind::NoAnswer, {} };
    };
    // The text forms, the one that loses least first.
    const QList<Atom> textForms { m_atoms.utf8, m_atoms.plainUtf8, m_atoms.string };

    // The owner's list of forms says whether it holds text at all: an image's owner may
    // answer any request with its image.
    QList<Atom> asked;
    const Reply list = convert(m_atoms.targets, deadline);
    if (list.kind == Reply::Kind::NoAnswer)
        return noAnswer();
    if (list.kind == Reply::Kind::Data && list.format == 32) {
        for (const Atom form : textForms) {
            if (list.items.contains(form))
                asked.append(form);
        }
    } else {
        // An owner too old to list its forms: its answer's type still tells.
        asked = { m_atoms.utf8, m_atoms.string };
    }

    for (const Atom form : std::as_const(asked)) {
        const Reply reply = convert(form, deadline);
        if (reply.kind == Reply::Kind::NoAnswer)
            return noAnswer();
        if (reply.kind == Reply::Kind::Refused)
            continue;
        if (reply.kind == Reply::Kind::Failed)
            return {};
        // Only an answer of a text type is text; anything else (an image's bytes handed out
        // for any request) is not, whatever was asked.
        if (reply.format != 8 || !textForms.contains(Atom(reply.type)))
            return {};
        const QString text = reply.type == m_atoms.string ? QString::fromLatin1(reply.bytes)
                                                          : QString::fromUtf8(reply.bytes);
        return { Read::Kind::Text, text };
    }
    return {};
}

void X11Clipboard::remember()
{
    // Qt has made its window the owner before it returns; remember which window that is.
    QClipboard *qt = QGuiApplication::clipboard();
    if (m_display && (m_mode == QClipboard::Selection ? qt->ownsSelection() : qt->ownsClipboard()))
        m_qtOwner = XGetSelectionOwner(m_display, m_atoms.selection);
}

void X11Clipboard::setText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text, m_mode);
    remember();
}

void X11Clipboard::setTransientText(const QString &text)
{
    auto *data = new QMimeData;
    data->setText(text);
    data->setData(QString::fromLatin1(transientMarkFormat), QByteArray(transientMarkValue));
    QGuiApplication::clipboard()->setMimeData(data, m_mode);
    remember();
}

void X11Clipboard::clear()
{
    QGuiApplication::clipboard()->clear(m_mode);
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
    if (request->selection != m_atoms.selection || request->target == m_atoms.targets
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
    // Clipboard managers keep CLIPBOARD only.
    if (!m_display || m_mode != QClipboard::Clipboard)
        return false;
    const Window owner = XGetSelectionOwner(m_display, m_atoms.selection);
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
