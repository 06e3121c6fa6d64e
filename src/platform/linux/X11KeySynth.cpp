/*
 * Sends a paste chord as synthesized keys while keeping the modifiers the user holds out of it.
 * paste() resolves the chord to keycodes, releases what is held, types the chord and hands the
 * released keys to pressAgain(). Each batch is announced to the translator before it is sent, so
 * its echoes leave the held set alone, and pressAgain() relies on that set to tell which keys are
 * still down.
 */
#include "platform/linux/X11KeySynth.h"

#include "base/Log.h"
#include "platform/linux/LinuxLog.h"
#include "platform/linux/X11KeyMonitor.h"
#include "platform/linux/X11Keyboard.h"

X11KeySynth::X11KeySynth(X11KeyMonitor &monitor, QStringList applicationDirs)
    : m_monitor(monitor)
    , m_terminals(std::move(applicationDirs))
{
}

bool X11KeySynth::canPaste()
{
    // The keyboard is null when the monitor could not open one. Unlike canSynthesize(), this also
    // needs an X window to receive the chord.
    X11Keyboard *keyboard = m_monitor.keyboard();
    return keyboard && keyboard->hasXTest() && keyboard->focusIsXWindow();
}

bool X11KeySynth::canSynthesize()
{
    X11Keyboard *keyboard = m_monitor.keyboard();
    return keyboard && keyboard->hasXTest();
}

PasteChord X11KeySynth::pasteChord()
{
    X11Keyboard *keyboard = m_monitor.keyboard();
    QString resName, resClass;
    // Without a readable window class the plain Ctrl+V is the fallback.
    if (!keyboard || !keyboard->activeWindowClass(&resName, &resClass))
        return PasteChord::CtrlV;
    // activeWindowClass() fills name then class, while both calls here take class then name. All
    // are QStrings, so a swap would still compile.
    return pasteChordForWindow(resClass, resName, m_terminals.contains(resClass, resName));
}

bool X11KeySynth::paste(PasteChord chord)
{
    X11Keyboard *keyboard = m_monitor.keyboard();
    if (!keyboard || !keyboard->hasXTest())
        return false;
    QList<int> modifiers;
    int key = 0;
    // Resolved before anything is sent, so a missing key leaves the user's held modifiers
    // untouched.
    if (!chordKeys(*keyboard, chord, modifiers, key)) {
        qCWarning(lcDesktop) << "The keyboard lacks a key of the paste chord: nothing pasted";
        return false;
    }

    // The window must see the chord alone: modifiers the user holds (Ctrl+Super of the
    // paste-again chord, say) are let go first and pressed again afterwards.
    X11KeyTranslator &translator = m_monitor.translator();
    // A modifier press still unread would be missing from held and would stay down during the
    // chord.
    m_monitor.catchUp();
    const QList<int> held = translator.heldModifierKeycodes();
    QList<X11KeyTranslator::SynthKey> keys;
    for (int key : held)
        keys.append({ key, false });
    for (int modifier : std::as_const(modifiers))
        keys.append({ modifier, true });
    keys.append({ { key, true }, { key, false } });
    // Released in reverse order: Ctrl+Shift+V goes out as Ctrl down, Shift down, V down, V up,
    // Shift up, Ctrl up.
    for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it)
        keys.append({ *it, false });
    translator.expectEcho(keys, keyboard->xtestDevice(), m_monitor.nowMs());
    keyboard->sendKeys(keys);
    pressAgain(*keyboard, held);
    return true;
}

bool X11KeySynth::chordKeys(X11Keyboard &keyboard, PasteChord chord, QList<int> &modifiers, int &key)
{
    X11KeyTranslator &translator = m_monitor.translator();
    const int ctrl = translator.xKeycode(AppKey::leftCtrl);
    const int shift = translator.xKeycode(AppKey::leftShift);
    switch (chord) {
    case PasteChord::CtrlV:
        modifiers = { ctrl };
        key = keyboard.pasteKeycode();
        break;
    case PasteChord::CtrlShiftV:
        modifiers = { ctrl, shift };
        key = keyboard.pasteKeycode();
        break;
    case PasteChord::ShiftInsert:
        modifiers = { shift };
        key = keyboard.insertKeycode();
        break;
    }
    // Both lookups answer 0 for a key the keyboard lacks, so a single 0 rejects the whole chord.
    return !modifiers.contains(0) && key != 0;
}

void X11KeySynth::pressAgain(X11Keyboard &keyboard, const QList<int> &held)
{
    // Only keys still down are pressed again: one the user let go meanwhile stays up.
    X11KeyTranslator &translator = m_monitor.translator();
    // Reads the user's releases made during the chord. The synthesized releases are dropped as
    // echoes, so isHeld() below still reflects the user's fingers.
    m_monitor.catchUp();
    QList<X11KeyTranslator::SynthKey> again;
    for (int key : held) {
        if (translator.isHeld(key))
            again.append({ key, true });
    }
    if (again.isEmpty())
        return;
    translator.expectEcho(again, keyboard.xtestDevice(), m_monitor.nowMs());
    keyboard.sendKeys(again);
    QList<int> pressed;
    for (const auto &key : again)
        pressed.append(key.xKeycode);
    m_monitor.holdForUser(pressed);
    m_monitor.catchUp();
}
