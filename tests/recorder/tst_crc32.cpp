#include <QtTest>

#include "recorder/Crc32.h"

#include <QRandomGenerator>
#include <zlib.h>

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

    void matchesZlib_data()
    {
        QTest::addColumn<int>("size");
        for (int size : { 1, 2, 3, 7, 8, 255, 256, 4096, 100'003 })
            QTest::addRow("%d bytes", size) << size;
    }

    void matchesZlib()
    {
        QFETCH(int, size);
        QRandomGenerator rng { quint32(size) };
        QByteArray data(size, Qt::Uninitialized);
        for (char &c : data)
            c = char(rng.bounded(256));
        const auto z = ::crc32(0L, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
        QCOMPARE(crc32(QByteArrayView(data)), quint32(z));
        // A single flipped bit changes it.
        data[size / 2] = char(data[size / 2] ^ 0x10);
        QVERIFY(crc32(QByteArrayView(data)) != quint32(z));
    }
};

QTEST_GUILESS_MAIN(TestCrc32)
#include "tst_crc32.moc"
