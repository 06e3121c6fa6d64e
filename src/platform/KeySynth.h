#pragma once

// The keys that paste in a window. Most applications paste with Ctrl+V; terminals leave
// Ctrl+V to the program they run and paste with Ctrl+Shift+V, and the oldest of them with
// Shift+Insert, which pastes the PRIMARY selection rather than the clipboard.
enum class PasteChord { CtrlV, CtrlShiftV, ShiftInsert };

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

    // The chord the focused window pastes with; Ctrl+V when it cannot tell. Never waits
    // for anything slow (it is asked at every paste).
    virtual PasteChord pasteChord() { return PasteChord::CtrlV; }

    // Sends the chord to the focused window as if typed with no other modifier held.
    // Answers false when nothing could be sent.
    virtual bool paste(PasteChord chord) = 0;
};
