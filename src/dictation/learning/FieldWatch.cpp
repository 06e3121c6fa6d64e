/*
 * Follows one text field after a paste and hands over the word corrections the user makes to the
 * pasted text. begin() looks for the text, trying again through retry(), and then fixes m_element,
 * m_baseline and m_span, against which later readings are compared. From then on tick() reads the
 * field, schedules its successor through onTimer(), and submits when focus leaves or the text
 * rests. m_pending holds the latest answer and m_submitted what was already handed over. start(),
 * stop() and progress() go through the queue, so the state is worked on there and not on the
 * caller's thread.
 */
#include "dictation/learning/FieldWatch.h"

#include "base/Log.h"
#include "dictation/learning/FieldWatchQueue.h"

#include <QStringView>

namespace {

const QString noFocusReason = QStringLiteral("no focused element");
const QString noTextReason = QStringLiteral("field has no readable text");
const QString notFoundReason = QStringLiteral("pasted text not found in the field");

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Narrower than QString::trimmed(): other white space, such as a no-break space, stays in place.
QString trimmedSpacesAndTabs(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTab(text[start]))
        ++start;
    while (end > start && isSpaceOrTab(text[end - 1]))
        --end;
    return text.sliced(start, end - start).toString();
}

// The whole pasted text without its surrounding blanks, then its last line alone when that
// line is a different text of at least three words: an application may keep only the last
// line of a multi-line paste (a single-line entry), and shorter lines are too easily found by
// chance.
QStringList candidates(const QString &pasted)
{
    QStringList out;
    const QString whole = pasted.trimmed();
    if (!whole.isEmpty())
        out.append(whole);
    // whole is already trimmed and so does not end in a line break, which keeps the last line from
    // being empty. "Hi Bob,\nsee you at noon" gives the whole text and "see you at noon";
    // "Hi\nthank you" gives the whole text alone, as its last line has two words.
    qsizetype lineStart = whole.size();
    while (lineStart > 0 && !isLineBreak(whole[lineStart - 1]))
        --lineStart;
    const QString lastLine = trimmedSpacesAndTabs(QStringView(whole).sliced(lineStart));
    if (lastLine != whole && lastLine.split(u' ', Qt::SkipEmptyParts).size() >= 3)
        out.append(lastLine);
    return out;
}

// Where candidate occurs in value, left to right, never overlapping.
QList<qsizetype> occurrences(const QString &candidate, const QString &value)
{
    QList<qsizetype> found;
    for (qsizetype from = 0; from <= value.size();) {
        const qsizetype at = value.indexOf(candidate, from);
        if (at < 0)
            break;
        found.append(at);
        // Moves past the whole match, so "aa" is found in "aaaa" at 0 and 2. The minimum step of 1
        // keeps an empty candidate from looping for ever.
        from = at + qMax<qsizetype>(candidate.size(), 1);
    }
    return found;
}

} // namespace

// The watch has to be owned by a shared_ptr before start() or stop() is called, because both use
// shared_from_this().
std::shared_ptr<FieldWatch> FieldWatch::create(QString pasted, qint64 pid, OnCorrections onCorrections,
    Accessibility &accessibility, ProcessTree &processes, FieldWatchQueue &queue)
{
    return std::shared_ptr<FieldWatch>(
        new FieldWatch(std::move(pasted), pid, std::move(onCorrections), accessibility, processes, queue));
}

// m_startedAt copies m_lastChangeAt, so the class must declare m_lastChangeAt first: members are
// initialised in order of declaration, not in the order written here.
FieldWatch::FieldWatch(QString pasted, qint64 pid, OnCorrections onCorrections, Accessibility &accessibility,
    ProcessTree &processes, FieldWatchQueue &queue)
    : m_pasted(std::move(pasted))
    , m_pid(pid)
    , m_onCorrections(std::move(onCorrections))
    , m_accessibility(accessibility)
    , m_processes(processes)
    , m_queue(queue)
    , m_lastChangeAt(queue.nowMs())
    , m_startedAt(m_lastChangeAt)
{
}

void FieldWatch::start()
{
    m_queue.async([self = shared_from_this()] { self->begin(0); });
}

// Reads the field one last time, so edits made since the last tick are still handed over. Without
// a located field the read does nothing, and setting m_stopped makes a waiting retry return at
// once. A second call has no effect.
void FieldWatch::stop()
{
    m_queue.async([self = shared_from_this()] {
        if (self->m_stopped)
            return;
        self->refresh();
        self->finish();
    });
}

