/*
 * Shifts a colour's brightness and supplies QML with the focus ring colour and the palette
 * singleton.
 */
#include "shell/kit/Palette.h"

#include "base/QmlInstances.h"

#include <algorithm>
#include <cmath>

namespace Palette {

QColor adjustedBrightness(QRgb rgb, double delta)
{
    const auto shift = [delta](int channel) {
        // Clamping keeps the result a valid channel: at delta -0.2 each loses 51, so 42 ends at 0.
        return std::clamp(static_cast<int>(std::lround(channel + delta * 255.0)), 0, 255);
    };
    return QColor(shift(qRed(rgb)), shift(qGreen(rgb)), shift(qBlue(rgb)), qAlpha(rgb));
}

} // namespace Palette

QColor PaletteObject::focusRing() const
{
    QColor c = QColor::fromRgb(Palette::accent);
    c.setAlphaF(0.7f);
    return c;
}

PaletteObject *PaletteObject::create(QQmlEngine *engine, QJSEngine *)
{
    return QmlInstances::singleton<PaletteObject>(engine);
}
