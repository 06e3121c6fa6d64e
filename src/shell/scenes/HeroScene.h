#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QString>
#include <QTimeZone>
#include <QUrl>
#include <functional>
#include <optional>

// The time of day that chooses among the scenes.
enum class DaySlot { Morning, Day, Evening, Night };

// The slot of an hour of the day (0-23).
DaySlot daySlotForHour(int hour);
// The slot of a moment, by its hour in the given time zone (the user's, by default).
DaySlot daySlotFor(const QDateTime &moment, const QTimeZone &zone = QTimeZone::systemTimeZone());

// One illustrated scene: its image, its slot and the paper colour that continues the
// painting's background (0xRRGGBB).
struct HeroScene
{
    QString image;
    DaySlot slot = DaySlot::Morning;
    quint32 paper = 0;

    QColor paperColor() const { return QColor::fromRgb(paper); }
    QUrl imageUrl() const;

    friend bool operator==(const HeroScene &a, const HeroScene &b)
    {
        return a.image == b.image && a.slot == b.slot && a.paper == b.paper;
    }

    // The fixed table of scenes; row 0 is the fallback.
    static const QList<HeroScene> &all();

    // A number in [0, bound), uniformly; the system's random source unless a test gives one.
    using Random = std::function<quint32(quint32 bound)>;
    static quint32 systemRandom(quint32 bound);

    // A scene of the moment's slot other than current, chosen at random; current itself when
    // it is alone in its slot; row 0 when there is nothing at all.
    static HeroScene pick(const QDateTime &moment, const std::optional<HeroScene> &current,
        const Random &random, const QTimeZone &zone = QTimeZone::systemTimeZone());
};

// Where the scenes' images are drawn.
namespace SceneGeometry {

// The band's image is 1.5 times its height wide, flush right on a wide band and starting at
// 320 on a narrow one (cut off at the right edge).
inline constexpr qreal bandMinImageX = 320;
inline constexpr qreal bandFadeFraction = 0.26; // of the image's width, from its left edge
inline constexpr qreal bandBottomFade = 70;
QRectF bandImageRect(qreal bandWidth, qreal bandHeight);

// The backdrop's image is 3:2, at most 0.86 of the height tall and leaving 400 on the left,
// flush right and vertically centred. A backdrop no wider than 400 draws no image.
inline constexpr qreal backdropReserved = 400;
inline constexpr qreal backdropHeightShare = 0.86;
inline constexpr qreal backdropFadeFraction = 0.30;
inline constexpr qreal backdropEdgeFade = 0.10; // of the image's height, at top and bottom
inline constexpr qreal backdropColumnX = 72;
inline constexpr qreal backdropColumnWidth = 380;
QRectF backdropImageRect(qreal width, qreal height);

} // namespace SceneGeometry
