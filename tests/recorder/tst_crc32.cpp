#include <QtTest>

#include "recorder/Crc32.h"

#include <QRandomGenerator>
#include <zlib.h>

namespace {

// The recorder's CRC bit by bit, straight from its definition: reflected polynomial
// 0xEDB88320, all ones at the start and inverted at the end.
quint32 bitwiseCrc(QByteArrayView data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (0xEDB88320u ^ (crc >> 1)) : (crc >> 1);
    }
    return crc ^ 0xFFFFFFFFu;
}

// One byte through the register from zero: an entry of the byte table.
quint32 tableEntry(quint32 n)
{
    quint32 c = n;
    for (int k = 0; k < 8; ++k)
        c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
    return c;
}

} // namespace

class TestCrc32 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void knownValues()
    {
        QCOMPARE(crc32(QByteArrayView()), quint32(0));
        QCOMPARE(crc32("123456789"), quint32(0xCBF43926));
        QCOMPARE(crc32("The quick brown fox jumps over the lazy dog"), quint32(0x414FA339));
        QCOMPARE(crc32(QByteArray(1, '\0')), quint32(0xD202EF8D));
    }

    void zlibTableIsTheRecordersPolynomial()
    {
        const z_crc_t *table = get_crc_table();
        for (quint32 n = 0; n < 256; ++n)
            QCOMPARE(quint32(table[n]), tableEntry(n));
    }

    void matchesTheDefinition_data()
    {
        QTest::addColumn<int>("size");
        for (int size : { 1, 2, 3, 7, 8, 15, 16, 17, 255, 256, 4096, 100'003 })
            QTest::addRow("%d bytes", size) << size;
    }

    void matchesTheDefinition()
    {
        QFETCH(int, size);
        QRandomGenerator rng { quint32(size) };
        QByteArray data(size, Qt::Uninitialized);
        for (char &c : data)
            c = char(rng.bounded(256));
        const quint32 z = bitwiseCrc(data);
        QCOMPARE(crc32(QByteArrayView(data)), z);
        // A single flipped bit changes it.
        data[size / 2] = char(data[size / 2] ^ 0x10);
        QVERIFY(crc32(QByteArrayView(data)) != quint32(z));
    }
};

QTEST_GUILESS_MAIN(TestCrc32)
#include "tst_crc32.moc"
