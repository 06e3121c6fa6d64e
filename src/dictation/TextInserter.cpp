#include "dictation/TextInserter.h"

#include "base/Log.h"
#include "base/Timers.h"
#include "platform/KeySynth.h"

#include <QEventLoop>

QString pasteableText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || (u >= 0x7f && u <= 0x9f);
        if (!control || u == u'\t' || u == u'\n')
            out.append(c);
    }
    return out;
}

TextInserter::TextInserter(Clipboard &clipboard, KeySynth &keys, Timers &timers, QObject *parent)
    : QObject(parent)
    , m_clipboard(clipboard)
    , m_keys(keys)
    , m_bound(timers.createTimer(this))
    , m_afterFetch(timers.createTimer(this))
{
    connect(m_bound, &Timer::timeout, this, &TextInserter::restore);
    connect(m_afterFetch, &Timer::timeout, this, &TextInserter::restore);
    m_clipboard.setOnFetchedByFocus([this] { fetched(); });
}

bool TextInserter::restorePending() const
{
    return m_bound->isActive();
}

bool TextInserter::pasteText(const QString &text)
{
    if (!m_keys.canPaste()) {
        cancelRestore();
        m_clipboard.setText(text);
        qCInfo(lcApp)
            << "Cannot paste into the focused window: transcription copied to clipboard instead of pasted";
        return false;
    }

    // A second paste while a restore is pending must not save our own first text as the
    // user's: keep what was saved before the first, and restore after the last.
    if (!restorePending())
        m_saved = m_clipboard.read();
    m_clipboard.setText(text);
    m_placed = text;
    m_afterFetch->stop();
    if (!m_keys.paste()) {
        // Nothing was typed: the text stays on the clipboard for the user's own Ctrl+V.
        cancelRestore();
        qCInfo(lcApp) << "Could not type Ctrl+V: transcription copied to clipboard instead of pasted";
        return false;
    }
    m_bound->start(restoreBoundMs);
    return true;
}

void TextInserter::fetched()
{
    if (restorePending())
        m_afterFetch->start(afterFetchMs);
}

void TextInserter::cancelRestore()
{
    const bool pending = restorePending();
    m_bound->stop();
    m_afterFetch->stop();
    m_saved.reset();
    m_placed.clear();
    if (pending)
        Q_EMIT restoreDone();
}

void TextInserter::restoreNow()
{
    if (restorePending())
        restore();
}

bool TextInserter::settleForQuit(int handOverMs)
{
    if (restorePending()) {
        // Bounded by the restore's own timers (1.5 s at most).
        QEventLoop loop;
        connect(this, &TextInserter::restoreDone, &loop, &QEventLoop::quit);
        loop.exec();
        // A second quit request ends the wait early: the user's text still comes back.
        restoreNow();
    }
    return m_clipboard.handOver(handOverMs);
}

void TextInserter::restore()
{
    m_bound->stop();
    m_afterFetch->stop();
    const std::optional<Clipboard::Read> saved = std::exchange(m_saved, std::nullopt);
    const QString placed = std::exchange(m_placed, QString());
    // Something the user copied in the meantime stays. Compared by content: clipboard
    // managers take ownership of every new content, so ownership says nothing here.
    if (saved && m_clipboard.text() == std::optional<QString>(placed)) {
        switch (saved->kind) {
        case Clipboard::Read::Kind::Text:
            m_clipboard.setText(saved->text);
            break;
        case Clipboard::Read::Kind::NoText:
            m_clipboard.clear();
            break;
        case Clipboard::Read::Kind::NoAnswer:
            // What the user had is out of reach: the dictation is better than nothing.
            qCInfo(lcApp) << "The clipboard's owner did not answer in time; the transcription stays on it";
            break;
        }
    }
    Q_EMIT restoreDone();
}
