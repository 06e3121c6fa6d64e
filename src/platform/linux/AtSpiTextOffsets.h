#pragma once

#include "platform/Accessibility.h"

#include <QString>
#include <optional>

// Text offsets on the accessibility bus are meant to count characters (code points), but Qt's
// bridge counts UTF-16 units; the two agree until a text holds a character outside the Basic
// Multilingual Plane (an emoji, say). These helpers turn an application's offsets into the
// UTF-16 positions the rest of the program uses.
namespace AtSpiTextOffsets {

enum class Unit { Utf16, CodePoint };

// The unit an application counts in, judged from the character count it reported for text;
// none when the count fits neither (the text changed between the two reads).
std::optional<Unit> unitOf(const QString &text, qint64 reportedCount);

// The UTF-16 position of offset, clamped to the text, never inside a surrogate pair.
qsizetype toUtf16(const QString &text, qint64 offset, Unit unit);

// The range between two offsets, in either order, in UTF-16 units.
TextRange rangeToUtf16(const QString &text, qint64 start, qint64 end, Unit unit);

} // namespace AtSpiTextOffsets
