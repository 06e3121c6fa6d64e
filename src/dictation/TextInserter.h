#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class Clipboard;
class KeySynth;
class Timer;
class Timers;

// Puts dictated text into the focused application: the text goes on the clipboard, Ctrl+V is
// synthesized, and 0.2 s later the user's own clipboard text comes back. When no paste can
// reach the focused window the text is only left on the clipboard, and the caller says so.
class TextInserter : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 restoreDelayMs = 200;

    TextInserter(Clipboard &clipboard, KeySynth &keys, Timers &timers, QObject *parent = nullptr);

    // True when the paste was synthesized, false when the text was only left on the clipboard.
    bool pasteText(const QString &text);

    bool restorePending() const;

private:
    void restore();

    Clipboard &m_clipboard;
    KeySynth &m_keys;
    Timer *m_restoreTimer;
    // What the user had before the first of a run of quick pastes; kept until the restore.
    std::optional<QString> m_saved;
    // The text this object last put on the clipboard.
    QString m_placed;
};
