#pragma once

#include "platform/KeyMonitor.h"

#include <functional>

// A keyboard that types what the test says: each call is one event reaching the sinks.
class FakeKeyMonitor final : public KeyMonitor
{
public:
    int masks = 0;
    std::function<void()> onMask;

    bool isAvailable() const override { return true; }
    void maskModifierTap() override
    {
        ++masks;
        if (onMask)
            onMask();
    }

    void flagsChanged(int keyCode, quint32 modifierFlags, bool local = false)
    {
        deliver({ KeyEvent::Type::FlagsChanged, keyCode, modifierFlags, local });
    }

    // Answers whether the key was kept from the app's window.
    bool keyDown(int keyCode, quint32 modifierFlags, bool local = false)
    {
        return deliver({ KeyEvent::Type::KeyDown, keyCode, modifierFlags, local });
    }
};

// A sink that keeps every event it is given and lets each pass on: placed after the router,
// it shows what the router let through and when a monitor has caught up.
class RecordingSink final : public KeySink
{
public:
    QList<KeyEvent> seen;
    void flagsChanged(const KeyEvent &event) override { seen.append(event); }
    bool keyDown(const KeyEvent &event) override
    {
        seen.append(event);
        return false;
    }
};