FieldWatch::Progress FieldWatch::progress() const
{
    Progress p;
    // The lambda fills a local variable by reference, so this relies on sync() returning after the
    // lambda has run. Copying on the queue keeps the fields consistent with one another.
    m_queue.sync([this, &p] {
        p.following = m_timer != 0;
        p.stopped = m_stopped;
        p.span = m_span;
        p.spanText = m_spanText;
        p.pending = m_pending;
    });
    return p;
}

// ---------------------------------------------------------------- locating

void FieldWatch::begin(int attempt)
{
    if (m_stopped)
        return;
    const std::optional<AccessibleElement> focused = focusedElement();
    if (!focused) {
        retry(attempt, noFocusReason);
        return;
    }
    // Decided from the role alone: a password field's text is never asked for.
    if (isPasswordField(m_accessibility.role(*focused), m_accessibility.subrole(*focused))) {
        qCInfo(lcApp) << "Correction watch: password field, not watching";
        // Set directly instead of through finish(): nothing has been compared yet, so there is
        // nothing to submit.
        m_stopped = true;
        return;
    }
    const std::optional<QString> value = m_accessibility.value(*focused);
    if (!value) {
        retry(attempt, noTextReason);
        return;
    }
    if (value->size() > maxFieldLength) {
        qCInfo(lcApp) << "Correction watch: field too long, not watching";
        m_stopped = true;
        return;
    }
    std::optional<qsizetype> caret;
    if (const auto selection = m_accessibility.selectedRange(*focused))
        caret = selection->location;
    // The first reading of a field is taken as the field before the paste; focus that moved to
    // another field starts the count over.
    if (m_countedElement != focused) {
        m_countedElement = focused;
        // Counts the text already present, so that an older copy of the same words is not mistaken
        // for the paste.
        m_countsAtPaste = occurrenceCounts(m_pasted, *value);
    }
    std::optional<TextRange> found = locatePasted(m_pasted, *value, caret, m_countsAtPaste);
    // On the last attempt the counts are left out. If the first reading already contained the
    // paste, the count was 1 and stays 1, so the stricter search could not succeed; now that
    // single occurrence is accepted.
    if (!found && attempt >= maxRetries)
        found = locatePasted(m_pasted, *value, caret);
    if (!found) {
        retry(attempt, notFoundReason);
        return;
    }

    const qint64 now = m_queue.nowMs();
    m_element = focused;
    m_baseline = *value;
    m_span = *found;
    m_spanText = m_baseline.sliced(found->location, found->length);
    m_lastValue = value;
    m_lastChangeAt = now;
    // Restarts the clock, so the time spent on retries does not shorten the following period.
    m_startedAt = now;
    qCInfo(lcApp).noquote()
        << QStringLiteral("Correction watch: following the field (%1 characters pasted)").arg(m_span.length);
    // A fresh number marks this chain of ticks; onTimer() ignores a tick that carries another one,
    // and 0 means that nothing is being followed.
    m_timer = ++m_lastTimer;
    scheduleTick(now + tickMs, m_timer);
}

void FieldWatch::retry(int attempt, const QString &reason)
{
    // Attempts count from 0, so begin() runs at most maxRetries + 1 times.
    if (attempt >= maxRetries) {
        qCInfo(lcApp).noquote() << QStringLiteral("Correction watch: giving up, %1").arg(reason);
        m_stopped = true;
        return;
    }
    // Holds a strong reference, unlike scheduleTick(), so the watch lives on until the next
    // attempt even if its owner lets go.
    m_queue.at(
        m_queue.nowMs() + retryDelayMs, [self = shared_from_this(), attempt] { self->begin(attempt + 1); });
}

std::optional<TextRange> FieldWatch::locatePasted(const QString &pasted, const QString &value,
    std::optional<qsizetype> caret, const QList<qsizetype> &countsAtPaste)
{
    const QStringList texts = candidates(pasted);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString &candidate = texts.at(i);
        const QList<qsizetype> found = occurrences(candidate, value);
        // The counts are in the order of candidates(), which occurrenceCounts() uses as well. A
        // missing entry reads as 0, so without counts a single occurrence is enough.
        if (found.isEmpty() || found.size() <= countsAtPaste.value(i, 0))
            continue;
        qsizetype best = found.constLast();
        if (caret) {
            best = found.constFirst();
            for (qsizetype at : std::as_const(found)) {
                // Measures from the end of an occurrence, where the caret stands after a paste.
                // For 5 characters found at 0 and 20 with the caret at 25, the distances are 20
                // and 0, so 20 wins. On a tie the earlier one stays.
                if (qAbs(at + candidate.size() - *caret) < qAbs(best + candidate.size() - *caret))
                    best = at;
            }
        }
        return TextRange { best, candidate.size() };
    }
    return std::nullopt;
}

