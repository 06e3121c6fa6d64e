/*
 * Puts together the short texts about a dictation, leaving out whatever the record does not hold.
 */
#include "pages/home/RecordingTexts.h"

#include "base/Formats.h"

#include <QStringList>

namespace RecordingTexts {

std::optional<QString> heardLine(const RemoteRecording &recording)
{
    // No line when there is no raw transcript or when it equals the cleaned one, as it would only
    // repeat the row's text.
    if (!recording.rawTranscript || *recording.rawTranscript == recording.transcript)
        return std::nullopt;
    return QStringLiteral("Heard: ") + *recording.rawTranscript;
}

QString detailsLine(const RemoteRecording &r, const Formats &formats)
{
    QStringList pieces;
    if (r.appName)
        pieces.append(QStringLiteral("In ") + *r.appName);
    pieces.append(
        QString::number(r.words) + (r.words == 1 ? QStringLiteral(" word") : QStringLiteral(" words")));
    pieces.append(formats.ratio(r.durationMs, 1000, 1) + QStringLiteral(" s spoken"));
    if (r.latencyMs)
        pieces.append(QStringLiteral("ready in ") + QString::number(*r.latencyMs) + QStringLiteral(" ms"));
    // Joined at the end, so a missing app name or latency leaves no stray separator.
    return pieces.join(QStringLiteral("  \u00B7  "));
}

QString clearedNotice(qint64 count)
{
    if (count < 1)
        return QString::fromLatin1(nothingToClear);
    // Both places are filled in one call: 1 gives "Cleared 1 dictation", 3 gives "Cleared 3
    // dictations".
    return QStringLiteral("Cleared %1 dictation%2")
        .arg(QString::number(count), count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace RecordingTexts
