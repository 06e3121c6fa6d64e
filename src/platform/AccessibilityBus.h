#pragma once

// Whether the desktop's accessibility bus is turned on, and turning it on for the session.
// Applications publish their text fields there only while it is on, and correction learning
// reads them there. Separate from Accessibility, whose reads run on the correction watch's
// thread: this is asked and changed from the main thread, by the views that offer it.
class AccessibilityBus
{
public:
    enum class State {
        Absent, // no session bus, or no accessibility bus on it: nothing to offer
        Off,
        On,
    };

    // Each question waits at most this long for the desktop's answer.
    static constexpr int callTimeoutMs = 300;

    virtual ~AccessibilityBus() = default;

    // Asked afresh on every call; never prompts and never starts anything.
    virtual State state() = 0;
    // Turns the desktop's accessibility on until the session ends; false when there is none
    // or it refused.
    virtual bool turnOn() = 0;
};
