#pragma once

#include "platform/KeySynth.h"
#include "platform/linux/TerminalWindows.h"

#include <QStandardPaths>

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
    X11KeyMonitor &m_monitor;
    InstalledTerminals m_terminals;
};
