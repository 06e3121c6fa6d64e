/*
 * Key codes are turned into labels, offered as a fixed list and recognised in flag changes; the
 * name switch and the code list spell out the same eight keys separately, so both need the edit
 * when a key is added.
 */
#include "dictation/KeyNames.h"

namespace KeyNames {

QString pushToTalkKeyName(int keyCode)
{
    switch (keyCode) {
    case AppKey::rightSuper:
        return QStringLiteral("Right Super");
    case AppKey::leftSuper:
        return QStringLiteral("Left Super");
    case AppKey::leftShift:
        return QStringLiteral("Left Shift");
    case AppKey::leftAlt:
        return QStringLiteral("Left Alt");
    case AppKey::leftCtrl:
        return QStringLiteral("Left Ctrl");
    case AppKey::rightShift:
        return QStringLiteral("Right Shift");
    case AppKey::rightAlt:
        return QStringLiteral("Right Alt");
    case AppKey::rightCtrl:
        return QStringLiteral("Right Ctrl");
    default:
        return QStringLiteral("Key %1").arg(keyCode);
    }
}

QList<int> pushToTalkKeyCodes()
{
    return { AppKey::rightSuper, AppKey::leftSuper, AppKey::leftShift, AppKey::leftAlt, AppKey::leftCtrl,
        AppKey::rightShift, AppKey::rightAlt, AppKey::rightCtrl };
}

std::optional<int> capturedPushToTalkKey(const KeyEvent &event)
{
    if (event.type != KeyEvent::Type::FlagsChanged)
        return std::nullopt;
    // The event's flags describe the whole modifier state, so the test uses the flag of the key
    // that changed: Left Shift released while Left Ctrl is held captures nothing.
    const quint32 flag = modifierFlagForKeyCode(event.keyCode);
    if (flag == 0 || !(event.modifierFlags & flag))
        return std::nullopt;
    return event.keyCode;
}

} // namespace KeyNames
