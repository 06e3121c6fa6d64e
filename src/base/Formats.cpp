/*
 * Writes moments and numbers as text through ICU formatters bound to one locale and one zone, both
 * fixed in the constructor. Calendar questions are answered by Qt in m_zone, and ICU gets the same
 * zone by its ID, so headings and times agree. Where ICU cannot deliver, the text comes from
 * QLocale instead. Several formatters are made on first use and kept in the Icu struct, so even
 * const methods change shared state and calls must not overlap between threads.
 */
#include "base/Formats.h"

#include <QHash>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/numberformatter.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace {

QString fromIcu(const icu::UnicodeString &text)
{
    // Both sides hold UTF-16, so the units are copied without conversion. The length is passed
    // because ICU's buffer need not end in a null.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

icu::UnicodeString toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
}

} // namespace

struct Formats::Icu
{
    icu::Locale locale;
    std::unique_ptr<icu::TimeZone> zone;
    std::unique_ptr<icu::DateTimePatternGenerator> patterns;
    std::unique_ptr<icu::DateFormat> shortTime;
    // Keyed by skeleton. A lookup copies the value out of the hash, which shared_ptr allows.
    QHash<QString, std::shared_ptr<icu::SimpleDateFormat>> bySkeleton;
    icu::number::LocalizedNumberFormatter integer;
    QHash<int, icu::number::LocalizedNumberFormatter> decimals;
    QHash<int, icu::number::LocalizedNumberFormatter> scaled;
    // Null until relative() first needs it, and again after a failed creation, so the next call
    // retries.
    std::unique_ptr<icu::RelativeDateTimeFormatter> relative;

    // Returns the cached format or builds it; null when there is no pattern generator or ICU
    // fails. A failure is not cached. The cache keeps ownership of the result.
    icu::SimpleDateFormat *skeleton(const QString &skeleton)
    {
        if (auto found = bySkeleton.value(skeleton))
            return found.get();
        UErrorCode status = U_ZERO_ERROR;
        std::shared_ptr<icu::SimpleDateFormat> format;
        if (patterns) {
            const icu::UnicodeString pattern = patterns->getBestPattern(toIcu(skeleton), status);
            if (U_SUCCESS(status))
                format = std::make_shared<icu::SimpleDateFormat>(pattern, locale, status);
        }
        if (!format || U_FAILURE(status))
            return nullptr;
        // Without this the format would write times in ICU's default zone instead of the one given
        // to Formats.
        format->setTimeZone(*zone);
        bySkeleton.insert(skeleton, format);
        return format.get();
    }

    // The reference points into the hash, and a later insertion may move its entries, so use it at
    // once and do not store it.
    const icu::number::LocalizedNumberFormatter &decimal(int digits)
    {
        auto it = decimals.find(digits);
        if (it == decimals.end())
            it = decimals.insert(digits,
                icu::number::NumberFormatter::withLocale(locale)
                    .precision(icu::number::Precision::fixedFraction(digits))
                    .roundingMode(UNUM_ROUND_HALFEVEN));
        return *it;
    }

    // Formats an integer count of 10^-digits units with exactly digits fraction digits.
    const icu::number::LocalizedNumberFormatter &scaledBy(int digits)
    {
        auto it = scaled.find(digits);
        // The scale moves the decimal point: with digits 1, a count of 125 is written 12.5 and 120
        // is written 12.0.
        if (it == scaled.end())
            it = scaled.insert(digits,
                icu::number::NumberFormatter::withLocale(locale)
                    .scale(icu::number::Scale::powerOfTen(-digits))
                    .precision(icu::number::Precision::fixedFraction(digits))
                    .roundingMode(UNUM_ROUND_HALFEVEN));
        return *it;
    }
};

// An invalid zone becomes UTC. The ICU locale and zone are set first because the formatters below
// are built from them.
Formats::Formats(const QLocale &locale, const QTimeZone &zone)
    : m_locale(locale)
    , m_zone(zone.isValid() ? zone : QTimeZone::utc())
    , m_icu(std::make_unique<Icu>())
{
    Icu &icu = *m_icu;
    // The C locale (LANG=C) is ICU's root, which neither groups digits nor knows plurals
    // ("1 minutes ago"); it is written as plain English, like the rest of the window.
    const QString name = locale.language() == QLocale::C ? QStringLiteral("en_US") : locale.name();
    icu.locale = icu::Locale::createCanonical(name.toLatin1().constData());
    icu.zone.reset(icu::TimeZone::createTimeZone(toIcu(QString::fromLatin1(m_zone.id()))));
    UErrorCode status = U_ZERO_ERROR;
    icu.patterns.reset(icu::DateTimePatternGenerator::createInstance(icu.locale, status));
    // Left null on failure, which makes skeleton() return null and date() use the QLocale long
    // date.
    if (U_FAILURE(status))
        icu.patterns.reset();
    icu.shortTime.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu.locale));
    if (icu.shortTime)
        icu.shortTime->setTimeZone(*icu.zone);
    icu.integer = icu::number::NumberFormatter::withLocale(icu.locale)
                      .precision(icu::number::Precision::integer())
                      .roundingMode(UNUM_ROUND_HALFEVEN);
}

// Defined here because unique_ptr needs the complete Icu type to delete it.
Formats::~Formats() = default;

// The zone decides the day: 23:30 UTC on the 4th is already the 5th at UTC+2.
QDate Formats::day(const QDateTime &moment) const
{
    return moment.toTimeZone(m_zone).date();
}

QDateTime Formats::startOfDay(const QDateTime &moment) const
{
    // Asks for the first moment of the day rather than 00:00, which does not exist where a clock
    // change skips midnight.
    return day(moment).startOfDay(m_zone);
}

