#pragma once

#include "platform/KeyEvent.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <optional>

// Turns the key events of the keyboards' input devices (Linux key codes, as in
// <linux/input-event-codes.h>) into the app's keyboard events. Several keyboards may be
// plugged in: a key counts as held while any of them holds it, so the events reach the
// app only when that changes. Knows nothing of files, so every rule is tested without one.
class EvdevKeyTranslator
{
public:
    // The value of an EV_KEY event.
    enum Value { Release = 0, Press = 1, Repeat = 2 };

    // The app key code of a Linux key code; 0 for keys the app does not use. The letter V is
    // the key at V's place on a US keyboard, as X11's positional key names have it.
    static int appKeyCode(int linuxCode);
    // The Linux key code of an app key code; 0 for codes the app does not know.
    static int linuxCode(int appKeyCode);

    // The app's event for one key event of device, or nothing: for auto-repeat, a press of
    // a key another keyboard already holds, a release that leaves it held elsewhere or that
    // was never pressed, and keys the app does not use.
    std::optional<KeyEvent> translate(int device, int linuxCode, int value);
    // The device is gone: the keys it held are let go, the last pressed first, and the app's
    // events come back for those no other keyboard holds.
    QList<KeyEvent> removeDevice(int device);
    // The device's held keys are unknown (its events were dropped): let go, as above.
    QList<KeyEvent> forgetHeld(int device) { return removeDevice(device); }

    quint32 modifierFlags() const;
    bool isHeld(int appKeyCode) const;

private:
    KeyEvent eventFor(int appCode) const;

    // The app keys each device holds, in the order pressed.
    QHash<int, QList<int>> m_held;
};
