#include "recorder/ClockFix.h"

#include <algorithm>
#include <cmath>

std::optional<QDateTime> ClockFix::correctedDate(
    const RecorderNoteInfo &note, const std::optional<ClockFix> &fix)
{
    if (!note.created)
        return std::nullopt;
    const QDateTime created = *note.created;
    // A note numbered above the fix's highest was made after the recorder's clock was set right.
    if (!fix || fix->maxNote < note.id)
        return created;
    const double offsetMs = double(fix->deviceNow.msecsTo(fix->computerNow));
    if (!fix->setAt || !(*fix->setAt < fix->deviceNow))
        return created.addMSecs(qint64(std::llround(offsetMs)));
    // The clock is taken to have drifted evenly since it was set.
    double share = double(fix->setAt->msecsTo(created)) / double(fix->setAt->msecsTo(fix->deviceNow));
    if (std::isnan(share) || share < 0)
        share = 0;
    share = std::min(share, 1.0);
    return created.addMSecs(qint64(std::llround(offsetMs * share)));
}
