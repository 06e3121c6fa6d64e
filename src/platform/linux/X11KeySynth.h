#pragma once

#include "platform/KeySynth.h"
#include "platform/linux/TerminalWindows.h"

#include <QList>
#include <QStandardPaths>

class X11Keyboard;
class X11KeyMonitor;

// Types the paste chord through XTest on the key monitor's connection, so the monitor knows
// which keys it will see come back as our own. The chord follows the focused window's class:
// terminals paste with their own (see pasteChordForWindow).
class X11KeySynth final : public KeySynth
{
public:
    // applicationDirs: where the installed terminals' desktop entries are found.
    explicit X11KeySynth(X11KeyMonitor &monitor,
        QStringList applicationDirs
        = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation));

    bool canPaste() override;
    bool canSynthesize() override;
    PasteChord pasteChord() override;
    bool paste(PasteChord chord) override;

private:
    // The chord's modifiers and key on this keyboard; false when it lacks one of them.
    bool chordKeys(X11Keyboard &keyboard, PasteChord chord, QList<int> &modifiers, int &key);
    // Presses again the modifiers the user held before the chord and holds still.
    void pressAgain(X11Keyboard &keyboard, const QList<int> &held);
    X11KeyMonitor &m_monitor;
    InstalledTerminals m_terminals;
};
