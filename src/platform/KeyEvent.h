#pragma once

#include <QMetaType>
#include <QtGlobal>

// The keyboard vocabulary the app speaks everywhere above the platform layer. Key codes and
// modifier flags are the app's own, stable numbers (they are what "pushToTalkKeyCode" has
// always stored), independent of the X server's keycodes, which never leave the backend.
namespace AppKey {
inline constexpr int v = 9;
inline constexpr int escape = 53;
inline constexpr int rightSuper = 54;
inline constexpr int leftSuper = 55;
inline constexpr int leftShift = 56;
inline constexpr int capsLock = 57;
inline constexpr int leftAlt = 58;
inline constexpr int leftCtrl = 59;
inline constexpr int rightShift = 60;
inline constexpr int rightAlt = 61;
inline constexpr int rightCtrl = 62;
} // namespace AppKey

namespace ModifierFlag {
inline constexpr quint32 shift = 0x20000;
inline constexpr quint32 ctrl = 0x40000;
inline constexpr quint32 alt = 0x80000;
inline constexpr quint32 super = 0x100000;
} // namespace ModifierFlag

// The flag a modifier key sets while it is held; 0 for keys that are not modifiers
// (Caps Lock included: it locks rather than being held).
constexpr quint32 modifierFlagForKeyCode(int keyCode)
{
    switch (keyCode) {
    case AppKey::rightSuper:
    case AppKey::leftSuper:
        return ModifierFlag::super;
    case AppKey::leftShift:
    case AppKey::rightShift:
        return ModifierFlag::shift;
    case AppKey::leftAlt:
    case AppKey::rightAlt:
        return ModifierFlag::alt;
    case AppKey::leftCtrl:
    case AppKey::rightCtrl:
        return ModifierFlag::ctrl;
    default:
        return 0;
    }
}

// One keyboard event as the monitors report it.
struct KeyEvent
{
    enum class Type { FlagsChanged, KeyDown };

    Type type = Type::KeyDown;
    int keyCode = 0;
    // The modifier flags after the event: a kind's flag is set while either of its keys is held.
    quint32 modifierFlags = 0;
    // True when the key went to one of the app's own windows; only such a key-down can be
    // kept from the window. Every other key belongs to another application and is only observed.
    bool local = false;

    bool operator==(const KeyEvent &) const = default;
};

Q_DECLARE_METATYPE(KeyEvent)
