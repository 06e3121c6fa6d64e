/*
 * Fixes the byte layout of the recorder protocol, for the requests that are built and for the
 * replies and events that are parsed. A frame begins with a type byte, and its multi-byte numbers
 * are little-endian. The parsers follow one rule: a frame that is too short gives no result, while
 * surplus bytes at the end are ignored. The tests therefore try the exact length, one byte less
 * and often one byte more.
 */
#include <QtTest>

#include "recorder/RecorderFrames.h"

// Lets RecorderStatus be used as a column type with addColumn() and QFETCH.
Q_DECLARE_METATYPE(RecorderStatus)

namespace F = RecorderFrame;

namespace {
QByteArray hex(const char *text)
{
    // fromHex() skips characters that are not hex digits, so the literals below can use spaces to
    // separate the fields.
    return QByteArray::fromHex(text);
}
QByteArray repeated(char c, int n)
{
    return QByteArray(n, c);
}
QDateTime at(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
}
} // namespace

class TestRecorderFrames : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void requests_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("hello") << F::hello(repeated('\x11', 16)) << hex("01") + repeated('\x11', 16);
        QTest::newRow("authenticate")
            << F::authenticate(repeated('\x22', 32)) << hex("02") + repeated('\x22', 32);
        QTest::newRow("key exchange")
            << F::keyExchange(repeated('\x33', 32)) << hex("03") + repeated('\x33', 32);
        QTest::newRow("confirm") << F::confirm(repeated('\x44', 32)) << hex("04") + repeated('\x44', 32);
        // Seconds as four bytes, then the UTC offset in minutes as two: 0x6553F100 becomes 00 f1
        // 53 65, and 330 = 0x014a becomes 4a 01.
        QTest::newRow("set clock east") << F::setClockTo(0x6553F100, 330) << hex("1000f15365 4a01");
        // Offsets west of UTC are negative and go out in two's complement: -210 is 0xff2e, sent as
        // 2e ff.
        QTest::newRow("set clock west") << F::setClockTo(1, -210) << hex("1001000000 2eff");
        QTest::newRow("status") << F::status() << hex("11");
        QTest::newRow("list") << F::list() << hex("20");
        // The note id comes first and then the offset to start from; 20000 = 0x4e20 becomes 20 4e
        // 00 00.
        QTest::newRow("download") << F::download(0x01020304, 20000) << hex("2104030201 204e0000");
        QTest::newRow("delete") << F::deleteNote(0xAABBCCDD) << hex("22ddccbbaa");
        QTest::newRow("reset") << F::reset() << hex("30");
    }

    void requests()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, expected);
        QCOMPARE(frame.toHex(), expected.toHex());
    }

    void helloReply_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("valid");
        // The fields add up to 59 bytes: type 1, protocol 1, firmware 2, device id 6, flags 1,
        // nonce 16 and proof 32.
        const QByteArray body
            = hex("81 02 3412 0a0b0c0d0e0f 02") + repeated('\x5a', 16) + repeated('\xa5', 32);
        QTest::newRow("59 bytes") << body << true;
        QTest::newRow("60 bytes, last ignored") << body + hex("ff") << true;
        QTest::newRow("58 bytes") << body.left(58) << false;
        QTest::newRow("type only") << body.left(1) << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void helloReply()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, valid);
        // The parser only splits the frame. The proof is a plain fill here, so checking it is left
        // to the caller.
        const auto hello = F::parseHelloReply(frame);
        QCOMPARE(hello.has_value(), valid);
        if (!valid)
            return;
        QCOMPARE(hello->proto, quint8(2));
        QCOMPARE(hello->firmware, quint16(0x1234));
        QCOMPARE(hello->deviceID, QStringLiteral("0a0b0c0d0e0f"));
        QCOMPARE(hello->flags, quint8(2));
        QVERIFY(hello->wantsPairing());
        QCOMPARE(hello->devNonce, repeated('\x5a', 16));
        QCOMPARE(hello->devProof, repeated('\xa5', 32));
    }

    void acceptedResult_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("1") << hex("8201") << true;
        // Type 0x84 is accepted just as 0x82 is above; the answer lies in the byte after the type.
        QTest::newRow("1 with extra") << hex("840155") << true;
        QTest::newRow("0") << hex("8200") << false;
        // Only the value 1 means yes. Treating any non-zero byte as true would accept this row.
        QTest::newRow("2") << hex("8202") << false;
        QTest::newRow("one byte") << hex("82") << false;
        QTest::newRow("reset 00") << hex("8500") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void acceptedResult()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, accepted);
        QCOMPARE(F::isAcceptedResult(frame), accepted);
    }

    void keyExchangeReply()
    {
        const QByteArray key = repeated('\x7e', 32);
        QCOMPARE(F::parseKeyExchangeReply(hex("83") + key), std::optional<QByteArray>(key));
        QCOMPARE(F::parseKeyExchangeReply(hex("83") + key + hex("0102")), std::optional<QByteArray>(key));
        // One byte short of a 32-byte key gives no value rather than a shortened key.
        QVERIFY(!F::parseKeyExchangeReply(hex("83") + key.left(31)));
    }

    void statusReply_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<RecorderStatus>("expected");
        // Matches the ten bytes below: 3c 0f is 0x0F3C = 3900 mV, flags 0x05 set bit 0 (USB power)
        // and bit 2 (card), 02 01 is 258 notes.
        RecorderStatus base { 0x0F3C, true, false, true, 0x0102, 0x04030201, std::nullopt, std::nullopt };
        const QByteArray ten = hex("91 3c0f 05 0201 01020304");
        QTest::newRow("10 bytes") << ten << true << base;
        // The two clock values count only when both are complete, which takes 18 bytes. A partial
        // pair is ignored and the rest of the status stays valid.
        QTest::newRow("17 bytes, no clock") << ten + hex("01020304050607") << true << base;
        QTest::newRow("18 bytes, clocks zero") << ten + hex("0000000000000000") << true << base;
        RecorderStatus clocked = base;
        clocked.clock = at(1'600'000'001);
        // The bytes 00 10 5e 5f are exactly 1,600,000,000, which still counts as unset; one second
        // more is a real time.
        QTest::newRow("clock just set, set-at unset") << ten + hex("01105e5f 00105e5f") << true << clocked;
        clocked.clockSetAt = at(0x65000000);
        QTest::newRow("both clocks, extra ignored") << ten + hex("01105e5f 00000065 ffff") << true << clocked;
        // The expected value only fills the column, since rows that are not valid skip the
        // comparison.
        QTest::newRow("9 bytes") << ten.left(9) << false << RecorderStatus {};
        RecorderStatus flags { 0, false, true, false, 0, 0, std::nullopt, std::nullopt };
        // 0xfa is 11111010 in binary: bit 1 is set, bits 0 and 2 are clear, and the higher bits
        // must not matter.
        QTest::newRow("flag 0x02, other bits ignored") << hex("91 0000 fa 0000 00000000") << true << flags;
        // The numbers are unsigned on the wire, so the largest ones must not come out negative.
        RecorderStatus big { 65535, true, true, true, 65535, 0xFFFFFFFF, at(0xFFFFFFFF), at(0xFFFFFFFF) };
        QTest::newRow("largest values") << hex("91ffff07ffffffffffffffffffffffffffff") << true << big;
    }

    void statusReply()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, valid);
        QFETCH(RecorderStatus, expected);
        const auto status = F::parseStatusReply(frame);
        QCOMPARE(status.has_value(), valid);
        if (valid) {
            // Compared one by one first, so that a failure names the field; the final == covers
            // the struct as a whole.
            QCOMPARE(status->batteryMV, expected.batteryMV);
            QCOMPARE(status->usbPower, expected.usbPower);
            QCOMPARE(status->recordingNote, expected.recordingNote);
            QCOMPARE(status->cardOK, expected.cardOK);
            QCOMPARE(status->notes, expected.notes);
            QCOMPARE(status->freeMB, expected.freeMB);
            QCOMPARE(status->clock, expected.clock);
            QCOMPARE(status->clockSetAt, expected.clockSetAt);
            QVERIFY(*status == expected);
        }
    }

    void noteItem()
    {
        // Type, id 7, size 0x61a8 = 25000, creation time and 0x07d0 = 2000, 17 bytes together.
        const QByteArray item = hex("a0 07000000 a8610000 01105e5f d0070000");
        const auto note = F::parseNoteItem(item);
        QVERIFY(note);
        QCOMPARE(*note, (RecorderNoteInfo { 7, 25000, at(1'600'000'001), 2000 }));
        QCOMPARE(F::parseNoteItem(item + hex("ee")), note);
        QVERIFY(!F::parseNoteItem(item.left(16)));
        // A creation time of 1,600,000,000 counts as unset, as in the status reply. The note
        // itself is still returned, only without a date.
        const auto unset = F::parseNoteItem(hex("a0 07000000 a8610000 00105e5f d0070000"));
        QVERIFY(unset && !unset->created);
    }

    void downloadEnd()
    {
        // Thirteen bytes: the type, four bytes with an arbitrary value here, the total of 25000
        // and the CRC.
        const QByteArray end = hex("a2 deadbeef a8610000 78563412");
        const auto parsed = F::parseDownloadEnd(end);
        QVERIFY(parsed);
        QCOMPARE(parsed->total, quint32(25000));
        QCOMPARE(parsed->crc, quint32(0x12345678));
        QVERIFY(F::parseDownloadEnd(end + hex("00")));
        QVERIFY(!F::parseDownloadEnd(end.left(12)));
        QVERIFY(!F::parseDownloadEnd(hex("a2")));
    }

    void noteChunk()
    {
        const QByteArray frame = hex("02 05000000 00020000 aabbcc");
        const auto chunk = F::parseNoteChunk(frame); // its payload points into frame
        QVERIFY(chunk);
        QCOMPARE(chunk->noteId, quint32(5));
        QCOMPARE(chunk->offset, quint32(512));
        QCOMPARE(chunk->payload.toByteArray(), hex("aabbcc"));
        // Kept in a variable because the payload is a view into the frame. Nine bytes are a
        // complete header, so a chunk without payload is valid.
        const QByteArray bare = hex("02 05000000 00020000");
        const auto empty = F::parseNoteChunk(bare);
        QVERIFY(empty && empty->payload.isEmpty());
        QVERIFY(!F::parseNoteChunk(hex("02 05000000 000200")));
    }

    void events()
    {
        QCOMPARE(F::parseNoteReady(hex("a4 2a000000")), std::optional(RecorderEvents::NoteReady { 42 }));
        QCOMPARE(F::parseNoteReady(hex("a4 2a00000099")), std::optional(RecorderEvents::NoteReady { 42 }));
        QVERIFY(!F::parseNoteReady(hex("a4 2a0000")));

        QCOMPARE(F::parseDictationStart(hex("b0 03 fa00")),
            std::optional(RecorderEvents::DictationStart { 3, 250 }));
        // The largest value has to stay 65535 and not turn into -1.
        QCOMPARE(F::parseDictationStart(hex("b0 03 ffff 00")),
            std::optional(RecorderEvents::DictationStart { 3, 65535 }));
        QVERIFY(!F::parseDictationStart(hex("b0 03 fa")));

        QCOMPARE(F::parseDictationEnd(hex("b1 09 3412")),
            std::optional(RecorderEvents::DictationEnd { 9, 0x1234 }));
        QVERIFY(!F::parseDictationEnd(hex("b1 09 34")));

        QCOMPARE(
            F::parseDictationCancel(hex("b2 ff")), std::optional(RecorderEvents::DictationCancel { 255 }));
        QCOMPARE(
            F::parseDictationCancel(hex("b2 ff 00")), std::optional(RecorderEvents::DictationCancel { 255 }));
        QVERIFY(!F::parseDictationCancel(hex("b2")));

        // An error frame without a code byte reads as code 0 instead of failing, so the error
        // still gets reported.
        QCOMPARE(F::parseDeviceErrorCode(hex("e0")), quint8(0));
        QCOMPARE(F::parseDeviceErrorCode(hex("e0 07")), quint8(7));
        QCOMPARE(F::parseDeviceErrorCode(hex("e0 ff 01")), quint8(255));
    }

    void dictationAudio()
    {
        // The seven header bytes are type, id, sequence number, predictor and step index. Audio
        // with no samples is valid, but a header of six bytes is not.
        const auto empty = F::parseDictationAudio(hex("01 04 0100 0000 00"));
        QVERIFY(empty);
        QCOMPARE(empty->id, quint8(4));
        QCOMPARE(empty->seq, quint16(1));
        QVERIFY(empty->pcm.isEmpty());
        QVERIFY(!F::parseDictationAudio(hex("01 04 0100 0000")));

        // Predictor -100 (0xff9c), index 0, byte 0x8f: -111 then -113.
        const auto audio = F::parseDictationAudio(hex("01 04 ffff 9cff 00 8f 07"));
        QVERIFY(audio);
        QCOMPARE(audio->seq, quint16(0xFFFF));
        // An ADPCM byte holds two 4-bit codes and so gives two samples; the low half is decoded
        // first.
        QCOMPARE(audio->pcm.size(), 4);
        // Low half 0xf with step 7: 7/8 + 7 + 7/2 + 7/4 in whole numbers is 0 + 7 + 3 + 1 = 11,
        // and the sign bit subtracts it from -100. The index then rises by 8.
        QCOMPARE(audio->pcm[0], qint16(-111));
        // High half 0x8 is the sign alone, at index 8 with step 16: 16/8 = 2 is subtracted. The
        // index then falls by 1 to 7.
        QCOMPARE(audio->pcm[1], qint16(-113));
        // The second byte goes on from where the first left off: index 7 (step 14), so code
        // 7 adds 1 + 14 + 7 + 3.
        QCOMPARE(audio->pcm[2], qint16(-113 + 25));
    }
};

QTEST_GUILESS_MAIN(TestRecorderFrames)
#include "tst_recorderframes.moc"
