#pragma once

// Types the paste shortcut into whatever window has the keyboard focus.
class KeySynth
{
public:
    virtual ~KeySynth() = default;

    // Whether a synthesized paste can reach a window now: false when keys cannot be
    // synthesized, or when the focused window is one the synthesized keys would not reach.
    virtual bool canPaste() = 0;

    // Whether this desktop lets keys be synthesized at all (an X display with XTest),
    // whichever window has the focus. Without it every paste is left to the user.
    virtual bool canSynthesize() = 0;

    // Sends Ctrl+V to the focused window as if typed with no other modifier held. Answers
    // false when nothing could be sent.
    virtual bool paste() = 0;
};
