#pragma once

#include "service/Records.h"

#include <QString>
#include <QStringList>

// The Style page's words: the titles, summaries and worked examples of every choice, and the
// desktop-file ids of the applications shown beside each application group.
namespace StyleTexts {

// "Verbatim", "Light", ... : a raw value with its first letter in upper case.
QString title(CleanupLevel level);
QString title(WritingStyle style);
QString summary(CleanupLevel level);

// The dictated sentence of the sample box, as spoken.
QString spokenSample();
// The sentence Sayvo writes from it at level (the spoken one itself at verbatim).
QString writtenSample(CleanupLevel level);

QString title(AppGroup group);
// Shown in place of the icons when none of the group's applications is installed.
QString fallback(AppGroup group);
// The sample message of group in style.
QString sample(AppGroup group, WritingStyle style);
// The desktop-file ids looked up for group, in the order their icons are shown.
QStringList desktopIds(AppGroup group);

QString title(OutputScript script);
QString sample(OutputScript script);

} // namespace StyleTexts
