#pragma once

#include "pages/notes/NotesModel.h"
#include "service/Records.h"

#include <QString>

class Formats;

// What a Notes row says about its note, and what it offers.
namespace NoteTexts {

// The note's title, or what stands for one while it has none.
QString displayTitle(const RemoteNote &note);
// "42 s", "3 min 5 s".
QString durationText(qint64 durationMs);
// The time it was recorded and its length.
QString metaLine(const RemoteNote &note, const Formats &formats);
// The line under the title: which kind, and its text.
NotesModel::BodyKind bodyKind(const RemoteNote &note);
QString bodyText(const RemoteNote &note);
bool canPlay(const RemoteNote &note);
bool canCopy(const RemoteNote &note);

} // namespace NoteTexts
