#pragma once

#include "platform/KeyEvent.h"

#include <QList>
#include <QString>
#include <optional>

// The keys that can serve as the push-to-talk key, as the Settings page, the Home page's
// hint and the dictation controller name and test them.
namespace KeyNames {

// "Right Alt", "Left Super", ...; "Key " and the code for any key that is not one of the
// eight modifier keys (Caps Lock included).
QString pushToTalkKeyName(int keyCode);

// The eight codes a user can choose, in code order.
QList<int> pushToTalkKeyCodes();

// The key a capture of a new push-to-talk key takes from a flag change: one of the eight
// keys, and only as it goes down (its flag set in the event). Nothing for any other event.
std::optional<int> capturedPushToTalkKey(const KeyEvent &event);

} // namespace KeyNames
