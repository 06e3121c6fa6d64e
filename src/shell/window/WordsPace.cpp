/*
 * Turns a word count and an optional daily rate into phrases and warning colours. days() divides
 * one by the other, and description() picks a phrase from the result, which paceSentence() and
 * accessibilityLabel() reuse. Where the phrase or warning depends on the days left, isOut() is
 * tested first.
 */
#include "shell/window/WordsPace.h"

#include "shell/kit/Palette.h"

#include <cmath>

namespace {

QString grouped(qint64 value, const QLocale &locale)
{
    // Counts are never written with the locale's own digits or without grouping.
    QLocale numbers = locale;
    // Clears just the option that drops separators; the locale's other number options stay.
    numbers.setNumberOptions(numbers.numberOptions() & ~QLocale::OmitGroupSeparator);
    return numbers.toString(value);
}

QString plain(qint64 value)
{
    return QString::number(value);
}

} // namespace

std::optional<double> WordsPace::days() const
{
    if (!hasPace())
        return std::nullopt;
    // The dereference relies on the hasPace() check above. Dividing as doubles keeps the fraction:
    // 3000 words at 400 a day are 7.5 days, not 7.
    return double(m_words) / double(*m_perDay);
}

qint64 WordsPace::rounded(double x)
{
    // Halves round away from zero, so 7.5 becomes 8.
    return std::lround(x);
}

QString WordsPace::description(const QLocale &locale) const
{
    if (isOut())
        return QStringLiteral("Out of words");
    const auto d = days();
    if (!d)
        return grouped(m_words, locale) + QStringLiteral(" words");
    // The limits must be tested in rising order, and each belongs to the next range. Thus 1.5
    // gives "About 2 days left", 14 "About 2 weeks left" and 60 "About 2 months left", so the
    // plurals never meet a 1.
    if (*d < 1)
        return QStringLiteral("Less than a day left");
    if (*d < 1.5)
        return QStringLiteral("About a day left");
    if (*d < 14)
        return QStringLiteral("About ") + plain(rounded(*d)) + QStringLiteral(" days left");
    if (*d < 60)
        return QStringLiteral("About ") + plain(rounded(*d / 7)) + QStringLiteral(" weeks left");
    if (*d < 365)
        return QStringLiteral("About ") + plain(rounded(*d / 30)) + QStringLiteral(" months left");
    return QStringLiteral("Over a year left");
}

QString WordsPace::shortLabel(const QLocale &locale) const
{
    if (isOut())
        return QStringLiteral("Dictation is paused");
    if (!hasPace())
        return QStringLiteral("left to dictate");
    return grouped(m_words, locale) + QStringLiteral(" words left");
}

bool WordsPace::warns() const
{
    if (isOut())
        return true;
    const auto d = days();
    // The same limit as for "Less than a day left"; an unknown pace does not warn.
    return d && *d < 1;
}

QRgb WordsPace::descriptionColor() const
{
    return warns() ? Palette::warning : Palette::ink;
}

QString WordsPace::headline(const QLocale &locale) const
{
    return grouped(m_words, locale) + QStringLiteral(" words left");
}

QRgb WordsPace::headlineColor() const
{
    return headlineWarns() ? Palette::warning : Palette::ink;
}

QString WordsPace::paceSentence(const QLocale &locale) const
{
    if (!hasPace()) {
        return isOut()
            ? QStringLiteral("You've used all your words. Dictation stops until you add more.")
            : QStringLiteral("After a few days of dictating, you'll see how long your words will last.");
    }
    // The phrase is fitted into the sentence: "About 8 days left" loses " left" and its capital,
    // giving "You dictate about 400 words a day, so that's about 8 days."
    QString phrase = description(locale);
    phrase.remove(QStringLiteral(" left"));
    return QStringLiteral("You dictate about ") + grouped(*m_perDay, locale)
        + QStringLiteral(" words a day, so that's ") + phrase.toLower() + QLatin1Char('.');
}

QString WordsPace::accessibilityLabel(const QLocale &locale) const
{
    return description(locale) + QStringLiteral(". ") + grouped(m_words, locale)
        + QStringLiteral(" words left.");
}
