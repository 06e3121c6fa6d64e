#pragma once

// The user-facing texts whose words differ on Linux (the paste shortcut, the computer, the
// desktop's settings), kept together so that tests and views follow one source.
namespace Wording {

// Left on the clipboard when no paste could be synthesized into the focused window.
inline constexpr auto clipboardFallback = "Copied. Press Ctrl+V to paste";
inline constexpr auto computer = "computer";
inline constexpr auto pasteAgainShortcut = "Ctrl+Super+V";
inline constexpr auto pasteLastTranscriptionItem = "Paste Last Transcription (Ctrl+Super+V)";
// The Recorder page's message when a pairing ends in anything but the service's own refusal.
inline constexpr auto recorderPairingFailed
    = "Pairing didn't finish. Press the recorder's button so its light "
      "blinks fast, keep it near your computer, and try again.";

// The Recorder page, its gestures, its device rows and the pairing panel.
inline constexpr auto recorderIntro
    = "A button in your pocket. Hold it to dictate into your computer from across the room, or double "
      "press to record a note anywhere. Notes come back to your computer as clean text.";
inline constexpr auto recorderBluetoothBanner
    = "Sayvo needs Bluetooth to reach your recorder. Turn it on for Sayvo in your desktop's "
      "Bluetooth settings.";
inline constexpr auto recorderHoldDetail
    = "Hold the button and speak. Let go, and Sayvo types it into whatever you're working in on your "
      "computer, just like the hotkey.";
inline constexpr auto recorderNoteDetail
    = "The light pulses while it records, even far from your computer. Press once to stop. Notes sync "
      "when the recorder is near your computer and appear under Notes.";
inline constexpr auto recorderResetDetail
    = "A new recorder blinks fast while it waits to be paired. Once it's yours, nobody can pair it or "
      "wipe it from its button: it's reset only from Sayvo, on a computer signed in to your account.";
inline constexpr auto recorderKeepNear = "Keep it near your computer. It shows up here:";
inline constexpr auto recorderNotInRangeMessage
    = "A recorder can only be reset while it's connected. Bring it near this computer and press its "
      "button to wake it, then try again.";
inline constexpr auto recorderWentOutOfRange
    = "The recorder went out of range. Bring it near this computer and try again.";
// The push-to-talk key row of the Settings page while it waits for a key. The keys' own names
// come from KeyNames ("Right Alt").
inline constexpr auto pushToTalkCaptureHint = "Press Alt, Ctrl, Super or Shift, left or right. Esc cancels.";
// Start at login: where the program waits once started.
inline constexpr auto startAtLoginDetail = "It waits in the tray, ready for the key.";

// Onboarding. The microphone needs no permission here: the step waits for a microphone the
// sound server lists, and sends the user to the desktop's sound settings when none is there.
inline constexpr auto onboardingWelcomeBody
    = "Hold a key anywhere on your computer, say what you mean, and let go. Sayvo types it out, "
      "cleaned up, wherever you were typing.";
inline constexpr auto onboardingNoMicrophoneNote
    = "Sayvo can't find a microphone. Connect one, or check your desktop's sound settings, and this "
      "page will notice.";
// The paste needs no permission on X11; correction learning needs the desktop's accessibility.
// Chromium and the Electron apps build on it share their fields only when started with the flag
// (turning the desktop's screen-reader switch on instead would start a speaking screen reader on
// GNOME, and a running Chromium does not follow it).
inline constexpr auto onboardingAccessibilityOffNote
    = "Learning from your corrections needs your desktop's accessibility turned on. Chromium and "
      "Electron apps also need to be started with --force-renderer-accessibility.";
inline constexpr auto onboardingTurnAccessibilityOn = "Turn it on";
// Without an X display that takes synthesized keys (a Wayland session) nothing can be allowed.
inline constexpr auto onboardingCopiesForYou
    = "This desktop doesn't let Sayvo type into other apps, so your words will be copied and you "
      "paste them yourself with Ctrl+V.";

} // namespace Wording
