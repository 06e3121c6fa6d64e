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

// The push-to-talk key row of the Settings page while it waits for a key. The keys' own names
// come from KeyNames ("Right Alt").
inline constexpr auto pushToTalkCaptureHint = "Press Alt, Ctrl, Super or Shift, left or right. Esc cancels.";
// Start at login: where the program waits once started.
inline constexpr auto startAtLoginDetail = "It waits in the tray, ready for the key.";

} // namespace Wording
