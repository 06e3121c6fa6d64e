#pragma once

#include <QString>
#include <array>
#include <optional>

class Defaults;

// The sound style of the dictation cues, stored as its raw value under "soundStyle".
enum class SoundStyle { Lyre, Bronze, Krotala, Off };

namespace SoundStyles {

// Every style, in the order the Settings page lists them.
inline constexpr std::array<SoundStyle, 4> all { SoundStyle::Lyre, SoundStyle::Bronze, SoundStyle::Krotala,
    SoundStyle::Off };
inline constexpr SoundStyle fallback = SoundStyle::Bronze;

QString rawValue(SoundStyle style);
// The style with exactly this raw value (case matters), if any.
std::optional<SoundStyle> fromRawValue(const QString &raw);

// The stored style; a missing or unknown value reads as bronze and is left as it is.
SoundStyle current(const Defaults &defaults);
void save(Defaults &defaults, SoundStyle style);

} // namespace SoundStyles
