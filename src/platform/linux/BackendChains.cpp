/*
 * Puts several backends behind one interface and serves from the first in list order whose state
 * is Ready. KeyMonitorChain remembers its choice: a Forward on each backend passes events to
 * forward(), which drops those of a backend that is not active and notes the held modifiers that
 * releaseHeld() needs at a switch. PasteChain remembers nothing and looks for a ready backend at
 * each call.
 */
#include "platform/linux/BackendChains.h"

#include "platform/linux/LinuxLog.h"

#include <QPointer>

class KeyMonitorChain::Forward final : public KeySink
{
public:
    Forward(KeyMonitorChain &chain, KeyBackend &from)
        : m_chain(chain)
        , m_from(from)
    {
        m_from.addSink(this);
    }
    ~Forward() override { m_from.removeSink(this); }

    void flagsChanged(const KeyEvent &event) override { m_chain.forward(&m_from, event, nullptr); }
    bool keyDown(const KeyEvent &event) override
    {
        bool taken = false;
        m_chain.forward(&m_from, event, &taken);
        return taken;
    }

private:
    KeyMonitorChain &m_chain;
    KeyBackend &m_from;
};

KeyMonitorChain::KeyMonitorChain(std::vector<std::unique_ptr<KeyBackend>> backends, QObject *parent)
    : QObject(parent)
    , m_backends(std::move(backends))
{
    for (const auto &backend : m_backends) {
        m_forwards.push_back(std::make_unique<Forward>(*this, *backend));
        connect(backend.get(), &InputBackend::stateChanged, this, &KeyMonitorChain::choose);
    }
    choose();
}

KeyMonitorChain::~KeyMonitorChain()
{
    // Each forward takes itself off its backend when destroyed, so the forwards must go while the
    // backends still exist.
    m_forwards.clear();
}

void KeyMonitorChain::choose()
{
    KeyBackend *best = nullptr;
    for (const auto &backend : m_backends) {
        if (backend->state() == InputBackend::State::Ready) {
            best = backend.get();
            break;
        }
    }
    if (best == m_active)
        return;
    QPointer<KeyMonitorChain> self(this);
    // Runs before m_active changes, so the sinks hear the old backend's keys go up before any
    // event of the new one.
    releaseHeld();
    if (!self)
        return;
    m_active = best;
    qCInfo(lcDesktop).noquote() << "Keys now come from"
                                << (best ? best->objectName() : QStringLiteral("nowhere"));
    Q_EMIT activeChanged();
}

void KeyMonitorChain::releaseHeld()
{
    quint32 flags = 0;
    for (int code : std::as_const(m_held))
        flags |= modifierFlagForKeyCode(code);
    // Keys go up in reverse press order. With left Shift, Control and right Shift held, right
    // Shift goes first and the Shift flag stays for the left one; then Control's flag clears, and
    // left Shift leaves no flags.
    while (!m_held.isEmpty()) {
        const int code = m_held.takeLast();
        // The flag stays while the other key of its kind is still held.
        quint32 still = 0;
        for (int other : std::as_const(m_held))
            still |= modifierFlagForKeyCode(other);
        flags = (flags & ~modifierFlagForKeyCode(code)) | still;
        deliver({ KeyEvent::Type::FlagsChanged, code, flags, false });
    }
}

void KeyMonitorChain::forward(KeyBackend *from, const KeyEvent &event, bool *taken)
{
    if (from != m_active)
        return;
    if (event.type == KeyEvent::Type::FlagsChanged) {
        const quint32 flag = modifierFlagForKeyCode(event.keyCode);
        // The key's own flag tells a press from a release. m_held is updated before the sinks hear
        // the event, so a switch they set off already counts this key.
        if (flag && (event.modifierFlags & flag)) {
            if (!m_held.contains(event.keyCode))
                m_held.append(event.keyCode);
        } else {
            m_held.removeAll(event.keyCode);
        }
    }
    const bool took = deliver(event);
    if (taken)
        *taken = took;
}

PasteChain::PasteChain(std::vector<std::unique_ptr<PasteBackend>> backends, QObject *parent)
    : QObject(parent)
    , m_backends(std::move(backends))
{
    // Passed on at any backend's state change, so activeChanged may come while active() stays the
    // same.
    for (const auto &backend : m_backends)
        connect(backend.get(), &InputBackend::stateChanged, this, &PasteChain::activeChanged);
}

PasteBackend *PasteChain::active() const
{
    for (const auto &backend : m_backends) {
        if (backend->state() == InputBackend::State::Ready)
            return backend.get();
    }
    return nullptr;
}

bool PasteChain::canPaste()
{
    PasteBackend *backend = active();
    return backend && backend->canPaste();
}

bool PasteChain::canSynthesize()
{
    PasteBackend *backend = active();
    return backend && backend->canSynthesize();
}

bool PasteChain::paste(PasteChord chord)
{
    PasteBackend *backend = active();
    return backend && backend->paste(chord);
}
