#pragma once

#include "platform/KeyEvent.h"

#include <QList>

// Receives the keyboard events of the whole desktop, in the order they happen.
class KeySink
{
public:
    virtual ~KeySink() = default;

    // A modifier key (codes 54 to 62, Caps Lock 57) went down or up.
    virtual void flagsChanged(const KeyEvent &event) = 0;
    // A key went down (auto-repeat is never reported). Answers true when it acted on the
    // key: a local key is then kept from the app's window and from the sinks after this one.
    virtual bool keyDown(const KeyEvent &event) = 0;
};

// Watches the keyboard everywhere on the desktop without taking keys from anyone: keys that
// go to other applications are observed, keys that go to the app's own windows can be kept
// from them by a sink that acts on them. Each physical press is reported once.
class KeyMonitor
{
public:
    virtual ~KeyMonitor() = default;

    // Sinks are called in the order they were added. A sink removes itself before it dies.
    void addSink(KeySink *sink);
    void removeSink(KeySink *sink);

    // False when the desktop gives no way to watch keys (no X display, or one too old).
    virtual bool isAvailable() const = 0;

    // Called right after a modifier key that acts alone (the push-to-talk key) went down:
    // types one key that no application acts on, so that no application sees the modifier
    // tapped alone when it comes up (a lone Alt opens the menu bar). Does nothing where keys
    // cannot be typed.
    virtual void maskModifierTap() { }

protected:
    // For implementations: hand one event to the sinks. Answers whether a sink took a
    // local key-down (the implementation then keeps it from the window).
    bool deliver(const KeyEvent &event);

private:
    QList<KeySink *> m_sinks;
};
