#pragma once

#include "platform/KeySynth.h"

#include <QString>
#include <QStringList>
#include <memory>

// The chord a window pastes with, from its class (WM_CLASS: resClass, resName). Terminals
// known by name get theirs (Shift+Insert for xterm and rxvt-unicode, which paste PRIMARY with
// it; Ctrl+Shift+V for the others); any other window whose class an installed terminal's
// desktop entry names (installedTerminal) gets Ctrl+Shift+V; everything else, a window with
// no class included, Ctrl+V.
PasteChord pasteChordForWindow(const QString &resClass, const QString &resName, bool installedTerminal);

// The window classes of the installed terminal emulators: the applications whose desktop
// entries are in the TerminalEmulator category, named by StartupWMClass or by their id.
// The files are read on a worker thread, at once and again once a folder has changed, so
// a question never waits for them.
class InstalledTerminals
{
public:
    // applicationDirs: the "applications" folders.
    explicit InstalledTerminals(QStringList applicationDirs);
    ~InstalledTerminals();
    InstalledTerminals(const InstalledTerminals &) = delete;
    InstalledTerminals &operator=(const InstalledTerminals &) = delete;

    // Whether an installed terminal's entry names the class. Until the first reading is
    // done: false.
    bool contains(const QString &resClass, const QString &resName);
    // Whether a reading is under way.
    bool isReading() const;

private:
    struct State;
    void readIfChanged();

    std::shared_ptr<State> m_state;
};
