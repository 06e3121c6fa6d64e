/*
 * Works by walking the UTF-16 text. unitOf() compares a reported count with both ways of counting,
 * and the unit it gives tells toUtf16() and rangeToUtf16() how to step through the text. A
 * surrogate without its partner counts as one character in the count and in the conversion alike,
 * so the two stay in step.
 */
#include "platform/linux/AtSpiTextOffsets.h"

#include <algorithm>

namespace AtSpiTextOffsets {

namespace {

qsizetype codePointCount(const QString &text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

} // namespace

std::optional<Unit> unitOf(const QString &text, qint64 reportedCount)
{
    // Checked first: without characters beyond the BMP both counts agree and no conversion is due.
    if (reportedCount == text.size())
        return Unit::Utf16;
    if (reportedCount == codePointCount(text))
        return Unit::CodePoint;
    return std::nullopt;
}

qsizetype toUtf16(const QString &text, qint64 offset, Unit unit)
{
    if (offset <= 0)
        return 0;
    if (unit == Unit::Utf16) {
        qsizetype pos = std::min<qint64>(offset, text.size());
        // An offset between the halves of a pair moves back to the pair's start: in "a", an emoji
        // and "b" (four units), offset 2 gives 1.
        if (pos > 0 && pos < text.size() && text.at(pos - 1).isHighSurrogate()
            && text.at(pos).isLowSurrogate())
            --pos;
        return pos;
    }
    qsizetype pos = 0;
    for (qint64 chars = 0; chars < offset && pos < text.size(); ++chars) {
        if (text.at(pos).isHighSurrogate() && pos + 1 < text.size() && text.at(pos + 1).isLowSurrogate())
            pos += 2;
        else
            pos += 1;
    }
    return pos;
}

TextRange rangeToUtf16(const QString &text, qint64 start, qint64 end, Unit unit)
{
    const qsizetype from = toUtf16(text, std::min(start, end), unit);
    const qsizetype to = toUtf16(text, std::max(start, end), unit);
    return { from, to - from };
}

} // namespace AtSpiTextOffsets
