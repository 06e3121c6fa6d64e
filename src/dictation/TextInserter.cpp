#include "dictation/TextInserter.h"

#include "base/Log.h"
#include "base/Timers.h"
#include "platform/KeySynth.h"

#include <QDeadlineTimer>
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
    , m_quitCut(timers.createTimer(this))
    , m_main { &clipboard, {}, {} }
    , m_primary { clipboard.primarySelection(), {}, {} }
{
    connect(m_bound, &Timer::timeout, this, &TextInserter::restore);
    connect(m_afterFetch, &Timer::timeout, this, &TextInserter::restore);
    m_clipboard.setOnFetchedByFocus([this] { fetched(); });
    if (m_primary.board)
        m_primary.board->setOnFetchedByFocus([this] { fetched(); });
}

TextInserter::~TextInserter()
{
    m_clipboard.setOnFetchedByFocus({});
    if (m_primary.board)
        m_primary.board->setOnFetchedByFocus({});
}

bool TextInserter::restorePending() const
{
    return m_bound->isActive();
}

void TextInserter::place(Held &held, const QString &text)
{
    // A second paste while a restore is pending must not save our own first text as the
    // user's: keep what was saved before the first, and restore after the last.
    if (!held.saved)
        held.saved = held.board->read();
    held.board->setTransientText(text);
    held.placed = text;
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

    const PasteChord chord = m_keys.pasteChord();
    place(m_main, text);
    // Shift+Insert pastes PRIMARY (xterm falls back to the clipboard only where it has none).
    if (chord == PasteChord::ShiftInsert && m_primary.board)
        place(m_primary, text);
    m_afterFetch->stop();
    if (!m_keys.paste(chord)) {
        // Nothing was typed: the text stays on the clipboard for the user's own Ctrl+V, as
        // the user's own copy would.
        cancelRestore();
        m_clipboard.setText(text);
        qCInfo(lcApp) << "Could not type the paste keys: transcription copied to clipboard instead of pasted";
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
    m_main.saved.reset();
    m_main.placed.clear();
    // PRIMARY is not where the user looks for a text left to paste: it gets its content back.
    putBack(m_primary);
    if (pending)
        Q_EMIT restoreDone();
}

void TextInserter::restoreNow()
{
    if (restorePending())
        restore();
}

bool TextInserter::settleForQuit(int budgetMs)
{
    QDeadlineTimer deadline(budgetMs);
    if (restorePending()) {
        // Bounded by the restore's own timers and by the budget, whichever ends first.
        QEventLoop loop;
        connect(this, &TextInserter::restoreDone, &loop, &QEventLoop::quit);
        connect(m_quitCut, &Timer::timeout, &loop, &QEventLoop::quit);
        m_quitCut->start(qMax(0, budgetMs - quitHandOverReserveMs));
        loop.exec();
        m_quitCut->stop();
        // A second quit request or the cut ends the wait early: the user's text still comes back.
        restoreNow();
    }
    return m_clipboard.handOver(int(qMax<qint64>(0, deadline.remainingTime())));
}

void TextInserter::putBack(Held &held)
{
    const std::optional<Clipboard::Read> saved = std::exchange(held.saved, std::nullopt);
    const QString placed = std::exchange(held.placed, QString());
    // Something the user copied in the meantime stays. Compared by content: clipboard
    // managers take ownership of every new content, so ownership says nothing here.
    if (!saved || held.board->text() != std::optional<QString>(placed))
        return;
    switch (saved->kind) {
    case Clipboard::Read::Kind::Text:
        held.board->setText(saved->text);
        break;
    case Clipboard::Read::Kind::NoText:
        held.board->clear();
        break;
    case Clipboard::Read::Kind::NoAnswer:
        // What the user had is out of reach: the dictation is better than nothing.
        qCInfo(lcApp) << "The clipboard's owner did not answer in time; the transcription stays on it";
        break;
    }
}

void TextInserter::restore()
{
    m_bound->stop();
    m_afterFetch->stop();
    putBack(m_main);
    putBack(m_primary);
    Q_EMIT restoreDone();
}
