#pragma once

#include <QLocale>
#include <QRgb>
#include <QString>
#include <QtGlobal>
#include <optional>

// How long the remaining words last at the user's usual pace, in the words the sidebar's
// balance, its popover and the Settings page's account card show. A plain value: the
// remaining words and the words per day the service reported (absent while it cannot tell).
// Numbers the user reads as counts (12,345) follow the locale given; the day, week and month
// counts are plain digits.
class WordsPace
{
public:
    WordsPace() = default;
    WordsPace(qint64 words, std::optional<qint64> perDay)
        : m_words(words)
        , m_perDay(perDay)
    {
    }

    qint64 words() const { return m_words; }
    std::optional<qint64> perDay() const { return m_perDay; }

    // A pace needs at least one word a day; an absent, zero or negative pace is none.
    bool hasPace() const { return m_perDay && *m_perDay >= 1; }
    // words / perDay in double precision; absent without a pace.
    std::optional<double> days() const;
    bool isOut() const { return m_words < 1; }

    // "About 3 weeks left", "Out of words", "12,345 words", ...
    QString description(const QLocale &locale = QLocale()) const;
    // The second line: "Dictation is paused", "left to dictate" or "12,345 words left".
    QString shortLabel(const QLocale &locale = QLocale()) const;
    // The first line turns to the warning colour when out of words or when less than a day
    // of dictation is left at the pace.
    bool warns() const;
    QRgb descriptionColor() const;

    // The popover: "12,345 words left", in the warning colour only when out of words.
    QString headline(const QLocale &locale = QLocale()) const;
    bool headlineWarns() const { return isOut(); }
    QRgb headlineColor() const;
    // The popover's one sentence on the pace.
    QString paceSentence(const QLocale &locale = QLocale()) const;

    // What a screen reader says for the balance button.
    QString accessibilityLabel(const QLocale &locale = QLocale()) const;
    static constexpr auto accessibilityHint = "Shows your balance and how to get more words";

    // x rounded to the nearest integer, halves away from zero (2.5 gives 3, -2.5 gives -3).
    static qint64 rounded(double x);

    friend bool operator==(const WordsPace &, const WordsPace &) = default;

private:
    qint64 m_words = 0;
    std::optional<qint64> m_perDay;
};
