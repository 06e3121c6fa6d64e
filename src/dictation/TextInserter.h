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
// us), Ctrl+V is synthesized, and once the focused window has fetched the text, or after
// 1.5 s at the latest, the user's own clipboard text comes back. When no paste can reach the
// focused window the text is only left on the clipboard, and the caller says so.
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

    // True when the paste was synthesized, false when the text was only left on the clipboard.
    bool pasteText(const QString &text);

    bool restorePending() const;
    // Restores at once what a pending restore would.
    void restoreNow();
    // The program is quitting: lets the event loop run until a pending restore has run, so
    // the target still gets the dictation and the user's text is back before we go, then
    // hands the clipboard to a clipboard manager (at most handOverMs). Whether one took it.
    bool settleForQuit(int handOverMs);

Q_SIGNALS:
    // A pending restore has run (or found that the user copied something meanwhile).
    void restoreDone();

private:
    void fetched();
    void restore();
    void cancelRestore();

    Clipboard &m_clipboard;
    KeySynth &m_keys;
    Timer *m_bound;
    Timer *m_afterFetch;
    // What the user had before the first of a run of quick pastes; kept until the restore.
    std::optional<Clipboard::Read> m_saved;
    // The text this object last put on the clipboard.
    QString m_placed;
};
