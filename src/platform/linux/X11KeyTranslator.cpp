/*
 * Filters raw key events down to the few the app reacts to, using two keycode maps, a set of held
 * keys and a queue of announced echoes. translate() first checks the echo queue, then updates the
 * held set, and only then builds an event, so the flags in it already include the key's own
 * change. Both the queue and the held set change with each event, so events must be passed once
 * and in order of arrival.
 */
#include "platform/linux/X11KeyTranslator.h"

const QList<QPair<QByteArray, int>> &X11KeyTranslator::knownKeys()
{
    // XKB names stand for key positions, so AB04 is the same physical key under every layout,
    // whatever letter it types.
    static const QList<QPair<QByteArray, int>> keys = {
        { "RWIN", AppKey::rightSuper },
        { "LWIN", AppKey::leftSuper },
        { "LFSH", AppKey::leftShift },
        { "CAPS", AppKey::capsLock },
        { "LALT", AppKey::leftAlt },
        { "LCTL", AppKey::leftCtrl },
        { "RTSH", AppKey::rightShift },
        { "RALT", AppKey::rightAlt },
        { "RCTL", AppKey::rightCtrl },
        { "ESC", AppKey::escape },
        { "AB04", AppKey::v },
    };
    return keys;
}

X11KeyTranslator::X11KeyTranslator(const QHash<QByteArray, int> &keycodesByName)
{
    setKeymap(keycodesByName);
}

void X11KeyTranslator::setKeymap(const QHash<QByteArray, int> &keycodesByName)
{
    // Both maps are rebuilt from nothing, so a key gone from the new keymap does not linger. The
    // held set is kept as it is.
    m_appByX.clear();
    m_xByApp.clear();
    for (const auto &[name, code] : knownKeys()) {
        const int x = keycodesByName.value(name, 0);
        // 0 means no such key, and the upper bound keeps keycodes inside the 256-bit held set.
        if (x <= 0 || x > 255)
            continue;
        m_appByX.insert(x, code);
        m_xByApp.insert(code, x);
    }
}

int X11KeyTranslator::xKeycode(int keyCode) const
{
    return m_xByApp.value(keyCode, 0);
}

int X11KeyTranslator::appKeyCode(int xKeycode) const
{
    return m_appByX.value(xKeycode, 0);
}

void X11KeyTranslator::setHeldKeys(const std::bitset<256> &held)
{
    m_held = held;
}

bool X11KeyTranslator::isHeld(int xKeycode) const
{
    return xKeycode > 0 && xKeycode < 256 && m_held.test(size_t(xKeycode));
}

QList<int> X11KeyTranslator::heldModifierKeycodes() const
{
    QList<int> held;
    for (auto it = m_appByX.cbegin(); it != m_appByX.cend(); ++it) {
        if (modifierFlagForKeyCode(it.value()) != 0 && isHeld(it.key()))
            held.append(it.key());
    }
    // Hash iteration order is arbitrary; sorting gives the caller a repeatable order.
    std::sort(held.begin(), held.end());
    return held;
}

quint32 X11KeyTranslator::modifierFlags() const
{
    quint32 flags = 0;
    for (auto it = m_appByX.cbegin(); it != m_appByX.cend(); ++it) {
        if (isHeld(it.key()))
            flags |= modifierFlagForKeyCode(it.value());
    }
    return flags;
}

void X11KeyTranslator::expectEcho(const QList<SynthKey> &keys, int device, qint64 nowMs)
{
    // The whole batch gets one deadline: sent at 5000 ms, its echoes are accepted up to and
    // including 6000 ms.
    for (const SynthKey &key : keys)
        m_echoes.append({ key.xKeycode, key.press, device, nowMs + echoWindowMs });
}

bool X11KeyTranslator::awaitingEcho(qint64 nowMs) const
{
    for (const Echo &echo : m_echoes) {
        if (echo.untilMs >= nowMs)
            return true;
    }
    return false;
}

bool X11KeyTranslator::consumeEcho(const RawKey &key)
{
    // Batches are queued in time order, so expired echoes sit at the front and the loop can stop
    // at the first live one.
    while (!m_echoes.isEmpty() && m_echoes.first().untilMs < key.atMs)
        m_echoes.removeFirst();
    // Echoes come back in the order they were sent, but the server drops a synthesized key
    // it finds pointless (a modifier pressed on the synthetic device while already down
    // there): a match further on means the keys before it will not come.
    for (qsizetype i = 0; i < m_echoes.size(); ++i) {
        const Echo &echo = m_echoes.at(i);
        // Device 0 in the echo matches any source. Otherwise the same key pressed on a real
        // keyboard is not mistaken for an echo.
        const bool sameDevice = echo.device == 0 || echo.device == key.sourceDevice;
        if (sameDevice && echo.xKeycode == key.xKeycode && echo.press == key.press) {
            // Removes the match and everything before it. With 37 down, 55 down, 55 up queued, an
            // incoming 55 down is found at index 1, so two entries go and 55 up remains.
            m_echoes.remove(0, i + 1);
            return true;
        }
    }
    return false;
}

std::optional<KeyEvent> X11KeyTranslator::translate(const RawKey &key)
{
    if (key.xKeycode <= 0 || key.xKeycode > 255)
        return std::nullopt;
    // Our own keys leave the held set as the user's fingers made it.
    if (consumeEcho(key))
        return std::nullopt;

    // The held set covers every keycode, including keys the app does not use, which are turned
    // away only after it is updated.
    const size_t bit = size_t(key.xKeycode);
    if (key.press) {
        if (m_held.test(bit))
            return std::nullopt;
        m_held.set(bit);
    } else {
        if (!m_held.test(bit))
            return std::nullopt;
        m_held.reset(bit);
    }

    const int code = appKeyCode(key.xKeycode);
    if (code == 0)
        return std::nullopt;
    KeyEvent event;
    event.keyCode = code;
    // Taken after the held set changed: a Shift press carries its flag, and its release carries it
    // only if another held key supplies the same flag.
    event.modifierFlags = modifierFlags();
    // These two report presses only. The other known keys report press and release alike, and the
    // flags tell which it was.
    if (code == AppKey::escape || code == AppKey::v) {
        if (!key.press)
            return std::nullopt;
        event.type = KeyEvent::Type::KeyDown;
    } else {
        event.type = KeyEvent::Type::FlagsChanged;
    }
    return event;
}
