// Converts a 10-minute recorder note to .m4a the way the upload does (decode, then AAC at
// 16 kHz mono 32 kbit/s), and the same PCM as WAV with the ffmpeg command-line tool at the
// same settings, to see that ours keeps up with the reference.

#include "recorder/NoteAudio.h"
#include "recorder/NoteEncoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int noteSeconds = 600;

// Builds the note in memory: a header that is zero after its four-letter tag, then whole blocks
// only, since the integer division drops a partial last one. The seed is fixed, so every run
// converts the same bytes.
QByteArray makeNote()
{
    const int blocks = noteSeconds * NoteAudio::sampleRate / int(NoteAudio::samplesPerBlock);
    QByteArray file("SAY1");
    file.append(QByteArray(NoteAudio::headerLength - 4, '\0'));
    file.reserve(NoteAudio::headerLength + blocks * NoteAudio::blockLength);
    quint32 x = 12345;
    for (int b = 0; b < blocks; ++b) {
        QByteArray block(NoteAudio::blockLength, '\0');
        block[2] = char(30);
        for (qsizetype i = NoteAudio::blockHeaderLength; i < block.size(); ++i) {
            x = x * 1103515245u + 12345u;
            // Takes the top byte of the generator, as its low bits repeat after short cycles. The
            // mask clears the high bit of each half-byte, so both stay within 0 to 7: 0x9C becomes
            // 0x14.
            block[i] = char((x >> 24) & 0x77);
        }
        file.append(block);
    }
    return file;
}

// Puts a 44-byte header before the samples, little-endian on any host, so ffmpeg reads rate and
// format from the file.
QByteArray wavOf(const QList<qint16> &samples)
{
    const quint32 dataBytes = quint32(samples.size() * 2);
    QByteArray wav;
    const auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    const auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    wav.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 100 samples give 200 data bytes, 236 here
    // and a 244-byte file.
    u32(36 + dataBytes);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(NoteAudio::sampleRate);
    u32(NoteAudio::sampleRate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(dataBytes);
    for (const qint16 s : samples)
        u16(quint16(s));
    return wav;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QByteArray note = makeNote();
    const QList<qint16> pcm = decodeNoteAudio(note);

    const QString wavPath = dir.filePath(QStringLiteral("note.wav"));
    QFile wav(wavPath);
    if (!wav.open(QIODevice::WriteOnly) || wav.write(wavOf(pcm)) < 0)
        return 1;
    // Closing flushes the buffered tail to disk before ffmpeg opens the file by its path.
    wav.close();

    // Each side three times, in turns, keeping the best: one run alone is at the mercy of
    // whatever else the machine does.
    double ours = 1e9;
    double cli = 1e9;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        // Decoding is repeated inside the timed span, so this side pays for it; ffmpeg's time
        // includes starting its process and reading the WAV.
        NoteEncoder::encode(decodeNoteAudio(note), dir.filePath(QStringLiteral("ours.m4a")));
        ours = std::min(ours, double(timer.nsecsElapsed()) / 1e9);

        QProcess ffmpeg;
        timer.restart();
        ffmpeg.start(QStringLiteral("ffmpeg"),
            { QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                QStringLiteral("-i"), wavPath, QStringLiteral("-c:a"), QStringLiteral("aac"),
                QStringLiteral("-b:a"), QStringLiteral("32000"), QStringLiteral("-ar"),
                QStringLiteral("16000"), QStringLiteral("-ac"), QStringLiteral("1"),
                dir.filePath(QStringLiteral("cli.m4a")) });
        // Also taken when ffmpeg is not installed, as the wait then returns false; no figures are
        // printed.
        if (!ffmpeg.waitForFinished(600'000) || ffmpeg.exitCode() != 0) {
            std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
            return 1;
        }
        cli = std::min(cli, double(timer.nsecsElapsed()) / 1e9);
    }

    std::printf("m4a_convert_s: %.3f\n", ours);
    std::printf("ffmpeg_cli_convert_s: %.3f\n", cli);
    // Above 1 means ours is faster: 3 s against 2 s gives 1.5.
    std::printf("convert_speed_vs_ffmpeg: %.3f\n", cli / ours);
    std::printf("convert_x_realtime: %.1f\n", noteSeconds / ours);
    return 0;
}
