#pragma once

#include <QString>

class QQuickView;
class Shell;
struct PageServices;
struct StoreEnv;

// The Settings page's looks for the screenshot tool.
namespace SettingsShot {

// The states: account (named, with a pace), loading (no account known yet), zero (0 words),
// capturing (waiting for a push-to-talk key), missing-mic (the menu open on a remembered
// microphone that is not connected) and name-failed (a refused name save).
inline constexpr auto states = "account, loading, zero, capturing, missing-mic, name-failed";

// Selects the Settings section, gives the page its services in services (fakes for the
// desktop, rig's stores for the account; made for window and gone with it) and brings it to
// state once the window shows. False for an unknown state.
bool prepare(const QString &state, StoreEnv &rig, Shell &shell, QQuickView &window, PageServices &services);

} // namespace SettingsShot
