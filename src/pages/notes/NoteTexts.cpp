/*
 * Derives a row's wording and its play and copy offers from one note record, without keeping any
 * state. The status is looked at before the transcript: bodyKind() makes that choice and
 * bodyText() builds on it, so the kind and the text of a row agree.
 */
#include "pages/notes/NoteTexts.h"

#include "base/Formats.h"

namespace NoteTexts {

namespace {

bool hasStatus(const RemoteNote &note, const char *status)
{
    return note.status == QLatin1String(status);
}

} // namespace

QString displayTitle(const RemoteNote &note)
{
    if (note.title && !note.title->isEmpty())
        return *note.title;
    if (hasStatus(note, NotesModel::processing))
        return QStringLiteral("New note");
    if (hasStatus(note, NotesModel::empty))
        return QStringLiteral("Silent note");
    return QStringLiteral("Note");
}

QString durationText(qint64 durationMs)
{
    // Part seconds are dropped: 59999 ms gives "59 s", 60000 ms "1 min 0 s" and 185000 ms "3 min 5
    // s".
    const qint64 seconds = durationMs / 1000;
    if (durationMs < 60000)
        return QString::number(seconds) + QStringLiteral(" s");
    return QString::number(seconds / 60) + QStringLiteral(" min ") + QString::number(seconds % 60)
        + QStringLiteral(" s");
}

QString metaLine(const RemoteNote &note, const Formats &formats)
{
    return formats.shortTime(note.recordedAt) + QStringLiteral(" \u00B7 ") + durationText(note.durationMs);
}

NotesModel::BodyKind bodyKind(const RemoteNote &note)
{
    if (hasStatus(note, NotesModel::processing))
        return NotesModel::Transcribing;
    if (hasStatus(note, NotesModel::noWords) || hasStatus(note, NotesModel::failed))
        return NotesModel::Warning;
    if (hasStatus(note, NotesModel::empty))
        return NotesModel::Muted;
    return note.transcript && !note.transcript->isEmpty() ? NotesModel::Transcript : NotesModel::NoBody;
}

QString bodyText(const RemoteNote &note)
{
    switch (bodyKind(note)) {
    case NotesModel::Transcribing:
        return QStringLiteral("Transcribing\u2026");
    case NotesModel::Warning:
        // Warning covers two statuses, told apart again here.
        if (hasStatus(note, NotesModel::noWords))
            return QStringLiteral("You're out of words. This note will be transcribed once you add more.");
        if (note.error && !note.error->isEmpty())
            return QStringLiteral("Sayvo couldn't transcribe this note. ") + *note.error;
        return QStringLiteral("Sayvo couldn't transcribe this note.");
    case NotesModel::Muted:
        return QStringLiteral("Nothing was said in this one.");
    case NotesModel::Transcript:
        // bodyKind() returns Transcript just when the optional holds text, so there is a value to
        // read.
        return *note.transcript;
    case NotesModel::NoBody:
        break;
    }
    return {};
}

bool canPlay(const RemoteNote &note)
{
    return note.audioBytes && *note.audioBytes >= 1 && !hasStatus(note, NotesModel::empty);
}

bool canCopy(const RemoteNote &note)
{
    // The status plays no part, so a transcript can be copied even while the row shows another
    // body.
    return note.transcript && !note.transcript->isEmpty();
}

} // namespace NoteTexts
