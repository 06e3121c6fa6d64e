#include "platform/linux/X11KeySynth.h"

#include "base/Log.h"
#include "platform/linux/LinuxLog.h"
#include "platform/linux/X11KeyMonitor.h"
#include "platform/linux/X11Keyboard.h"

X11KeySynth::X11KeySynth(X11KeyMonitor &monitor)
    : m_monitor(monitor)
{
}

bool X11KeySynth::canPaste()
{
    X11Keyboard *keyboard = m_monitor.keyboard();
    return keyboard && keyboard->hasXTest() && keyboard->focusIsXWindow();
}

bool X11KeySynth::canSynthesize()
{
    X11Keyboard *keyboard = m_monitor.keyboard();
    return keyboard && keyboard->hasXTest();
}

bool X11KeySynth::paste()
{
    X11Keyboard *keyboard = m_monitor.keyboard();
    if (!keyboard || !keyboard->hasXTest())
        return false;
    X11KeyTranslator &translator = m_monitor.translator();
    const int ctrl = translator.xKeycode(AppKey::leftCtrl);
    const int v = keyboard->pasteKeycode();
    if (ctrl == 0 || v == 0) {
        qCWarning(lcDesktop) << "The keyboard has no Ctrl or V key: nothing pasted";
        return false;
    }

    // The window must see Ctrl+V alone: modifiers the user holds (Ctrl+Super of the paste-again
    // chord, say) are let go first and pressed again afterwards.
    m_monitor.catchUp();
    const QList<int> held = translator.heldModifierKeycodes();
    QList<X11KeyTranslator::SynthKey> keys;
    for (int key : held)
        keys.append({ key, false });
    keys.append({ { ctrl, true }, { v, true }, { v, false }, { ctrl, false } });
    translator.expectEcho(keys, keyboard->xtestDevice(), m_monitor.nowMs());
    keyboard->sendKeys(keys);

    // Only keys still down are pressed again: one the user let go meanwhile stays up.
    m_monitor.catchUp();
    QList<X11KeyTranslator::SynthKey> again;
    for (int key : held) {
        if (translator.isHeld(key))
            again.append({ key, true });
    }
    if (!again.isEmpty()) {
        translator.expectEcho(again, keyboard->xtestDevice(), m_monitor.nowMs());
        keyboard->sendKeys(again);
        QList<int> pressed;
        for (const auto &key : again)
            pressed.append(key.xKeycode);
        m_monitor.holdForUser(pressed);
        m_monitor.catchUp();
    }
    return true;
}
