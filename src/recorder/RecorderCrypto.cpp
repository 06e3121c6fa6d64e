/*
 * Wraps OpenSSL for pairing and for proofs: random bytes, SHA-256, HMAC-SHA256, a comparison and
 * X25519 key agreement. Each OpenSSL object is held by a unique_ptr with its own deleter, so a
 * throw halfway through releases it. Library failures go through fail, which turns OpenSSL's error
 * queue into a CryptoError, while wrong key lengths are thrown directly. Results are fixed-length
 * byte arrays whose reported length is checked before they are returned.
 */
#include "recorder/RecorderCrypto.h"

#include "recorder/RecorderLabels.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>

// The parameter has been moved from by the time m_what is built, so m_what reads the member. That
// relies on m_description being declared first. The UTF-8 copy is kept because what() returns a
// pointer into it.
CryptoError::CryptoError(QString description)
    : m_description(std::move(description))
    , m_what(m_description.toUtf8())
{
}

namespace {

// The library's own reason for the last failure, with what we were doing.
[[noreturn]] void fail(const char *what)
{
    // Takes the oldest queued error and drops the rest, so a later failure on this thread does not
    // report a stale reason.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    QString text = QString::fromLatin1(what);
    if (code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += QStringLiteral(" (") + QString::fromLatin1(buffer) + QLatin1Char(')');
    }
    throw CryptoError(text);
}

struct PkeyDeleter
{
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxDeleter
{
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};
struct MdCtxDeleter
{
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
struct MacDeleter
{
    void operator()(EVP_MAC *m) const { EVP_MAC_free(m); }
};
struct MacCtxDeleter
{
    void operator()(EVP_MAC_CTX *c) const { EVP_MAC_CTX_free(c); }
};

using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// An empty view may hold a null pointer, which EVP_MAC_init would take as no key given. It gets
// the address of a dummy byte instead, which is not read because the length passed with it is
// zero.
const unsigned char *bytesOf(QByteArrayView v)
{
    static const unsigned char none = 0;
    return v.isEmpty() ? &none : reinterpret_cast<const unsigned char *>(v.data());
}

} // namespace

namespace RecorderCrypto {

QByteArray randomBytes(qsizetype count)
{
    QByteArray out(count, Qt::Uninitialized);
    // RAND_bytes takes an int length, so a larger count fails here instead of being cut. A count
    // of zero returns an empty array without asking the generator.
    if (count > 0
        && (count > INT_MAX || RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), int(count)) != 1))
        fail("No random bytes");
    return out;
}

QByteArray sha256(std::initializer_list<QByteArrayView> parts)
{
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        fail("SHA-256 unavailable");
    // The parts are hashed as one run with nothing between them, so "ab" then "c" gives the same
    // digest as "a" then "bc".
    for (QByteArrayView part : parts)
        if (EVP_DigestUpdate(ctx.get(), bytesOf(part), size_t(part.size())) != 1)
            fail("SHA-256 failed");
    QByteArray out(digestLength, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &length) != 1
        || length != digestLength)
        fail("SHA-256 failed");
    return out;
}

QByteArray hmacSha256(QByteArrayView key, QByteArrayView label, std::initializer_list<QByteArrayView> parts)
{
    std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac)
        fail("HMAC unavailable");
    std::unique_ptr<EVP_MAC_CTX, MacCtxDeleter> ctx(EVP_MAC_CTX_new(mac.get()));
    char digestName[] = "SHA256";
    // A length of 0 makes OpenSSL measure the name itself. The name stays in a local array because
    // the parameter only points to it.
    const OSSL_PARAM params[] = { OSSL_PARAM_construct_utf8_string("digest", digestName, 0), OSSL_PARAM_END };
    if (!ctx || EVP_MAC_init(ctx.get(), bytesOf(key), size_t(key.size()), params) != 1)
        fail("HMAC-SHA256 unavailable");
    if (EVP_MAC_update(ctx.get(), bytesOf(label), size_t(label.size())) != 1)
        fail("HMAC-SHA256 failed");
    for (QByteArrayView part : parts)
        if (EVP_MAC_update(ctx.get(), bytesOf(part), size_t(part.size())) != 1)
            fail("HMAC-SHA256 failed");
    QByteArray out(digestLength, Qt::Uninitialized);
    size_t length = 0;
    if (EVP_MAC_final(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &length, size_t(out.size()))
            != 1
        || length != size_t(digestLength))
        fail("HMAC-SHA256 failed");
    return out;
}

