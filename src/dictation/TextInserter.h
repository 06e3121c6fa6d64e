#pragma once

#include "platform/Clipboard.h"

#include <QObject>
#include <QString>
#include <optional>

class KeySynth;
class Timer;
class Timers;

// The text of a final as it may be pasted: control characters (C0, DEL and C1) other than
// tab and newline are removed, so an ESC or a BEL sent by the service never acts in a terminal.
QString pasteableText(const QString &text);

// Puts dictated text into the focused application: the text goes on the clipboard (served by
// us, marked as transient for clipboard managers), the focused window's paste chord is
// synthesized (Ctrl+V; Ctrl+Shift+V in terminals; Shift+Insert in xterm-like ones, with the
// text on PRIMARY as well), and once the focused window has fetched the text, or after 1.5 s
// at the latest, the user's own text comes back on each selection used. When no paste can
// reach the focused window the text is only left on the clipboard, and the caller says so.
class TextInserter : public QObject
{
    Q_OBJECT
public:
    // The longest the dictation stays on the clipboard when the target never fetches it.
    static constexpr qint64 restoreBoundMs = 1500;
    // After the target's fetch: a second request (another format of the same paste) still
    // gets the dictation.
    static constexpr qint64 afterFetchMs = 100;

    TextInserter(Clipboard &clipboard, KeySynth &keys, Timers &timers, QObject *parent = nullptr);
    // The clipboard may outlive this object: it stops calling back.
    ~TextInserter() override;

    // True when the paste was synthesized, false when the text was only left on the clipboard.
    bool pasteText(const QString &text);

    bool restorePending() const;
    // Restores at once what a pending restore would.
    void restoreNow();
    // What a quit keeps of its budget for the clipboard manager: it answers at once or never.
    static constexpr int quitHandOverReserveMs = 250;

    // The program is quitting: lets the event loop run until a pending restore has run (at
    // most budgetMs less the hand-over's reserve), so the target still gets the dictation and
    // the user's text is back before we go, then hands the clipboard to a clipboard manager
    // with the rest of the budget. Whether one took it.
    bool settleForQuit(int budgetMs);

Q_SIGNALS:
    // A pending restore has run (or found that the user copied something meanwhile).
    void restoreDone();

private:
    // One selection a paste uses, with what it needs for the restore.
    struct Held
    {
        Clipboard *board = nullptr;
        // What the user had before the first of a run of quick pastes; kept until the restore.
        std::optional<Clipboard::Read> saved;
        // The text this object last put there.
        QString placed;
    };

    void fetched();
    void restore();
    void cancelRestore();
    static void place(Held &held, const QString &text);
    static void putBack(Held &held);

    Clipboard &m_clipboard;
    KeySynth &m_keys;
    Timer *m_bound;
    Timer *m_afterFetch;
    Timer *m_quitCut;
    Held m_main;
    // PRIMARY, for the windows that paste it.
    Held m_primary;
};
