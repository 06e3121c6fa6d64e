/*
 * Chooses an illustrated scene for the time of day and computes where its image is drawn. pick()
 * turns the moment into a slot through daySlotFor(), gathers that slot's scenes from the fixed
 * table and lets the given random source choose one. The geometry functions are independent of
 * that choice and work from the size of the area alone.
 */
#include "shell/scenes/HeroScene.h"

#include <QRandomGenerator>
#include <algorithm>

DaySlot daySlotForHour(int hour)
{
    if (hour >= 5 && hour <= 10)
        return DaySlot::Morning;
    if (hour >= 11 && hour <= 16)
        return DaySlot::Day;
    if (hour >= 17 && hour <= 19)
        return DaySlot::Evening;
    // Night wraps around midnight, hours 20 to 23 and 0 to 4, and also takes any value outside 0
    // to 23.
    return DaySlot::Night;
}

DaySlot daySlotFor(const QDateTime &moment, const QTimeZone &zone)
{
    // The zone can change the slot: 23:30 UTC is 8:30 in a zone nine hours ahead, which is
    // Morning.
    return daySlotForHour(moment.toTimeZone(zone).time().hour());
}

QUrl HeroScene::imageUrl() const
{
    return QUrl(QStringLiteral("qrc:/sayvo/scenes/") + image + QStringLiteral(".jpg"));
}

const QList<HeroScene> &HeroScene::all()
{
    using enum DaySlot;
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const QList<HeroScene> scenes = {
        { QStringLiteral("scene-morning-boat-dawn"), Morning, 0xFAF5F0 },
        { QStringLiteral("scene-morning-cat-stairs"), Morning, 0xFBF7F4 },
        { QStringLiteral("scene-morning-coffee-window"), Morning, 0xF9F5F1 },
        { QStringLiteral("scene-morning-lemon-grove"), Morning, 0xFAF5EF },
        { QStringLiteral("scene-day-cove"), Day, 0xFAF6F2 },
        { QStringLiteral("scene-day-harbour"), Day, 0xFAF6F2 },
        { QStringLiteral("scene-day-olive-hills"), Day, 0xF9F5F0 },
        { QStringLiteral("scene-day-pergola-table"), Day, 0xF9F5F1 },
        { QStringLiteral("scene-day-terrace"), Day, 0xFBF7F4 },
        { QStringLiteral("scene-day-window"), Day, 0xFAF6F4 },
        { QStringLiteral("scene-evening-harbour-dusk"), Evening, 0xFAF2EB },
        { QStringLiteral("scene-evening-olive-sunset"), Evening, 0xFAF3ED },
        { QStringLiteral("scene-evening-terrace-lantern"), Evening, 0xFBF4EC },
        { QStringLiteral("scene-evening-window-candle"), Evening, 0xFAF3ED },
        { QStringLiteral("scene-night-lantern-lane"), Night, 0xF9F4F0 },
        { QStringLiteral("scene-night-moon-sea"), Night, 0xF9F3F0 },
        { QStringLiteral("scene-night-terrace-lights"), Night, 0xFAF4EF },
        { QStringLiteral("scene-night-window-moon"), Night, 0xF9F4EF },
    };
    return scenes;
}

quint32 HeroScene::systemRandom(quint32 bound)
{
    return QRandomGenerator::system()->bounded(bound);
}

HeroScene HeroScene::pick(const QDateTime &moment, const std::optional<HeroScene> &current,
    const Random &random, const QTimeZone &zone)
{
    const DaySlot slot = daySlotFor(moment, zone);
    QList<HeroScene> candidates;
    for (const HeroScene &scene : all()) {
        // Equality covers image, slot and paper, so a current scene differing in any of them
        // excludes nothing.
        if (scene.slot == slot && !(current && scene == *current))
            candidates.append(scene);
    }
    if (!candidates.isEmpty()) {
        // Asked only when a candidate exists, so the bound is at least 1 and the size minus one
        // below cannot wrap.
        const quint32 index = random(quint32(candidates.size()));
        // A random source that answers out of range still picks a scene of the slot.
        return candidates.at(qsizetype(std::min<quint32>(index, quint32(candidates.size() - 1))));
    }
    if (current)
        return *current;
    return all().first();
}

namespace SceneGeometry {

QRectF bandImageRect(qreal bandWidth, qreal bandHeight)
{
    const qreal width = 1.5 * bandHeight;
    // A band of 1200 by 300 has an image 450 wide at x 750. At width 700 the flush position would
    // be 250, so it starts at 320 and its last 70 are cut off.
    return { std::max(bandMinImageX, bandWidth - width), 0, width, bandHeight };
}

QRectF backdropImageRect(qreal width, qreal height)
{
    // The tighter limit wins: for 1200 by 600 the width allows 800 and the height 774, giving an
    // image of 774 by 516 at x 426, y 42.
    const qreal w = std::min(width - backdropReserved, backdropHeightShare * height * 1.5);
    if (w <= 0)
        return {};
    const qreal h = w / 1.5;
    return { width - w, (height - h) / 2, w, h };
}

} // namespace SceneGeometry
