/*
 * Maps a save status to the text, symbol and colour of its line. Idle yields an empty text, no
 * symbol and a transparent colour.
 */
#include "shell/kit/StatusText.h"

#include "shell/kit/Palette.h"

QString StatusText::text(const Status &status)
{
    switch (status.kind()) {
    case Idle:
        return {};
    case Saving:
        return QStringLiteral("Saving\u2026");
    case Saved:
        return QStringLiteral("Saved");
    case Failed:
        return status.message();
    }
    // Every enumerator has returned above, so this serves only a value outside the enum.
    return {};
}

QString StatusText::symbol(Kind kind)
{
    switch (kind) {
    case Saved:
        return QStringLiteral("checkmark");
    case Failed:
        return QStringLiteral("exclamationmark.triangle.fill");
    case Idle:
    case Saving:
        break;
    }
    // Idle and Saving break out of the switch to here and get no symbol.
    return {};
}

QColor StatusText::color(Kind kind)
{
    switch (kind) {
    case Saving:
        return QColor::fromRgb(Palette::inkFaint);
    case Saved:
        return QColor::fromRgb(Palette::inkMuted);
    case Failed:
        return QColor::fromRgb(Palette::failureRed);
    case Idle:
        break;
    }
    return QColor(Qt::transparent);
}
