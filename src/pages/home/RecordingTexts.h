#pragma once

#include "service/Records.h"

#include <QString>
#include <optional>

class Formats;

// What a Home row and its notices say about dictations.
namespace RecordingTexts {

// "Heard: ..." when the raw transcript differs from the cleaned one.
std::optional<QString> heardLine(const RemoteRecording &recording);
// The app, the words, the seconds spoken and how soon it was ready.
QString detailsLine(const RemoteRecording &recording, const Formats &formats);
// The notice after a clear of count dictations.
inline constexpr auto nothingToClear = "Nothing to clear";
QString clearedNotice(qint64 count);

} // namespace RecordingTexts
