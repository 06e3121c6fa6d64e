/*
 * Checks the recorder's hashing, message authentication, byte comparison, random bytes and X25519
 * key agreement against published vectors and against one another. Slots whose name ends in _data
 * fill a table, and Qt Test then runs the slot of the same name once per row. Functions that take
 * several parts are also given the same bytes in one piece, because callers rely on the split
 * having no effect on the result. Bad peer keys are expected to end in a thrown CryptoError and
 * not in a return value that a caller could overlook.
 */
#include <QtTest>

#include "recorder/RecorderCrypto.h"
#include "recorder/RecorderLabels.h"

using namespace RecorderCrypto;

namespace {
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}
} // namespace

class TestRecorderCrypto : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sha256Vectors_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("digest");
        // FIPS 180-2 examples.
        QTest::newRow("empty") << QByteArray()
                               << hex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        QTest::newRow("abc") << QByteArray("abc")
                             << hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        QTest::newRow("two blocks")
            << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
            << hex("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    }

    void sha256Vectors()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, digest);
        // Hex on both sides makes a mismatch readable in the test log. The loop below then tries
        // the cuts from 0 to the full length, with an empty part in between, so empty parts must
        // add nothing to the hash.
        QCOMPARE(sha256({ input }).toHex(), digest.toHex());
        // Fed in pieces it is the same hash.
        for (qsizetype cut = 0; cut <= input.size(); ++cut)
            QCOMPARE(sha256({ input.left(cut), QByteArrayView(), input.mid(cut) }), digest);
    }

    void hmacVectors_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("mac");
        // RFC 4231 test cases 1, 2 and 6 (a key longer than the block).
        QTest::newRow("case 1") << QByteArray(20, '\x0b') << QByteArray("Hi There")
                                << hex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
        QTest::newRow("case 2") << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
                                << hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
        QTest::newRow("case 6") << QByteArray(131, '\xaa')
                                << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
                                << hex("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    }

    void hmacVectors()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, mac);
        // The label and the parts are one message, in order, with nothing between them.
        QCOMPARE(hmacSha256(key, data, {}).toHex(), mac.toHex());
        // For case 1 the message "Hi There" becomes the label "Hi " and the parts "Ther" and "e",
        // and must give the MAC of the whole.
        QCOMPARE(hmacSha256(key, data.left(3), { data.mid(3, 4), data.mid(7) }), mac);
        // An empty label is allowed and adds nothing, so the message may also sit entirely in the
        // parts.
        QCOMPARE(hmacSha256(key, {}, { data }), mac);
        // Byte 3 is left out here ("Hi " and "here" in case 1), which shows that the parts do
        // enter the MAC.
        QVERIFY(hmacSha256(key, data.left(3), { data.mid(4) }) != mac);
    }

    void pairingDigestIsLabelledSha256()
    {
        const QByteArray a(32, '\x01'), b(32, '\x02'), c(32, '\x03');
        // The digest covers the label and then the three values in argument order, 13 + 96 = 109
        // bytes in one SHA-256.
        QCOMPARE(pairingDigest(a, b, c), sha256({ RecorderLabels::keyDerivation(), a + b + c }));
        // Swapping two values must give another digest; both ends therefore have to pass them in
        // the same order.
        QVERIFY(pairingDigest(a, b, c) != pairingDigest(a, c, b));
        // The label bytes go into hashes and MACs, so their lengths are fixed here. A terminating
        // zero counted by mistake would make this 14 and change the digest.
        QCOMPARE(RecorderLabels::keyDerivation().size(), 13);
        QCOMPARE(RecorderLabels::deviceProof().size(), 3);
        QCOMPARE(RecorderLabels::hostProof().size(), 3);
        QCOMPARE(RecorderLabels::confirmation().size(), 6);
        // Both proof labels have three bytes, so only their content separates the two directions.
        // If they were equal, the same key and data would give both sides the same proof.
        QVERIFY(RecorderLabels::deviceProof() != RecorderLabels::hostProof());
    }

    void constantTimeEquality_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("both empty") << QByteArray() << QByteArray() << true;
        QTest::newRow("same") << QByteArray(32, 'x') << QByteArray(32, 'x') << true;
        // The + binds tighter than <<, so this is one value of 32 bytes that differs only in its
        // last byte; a comparison that stops early would miss it.
        QTest::newRow("last differs") << QByteArray(32, 'x') << QByteArray(31, 'x') + "y" << false;
        QTest::newRow("first differs") << "y" + QByteArray(31, 'x') << QByteArray(32, 'x') << false;
        QTest::newRow("prefix") << QByteArray(31, 'x') << QByteArray(32, 'x') << false;
        // A zero byte adds nothing when differences are gathered with XOR or OR, so the lengths
        // have to be compared as well.
        QTest::newRow("empty and one") << QByteArray() << QByteArray(1, '\0') << false;
    }

    void constantTimeEquality()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, equal);
        QCOMPARE(constantTimeEqual(a, b), equal);
        // The swapped call matters for the rows of unequal length, where either argument may be
        // the shorter one.
        QCOMPARE(constantTimeEqual(b, a), equal);
    }

    void randomBytesAreFresh()
    {
        const QByteArray a = randomBytes(16), b = randomBytes(16);
        QCOMPARE(a.size(), 16);
        // Two draws of 16 random bytes agree with a chance of 1 in 2^128, so this does not fail by
        // accident.
        QVERIFY(a != b);
        QVERIFY(randomBytes(0).isEmpty());
    }

    void x25519Rfc7748()
    {
        // RFC 7748, section 6.1.
        const auto alice = X25519Key::fromPrivateBytes(
            hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
        const auto bob = X25519Key::fromPrivateBytes(
            hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
        QCOMPARE(alice.publicKey().toHex(),
            QByteArray("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
        QCOMPARE(bob.publicKey().toHex(),
            QByteArray("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
        const QByteArray shared = hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
        // Either side combines its own private key with the other's public key, and both must
        // arrive at the same 32 bytes.
        QCOMPARE(alice.sharedSecret(bob.publicKey()), shared);
        QCOMPARE(bob.sharedSecret(alice.publicKey()), shared);
    }

    void x25519FreshKeysAgree()
    {
        const auto a = X25519Key::generate();
        const auto b = X25519Key::generate();
        QVERIFY(a.publicKey() != b.publicKey());
        QCOMPARE(a.sharedSecret(b.publicKey()), b.sharedSecret(a.publicKey()));
        QCOMPARE(a.sharedSecret(b.publicKey()).size(), 32);
    }

    void x25519RejectsDegeneratePeers_data()
    {
        QTest::addColumn<QByteArray>("peer");
        QTest::newRow("all zero") << QByteArray(32, '\0');
        // Points of small order have the right length, but X25519 turns them into an all-zero
        // secret whatever the private key is. A length check alone would let them through.
        QTest::newRow("one (low order)")
            << hex("0100000000000000000000000000000000000000000000000000000000000000");
        QTest::newRow("order 8 point")
            << hex("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800");
        // One byte less and one byte more than 32: the length has to match exactly, with no
        // padding or cutting.
        QTest::newRow("31 bytes") << QByteArray(31, '\x09');
        QTest::newRow("33 bytes") << QByteArray(33, '\x09');
    }

    void x25519RejectsDegeneratePeers()
    {
        QFETCH(QByteArray, peer);
        const auto key = X25519Key::generate();
        try {
            const QByteArray secret = key.sharedSecret(peer);
            // Reached only if sharedSecret() returned instead of throwing.
            QFAIL(qPrintable("derived " + secret.toHex()));
        } catch (const CryptoError &e) {
            QVERIFY(!e.description().isEmpty());
            // Code that catches std::exception and code that asks for the description must see the
            // same text.
            QCOMPARE(QString::fromUtf8(e.what()), e.description());
        }
    }
};

// Builds a main() around a QCoreApplication, so no display is needed. The test class is declared
// in a .cpp file, which is why its moc output has to be included below it.
QTEST_GUILESS_MAIN(TestRecorderCrypto)
#include "tst_recordercrypto.moc"
