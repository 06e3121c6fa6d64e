/*
 * Maps a button's kind and its hovered, enabled and pressed flags to palette colours and an
 * opacity, keeping no state between calls. The switches have no default branch, so a value outside
 * the enum ends in an invalid QColor. A caller that holds a plain int has to bring it into range
 * first.
 */
#include "shell/kit/ButtonLook.h"

#include "shell/kit/Palette.h"

namespace {
constexpr double primaryHoverBrightness = -0.04;
}

QColor ButtonLook::text(Kind kind)
{
    switch (kind) {
    case Primary:
        return QColor::fromRgb(Palette::white);
    case Secondary:
        return QColor::fromRgb(Palette::accent);
    case Destructive:
        return QColor::fromRgb(Palette::red);
    }
    return {};
}

QColor ButtonLook::fill(Kind kind, bool hovered, bool enabled)
{
    switch (kind) {
    case Primary:
        if (hovered && enabled)
            return Palette::adjustedBrightness(Palette::accent, primaryHoverBrightness);
        return QColor::fromRgb(Palette::accent);
    case Secondary:
        return QColor::fromRgb(hovered ? Palette::surface : Palette::white);
    case Destructive:
        return QColor::fromRgb(hovered ? Palette::redWash : Palette::white);
    }
    return {};
}

QColor ButtonLook::border(Kind kind)
{
    switch (kind) {
    case Primary:
        return QColor(Qt::transparent);
    case Secondary:
        return QColor::fromRgb(Palette::accentLine);
    case Destructive:
        return QColor::fromRgb(Palette::redLine);
    }
    return {};
}

// Disabled is tested before pressed, so opacity(false, true) gives 0.4, not 0.8.
qreal ButtonLook::opacity(bool enabled, bool pressed)
{
    if (!enabled)
        return 0.4;
    return pressed ? 0.8 : 1.0;
}

QColor ButtonLook::linkText(bool enabled)
{
    return QColor::fromRgb(enabled ? Palette::accent : Palette::inkFaint);
}
