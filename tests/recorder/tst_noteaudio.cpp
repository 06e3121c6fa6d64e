/*
 * Checks the ADPCM note decoder against a slow reference and against samples worked out by hand.
 * The helpers build a note as a header followed by blocks, from random or fixed bytes, and the
 * tests feed the same bytes to both decoders and compare the sample lists. The hand-worked rows
 * are run through the reference as well, so it is itself checked before random data relies on it.
 * Random input comes from seeded generators, so a failure repeats on the next run.
 */
#include <QtTest>

#include "recorder/NoteAudio.h"
#include "recorder/RecorderError.h"

#include <QRandomGenerator>

namespace {

// The decoder written out step by step, straight from the IMA (DVI) description, to check
// the fast one against.
const int stepTable[89] = { 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50,
    55, 60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408,
    449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499,
    2749, 3024, 3327, 3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635,
    13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767 };
// The two halves are equal because bit 3 of a code is only the sign: it turns the difference round
// but leaves the step change alone.
const int indexTable[16] = { -1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8 };

// Works in int, so a sum can pass the 16-bit range before it is clamped. An index above 88 is
// lowered first, since it would read past the step table.
QList<qint16> referenceDecode(int predictor, int index, const QByteArray &bytes)
{
    QList<qint16> out;
    if (index > 88)
        index = 88;
    for (char c : bytes) {
        const int byte = quint8(c);
        // The low four bits come first. From predictor 0 and index 0, byte 0x07 gives code 7: 0 +
        // 7 + 3 + 1 = 11, and the index rises to 8. Code 0 then adds 16 >> 3 = 2, giving 13.
        for (int code : { byte & 0x0F, byte >> 4 }) {
            const int step = stepTable[index];
            int diff = step >> 3;
            if (code & 4)
                diff += step;
            if (code & 2)
                diff += step >> 1;
            if (code & 1)
                diff += step >> 2;
            if (code & 8)
                predictor = std::max(predictor - diff, -32768);
            else
                predictor = std::min(predictor + diff, 32767);
            out.append(qint16(predictor));
            // Moved only after the sample is out, so a code changes the step of the next sample
            // and not its own.
            index += indexTable[code];
            if (index < 0)
                index = 0;
            if (index > 88)
                index = 88;
        }
    }
    return out;
}

// Four header bytes, the predictor low byte first, then the index and a filler; with 160 bytes of
// ADPCM a block is 164 bytes long.
QByteArray block(qint16 predictor, quint8 index, const QByteArray &adpcm)
{
    QByteArray b;
    b.append(char(quint16(predictor) & 0xFF));
    b.append(char(quint16(predictor) >> 8));
    b.append(char(index));
    b.append('\x5c'); // not read
    b.append(adpcm);
    return b;
}

// 32 bytes: the signature and 28 filler bytes, which are not zero, so a decoder that took them for
// samples would show it.
QByteArray header()
{
    QByteArray h("SAY1");
    h.append(QByteArray(28, '\x77'));
    return h;
}

QByteArray randomBytes(QRandomGenerator &rng, int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (char &c : b)
        c = char(rng.bounded(256));
    return b;
}

QList<qint16> decode(qint16 predictor, quint8 index, const QByteArray &bytes)
{
    QList<qint16> out;
    decodeADPCMBlock(predictor, index, bytes, out);
    return out;
}

} // namespace

