#include "platform/linux/X11KeyMonitor.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "platform/linux/X11Keyboard.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QWindow>

namespace {
// Key-downs kept from our windows are matched to their window events by keycode and
// server time; a few recent ones are enough, as the window event follows at once.
constexpr int takenMemory = 16;
// How long a window event waits for the raw event of the same press: the server sends both
// at once, so this is only ever used up when something is badly wrong.
constexpr int rawPressWaitMs = 50;

bool isActionKey(int keyCode)
{
    return keyCode == AppKey::escape || keyCode == AppKey::v;
}
} // namespace

X11KeyMonitor::X11KeyMonitor(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_keyboard(X11Keyboard::open())
{
    if (!m_keyboard)
        return;
    m_translator.setKeymap(m_keyboard->keycodesByName());
    // Raw events carry no state: start from the keys held now. Events already queued from
    // before this query are then dropped as repeats or releases of keys not held.
    m_translator.setHeldKeys(m_keyboard->heldKeys());
    m_notifier = new QSocketNotifier(qintptr(m_keyboard->fileDescriptor()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        readPending();
        deliverQueued();
    });
    // Not qApp: in a program without a GUI application that cast would be to the wrong type.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
    catchUp();
}

X11KeyMonitor::~X11KeyMonitor()
{
    // Before the connection whose socket it watches closes.
    delete m_notifier;
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

qint64 X11KeyMonitor::nowMs() const
{
    return m_clock.monotonicMs();
}

void X11KeyMonitor::catchUp()
{
    readPending();
    if (!m_queue.isEmpty())
        QMetaObject::invokeMethod(this, &X11KeyMonitor::deliverQueued, Qt::QueuedConnection);
}

void X11KeyMonitor::readPending()
{
    if (!m_keyboard)
        return;
    // Letting go of keys below talks to the server, which may bring more events along
    // without the socket showing them: read until nothing is left.
    for (;;) {
        const QList<X11Keyboard::Event> events = m_keyboard->readEvents();
        if (events.isEmpty())
            return;
        for (const X11Keyboard::Event &raw : events) {
            if (raw.kind == X11Keyboard::Event::Kind::KeymapChanged) {
                m_translator.setKeymap(m_keyboard->keycodesByName());
                continue;
            }
            if (raw.press && isActionKey(m_translator.appKeyCode(raw.xKeycode))) {
                m_seenPresses.append({ raw.xKeycode, raw.time });
                while (m_seenPresses.size() > takenMemory)
                    m_seenPresses.removeFirst();
            }
            std::optional<KeyEvent> event
                = m_translator.translate({ raw.xKeycode, raw.press, raw.sourceDevice, nowMs() });
            if (!event)
                continue;
            // The key goes to one of our windows exactly when one of them has the focus.
            event->local = QGuiApplication::focusWindow() != nullptr;
            m_queue.append({ *event, raw.xKeycode, raw.time });
        }
        releaseLetGoKeys();
    }
}

void X11KeyMonitor::maskModifierTap()
{
    if (!m_keyboard || !m_keyboard->hasXTest())
        return;
    const int spare = m_keyboard->spareKeycode();
    if (spare == 0)
        return;
    // Applications open their menu bar when Alt comes up with no key pressed since it went
    // down; a key that types nothing breaks that without doing anything else.
    const QList<X11KeyTranslator::SynthKey> keys { { spare, true }, { spare, false } };
    m_translator.expectEcho(keys, m_keyboard->xtestDevice(), nowMs());
    m_keyboard->sendKeys(keys);
}

void X11KeyMonitor::holdForUser(const QList<int> &xKeycodes)
{
    for (int key : xKeycodes) {
        if (!m_heldForUser.contains(key))
            m_heldForUser.append(key);
    }
}

void X11KeyMonitor::releaseLetGoKeys()
{
    QList<X11KeyTranslator::SynthKey> release;
    for (qsizetype i = m_heldForUser.size() - 1; i >= 0; --i) {
        const int key = m_heldForUser.at(i);
        if (!m_translator.isHeld(key)) {
            release.append({ key, false });
            m_heldForUser.removeAt(i);
        }
    }
    if (release.isEmpty())
        return;
    m_translator.expectEcho(release, m_keyboard->xtestDevice(), nowMs());
    m_keyboard->sendKeys(release);
}

void X11KeyMonitor::deliverQueued()
{
    // A sink's work may read keys again (the paste does); the outer loop delivers those.
    if (m_delivering)
        return;
    m_delivering = true;
    QPointer<X11KeyMonitor> self(this);
    while (self && !m_queue.isEmpty()) {
        const Pending next = m_queue.takeFirst();
        const bool taken = deliver(next.event);
        if (!self)
            return;
        if (taken) {
            m_taken.append({ next.xKeycode, next.time });
            while (m_taken.size() > takenMemory)
                m_taken.removeFirst();
        }
    }
    m_delivering = false;
}

bool X11KeyMonitor::takeSwallowed(int xKeycode, quint32 time, bool keep)
{
    for (qsizetype i = 0; i < m_taken.size(); ++i) {
        if (m_taken.at(i).xKeycode == xKeycode && m_taken.at(i).time == time) {
            if (!keep)
                m_taken.removeAt(i);
            return true;
        }
    }
    return false;
}

void X11KeyMonitor::awaitRawPress(int xKeycode, quint32 time)
{
    auto seen = [&] {
        for (const Taken &press : std::as_const(m_seenPresses)) {
            if (press.xKeycode == xKeycode && press.time == time)
                return true;
        }
        return false;
    };
    // A wait on the connection, not a rule of the app's timing: real time, not the Clock.
    const QDeadlineTimer deadline(rawPressWaitMs);
    while (!seen()) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !m_keyboard->waitReadable(int(left)))
            return;
        readPending();
    }
}

bool X11KeyMonitor::eventFilter(QObject *watched, QEvent *event)
{
    const bool press = event->type() == QEvent::KeyPress && watched->isWindowType();
    // Shortcuts are tried before the key reaches the window; a key we act on must not
    // trigger one either.
    const bool shortcut = event->type() == QEvent::ShortcutOverride;
    if (!m_keyboard || (!press && !shortcut))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // The raw event of this very press is normally already waiting on our connection; the
    // decision to keep the key from the window must wait for it.
    readPending();
    if (!key->isAutoRepeat() && isActionKey(m_translator.appKeyCode(int(key->nativeScanCode()))))
        awaitRawPress(int(key->nativeScanCode()), quint32(key->timestamp()));
    deliverQueued();
    if (!takeSwallowed(int(key->nativeScanCode()), quint32(key->timestamp()), shortcut))
        return false;
    if (shortcut)
        event->accept();
    return true;
}
