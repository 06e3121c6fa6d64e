// The note file reader on any bytes: it either refuses the file as corrupt or gives 320
// samples for every whole block, and never reads past the end.
#include "recorder/NoteAudio.h"
#include "recorder/RecorderError.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView file(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const QList<qint16> samples = decodeNoteAudio(file);
        const qsizetype blocks = (file.size() - NoteAudio::headerLength) / NoteAudio::blockLength;
        if (samples.size() != blocks * NoteAudio::samplesPerBlock)
            std::abort();
    } catch (const RecorderError &e) {
        const bool isNoteFile = file.size() >= NoteAudio::headerLength && file.first(4) == "SAY1";
        if (!(e == RecorderError::corrupt()) || isNoteFile)
            std::abort();
    }
    return 0;
}
