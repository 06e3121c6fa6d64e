/*
 * Compares two texts word by word and reports the small replacements that lie inside a given span
 * of the old one. corrections() drives the work: it tokenizes both texts, sets aside their equal
 * head and tail, has diffHunks() align what is left, and passes the words of small hunks through
 * correctionPair(). Token equality uses the normalised key, while ranges index the original
 * strings, so text is cut from what was passed in and not from a normalised copy. No state
 * survives a call. A missing result means the edit as a whole was not judged, which callers must
 * tell apart from an empty list.
 */
#include "dictation/learning/CorrectionDiff.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <vector>

namespace CorrectionDiff {

namespace {

const QString punctuation = QStringLiteral(u",;:!?\"'()[]{}\u201C\u201D\u2018\u2019\u00AB\u00BB\u2026");

QString nfc(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

// A full stop is left alone at the front, so ".NET" keeps its dot, while isTrailingTrim() lets
// "done." become "done".
bool isLeadingTrim(char32_t c)
{
    return isPunctuation(c) || isBlank(c);
}

bool isTrailingTrim(char32_t c)
{
    return isPunctuation(c) || c == U'.' || isBlank(c);
}

// The scalar starting at i and its width in UTF-16 units; a lone surrogate reads as U+FFFD.
std::pair<char32_t, qsizetype> scalarAt(const QString &text, qsizetype i)
{
    const QChar u = text.at(i);
    if (u.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return { QChar::surrogateToUcs4(u, text.at(i + 1)), 2 };
    return { u.isSurrogate() ? U'\uFFFD' : char32_t(u.unicode()), 1 };
}

// The scalar ending just before end, and its width.
std::pair<char32_t, qsizetype> scalarBefore(const QString &text, qsizetype end)
{
    const QChar u = text.at(end - 1);
    if (u.isLowSurrogate() && end >= 2 && text.at(end - 2).isHighSurrogate())
        return { QChar::surrogateToUcs4(text.at(end - 2), u), 2 };
    return { u.isSurrogate() ? U'\uFFFD' : char32_t(u.unicode()), 1 };
}

// Calls visit(start, length) for each user-perceived character of text.
template <typename Visit> void forEachGrapheme(const QString &text, Visit visit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // toNextBoundary() returns -1 once the end is passed, and at once for empty text, so visit is
    // then not called.
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        visit(start, next - start);
        start = next;
    }
}

// A letter or number with the marks that combine with it counts as one; a mark standing
// alone (at the start of the text, after a space) counts as neither.
bool startsWithLetter(const QString &text, qsizetype start)
{
    return QChar::isLetter(scalarAt(text, start).first);
}

bool startsWithLetterOrNumber(const QString &text, qsizetype start)
{
    const char32_t c = scalarAt(text, start).first;
    return QChar::isLetter(c) || QChar::isNumber(c);
}

qsizetype graphemeCount(const QString &text)
{
    qsizetype count = 0;
    forEachGrapheme(text, [&count](qsizetype, qsizetype) { ++count; });
    return count;
}

// Looks at the first scalar of each grapheme, so "3rd" passes through its "r" while "42" does not.
bool containsLetter(const QString &text)
{
    bool found = false;
    forEachGrapheme(
        text, [&](qsizetype start, qsizetype) { found = found || startsWithLetter(text, start); });
    return found;
}

// Sharing at least one unit: an empty range overlaps nothing.
bool overlaps(TextRange a, TextRange b)
{
    // The comparison is strict, so ranges that merely touch do not overlap: for [0,5) and [5,8) it
    // tests 5 < 5.
    return std::max(a.start, b.start) < std::min(a.end(), b.end());
}

} // namespace

bool isPunctuation(char32_t c)
{
    // The range check must come before the narrowing to 16 bits. Without it U+1002C would be cut
    // down to U+002C and taken for a comma.
    return c <= 0xFFFF && punctuation.contains(QChar(char16_t(c)));
}

bool isBlank(char32_t c)
{
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

bool isSeparator(char32_t c)
{
    // Tab to carriage return and U+0085 are control characters in Unicode, and U+FFFC is a symbol,
    // so the category switch below would miss them.
    if (c == U'\uFFFC' || (c >= U'\t' && c <= U'\r') || c == U'\u0085')
        return true;
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// Walks the text once, skipping separators and then collecting a run. "Hi  you." gives "Hi" at 0
// with length 2 and "you." at 4 with length 4; empty or blank text gives an empty list.
QList<Token> tokenize(const QString &text)
{
    QList<Token> tokens;
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto separatorAt = [&text](qsizetype k) {
        const QChar u = text.at(k);
        // Surrogates count as word content, so a character outside the 16-bit range is not split
        // between two tokens.
        return !u.isSurrogate() && isSeparator(u.unicode());
    };
    while (i < n) {
        while (i < n && separatorAt(i))
            ++i;
        const qsizetype start = i;
        while (i < n && !separatorAt(i))
            ++i;
        if (i > start) {
            const QString word = text.mid(start, i - start);
            // The range describes the original word; the normalised key may have another length
            // and must not be used for positions.
            tokens.append(Token { word, TextRange { start, i - start }, nfc(word) });
        }
    }
    return tokens;
}

QList<Hunk> diffHunks(const QList<Token> &a, const QList<Token> &b)
{
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    const qsizetype width = m + 1;
    // One row and column more than the token counts: these stay zero and stand for an exhausted
    // side. Memory grows with the product of both sizes, so corrections() applies maxMiddleTokens
    // before calling; 400 by 400 tokens need 401 × 401 = 160,801 cells.
    std::vector<int> table(size_t((n + 1) * width), 0);
    auto at = [&](qsizetype i, qsizetype j) -> int & { return table[size_t(i * width + j)]; };
    // Filled from the end backwards, so that at(i, j) is the length of the longest common
    // subsequence of a from i and b from j. The walk below can then go forwards and choose by what
    // still lies ahead.
    for (qsizetype i = n - 1; i >= 0; --i)
        for (qsizetype j = m - 1; j >= 0; --j)
            at(i, j) = a[i] == b[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));

    QList<Hunk> hunks;
    // A plain flag rather than an optional: GCC 12 at -O1 takes the optional's fields for
    // uninitialized when it is read after the loop.
    bool isOpen = false;
    Hunk open;
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < n || j < m) {
        // A matched pair closes the open hunk at the current positions, which become its exclusive
        // ends.
        if (i < n && j < m && a[i] == b[j]) {
            if (isOpen) {
                hunks.append(Hunk { open.oldStart, i, open.newStart, j });
                isOpen = false;
            }
            ++i;
            ++j;
            continue;
        }
        if (!isOpen) {
            open = Hunk { i, i, j, j };
            isOpen = true;
        }
        // The exhausted sides come first, because the table comparison is meant for positions
        // where both still have tokens. With a = [x] and b = [y] both neighbours are 0, so j moves
        // first, then i, and the two steps end up in one hunk {0, 1, 0, 1}.
        if (i == n)
            ++j;
        else if (j == m)
            ++i;
        else if (at(i, j + 1) >= at(i + 1, j))
            ++j;
        else
            ++i;
    }
    // A difference that reaches the end of the lists has no later match to close it.
    if (isOpen)
        hunks.append(Hunk { open.oldStart, n, open.newStart, m });
    return hunks;
}

QString trimEdges(const QString &text, bool (*leading)(char32_t), bool (*trailing)(char32_t))
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end) {
        const auto [c, width] = scalarAt(text, start);
        if (!leading(c))
            break;
        start += width;
    }
    // Stops at start, so text made up entirely of trimmed scalars yields an empty string and not a
    // negative length.
    while (end > start) {
        const auto [c, width] = scalarBefore(text, end);
        if (!trailing(c))
            break;
        end -= width;
    }
    return text.mid(start, end - start);
}

