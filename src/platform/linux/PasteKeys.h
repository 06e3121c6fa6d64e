#pragma once

#include "platform/KeySynth.h"

#include <QList>
#include <linux/input-event-codes.h>

// The keys of a paste chord as the kernel names them, in the order they go down (they come
// up in the reverse order): the same for the virtual keyboard and the desktop's keyboard.
inline QList<int> pasteKeys(PasteChord chord)
{
    switch (chord) {
    case PasteChord::CtrlShiftV:
        return { KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_V };
    case PasteChord::ShiftInsert:
        return { KEY_LEFTSHIFT, KEY_INSERT };
    case PasteChord::CtrlV:
        break;
    }
    return { KEY_LEFTCTRL, KEY_V };
}
