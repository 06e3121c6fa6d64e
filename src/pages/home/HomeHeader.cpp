/*
 * Builds the header strip's texts from a moment the caller passes in and the shared formats;
 * nothing here reads a clock. The totals and the start of the day they count are kept together:
 * applyToday sets both, adjustToday changes only the totals, and the number texts read them
 * through shown, which compares the days first.
 */
#include "pages/home/HomeHeader.h"

#include "base/Formats.h"
#include "base/Wording.h"
#include "shell/kit/Palette.h"

#include <QColor>
#include <algorithm>

HomeHeader::HomeHeader(const Formats &formats, const QDateTime &now)
    : m_formats(formats)
    , m_todayStart(formats.startOfDay(now))
{
}

QString HomeHeader::dateLine(const QDateTime &now) const
{
    return m_formats.date(now, QString::fromLatin1(Formats::weekdayMonthDay));
}

QString HomeHeader::greetingFor(int hour, const QString &name)
{
    QString text;
    // Hours 0 to 4 fall through to "Hello": 04:59 still gives "Hello", 05:00 gives "Good morning".
    if (hour >= 5 && hour <= 11)
        text = QStringLiteral("Good morning");
    else if (hour >= 12 && hour <= 16)
        text = QStringLiteral("Good afternoon");
    else if (hour >= 17 && hour <= 23)
        text = QStringLiteral("Good evening");
    else
        text = QStringLiteral("Hello");
    if (!name.isEmpty())
        text += QStringLiteral(", ") + name;
    return text;
}

QString HomeHeader::greeting(const QDateTime &now, const QString &name) const
{
    // The hour is taken in the formats' zone, so the greeting agrees with the strip's day whatever
    // zone now carries.
    return greetingFor(now.toTimeZone(m_formats.timeZone()).time().hour(), name);
}

QString HomeHeader::hintBefore()
{
    return QStringLiteral("Hold ");
}

QString HomeHeader::hintAfter()
{
    return QStringLiteral(" anywhere on your %1, speak, and let go. Double-press it to go hands-free.")
        .arg(QString::fromLatin1(Wording::computer));
}

QString HomeHeader::hintMarkup(const QString &keyName)
{
    // Every piece of text is escaped because the result is read as markup, where a "<" in a key
    // name would otherwise open a tag.
    return hintBefore().toHtmlEscaped()
        + QStringLiteral("<b><font color=\"%1\">").arg(QColor(Palette::ink).name()) + keyName.toHtmlEscaped()
        + QStringLiteral("</font></b>") + hintAfter().toHtmlEscaped();
}

// ---- Today's totals

RecordingStats HomeHeader::shown(const QDateTime &now) const
{
    if (m_today && m_formats.sameDay(m_todayStart, now))
        return *m_today;
    return {};
}

bool HomeHeader::applyToday(const QDateTime &since, const RecordingStats &stats)
{
    // An equal start passes, so a reload on the same day replaces the totals.
    if (m_today && since < m_todayStart)
        return false;
    m_todayStart = since;
    m_today = stats;
    return true;
}

bool HomeHeader::adjustToday(const RemoteRecording &recording, int factor)
{
    // Without totals there is nothing to correct, and a dictation of another day was never part of
    // these.
    if (!m_today || !m_formats.sameDay(recording.createdAt, m_todayStart))
        return false;
    // Stops at zero: taking a 5-word dictation out of a total of 3 words leaves 0, not -2.
    const auto clamp = [](qint64 v) { return std::max<qint64>(0, v); };
    m_today->dictations = clamp(m_today->dictations + factor);
    m_today->words = clamp(m_today->words + factor * recording.words);
    m_today->durationMs = clamp(m_today->durationMs + factor * recording.durationMs);
    return true;
}

QString HomeHeader::wordsText(const QDateTime &now) const
{
    return m_formats.integer(shown(now).words);
}

QString HomeHeader::wordsLabel(qint64 words)
{
    return words == 1 ? QStringLiteral("word today") : QStringLiteral("words today");
}

QString HomeHeader::dictationsText(const QDateTime &now) const
{
    return m_formats.integer(shown(now).dictations);
}

QString HomeHeader::dictationsLabel(qint64 dictations)
{
    return dictations == 1 ? QStringLiteral("dictation") : QStringLiteral("dictations");
}

QString HomeHeader::minutesText(const QDateTime &now) const
{
    return m_formats.minutes(shown(now).durationMs);
}
