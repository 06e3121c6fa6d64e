#pragma once

#include "dictation/learning/CorrectionDiff.h"
#include "platform/Accessibility.h"
#include "platform/ProcessTree.h"

#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class FieldWatchQueue;

// One watch of the text field that received a paste: it finds the pasted text in the focused
// field of the application pid (or of a process it started), follows that field for up to two
// minutes, and hands over the word corrections the user makes there, each at most once.
//
// The watch starts as the paste is sent, usually before the application has inserted it: the
// field may already hold an earlier copy of the same words (the same thing said twice). So the
// first reading of a field notes how often the text occurs there, and the copy is taken only
// once the field shows one more. Should it never (the paste was in before the first reading),
// the last attempt takes the copy nearest the caret.
//
// Every state change runs on the field-watch queue; start() and stop() only post work there.
// Scheduled work holds the watch strongly until it has run, while the repeating tick holds it
// weakly, so a watch nobody else keeps ends with its last scheduled step.
class FieldWatch : public std::enable_shared_from_this<FieldWatch>
{
public:
    // Called on the queue, each time with corrections not handed over before.
    using OnCorrections = std::function<void(const QList<Correction> &)>;

    static constexpr qint64 retryDelayMs = 200;
    static constexpr int maxRetries = 10;
    static constexpr qint64 tickMs = 500;
    static constexpr qint64 maxFollowMs = 120'000;
    static constexpr qint64 idleSubmitMs = 3'000;
    static constexpr qsizetype maxFieldLength = 50'000;

    // The queue and the accessibility backend must outlive every piece of work of the watch.
    static std::shared_ptr<FieldWatch> create(QString pasted, qint64 pid, OnCorrections onCorrections,
        Accessibility &accessibility, ProcessTree &processes, FieldWatchQueue &queue);

    FieldWatch(const FieldWatch &) = delete;
    FieldWatch &operator=(const FieldWatch &) = delete;

    // Begins locating the pasted text. Any thread; returns at once.
    void start();
    // Reads the field once more, hands over what is pending and ends the watch. Any thread;
    // returns at once. Does nothing to a watch that has already ended.
    void stop();

    // Where pasted lies in value: the occurrence whose end is nearest the caret (the earlier
    // on a tie), the last one when the caret is unknown. When the whole text is not there, the
    // last line alone is tried, provided it has at least three words. With counts (what
    // occurrenceCounts gave for the field at paste time), a text is taken only when it occurs
    // more often than it did then.
    static std::optional<TextRange> locatePasted(const QString &pasted, const QString &value,
        std::optional<qsizetype> caret, const QList<qsizetype> &countsAtPaste = {});
    // How often each text locatePasted looks for occurs in value, in the order it tries them.
    static QList<qsizetype> occurrenceCounts(const QString &pasted, const QString &value);

    // What a watch is doing, for tests and diagnostics.
    struct Progress
    {
        bool following = false;
        bool stopped = false;
        TextRange span;
        QString spanText;
        QList<Correction> pending;
    };
    // Waits for the queue; never call it from the queue.
    Progress progress() const;

private:
    FieldWatch(QString pasted, qint64 pid, OnCorrections onCorrections, Accessibility &accessibility,
        ProcessTree &processes, FieldWatchQueue &queue);

    // On the queue.
    void begin(int attempt);
    void retry(int attempt, const QString &reason);
    void scheduleTick(qint64 dueMs, quint64 timer);
    void onTimer(qint64 dueMs, quint64 timer);
    void tick();
    bool refresh();
    void submit();
    void finish();
    std::optional<AccessibleElement> focusedElement();

    const QString m_pasted;
    const qint64 m_pid;
    const OnCorrections m_onCorrections;
    Accessibility &m_accessibility;
    ProcessTree &m_processes;
    FieldWatchQueue &m_queue;

    // The field first read while locating, and how often the pasted text occurred in it then.
    std::optional<AccessibleElement> m_countedElement;
    QList<qsizetype> m_countsAtPaste;

    std::optional<AccessibleElement> m_element;
    QString m_baseline;
    TextRange m_span;
    QString m_spanText;
    std::optional<QString> m_lastValue;
    qint64 m_lastChangeAt = 0;
    qint64 m_startedAt = 0;
    bool m_wasFocused = true;
    QList<Correction> m_pending;
    QSet<Correction> m_submitted;
    // The running tick timer's number; 0 when there is none. A tick of an older number is a
    // cancelled timer's and does nothing.
    quint64 m_timer = 0;
    quint64 m_lastTimer = 0;
    bool m_stopped = false;
};
