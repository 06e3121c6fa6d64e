#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <exception>
#include <initializer_list>
#include <memory>

// A failure of the cryptographic library: a key it refuses or an agreement it cannot make.
class CryptoError final : public std::exception
{
public:
    explicit CryptoError(QString description);
    QString description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

namespace RecorderCrypto {

inline constexpr qsizetype nonceLength = 16;
inline constexpr qsizetype digestLength = 32;
inline constexpr qsizetype x25519KeyLength = 32;

// Bytes from the system's secure random generator; throws CryptoError if it has none.
QByteArray randomBytes(qsizetype count);

// SHA-256 over the parts in order.
QByteArray sha256(std::initializer_list<QByteArrayView> parts);

// HMAC-SHA256 keyed with key over the label's bytes followed by each part in order.
QByteArray hmacSha256(QByteArrayView key, QByteArrayView label, std::initializer_list<QByteArrayView> parts);

// The pairing key: SHA-256 over the key-derivation label and the three parts in order.
QByteArray pairingDigest(QByteArrayView first, QByteArrayView second, QByteArrayView third);

// Equal length and equal bytes; for equal lengths every byte is visited whatever it holds.
bool constantTimeEqual(QByteArrayView a, QByteArrayView b);

// One X25519 private key, fresh for each pairing and never stored.
class X25519Key
{
public:
    // Throws CryptoError when no key can be made.
    static X25519Key generate();
    // For tests with published vectors: a key from its 32 raw private bytes.
    static X25519Key fromPrivateBytes(QByteArrayView raw);

    X25519Key(X25519Key &&) noexcept;
    X25519Key &operator=(X25519Key &&) noexcept;
    ~X25519Key();

    // The public key's 32 raw bytes.
    QByteArray publicKey() const;

    // The 32-byte shared secret with a peer's raw public key. Throws CryptoError when the
    // peer key is not 32 bytes, or when the agreement fails (an all-zero or low-order key
    // gives an all-zero secret, which the library rejects).
    QByteArray sharedSecret(QByteArrayView peerPublic) const;

private:
    struct Handle;
    explicit X25519Key(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> m_handle;
};

} // namespace RecorderCrypto
