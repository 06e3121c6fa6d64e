/*
 * Converts sound styles to and from their stored text, and reads and writes the chosen one.
 * rawValue() holds the only table of names; fromRawValue() searches it, so both directions agree.
 */
#include "dictation/sound/SoundStyle.h"

#include "base/Defaults.h"

namespace SoundStyles {

QString rawValue(SoundStyle style)
{
    // These texts are what the settings hold: after renaming one, a choice saved under the old
    // text reads as the fallback.
    switch (style) {
    case SoundStyle::Lyre:
        return QStringLiteral("lyre");
    case SoundStyle::Bronze:
        return QStringLiteral("bronze");
    case SoundStyle::Krotala:
        return QStringLiteral("krotala");
    case SoundStyle::Off:
        return QStringLiteral("off");
    }
    // Reached only by a value outside the enum.
    return QStringLiteral("bronze");
}

std::optional<SoundStyle> fromRawValue(const QString &raw)
{
    for (SoundStyle style : all) {
        if (rawValue(style) == raw)
            return style;
    }
    return std::nullopt;
}

SoundStyle current(const Defaults &defaults)
{
    const QVariant stored = defaults.value(QString::fromLatin1(DefaultsKey::soundStyle));
    if (!stored.isValid())
        return fallback;
    return fromRawValue(stored.toString()).value_or(fallback);
}

void save(Defaults &defaults, SoundStyle style)
{
    defaults.setValue(QString::fromLatin1(DefaultsKey::soundStyle), rawValue(style));
    defaults.sync();
}

} // namespace SoundStyles
