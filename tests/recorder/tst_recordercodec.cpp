/*
 * Checks the recorder's wire format and value types against fixed examples: little-endian
 * integers, hex text, GATT identifiers, advertisements, battery curve, clock, errors and record
 * equality. Qt Test runs the private slots one after another, and they share no members, so each
 * builds its own input. Table-driven cases are split in two: a slot ending in _data fills rows of
 * inputs and expected results, and its namesake runs once per row.
 */
#include <QtTest>

#include "recorder/RecorderCodec.h"
#include "recorder/RecorderError.h"
#include "recorder/RecorderRecords.h"

using Error = RecorderError;

// Qt Test pairs a test with its table by slot name alone, so hexToData and hexToData_data must be
// renamed together. Q_OBJECT is needed for the slots to be found at run time.
class TestRecorderCodec : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void littleEndianReaders()
    {
        const QByteArray bytes = QByteArray::fromHex("0102030405fe");
        QCOMPARE(uint16LE(bytes, 0), quint16(0x0201));
        // Offset 4 is the last place two bytes fit. The bytes 05 fe read as 0xFE05, which is 65029
        // unsigned and 65029 - 65536 = -507 signed.
        QCOMPARE(uint16LE(bytes, 4), quint16(0xFE05));
        QCOMPARE(int16LE(bytes, 4), qint16(-507));
        QCOMPARE(uint32LE(bytes, 1), quint32(0x05040302));
        // Puts fe in the top byte, so a reader that shifts a signed char without masking would
        // spoil the result.
        QCOMPARE(uint32LE(bytes, 2), quint32(0xFE050403));
    }

    void littleEndianWriters()
    {
        // Starts with one byte, 0x78, to prove that the writers append and leave existing content
        // alone.
        QByteArray bytes("x");
        appendUInt16LE(bytes, 0xBEEF);
        appendUInt32LE(bytes, 0x12345678);
        // -210 becomes 65536 - 210 = 0xFF2E, stored as 2e ff. It lands at offset 1 + 2 + 4 = 7,
        // where it is read back below.
        appendUInt16LE(bytes, quint16(qint16(-210)));
        QCOMPARE(bytes.toHex(), QByteArray("78efbe785634122eff"));
        QCOMPARE(int16LE(bytes, 7), qint16(-210));
    }

    void hexStrings()
    {
        const QByteArray id = QByteArray::fromHex("0a0b0c0d0e0f");
        QCOMPARE(hexByteStrings(id), (QStringList { "0a", "0b", "0c", "0d", "0e", "0f" }));
        QCOMPARE(hexByteStrings(id).join(QString()), QStringLiteral("0a0b0c0d0e0f"));
        QCOMPARE(hexText(id), QStringLiteral("0a0b0c0d0e0f"));
        QCOMPARE(hexText(QByteArray::fromHex("a1b2c3d4e5f6")), QStringLiteral("a1b2c3d4e5f6"));
        // Both digits of a zero byte must be kept, or the text would no longer map back to the
        // same bytes.
        QCOMPARE(hexText(QByteArray::fromHex("00ff")), QStringLiteral("00ff"));
        QCOMPARE(hexText({}), QString());
        QVERIFY(hexByteStrings({}).isEmpty());
    }

    void hexToData_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QString() << true << QByteArray("");
        QTest::newRow("lower") << "a1b2c3d4e5f6" << true << QByteArray::fromHex("a1b2c3d4e5f6");
        QTest::newRow("upper") << "A1B2C3D4E5F6" << true << QByteArray::fromHex("a1b2c3d4e5f6");
        QTest::newRow("mixed") << "0aFf" << true << QByteArray::fromHex("0aff");
        QTest::newRow("odd length") << "abc" << false << QByteArray();
        QTest::newRow("not hex") << "zz" << false << QByteArray();
        // The first pair is good, so this row demands that a later failure discards everything
        // instead of returning a partial result.
        QTest::newRow("second pair bad") << "00g0" << false << QByteArray();
        // General number parsers may accept a sign or leading space. Both this row and the space
        // row have even length, so only a strict check of each character rejects them.
        QTest::newRow("sign is not a digit") << "+f" << false << QByteArray();
        QTest::newRow("space") << " f" << false << QByteArray();
        // Two characters that Unicode classes as digits but that lie outside ASCII; a test such as
        // QChar::isDigit would let them through.
        QTest::newRow("non-ascii digit") << QString::fromUtf8("\xd9\xa1\xd9\xa1") << false << QByteArray();
    }

    void hexToData()
    {
        // QFETCH finds a column by its name and type at run time, so both must match the addColumn
        // calls.
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QByteArray, bytes);
        // The leading :: is required, because inside the class the plain name means this slot.
        const auto result = ::hexToData(text);
        QCOMPARE(result.has_value(), valid);
        if (valid) {
            QCOMPARE(*result, bytes);
            // Encoding gives lower case, so the input is folded first: "0aFf" decodes to 0a ff and
            // comes back as "0aff".
            QCOMPARE(hexText(*result), text.toLower());
        }
    }

    void pairingKeyRoundTrip()
    {
        QByteArray key(32, Qt::Uninitialized);
        // Fills all 32 bytes, which start out uninitialized. The pattern covers small and high
        // values: i = 0 gives 05, i = 4 gives 153 (0x99), and i = 7 gives 264, which wraps to 08.
        for (int i = 0; i < 32; ++i)
            key[i] = char(i * 37 + 5);
        const QString text = hexText(key);
        QCOMPARE(text.size(), 64);
        QCOMPARE(text, text.toLower());
        QCOMPARE(::hexToData(text), std::optional<QByteArray>(key));
    }

    void gattIdentifiers()
    {
        QCOMPARE(
            recorderServiceUuid(), QBluetoothUuid(QStringLiteral("{5c1d0001-2b94-4e8a-9100-0000000000aa}")));
        QCOMPARE(
            recorderControlUuid(), QBluetoothUuid(QStringLiteral("{5c1d0002-2b94-4e8a-9100-0000000000aa}")));
        QCOMPARE(
            recorderDataUuid(), QBluetoothUuid(QStringLiteral("{5c1d0003-2b94-4e8a-9100-0000000000aa}")));
        // Compares addresses, not values: the function must return a reference to one lasting
        // object, not a fresh copy.
        QCOMPARE(&recorderServiceUuid(), &recorderServiceUuid());
    }

    void advertisement_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("id");
        // An int rather than a byte, so that -1 can mark rows that must be rejected while 0 to 255
        // stay available as real flags.
        QTest::addColumn<int>("flags");
        // Layout: two company bytes, one version byte, one flags byte, then six id bytes, ten in
        // total. Anything after those is ignored, as the next row shows.
        QTest::newRow("pairing mode") << QByteArray::fromHex("ffff0101a1b2c3d4e5f6") << "a1b2c3d4e5f6" << 1;
        QTest::newRow("trailing bytes")
            << QByteArray::fromHex("ffff0101a1b2c3d4e5f6deadbeef") << "a1b2c3d4e5f6" << 1;
        QTest::newRow("not pairing") << QByteArray::fromHex("ffff01000a0b0c0d0e0f") << "0a0b0c0d0e0f" << 0;
        // Bit 0 is clear, so this is not pairing mode, yet the other seven bits must survive in
        // flags.
        QTest::newRow("unused flag bits kept")
            << QByteArray::fromHex("ffff01fe000000000000") << "000000000000" << 0xFE;
        QTest::newRow("9 bytes") << QByteArray::fromHex("ffff0101a1b2c3d4e5") << QString() << -1;
        QTest::newRow("empty") << QByteArray() << QString() << -1;
        // ffff reads the same in either byte order, so this row and the next each spoil a
        // different byte to prove that both are compared.
        QTest::newRow("company fffe") << QByteArray::fromHex("fffe0101a1b2c3d4e5f6") << QString() << -1;
        QTest::newRow("company feff") << QByteArray::fromHex("feff0101a1b2c3d4e5f6") << QString() << -1;
        QTest::newRow("version 2") << QByteArray::fromHex("ffff0201a1b2c3d4e5f6") << QString() << -1;
        QTest::newRow("version 0") << QByteArray::fromHex("ffff0001a1b2c3d4e5f6") << QString() << -1;
    }

    void advertisement()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, id);
        QFETCH(int, flags);
        const auto parsed = parseRecorderAdvertisement(data);
        if (flags < 0) {
            QVERIFY(!parsed);
            // Rejected rows stop here, since there is no parsed value to dereference.
            return;
        }
        QVERIFY(parsed);
        QCOMPARE(parsed->deviceID, id);
        QCOMPARE(int(parsed->flags), flags);
        QCOMPARE(parsed->inPairingMode(), bool(flags & 1));
        // The stack hands the data keyed by company, without the company bytes.
        QCOMPARE(parseRecorderAdvertisement(recorderCompanyId, data.mid(2)), parsed);
    }

    void advertisementUnderAnotherCompany()
    {
        // The payload is the same in both calls; only the company id decides the outcome.
        QVERIFY(!parseRecorderAdvertisement(0x004C, QByteArray::fromHex("0101a1b2c3d4e5f6")));
        QVERIFY(parseRecorderAdvertisement(0xFFFF, QByteArray::fromHex("0101a1b2c3d4e5f6")));
    }

    void batteryPercent_data()
    {
        QTest::addColumn<int>("mv");
        QTest::addColumn<int>("percent");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("negative") << -5 << 0;
        QTest::newRow("3350") << 3350 << 0;
        QTest::newRow("3351") << 3351 << 0;
        QTest::newRow("3500") << 3500 << 3;
        QTest::newRow("3501") << 3501 << 3;
        QTest::newRow("3600") << 3600 << 6;
        QTest::newRow("3610") << 3610 << 6;
        // Halfway between 10 and 15 is 12.5, which must become 13; truncation would give 12.
        QTest::newRow("3700 half of 10..15 rounds up") << 3700 << 13;
        QTest::newRow("3845") << 3845 << 53;
        QTest::newRow("4000") << 4000 << 78;
        QTest::newRow("4150") << 4150 << 95;
        QTest::newRow("4170") << 4170 << 98;
        QTest::newRow("4190") << 4190 << 100;
        QTest::newRow("4191") << 4191 << 100;
        QTest::newRow("65535") << 65535 << 100;
    }

    void batteryPercent()
    {
        QFETCH(int, mv);
        QFETCH(int, percent);
        QCOMPARE(recorderBatteryPercent(mv), percent);
        RecorderStatus status;
        status.batteryMV = mv;
        // The member must agree with the free function on every row, including the negative one.
        QCOMPARE(status.batteryPercent(), percent);
    }

    void batteryCurveNeverFalls()
    {
        int last = 0;
        // Steps through each millivolt from below the flat 0 end to above the flat 100 end,
        // catching dips between the table's sample points. The message names the failing voltage.
        for (int mv = 3300; mv <= 4250; ++mv) {
            const int p = recorderBatteryPercent(mv);
            QVERIFY2(p >= last && p <= 100, qPrintable(QString::number(mv)));
            last = p;
        }
    }

    void unsetClock()
    {
        QVERIFY(!recorderDate(0));
        // The threshold itself still counts as unset; one second later is the first value that
        // yields a date.
        QVERIFY(!recorderDate(1'600'000'000));
        QCOMPARE(recorderDate(1'600'000'001), QDateTime::fromSecsSinceEpoch(1'600'000'001, Qt::UTC));
        // The largest 32-bit count must stay positive; passing through a signed 32-bit integer
        // would turn it into -1.
        QCOMPARE(recorderDate(0xFFFFFFFF)->toSecsSinceEpoch(), qint64(0xFFFFFFFF));
    }

    void errorDescriptions_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("text");
        QTest::newRow("device 0") << 0 << "The recorder reported error 0.";
        QTest::newRow("device 7") << 1 << "The recorder reported error 7.";
        QTest::newRow("device 255") << 2 << "The recorder reported error 255.";
        QTest::newRow("timeout") << 3 << "The recorder didn't answer.";
        QTest::newRow("disconnected") << 4 << "The recorder disconnected.";
        QTest::newRow("notTheRecorder") << 5 << "This isn't the recorder Sayvo paired with.";
        QTest::newRow("refused") << 6 << "The recorder refused the connection.";
        QTest::newRow("unavailable") << 7 << "Bluetooth isn't available.";
        QTest::newRow("corrupt") << 8 << "A note didn't arrive intact.";
    }

    void errorDescriptions()
    {
        QFETCH(int, which);
        QFETCH(QString, text);
        // The which column indexes this array, so its order and the table rows must change
        // together.
        const Error errors[] = { Error::device(0), Error::device(7), Error::device(255), Error::timeout(),
            Error::disconnected(), Error::notTheRecorder(), Error::refused(), Error::unavailable(),
            Error::corrupt() };
        const Error &e = errors[which];
        QCOMPARE(e.description(), text);
        QCOMPARE(QString::fromUtf8(e.what()), text);
    }

    void errorEquality()
    {
        QCOMPARE(Error::device(3), Error::device(3));
        QVERIFY(!(Error::device(3) == Error::device(4)));
        QVERIFY(!(Error::timeout() == Error::disconnected()));
        QCOMPARE(Error::device(9).code(), quint8(9));
        // Errors without a device code report 0, a number a device error can also carry, so kind
        // has to be checked before code is trusted to mean anything.
        QCOMPARE(Error::refused().code(), quint8(0));
        QCOMPARE(Error::device(9).kind(), Error::Kind::device);
    }

    void recordsCompareEveryField()
    {
        RecorderStatus a;
        a.batteryMV = 3900;
        a.clock = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        RecorderStatus b = a;
        QCOMPARE(a, b);
        // Only this field now differs from the copy's source, so equality has to look at it.
        b.clockSetAt = a.clock;
        QVERIFY(!(a == b));

        // Filled by position, so reordering the struct's fields would silently change what these
        // numbers mean.
        RecorderNoteInfo n { 7, 100, std::nullopt, 2000 };
        RecorderNoteInfo m = n;
        QCOMPARE(n, m);
        m.durationMs = 2001;
        QVERIFY(!(n == m));

        RecorderHello h;
        h.flags = 0x02;
        QVERIFY(h.wantsPairing());
        // 0xFD is every bit except 0x02, showing that no other flag counts as a pairing request.
        h.flags = 0xFD;
        QVERIFY(!h.wantsPairing());
    }
};

// Supplies main with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestRecorderCodec)
#include "tst_recordercodec.moc"