// The order of the parts is part of the result: swapping first and second gives another key, so
// both ends must use the same order.
QByteArray pairingDigest(QByteArrayView first, QByteArrayView second, QByteArrayView third)
{
    return sha256({ RecorderLabels::keyDerivation(), first, second, third });
}

bool constantTimeEqual(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    // Two empty views are equal; returning here keeps their possibly null pointers out of
    // CRYPTO_memcmp.
    if (a.isEmpty())
        return true;
    return CRYPTO_memcmp(a.data(), b.data(), size_t(a.size())) == 0;
}

// Keeps the OpenSSL types out of the header.
struct X25519Key::Handle
{
    Pkey key;
};

X25519Key::X25519Key(std::unique_ptr<Handle> handle)
    : m_handle(std::move(handle))
{
}

// The moves and the destructor are defined here because unique_ptr needs the complete Handle to
// delete it. A key that has been moved from has no handle, so publicKey and sharedSecret must not
// be called on it.
X25519Key::X25519Key(X25519Key &&) noexcept = default;
X25519Key &X25519Key::operator=(X25519Key &&) noexcept = default;
X25519Key::~X25519Key() = default;

X25519Key X25519Key::generate()
{
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr));
    EVP_PKEY *raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        fail("Could not make a key for pairing");
    // The new key is owned by nothing until Pkey takes it here, once generation has succeeded.
    return X25519Key(std::make_unique<Handle>(Handle { Pkey(raw) }));
}

X25519Key X25519Key::fromPrivateBytes(QByteArrayView raw)
{
    // Thrown directly, as the library has not been called and its queue holds no reason for this.
    if (raw.size() != x25519KeyLength)
        throw CryptoError(QStringLiteral("A pairing key must be 32 bytes"));
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytesOf(raw), size_t(raw.size())));
    if (!key)
        fail("The pairing key was refused");
    return X25519Key(std::make_unique<Handle>(Handle { std::move(key) }));
}

QByteArray X25519Key::publicKey() const
{
    QByteArray out(x25519KeyLength, Qt::Uninitialized);
    // Goes in as the room available and comes back as the number of bytes written, which must be
    // exactly 32.
    size_t length = size_t(out.size());
    if (EVP_PKEY_get_raw_public_key(
            m_handle->key.get(), reinterpret_cast<unsigned char *>(out.data()), &length)
            != 1
        || length != size_t(x25519KeyLength))
        fail("Could not read the pairing key");
    return out;
}

// Loads the peer's bytes as a key, then derives in the order OpenSSL requires: init, set peer,
// derive. The result is the raw X25519 output with no hash applied, and the peer reaches the same
// bytes from its private key and this public key.
QByteArray X25519Key::sharedSecret(QByteArrayView peerPublic) const
{
    if (peerPublic.size() != x25519KeyLength)
        throw CryptoError(QStringLiteral("The recorder's public key is not 32 bytes"));
    Pkey peer(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_X25519, nullptr, bytesOf(peerPublic), size_t(peerPublic.size())));
    if (!peer)
        fail("The recorder's public key was refused");
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(EVP_PKEY_CTX_new(m_handle->key.get(), nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1)
        fail("The key agreement with the recorder failed");
    QByteArray out(x25519KeyLength, Qt::Uninitialized);
    size_t length = size_t(out.size());
    if (EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &length) != 1
        || length != size_t(x25519KeyLength))
        fail("The key agreement with the recorder failed");
    return out;
}

} // namespace RecorderCrypto