// Decides by the first scalar of a grapheme and then copies the grapheme whole. "don't" becomes
// "dont" and "C++" becomes "C".
QString lettersAndDigits(const QString &text)
{
    QString kept;
    forEachGrapheme(text, [&](qsizetype start, qsizetype length) {
        if (startsWithLetterOrNumber(text, start))
            kept += QStringView(text).mid(start, length);
    });
    return kept;
}

// Works on trimmed text, so "recieve," against "receive." yields ("recieve", "receive"). The
// result keeps the original code points; normalisation serves the comparisons alone.
std::optional<std::pair<QString, QString>> correctionPair(const QString &heard, const QString &corrected)
{
    const QString h = trimEdges(heard, isLeadingTrim, isTrailingTrim);
    const QString c = trimEdges(corrected, isLeadingTrim, isTrailingTrim);
    if (h.isEmpty() || c.isEmpty() || nfc(h) == nfc(c))
        return std::nullopt;
    if (graphemeCount(c) > maxCorrectedCharacters || !containsLetter(c))
        return std::nullopt;
    // Drops edits that change nothing but signs and spacing, such as "well-known" to "well known".
    // Case is kept in the comparison, so "qt" to "Qt" still counts as a correction.
    if (nfc(lettersAndDigits(h)) == nfc(lettersAndDigits(c)))
        return std::nullopt;
    return std::pair { h, c };
}

