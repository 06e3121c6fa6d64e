#include "recorder/NoteAudio.h"

#include "recorder/RecorderCodec.h"
#include "recorder/RecorderError.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<int, 89> stepSizes { 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37,
    41, 45, 50, 55, 60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337,
    371, 408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066,
    2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442,
    11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767 };

constexpr std::array<int, 16> indexAdjust { -1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8 };

// For every step index and code: the signed change of the predictor and the next index; and
// for every step index and whole byte: the index after both its codes. The index then moves
// one lookup per byte and the predictor one add and clamp per code, which keeps a note of
// many minutes fast to decode.
struct Transition
{
    qint32 delta;
    qint32 next;
};
using TransitionTable = std::array<std::array<Transition, 16>, 89>;
using ByteIndexTable = std::array<std::array<quint8, 256>, 89>;

constexpr TransitionTable makeTransitions()
{
    TransitionTable table {};
    for (int index = 0; index < 89; ++index) {
        const int step = stepSizes[size_t(index)];
        for (int code = 0; code < 16; ++code) {
            int diff = step >> 3;
            if (code & 4)
                diff += step;
            if (code & 2)
                diff += step >> 1;
            if (code & 1)
                diff += step >> 2;
            const int next = std::clamp(index + indexAdjust[size_t(code)], 0, NoteAudio::maxStepIndex);
            table[size_t(index)][size_t(code)] = Transition { (code & 8) ? -diff : diff, next };
        }
    }
    return table;
}

constexpr TransitionTable transitions = makeTransitions();

constexpr ByteIndexTable makeByteIndex()
{
    ByteIndexTable table {};
    for (size_t index = 0; index < 89; ++index)
        for (size_t byte = 0; byte < 256; ++byte) {
            const auto afterLow = size_t(transitions[index][byte & 0x0F].next);
            table[index][byte] = quint8(transitions[afterLow][byte >> 4].next);
        }
    return table;
}

constexpr ByteIndexTable byteIndex = makeByteIndex();

inline qint32 clampSample(qint32 v)
{
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}

// The running state of one block or frame.
struct Decoder
{
    qint32 value;
    size_t index;

    Decoder(qint16 predictor, quint8 stepIndex)
        : value(predictor)
        , index(std::min<size_t>(stepIndex, NoteAudio::maxStepIndex))
    {
    }

    // Writes the two samples of one ADPCM byte, low nibble first.
    inline void step(quint8 byte, qint16 *out)
    {
        const Transition &low = transitions[index][byte & 0x0F];
        value = clampSample(value + low.delta);
        out[0] = qint16(value);
        value = clampSample(value + transitions[size_t(low.next)][byte >> 4].delta);
        out[1] = qint16(value);
        index = byteIndex[index][byte];
    }
};

// Writes 2 samples per ADPCM byte to out.
void decodeInto(qint16 *out, qint16 predictor, quint8 stepIndex, QByteArrayView adpcm)
{
    Decoder d(predictor, stepIndex);
    const auto *in = reinterpret_cast<const quint8 *>(adpcm.data());
    for (qsizetype i = 0; i < adpcm.size(); ++i, out += 2)
        d.step(in[i], out);
}

// Note blocks do not depend on one another: decoding two side by side lets the processor
// overlap their dependency chains, which nearly doubles the speed on long notes.
void decodeBlockPair(qint16 *out, const quint8 *first, const quint8 *second)
{
    using namespace NoteAudio;
    Decoder a(int16LE(QByteArrayView(first, blockLength), 0), first[2]);
    Decoder b(int16LE(QByteArrayView(second, blockLength), 0), second[2]);
    qint16 *outB = out + samplesPerBlock;
    for (qsizetype i = blockHeaderLength; i < blockLength; ++i, out += 2, outB += 2) {
        a.step(first[i], out);
        b.step(second[i], outB);
    }
}

} // namespace

void decodeADPCMBlock(qint16 predictor, quint8 stepIndex, QByteArrayView adpcm, QList<qint16> &samples)
{
    const qsizetype start = samples.size();
    samples.resize(start + 2 * adpcm.size());
    decodeInto(samples.data() + start, predictor, stepIndex, adpcm);
}

QList<qint16> decodeNoteAudio(QByteArrayView file)
{
    using namespace NoteAudio;
    if (file.size() < headerLength || file.first(4) != QByteArrayView("SAY1"))
        throw RecorderError::corrupt();
    const qsizetype blocks = (file.size() - headerLength) / blockLength;
    QList<qint16> samples;
    samples.resize(blocks * samplesPerBlock);
    qint16 *out = samples.data();
    const auto blockAt = [&](qsizetype i) {
        return reinterpret_cast<const quint8 *>(file.data()) + headerLength + i * blockLength;
    };
    qsizetype i = 0;
    for (; i + 1 < blocks; i += 2, out += 2 * samplesPerBlock)
        decodeBlockPair(out, blockAt(i), blockAt(i + 1));
    if (i < blocks) {
        const QByteArrayView block = file.sliced(headerLength + i * blockLength, blockLength);
        decodeInto(out, int16LE(block, 0), quint8(block[2]), block.sliced(blockHeaderLength));
    }
    return samples;
}

const QList<qint16> &recorderSilenceBlock()
{
    static const QList<qint16> silence(NoteAudio::samplesPerBlock, 0);
    return silence;
}
