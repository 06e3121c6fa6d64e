#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <memory>

// Dates, times and numbers as the user's locale writes them, in the user's time zone, through
// ICU (Qt's QLocale knows no date skeletons and rounds half away from zero). One instance is
// shared by a window's pages; the formatters are built once and reused, so a list of thousands
// of rows formats cheaply. Main thread only.
class Formats
{
public:
    // The CLDR skeletons of the day headings: weekday, day and month; day, month and year.
    static constexpr auto weekdayMonthDay = "EEEEMMMMd";
    static constexpr auto yearMonthDay = "yMMMMd";

    explicit Formats(const QLocale &locale = QLocale(), const QTimeZone &zone = QTimeZone::systemTimeZone());
    ~Formats();
    Formats(const Formats &) = delete;
    Formats &operator=(const Formats &) = delete;

    QLocale locale() const { return m_locale; }
    QTimeZone timeZone() const { return m_zone; }

    // ---- The calendar, in the user's zone.
    QDate day(const QDateTime &moment) const;
    QDateTime startOfDay(const QDateTime &moment) const;
    bool sameDay(const QDateTime &a, const QDateTime &b) const { return day(a) == day(b); }

    // ---- Dates and times.
    // moment written by the locale's best pattern for a CLDR skeleton ("EEEEMMMMd" ...).
    QString date(const QDateTime &moment, const QString &skeleton) const;
    // The locale's short time without a date (US English: 9:41 AM, with ICU's narrow space).
    QString shortTime(const QDateTime &moment) const;
    // The heading of the day holding moment, seen at now: "Today", "Yesterday", the weekday,
    // day and month within now's year, else day, month and year.
    QString dayLabel(const QDateTime &moment, const QDateTime &now) const;
    // moment relative to now in the locale's named phrase with wide units: "yesterday",
    // "2 hours ago", "last week"; the largest unit of which a whole one has passed.
    QString relative(const QDateTime &moment, const QDateTime &now) const;

    // ---- Numbers.
    // With the locale's digit grouping (12,345).
    QString integer(qint64 value) const;
    // With exactly fractionDigits fraction digits, rounded to nearest, ties to even.
    QString decimal(double value, int fractionDigits) const;
    // numerator / denominator exactly (no binary fraction on the way), rounded to
    // fractionDigits digits with ties to even, in the locale's decimal format.
    QString ratio(qint64 numerator, qint64 denominator, int fractionDigits) const;
    // A duration in minutes: one fraction digit below 10 minutes, none from 10 on (chosen
    // before rounding, so 9 min 59 s read 10.0), ties to even in whole milliseconds
    // (12 min 30 s read 12).
    QString minutes(qint64 durationMs) const;

    // n / d rounded to an integer, ties to even (d > 0).
    static qint64 roundHalfEven(qint64 n, qint64 d);

private:
    struct Icu;
    QLocale m_locale;
    QTimeZone m_zone;
    std::unique_ptr<Icu> m_icu;
};
