/*
 * Turns raw recorder readings into usable values: a clock count into an optional UTC date, and a
 * battery voltage into a percentage by interpolating a fixed table.
 */
#include "recorder/RecorderRecords.h"

#include <array>
#include <cmath>

std::optional<QDateTime> recorderDate(quint32 secondsSince1970)
{
    if (secondsSince1970 <= recorderClockUnsetLimit)
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(qint64(secondsSince1970), Qt::UTC);
}

int recorderBatteryPercent(int millivolts)
{
    struct Point
    {
        int mv;
        int percent;
    };
    // The recorder's cell measured from empty to full; linear between the points.
    static constexpr std::array<Point, 22> curve { {
        { 3350, 0 },
        { 3500, 3 },
        { 3610, 6 },
        { 3690, 10 },
        { 3710, 15 },
        { 3730, 20 },
        { 3750, 25 },
        { 3770, 30 },
        { 3790, 35 },
        { 3800, 40 },
        { 3820, 45 },
        { 3840, 50 },
        { 3850, 55 },
        { 3870, 60 },
        { 3910, 65 },
        { 3950, 70 },
        { 3980, 75 },
        { 4020, 80 },
        { 4080, 85 },
        { 4110, 90 },
        { 4150, 95 },
        { 4190, 100 },
    } };
    if (millivolts <= curve.front().mv)
        return 0;
    if (millivolts > curve.back().mv)
        return 100;
    // Stops at the first point not below the reading, so the table must stay in ascending order of
    // mv; the checks above ensure a lower neighbour exists. For 3860 mV the neighbours are 3850
    // (55) and 3870 (60): the fraction is 0.5, and 57.5 rounds to 58.
    for (size_t i = 1; i < curve.size(); ++i) {
        const Point upper = curve[i];
        if (upper.mv < millivolts)
            continue;
        const Point lower = curve[i - 1];
        const double fraction = double(millivolts - lower.mv) / double(upper.mv - lower.mv);
        return int(std::round(double(upper.percent - lower.percent) * fraction + lower.percent));
    }
    return 100;
}

int RecorderStatus::batteryPercent() const
{
    return recorderBatteryPercent(batteryMV);
}