QList<qsizetype> FieldWatch::occurrenceCounts(const QString &pasted, const QString &value)
{
    QList<qsizetype> counts;
    for (const QString &candidate : candidates(pasted))
        counts.append(occurrences(candidate, value).size());
    return counts;
}

// ---------------------------------------------------------------- following

void FieldWatch::scheduleTick(qint64 dueMs, quint64 timer)
{
    // A weak reference, so a scheduled tick does not keep a dropped watch alive; it finds nothing
    // to lock and the chain ends.
    std::weak_ptr<FieldWatch> weak = weak_from_this();
    m_queue.at(dueMs, [weak, dueMs, timer] {
        if (const auto self = weak.lock())
            self->onTimer(dueMs, timer);
    });
}

void FieldWatch::onTimer(qint64 dueMs, quint64 timer)
{
    if (timer != m_timer)
        return;
    tick();
    // Checked again because tick() may have called finish(), which sets m_timer to 0; no further
    // tick is then scheduled.
    if (timer != m_timer)
        return;
    // A tick that overran its period (slow applications answer in up to half a second per
    // read) lets the missed ticks go rather than running them back to back.
    qint64 next = dueMs + tickMs;
    const qint64 now = m_queue.nowMs();
    // Keeps to the original rhythm and lands strictly after now. If tickMs were 1000, next 5000
    // and now 7300, this would add (2 + 1) × 1000 and give 8000.
    if (next <= now)
        next += ((now - next) / tickMs + 1) * tickMs;
    scheduleTick(next, timer);
}

void FieldWatch::tick()
{
    if (m_stopped || !m_element)
        return;
    // Taken before the read, so a slow answer does not count against the limit until the next
    // tick. Even the tick that goes over it reads once more before finishing.
    const qint64 elapsed = m_queue.nowMs() - m_startedAt;
    const bool readable = refresh();
    if (elapsed > maxFollowMs || !readable) {
        finish();
        return;
    }
    const bool focusedNow = focusedElement() == m_element;
    // Acts on the change from focused to not focused, so a field that stays in the background does
    // not submit on every tick for that reason.
    if (m_wasFocused && !focusedNow)
        submit();
    m_wasFocused = focusedNow;
    // Stays true while the text rests; submit() finds nothing fresh then and returns without a
    // call.
    if (m_queue.nowMs() - m_lastChangeAt >= idleSubmitMs)
        submit();
}

// Returns whether the field could be read, not whether it changed. On failure m_pending is kept,
// so finish() can still submit it.
bool FieldWatch::refresh()
{
    if (!m_element)
        return false;
    const std::optional<QString> value = m_accessibility.value(*m_element);
    if (!value)
        return false;
    // An unchanged text leaves m_lastChangeAt alone, which lets the idle time in tick() build up.
    if (value == m_lastValue)
        return true;
    m_lastValue = value;
    m_lastChangeAt = m_queue.nowMs();
    // The comparison runs against the baseline and not the previous reading, so "Jon" edited
    // through "Jo" to "John" becomes one correction from "Jon" to "John". Restoring the original
    // text gives an empty list, which clears m_pending.
    const CorrectionDiff::TextRange span { m_span.location, m_span.length };
    // No answer (a rewrite, or too much text to compare) keeps what the last answer found.
    if (auto found = CorrectionDiff::corrections(m_baseline, span, m_spanText, *value))
        m_pending = std::move(*found);
    return true;
}

void FieldWatch::submit()
{
    QList<Correction> fresh;
    for (const Correction &c : std::as_const(m_pending)) {
        // Corrections are compared by all four texts, so a word changed once more after being
        // handed over counts as new.
        if (!m_submitted.contains(c))
            fresh.append(c);
    }
    if (fresh.isEmpty())
        return;
    for (const Correction &c : std::as_const(fresh))
        m_submitted.insert(c);
    m_onCorrections(fresh);
}

void FieldWatch::finish()
{
    // Submits before the state is closed. The cleared timer then stops the tick chain and makes
    // progress() report that nothing is followed.
    submit();
    m_stopped = true;
    m_timer = 0;
}

// ---------------------------------------------------------------- reads

std::optional<AccessibleElement> FieldWatch::focusedElement()
{
    std::optional<AccessibleElement> element = m_accessibility.focusedElement();
    // When no focused element is reported overall, the watched process is asked for its own.
    if (!element)
        element = m_accessibility.focusedElement(m_pid);
    if (!element)
        return std::nullopt;
    const std::optional<qint64> owner = m_accessibility.processId(*element);
    // Accepts an element owned by a child of the watched process, since an application may draw
    // its fields in a separate one. An unknown owner is refused, so focus in another program reads
    // as no focus.
    if (!owner || !m_processes.isSameOrDescendant(*owner, m_pid))
        return std::nullopt;
    return element;
}
