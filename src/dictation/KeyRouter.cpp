#include "dictation/KeyRouter.h"

#include "base/Defaults.h"
#include "dictation/HotkeyCapture.h"

KeyRouter::KeyRouter(
    KeyMonitor &monitor, Defaults &defaults, HotkeyCapture &capture, DictationKeyTarget &target)
    : m_monitor(monitor)
    , m_defaults(defaults)
    , m_capture(capture)
    , m_target(target)
{
    m_monitor.addSink(this);
}

KeyRouter::~KeyRouter()
{
    m_monitor.removeSink(this);
}

void KeyRouter::flagsChanged(const KeyEvent &event)
{
    if (m_capture.isActive())
        return;
    const int key = m_defaults.pushToTalkKeyCode();
    if (event.keyCode != key)
        return;
    const quint32 flag = modifierFlagForKeyCode(key);
    if (flag == 0)
        return;
    // The flag is shared by both keys of a kind, so releasing the chosen key while its twin
    // is held still reads as a press.
    if (event.modifierFlags & flag) {
        // Before anything slower: the key must not come up as a lone modifier tap.
        m_monitor.maskModifierTap();
        m_target.pushToTalkDown();
    } else {
        m_target.pushToTalkUp();
    }
}

bool KeyRouter::keyDown(const KeyEvent &event)
{
    if (event.keyCode == AppKey::escape) {
        if (m_target.hasLiveDictation()) {
            m_target.cancelListening();
            return true;
        }
        if (m_target.hasFinishingDictation()) {
            m_target.cancelTranscription();
            return true;
        }
        return false;
    }
    constexpr quint32 pasteAgain = ModifierFlag::ctrl | ModifierFlag::super;
    if (event.keyCode == AppKey::v && (event.modifierFlags & pasteAgain) == pasteAgain) {
        if (!m_target.hasLastTranscription())
            return false;
        m_target.pasteLastTranscription();
        return true;
    }
    return false;
}
