#pragma once

#include "service/Records.h"

#include <QDateTime>
#include <QString>
#include <optional>

class Formats;

// The Home page's header strip: the date, the greeting, the hint and today's totals, written
// for a given moment. The totals belong to one day; at any other moment the strip shows zeros
// until the next day's arrive.
class HomeHeader
{
public:
    // formats outlives the header.
    HomeHeader(const Formats &formats, const QDateTime &now);

    QString dateLine(const QDateTime &now) const;
    QString greeting(const QDateTime &now, const QString &name) const;
    static QString greetingFor(int hour, const QString &name);
    static QString hintBefore();
    static QString hintAfter();
    // The hint as styled text: our words with the key name in semibold ink.
    static QString hintMarkup(const QString &keyName);

    // ---- Today's totals
    std::optional<RecordingStats> today() const { return m_today; }
    QDateTime todayStart() const { return m_todayStart; }
    // The totals shown at now: today's, or zeros while they count another day.
    RecordingStats shown(const QDateTime &now) const;
    // Totals counted since since arrived; false when they are older than those held (a load
    // started before midnight that finished late would leave the strip at zeros all day).
    bool applyToday(const QDateTime &since, const RecordingStats &stats);
    // A dictation of today's added (factor +1) or removed (-1); false when nothing changed.
    bool adjustToday(const RemoteRecording &recording, int factor);

    QString wordsText(const QDateTime &now) const;
    static QString wordsLabel(qint64 words);
    QString dictationsText(const QDateTime &now) const;
    static QString dictationsLabel(qint64 dictations);
    QString minutesText(const QDateTime &now) const;

private:
    const Formats &m_formats;
    std::optional<RecordingStats> m_today;
    QDateTime m_todayStart;
};
