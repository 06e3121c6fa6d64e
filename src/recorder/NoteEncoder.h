#pragma once

#include <QList>
#include <QString>
#include <stdexcept>

// The encoding of a note for the service: AAC-LC, 16 kHz, mono, 32 kbit/s, in an MPEG-4
// audio (.m4a) file. Blocking: run it off the main thread.
namespace NoteEncoder {

inline constexpr int sampleRate = 16000;
inline constexpr int bitRate = 32000;

// A failure of the encoder or of the file, with a description for the log.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &description)
        : std::runtime_error(description.toStdString())
    {
    }
    QString description() const { return QString::fromStdString(what()); }
};

// Writes the samples (signed 16-bit, 16 kHz, mono) to destination. The file is written
// under a temporary name beside it and renamed into place only once complete, so a file at
// destination is always a finished conversion. No samples give a file without an audio
// track. Throws Error, also when the encoder's module is missing.
void encode(const QList<qint16> &samples, const QString &destination);
// The same through the encoder's module at module.
void encodeWith(const QList<qint16> &samples, const QString &destination, const QString &module);

// The encoder is a module of its own (FFmpeg's codec and format libraries are loaded with
// it, on the first conversion): in lib/sayvo of the installed tree, beside the program in
// the build tree. The path of the one found, or of the installed one when none is.
QString modulePath();
// The same for a program in programDir.
QString modulePath(const QString &programDir);

// The temporary name the encoder writes to before the rename.
QString temporaryPath(const QString &destination);

} // namespace NoteEncoder