std::optional<QList<Correction>> corrections(
    const QString &baseline, TextRange span, const QString &spanText, const QString &value)
{
    const QList<Token> a = tokenize(baseline);
    const QList<Token> b = tokenize(value);

    qsizetype first = -1;
    qsizetype last = -1;
    // first and last become the inclusive token indexes of the span. A token that is partly inside
    // counts too; its outside part is dealt with further down.
    for (qsizetype k = 0; k < a.size(); ++k) {
        if (overlaps(a[k].range, span)) {
            if (first < 0)
                first = k;
            last = k;
        }
    }
    if (first < 0)
        return std::nullopt;

    qsizetype prefix = 0;
    while (prefix < std::min(a.size(), b.size()) && a[prefix] == b[prefix])
        ++prefix;
    qsizetype suffix = 0;
    // The limits subtract prefix so that a repeated word is not claimed by both ends. For "a a"
    // against "a a a" the prefix takes 2, the suffix stays 0, and one added token is left.
    while (suffix < a.size() - prefix && suffix < b.size() - prefix
        && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    const QList<Token> oldMiddle = a.mid(prefix, a.size() - suffix - prefix);
    const QList<Token> newMiddle = b.mid(prefix, b.size() - suffix - prefix);
    if (oldMiddle.size() > maxMiddleTokens || newMiddle.size() > maxMiddleTokens)
        return std::nullopt;

    qsizetype changed = 0;
    QList<Correction> found;
    for (Hunk h : diffHunks(oldMiddle, newMiddle)) {
        // Hunks count from the start of the middle parts. The skipped head has the same number of
        // tokens on both sides, so one shift makes the indexes fit a and b.
        h.oldStart += prefix;
        h.oldEnd += prefix;
        h.newStart += prefix;
        h.newEnd += prefix;
        if (h.oldEnd == h.oldStart)
            continue; // words added, nothing replaced
        // The ends are exclusive, so oldEnd - 1 is the last replaced token. A pure deletion fails
        // the first condition and counts as changed below.
        const bool smallReplacement = h.newEnd != h.newStart && h.oldEnd - h.oldStart <= maxReplacedTokens
            && h.newEnd - h.newStart <= maxReplacedTokens && first <= h.oldStart && h.oldStart <= last
            && first <= h.oldEnd - 1 && h.oldEnd - 1 <= last;
        if (!smallReplacement) {
            // Counts only the part inside the span: a hunk over tokens 2 to 7 with a span over 5
            // to 9 adds 3. A hunk wholly outside gives a negative width, which becomes 0.
            const qsizetype from = std::max(h.oldStart, first);
            const qsizetype to = std::min(h.oldEnd - 1, last);
            changed += std::max<qsizetype>(0, to - from + 1);
            continue;
        }
        const TextRange oldRange { a[h.oldStart].range.start,
            a[h.oldEnd - 1].range.end() - a[h.oldStart].range.start };
        const TextRange newRange { b[h.newStart].range.start,
            b[h.newEnd - 1].range.end() - b[h.newStart].range.start };
        if (oldRange.start < span.start || oldRange.end() > span.end())
            continue; // glued to text outside the paste
        const qsizetype offset = oldRange.start - span.start;
        if (oldRange.end() - span.start > spanText.size())
            continue; // spanText does not match the span; nothing safe to report
        const QString corrected = value.mid(newRange.start, newRange.length);
        const auto pair = correctionPair(baseline.mid(oldRange.start, oldRange.length), corrected);
        if (!pair)
            continue;
        // Uses the untrimmed replacement, so punctuation the user typed with the word stays in the
        // edited text although the pair leaves it out.
        QString edited = spanText;
        edited.replace(offset, oldRange.length, corrected);
        found.append(Correction { pair->first, pair->second, spanText, edited });
    }
    // Gives no answer when more than half of the span's tokens were deleted or changed in larger
    // pieces, even if small replacements were found. Of 10 tokens, 5 changed still pass (10 < 10
    // is false), while 6 do not.
    if (last - first + 1 < 2 * changed)
        return std::nullopt;
    if (found.size() > maxCorrections)
        found.resize(maxCorrections);
    return found;
}

} // namespace CorrectionDiff
