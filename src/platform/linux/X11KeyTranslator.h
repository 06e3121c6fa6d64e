#pragma once

#include "platform/KeyEvent.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <bitset>
#include <optional>

// Turns raw X key presses and releases into the app's keyboard events. Knows nothing of the
// X connection, so every rule here is tested without a server.
//
// X keycodes depend on the server's keyboard description, so keys are found by their XKB
// names ("RALT", "AB04", ...) rather than by number. Raw X events carry no modifier state:
// the translator keeps the set of held keys itself. Keys the app synthesizes itself come back
// through the same stream; announced in advance, they are recognised and dropped.
class X11KeyTranslator
{
public:
    // One raw key event as the server reports it.
    struct RawKey
    {
        int xKeycode = 0;
        bool press = false;
        // The X input device the key came from.
        int sourceDevice = 0;
        // Monotonic time of arrival.
        qint64 atMs = 0;
    };

    // One key of a synthesized sequence.
    struct SynthKey
    {
        int xKeycode = 0;
        bool press = false;
    };

    // How long after sending a synthesized key its echo is still expected.
    static constexpr qint64 echoWindowMs = 1000;

    // The XKB key names the app looks for, each with its app key code.
    static const QList<QPair<QByteArray, int>> &knownKeys();

    X11KeyTranslator() = default;
    // keycodesByName: X keycode of each XKB key name present on the keyboard.
    explicit X11KeyTranslator(const QHash<QByteArray, int> &keycodesByName);

    void setKeymap(const QHash<QByteArray, int> &keycodesByName);
    // The X keycode of an app key code, 0 when the keyboard has no such key.
    int xKeycode(int keyCode) const;
    // The app key code of an X keycode, 0 for keys the app does not use.
    int appKeyCode(int xKeycode) const;

    // Seeds the held keys, bit n standing for X keycode n (as the server's keymap query answers).
    void setHeldKeys(const std::bitset<256> &held);
    bool isHeld(int xKeycode) const;
    // X keycodes of the held Shift, Ctrl, Alt and Super keys, in keycode order.
    QList<int> heldModifierKeycodes() const;
    // The modifier flags of the keys held now.
    quint32 modifierFlags() const;

    // Announces keys about to be synthesized from device (0 when it is not known), in order.
    void expectEcho(const QList<SynthKey> &keys, int device, qint64 nowMs);
    // Whether announced echoes are still awaited.
    bool awaitingEcho(qint64 nowMs) const;

    // The app's event for one raw key, or nothing: for an echo of our own keys, a press of a
    // key already held (auto-repeat), a release of a key not held, and keys the app does not
    // use. The event's local flag is left false for the caller to set.
    std::optional<KeyEvent> translate(const RawKey &key);

private:
    struct Echo
    {
        int xKeycode;
        bool press;
        int device;
        qint64 untilMs;
    };

    bool consumeEcho(const RawKey &key);

    QHash<int, int> m_appByX;
    QHash<int, int> m_xByApp;
    std::bitset<256> m_held;
    QList<Echo> m_echoes;
};
