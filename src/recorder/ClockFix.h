#pragma once

#include "recorder/RecorderRecords.h"

#include <QDateTime>
#include <optional>

// The recorder's clock against the computer's, taken when it connected; it corrects the
// times the recorder gave its notes for the drift of its clock.
struct ClockFix
{
    QDateTime deviceNow; // the recorder's clock reading
    std::optional<QDateTime> setAt; // when the recorder's clock was last set, by that clock
    QDateTime computerNow; // this computer's time at the reading
    quint32 maxNote = 0; // the highest note number the recorder listed then
    bool operator==(const ClockFix &) const = default;

    // The note's recorder time corrected for the drift, absent when the note has no time.
    static std::optional<QDateTime> correctedDate(
        const RecorderNoteInfo &note, const std::optional<ClockFix> &fix);
};
