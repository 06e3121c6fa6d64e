// Throughput of the note-file path: ADPCM decoding of a whole note and its CRC-32, in MB/s of
// input bytes.
#include "recorder/Crc32.h"
#include "recorder/NoteAudio.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>

namespace {

// About 9 minutes of audio: 1600 blocks of 20 ms.
QByteArray makeNoteFile()
{
    QRandomGenerator rng(42);
    QByteArray file("SAY1");
    file.append(QByteArray(28, '\0'));
    for (int i = 0; i < 1600 * 16; ++i) {
        QByteArray block(NoteAudio::blockLength, Qt::Uninitialized);
        for (char &c : block)
            c = char(rng.bounded(256));
        block[2] = char(rng.bounded(89));
        file.append(block);
    }
    return file;
}

// The best of several short trials: the machine may be busy with other work, and the best
// trial is the closest to what the code itself costs.
template <typename Fn> double megabytesPerSecond(qsizetype bytes, Fn &&fn)
{
    double best = 0;
    for (int trial = 0; trial < 9; ++trial) {
        QElapsedTimer timer;
        int rounds = 0;
        timer.start();
        do {
            fn();
            ++rounds;
        } while (timer.nsecsElapsed() < 100'000'000);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        best = std::max(best, double(bytes) * rounds / seconds / 1e6);
    }
    return best;
}

} // namespace

int main()
{
    const QByteArray file = makeNoteFile();
    qint64 sink = 0;
    const double adpcm = megabytesPerSecond(file.size(), [&] { sink += decodeNoteAudio(file).size(); });
    const double crc = megabytesPerSecond(file.size(), [&] { sink += crc32(file); });
    std::printf("adpcm_decode_mb_per_s: %.1f\n", adpcm);
    std::printf("crc32_mb_per_s: %.1f\n", crc);
    return sink == 42 ? 1 : 0; // keeps the work from being optimised away
}