QString Formats::date(const QDateTime &moment, const QString &skeleton) const
{
    icu::SimpleDateFormat *format = m_icu->skeleton(skeleton);
    if (!format)
        return m_locale.toString(moment.toTimeZone(m_zone).date(), QLocale::LongFormat);
    icu::UnicodeString text;
    format->format(UDate(moment.toMSecsSinceEpoch()), text);
    return fromIcu(text);
}

QString Formats::shortTime(const QDateTime &moment) const
{
    if (!m_icu->shortTime)
        return m_locale.toString(moment.toTimeZone(m_zone).time(), QLocale::ShortFormat);
    icu::UnicodeString text;
    m_icu->shortTime->format(UDate(moment.toMSecsSinceEpoch()), text);
    return fromIcu(text);
}

// Compares calendar days, not elapsed hours: 23:50 seen at 00:10 is "Yesterday" after twenty
// minutes. That check precedes the year check, so 31 December seen on 1 January is also
// "Yesterday".
QString Formats::dayLabel(const QDateTime &moment, const QDateTime &now) const
{
    const QDate d = day(moment);
    const QDate today = day(now);
    if (d == today)
        return QStringLiteral("Today");
    if (d == today.addDays(-1))
        return QStringLiteral("Yesterday");
    return date(moment, QString::fromLatin1(d.year() == today.year() ? weekdayMonthDay : yearMonthDay));
}

QString Formats::relative(const QDateTime &moment, const QDateTime &now) const
{
    struct Unit
    {
        qint64 seconds;
        URelativeDateTimeUnit unit;
    };
    // Ordered from largest to smallest, since the loop stops at the first unit that fits. Months
    // count as 30 days and years as 365, so 364 days give 12 months.
    static constexpr Unit units[] = {
        { 365 * 86400, UDAT_REL_UNIT_YEAR },
        { 30 * 86400, UDAT_REL_UNIT_MONTH },
        { 7 * 86400, UDAT_REL_UNIT_WEEK },
        { 86400, UDAT_REL_UNIT_DAY },
        { 3600, UDAT_REL_UNIT_HOUR },
        { 60, UDAT_REL_UNIT_MINUTE },
    };
    // Negative for a moment in the past; the sign is put back on the offset after the unit is
    // chosen.
    const qint64 difference = now.secsTo(moment);
    const qint64 magnitude = difference < 0 ? -difference : difference;
    Unit chosen { 1, UDAT_REL_UNIT_SECOND };
    for (const Unit &unit : units) {
        if (magnitude >= unit.seconds) {
            chosen = unit;
            break;
        }
    }
    // Integer division drops the remainder: 90 minutes ago is 5400 / 3600 = 1, so the offset is -1
    // hour.
    const double offset = double(magnitude / chosen.seconds) * (difference < 0 ? -1 : 1);

    UErrorCode status = U_ZERO_ERROR;
    if (!m_icu->relative) {
        m_icu->relative = std::make_unique<icu::RelativeDateTimeFormatter>(
            m_icu->locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_FAILURE(status)) {
            m_icu->relative.reset();
            return m_locale.toString(moment, QLocale::ShortFormat);
        }
    }
    icu::UnicodeString text;
    m_icu->relative->format(offset, chosen.unit, text, status);
    return U_SUCCESS(status) ? fromIcu(text) : m_locale.toString(moment, QLocale::ShortFormat);
}

QString Formats::integer(qint64 value) const
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = m_icu->integer.formatInt(value, status).toString(status);
    return U_SUCCESS(status) ? fromIcu(text) : m_locale.toString(value);
}

// Ties go to the even neighbour: with no fraction digits 2.5 gives 2 and 3.5 gives 4.
QString Formats::decimal(double value, int fractionDigits) const
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text
        = m_icu->decimal(fractionDigits).formatDouble(value, status).toString(status);
    return U_SUCCESS(status) ? fromIcu(text) : m_locale.toString(value, 'f', fractionDigits);
}

// Rounds in integers to a count of the smallest shown unit, then lets ICU place the point. For 1 /
// 8 with two digits, 100 / 8 is 12 with a remainder of 4, a tie; 12 is even, so the text is 0.12.
// A zero denominator reads as zero.
QString Formats::ratio(qint64 numerator, qint64 denominator, int fractionDigits) const
{
    if (denominator == 0)
        return decimal(0, fractionDigits);
    // The sign moves to the numerator because roundHalfEven needs a positive divisor.
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    qint64 scale = 1;
    for (int i = 0; i < fractionDigits; ++i)
        scale *= 10;
    // Exact while numerator * scale fits; the durations and counts shown are far below that.
    const qint64 units = roundHalfEven(numerator * scale, denominator);
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = m_icu->scaledBy(fractionDigits).formatInt(units, status).toString(status);
    return U_SUCCESS(status) ? fromIcu(text)
                             : m_locale.toString(double(units) / double(scale), 'f', fractionDigits);
}

QString Formats::minutes(qint64 durationMs) const
{
    constexpr qint64 minuteMs = 60000;
    // 45,000 ms become 450,000 / 60,000 = 7.5 tenths, a tie that goes to the even 8, so 0.8.
    return ratio(durationMs, minuteMs, durationMs < 10 * minuteMs ? 1 : 0);
}

// Works on the magnitude and restores the sign last, so negative values mirror positive ones: 5 /
// 2 gives 2, 7 / 2 gives 4 and -5 / 2 gives -2.
qint64 Formats::roundHalfEven(qint64 n, qint64 d)
{
    const bool negative = n < 0;
    const qint64 a = negative ? -n : n;
    qint64 q = a / d;
    const qint64 twice = 2 * (a % d);
    if (twice > d || (twice == d && (q % 2) == 1))
        ++q;
    return negative ? -q : q;
}
