#pragma once

#include "platform/KeyMonitor.h"

// A keyboard that types what the test says: each call is one event reaching the sinks.
class FakeKeyMonitor final : public KeyMonitor
{
public:
    bool isAvailable() const override { return true; }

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
