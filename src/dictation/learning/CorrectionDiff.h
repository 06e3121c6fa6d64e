#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

// One word replacement the user made in text Sayvo pasted: what the service wrote (`heard`),
// what the user put instead (`corrected`), the pasted text as found in the field (`pasted`)
// and that text with only this replacement applied (`edited`).
struct Correction
{
    QString heard;
    QString corrected;
    QString pasted;
    QString edited;

    bool operator==(const Correction &) const = default;
};

inline size_t qHash(const Correction &c, size_t seed = 0)
{
    return qHashMulti(seed, c.heard, c.corrected, c.pasted, c.edited);
}

// Finds the small word replacements a user made inside pasted text, comparing the field as it
// was right after the paste with its text now. Pure functions, safe on any thread.
//
// Texts are compared in Unicode normalisation form C, so a field that stores "é" as two code
// points still matches the pasted "é"; every range, span and reported word is taken from the
// original UTF-16 text. Lengths that users perceive as characters are counted in grapheme
// clusters, and a combining mark travels with its letter (a vowel sign of an Indic script is
// part of the letter it follows).
namespace CorrectionDiff {

// A location in UTF-16 units.
struct TextRange
{
    qsizetype start = 0;
    qsizetype length = 0;

    qsizetype end() const { return start + length; }
    bool operator==(const TextRange &) const = default;
};

struct Token
{
    QString text;
    TextRange range;
    QString key; // text in normalisation form C: what equality compares

    // Equal texts make equal tokens, wherever they stand.
    bool operator==(const Token &other) const { return key == other.key; }
};

// Old start, old end, new start, new end; ends exclusive.
struct Hunk
{
    qsizetype oldStart = 0;
    qsizetype oldEnd = 0;
    qsizetype newStart = 0;
    qsizetype newEnd = 0;

    bool operator==(const Hunk &) const = default;
};

inline constexpr qsizetype maxMiddleTokens = 400;
inline constexpr qsizetype maxReplacedTokens = 4;
inline constexpr qsizetype maxCorrectedCharacters = 64;
inline constexpr qsizetype maxCorrections = 5;

// The 20 punctuation marks that never make a correction on their own.
bool isPunctuation(char32_t c);
// Spaces and tabs, not line breaks.
bool isBlank(char32_t c);
// What separates tokens: every space and line break, and the object replacement character.
bool isSeparator(char32_t c);

// Maximal runs of non-separator UTF-16 units, in text order; punctuation stays on its word.
QList<Token> tokenize(const QString &text);

// The gaps between the tokens a longest-common-subsequence alignment matches, in text order.
// On a tie the new text is consumed first.
QList<Hunk> diffHunks(const QList<Token> &oldTokens, const QList<Token> &newTokens);

// Removes, scalar by scalar, the leading scalars for which leading() holds and the trailing
// ones for which trailing() holds.
QString trimEdges(const QString &text, bool (*leading)(char32_t), bool (*trailing)(char32_t));

// The text's letters and numbers, in order, each with the marks that combine with it.
QString lettersAndDigits(const QString &text);

// The trimmed (heard, corrected) pair when it is a word correction worth learning.
std::optional<std::pair<QString, QString>> correctionPair(const QString &heard, const QString &corrected);

// The corrections the user made inside the pasted text: baseline is the field right after the
// paste, span the pasted text's range in it, spanText the text in that range, value the field
// now. Nothing when the edit cannot be judged (no pasted token, too long, or a rewrite rather
// than a correction); an empty list when nothing qualifies. At most five, in text order.
std::optional<QList<Correction>> corrections(
    const QString &baseline, TextRange span, const QString &spanText, const QString &value);

} // namespace CorrectionDiff
