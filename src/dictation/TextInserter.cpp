#include "dictation/TextInserter.h"

#include "base/Log.h"
#include "base/Timers.h"
#include "platform/Clipboard.h"
#include "platform/KeySynth.h"

TextInserter::TextInserter(Clipboard &clipboard, KeySynth &keys, Timers &timers, QObject *parent)
    : QObject(parent)
    , m_clipboard(clipboard)
    , m_keys(keys)
    , m_restoreTimer(timers.createTimer(this))
{
    connect(m_restoreTimer, &Timer::timeout, this, &TextInserter::restore);
}

bool TextInserter::restorePending() const
{
    return m_restoreTimer->isActive();
}

bool TextInserter::pasteText(const QString &text)
{
    if (!m_keys.canPaste()) {
        m_clipboard.setText(text);
        qCInfo(lcApp)
            << "Cannot paste into the focused window: transcription copied to clipboard instead of pasted";
        return false;
    }

    // A second paste while a restore is pending must not save our own first text as the
    // user's: keep what was saved before the first, and restore after the last.
    if (!m_restoreTimer->isActive())
        m_saved = m_clipboard.text();
    m_clipboard.setText(text);
    m_placed = text;
    m_keys.paste();
    m_restoreTimer->start(restoreDelayMs);
    return true;
}

void TextInserter::restore()
{
    const std::optional<QString> saved = std::exchange(m_saved, std::nullopt);
    const QString placed = std::exchange(m_placed, QString());
    // Something the user copied in the meantime stays. Compared by content: clipboard
    // managers take ownership of every new content, so ownership says nothing here.
    if (m_clipboard.text() != std::optional<QString>(placed))
        return;
    if (saved)
        m_clipboard.setText(*saved);
    else
        m_clipboard.clear();
}