class TestNoteAudio : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void knownSamples_data()
    {
        QTest::addColumn<int>("predictor");
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<qint16>>("samples");
        QTest::newRow("0x07 from 0") << 0 << 0 << QByteArray("\x07", 1) << QList<qint16> { 11, 13 };
        QTest::newRow("0x70 from 0") << 0 << 0 << QByteArray("\x70", 1) << QList<qint16> { 0, 11 };
        QTest::newRow("0x8f from -100") << -100 << 0 << QByteArray("\x8f", 1) << QList<qint16> { -111, -113 };
        QTest::newRow("clamped high")
            << 32767 << 88 << QByteArray("\x77", 1) << QList<qint16> { 32767, 32767 };
        QTest::newRow("clamped low") << -32768 << 88 << QByteArray("\xff", 1)
                                     << QList<qint16> { -32768, -32768 };
        // Index 88 has step 32767, so code 7 adds 61436 and the sample is held at 32767.
        QTest::newRow("index 200 is 88")
            << 0 << 200 << QByteArray("\x07", 1) << QList<qint16> { 32767, 32767 };
        QTest::newRow("no bytes") << 1234 << 3 << QByteArray() << QList<qint16> {};
        // Index 0 falls no lower: code 0 adds step >> 3 of 7, which is 0.
        QTest::newRow("index floor") << 5 << 0 << QByteArray("\x00\x00", 2) << QList<qint16> { 5, 5, 5, 5 };
    }

    void knownSamples()
    {
        QFETCH(int, predictor);
        QFETCH(int, index);
        QFETCH(QByteArray, bytes);
        QFETCH(QList<qint16>, samples);
        QCOMPARE(decode(qint16(predictor), quint8(index), bytes), samples);
        QCOMPARE(referenceDecode(predictor, index, bytes), samples);
    }

    void indexCeilingHolds()
    {
        // Eight codes of +8 from index 80 would pass 88; the step stays at 32767.
        const QByteArray up(4, '\x07');
        // Each byte is code 7, then code 0, so the index runs 80, 88, 87, then 95 held at 88, and
        // so on.
        const QList<qint16> s = decode(-32768, 80, up);
        QCOMPARE(s, referenceDecode(-32768, 80, up));
        QCOMPARE(s.last(), qint16(32767));
    }

    void matchesStepByStepDecoder()
    {
        QRandomGenerator rng(20260301);
        for (int round = 0; round < 400; ++round) {
            // The first four rounds start at the two ends of the range, where clamping matters
            // most.
            const int predictor = round < 4 ? (round & 1 ? 32767 : -32768) : int(rng.bounded(65536)) - 32768;
            // Every fifth round takes an index from 88 to 255, the rest one from 0 to 88.
            const int index = round % 5 == 0 ? 88 + int(rng.bounded(168)) : int(rng.bounded(89));
            const QByteArray bytes = randomBytes(rng, int(rng.bounded(161)));
            QCOMPARE(
                decode(qint16(predictor), quint8(index), bytes), referenceDecode(predictor, index, bytes));
        }
    }

    void appendsAndStartsAfresh()
    {
        // The list starts with samples in it to show that a call appends, and the repeated 11, 13
        // that no state carries over between calls.
        QList<qint16> out { 1, 2, 3 };
        decodeADPCMBlock(0, 0, QByteArray("\x07", 1), out);
        decodeADPCMBlock(0, 0, QByteArray("\x07", 1), out);
        QCOMPARE(out, (QList<qint16> { 1, 2, 3, 11, 13, 11, 13 }));
    }

    void noteFileSizes_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("samples");
        QTest::newRow("header only") << 32 << 0;
        QTest::newRow("one block short") << 195 << 0;
        QTest::newRow("one block") << 196 << 320;
        QTest::newRow("one block and 163 spare") << 359 << 320;
        QTest::newRow("two blocks") << 360 << 640;
        QTest::newRow("three blocks") << 32 + 164 * 3 << 960;
        QTest::newRow("ten blocks cut short") << 32 + 164 * 10 + 100 << 3200;
    }

    // A note gives 320 samples for each whole block after the header, and a cut block gives none:
    // 1772 bytes hold ten blocks and 100 spare bytes, so 3200 samples. Lengths must be at least
    // the header's 32.
    void noteFileSizes()
    {
        QFETCH(int, length);
        QFETCH(int, samples);
        QRandomGenerator rng { quint32(length) };
        QByteArray file = header();
        QList<qint16> expected;
        while (file.size() + 164 <= length) {
            const auto predictor = qint16(rng.bounded(65536) - 32768);
            const auto index = quint8(rng.bounded(100));
            const QByteArray adpcm = randomBytes(rng, 160);
            file += block(predictor, index, adpcm);
            expected += referenceDecode(predictor, index, adpcm);
        }
        file += randomBytes(rng, length - int(file.size()));
        QCOMPARE(file.size(), length);
        const QList<qint16> decoded = decodeNoteAudio(file);
        QCOMPARE(decoded.size(), samples);
        QCOMPARE(decoded, expected);
    }

    void eachBlockStartsFromItsOwnHeader()
    {
        QByteArray file = header();
        file += block(1000, 10, QByteArray(160, '\x07'));
        // Code 0 comes first here and adds 7 >> 3 = 0, so sample 320 is the block's own predictor;
        // code 7 then adds 11.
        file += block(-1000, 0, QByteArray(160, '\x70'));
        const QList<qint16> s = decodeNoteAudio(file);
        QCOMPARE(s.size(), 640);
        QCOMPARE(s[320], qint16(-1000));
        QCOMPARE(s[321], qint16(-1000 + 11));
    }

    void notANoteFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("31 bytes") << header().left(31);
        // The length stays at 32, so the signature alone is what gets the file refused.
        QTest::newRow("wrong signature") << "SAY2" + header().mid(4);
        QTest::newRow("lower case") << "say1" + header().mid(4);
        QTest::newRow("signature late") << " SAY1" + QByteArray(200, '\0');
    }

    void notANoteFile()
    {
        QFETCH(QByteArray, file);
        try {
            decodeNoteAudio(file);
            QFAIL("decoded");
        } catch (const RecorderError &e) {
            QCOMPARE(e, RecorderError::corrupt());
            QCOMPARE(e.description(), QStringLiteral("A note didn't arrive intact."));
        }
    }

    void silenceBlock()
    {
        const QList<qint16> &silence = recorderSilenceBlock();
        QCOMPARE(silence.size(), 320);
        QVERIFY(std::all_of(silence.begin(), silence.end(), [](qint16 v) { return v == 0; }));
        // Equal addresses show that both calls return the same list, not a fresh one each time.
        QCOMPARE(&recorderSilenceBlock(), &silence);
    }
};

// The class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestNoteAudio)
#include "tst_noteaudio.moc"
