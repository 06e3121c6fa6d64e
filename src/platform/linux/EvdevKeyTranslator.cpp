/*
 * Keeps, for each device, the list of app keys it holds, and derives both the events and the
 * modifier flags from those lists. translate and removeDevice change the lists first and build the
 * event afterwards, so an event's flags describe the keyboard after the change.
 */
#include "platform/linux/EvdevKeyTranslator.h"

#include <linux/input-event-codes.h>

namespace {
struct KnownKey
{
    int linuxCode;
    int appCode;
};

constexpr KnownKey evdevKeys[] = {
    { KEY_RIGHTMETA, AppKey::rightSuper },
    { KEY_LEFTMETA, AppKey::leftSuper },
    { KEY_LEFTSHIFT, AppKey::leftShift },
    { KEY_CAPSLOCK, AppKey::capsLock },
    { KEY_LEFTALT, AppKey::leftAlt },
    { KEY_LEFTCTRL, AppKey::leftCtrl },
    { KEY_RIGHTSHIFT, AppKey::rightShift },
    { KEY_RIGHTALT, AppKey::rightAlt },
    { KEY_RIGHTCTRL, AppKey::rightCtrl },
    { KEY_ESC, AppKey::escape },
    { KEY_V, AppKey::v },
};

// These keys are reported as KeyDown on press and not at all on release; the others give
// FlagsChanged both ways.
bool isActionKey(int appCode)
{
    return appCode == AppKey::escape || appCode == AppKey::v;
}
} // namespace

int EvdevKeyTranslator::appKeyCode(int linuxCode)
{
    for (const KnownKey &key : evdevKeys) {
        if (key.linuxCode == linuxCode)
            return key.appCode;
    }
    return 0;
}

int EvdevKeyTranslator::linuxCode(int appKeyCode)
{
    for (const KnownKey &key : evdevKeys) {
        if (key.appCode == appKeyCode)
            return key.linuxCode;
    }
    return 0;
}

bool EvdevKeyTranslator::isHeld(int appKeyCode) const
{
    for (const QList<int> &keys : m_held) {
        if (keys.contains(appKeyCode))
            return true;
    }
    return false;
}

quint32 EvdevKeyTranslator::modifierFlags() const
{
    quint32 flags = 0;
    for (const QList<int> &keys : m_held) {
        for (int code : keys)
            flags |= modifierFlagForKeyCode(code);
    }
    return flags;
}

KeyEvent EvdevKeyTranslator::eventFor(int appCode) const
{
    KeyEvent event;
    event.keyCode = appCode;
    event.modifierFlags = modifierFlags();
    event.type = isActionKey(appCode) ? KeyEvent::Type::KeyDown : KeyEvent::Type::FlagsChanged;
    return event;
}

std::optional<KeyEvent> EvdevKeyTranslator::translate(int device, int linuxCode, int value)
{
    const int appCode = appKeyCode(linuxCode);
    if (appCode == 0 || (value != Press && value != Release))
        return std::nullopt;
    QList<int> &keys = m_held[device];
    if (value == Press) {
        if (keys.contains(appCode))
            return std::nullopt;
        // Must be asked before the append, after which isHeld would be true for every press.
        const bool heldElsewhere = isHeld(appCode);
        keys.append(appCode);
        if (heldElsewhere)
            return std::nullopt;
        return eventFor(appCode);
    }
    // The key leaves this device's list first, so isHeld then speaks for the other keyboards
    // alone. A failed removal means the press was never recorded.
    if (!keys.removeOne(appCode) || isHeld(appCode) || isActionKey(appCode))
        return std::nullopt;
    return eventFor(appCode);
}

QList<KeyEvent> EvdevKeyTranslator::removeDevice(int device)
{
    QList<KeyEvent> events;
    QList<int> keys = m_held.value(device);
    while (!keys.isEmpty()) {
        const int appCode = keys.takeLast();
        // Stored back on each round so that isHeld and the flags see the shorter list. With left
        // Ctrl and then left Shift held, the first event is for Shift with Ctrl still in its
        // flags, the second for Ctrl with neither.
        m_held[device] = keys;
        if (isHeld(appCode) || isActionKey(appCode))
            continue;
        events.append(eventFor(appCode));
    }
    m_held.remove(device);
    return events;
}
