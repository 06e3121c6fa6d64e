#pragma once

#include "recorder/NoteAudio.h"

#include <QByteArray>

// A note file as the recorder writes it: the header and whole blocks of a quiet tone.
inline QByteArray toneNoteFile(int blocks, quint32 seed = 1)
{
    QByteArray file("SAY1");
    file.append(QByteArray(NoteAudio::headerLength - 4, '\0'));
    quint32 x = seed * 2654435761u + 7u;
    for (int b = 0; b < blocks; ++b) {
        QByteArray block(NoteAudio::blockLength, '\0');
        block[2] = char(20); // step index
        for (qsizetype i = NoteAudio::blockHeaderLength; i < block.size(); ++i) {
            x = x * 1103515245u + 12345u;
            // Alternating signs keep the tone near zero on average.
            block[i] = char((i % 2) ? 0x37 : 0xB3) ^ char((x >> 28) & 0x01);
        }
        file.append(block);
    }
    return file;
}
