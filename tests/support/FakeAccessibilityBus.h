#pragma once

#include "platform/AccessibilityBus.h"

// The desktop's accessibility switch as a value the test sets; counts the questions.
class FakeAccessibilityBus final : public AccessibilityBus
{
public:
    State current = State::Off;
    bool refuses = false; // turnOn() fails and changes nothing
    int reads = 0;
    int turnOns = 0;

    State state() override
    {
        ++reads;
        return current;
    }
    bool turnOn() override
    {
        ++turnOns;
        if (refuses || current == State::Absent)
            return false;
        current = State::On;
        return true;
    }
};
