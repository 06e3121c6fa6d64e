#pragma once

#include <QByteArrayView>

// The fixed labels that the recorder's firmware mixes into its proofs and its key derivation.
// Both sides must use the same bytes; the simulated recorder in the tests reads them from here.
// They are entered as their ASCII bytes, without terminator or length.
namespace RecorderLabels {

inline constexpr char deviceProofText[] = "dvp";
inline constexpr char hostProofText[] = "hsp";
inline constexpr char confirmationText[] = "pairok";
inline constexpr char keyDerivationText[] = "sayvo-pair-v1";

static_assert(sizeof(deviceProofText) - 1 == 3);
static_assert(sizeof(hostProofText) - 1 == 3);
static_assert(sizeof(confirmationText) - 1 == 6);
static_assert(sizeof(keyDerivationText) - 1 == 13);

inline QByteArrayView deviceProof()
{
    return { deviceProofText, sizeof(deviceProofText) - 1 };
}
inline QByteArrayView hostProof()
{
    return { hostProofText, sizeof(hostProofText) - 1 };
}
inline QByteArrayView confirmation()
{
    return { confirmationText, sizeof(confirmationText) - 1 };
}
inline QByteArrayView keyDerivation()
{
    return { keyDerivationText, sizeof(keyDerivationText) - 1 };
}

} // namespace RecorderLabels
