#pragma once

#include <QString>

class QQuickView;
struct StoreEnv;

// Onboarding's steps for the screenshot tool, over a fake sound server, paste check and
// accessibility switch: welcome, mic-allow (no microphone yet), mic-settings (asked, still
// none), mic-on, paste-bus-on, paste-bus-off (the paste works, the desktop's accessibility is
// off), paste-no-x11 (no X display with XTest), sign-in (the card), signed-in, tips.
namespace OnboardingShot {

inline constexpr auto states = "welcome, mic-allow, mic-settings, mic-on, paste-bus-on, paste-bus-off, "
                               "paste-no-x11, sign-in, signed-in, tips";

// Replaces the window's view by onboarding on rig's account and brings it to state. False for
// an unknown state or a page that did not load.
bool show(const QString &state, StoreEnv &rig, QQuickView &window);

} // namespace OnboardingShot
