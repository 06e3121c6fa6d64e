// Every parser of what a recorder sends, on any bytes: none may read outside the frame, and
// what they return must stay within what the frame can hold.
#include "recorder/RecorderCodec.h"
#include "recorder/RecorderFrames.h"

#include <cstdlib>

namespace F = RecorderFrame;

namespace {
// Calls abort directly rather than assert, which NDEBUG would compile out, so that a broken rule
// ends the run as a crash in any build.
void require(bool ok)
{
    if (!ok)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView frame(reinterpret_cast<const char *>(data), qsizetype(size));

    if (const auto hello = F::parseHelloReply(frame)) {
        require(frame.size() >= F::MinLength::helloReply);
        require(hello->deviceID.size() == 12 && hello->devNonce.size() == 16 && hello->devProof.size() == 32);
    }
    (void)F::isAcceptedResult(frame);
    if (const auto key = F::parseKeyExchangeReply(frame))
        require(key->size() == 32);
    if (const auto status = F::parseStatusReply(frame)) {
        require(status->batteryPercent() >= 0 && status->batteryPercent() <= 100);
        // A frame too short for the clock part must give neither clock field.
        require(
            frame.size() >= F::MinLength::statusReplyWithClock || (!status->clock && !status->clockSetAt));
    }
    (void)F::parseNoteItem(frame);
    (void)F::parseDownloadEnd(frame);
    // The payload is whatever follows the fixed part, so it may be empty but never shorter or
    // longer than the rest of the frame.
    if (const auto chunk = F::parseNoteChunk(frame))
        require(chunk->payload.size() == frame.size() - F::MinLength::noteChunk);
    (void)F::parseNoteReady(frame);
    (void)F::parseDictationStart(frame);
    (void)F::parseDictationEnd(frame);
    (void)F::parseDictationCancel(frame);
    (void)F::parseDeviceErrorCode(frame);
    // Each byte after the fixed part must give two in pcm: 10 bytes there, a pcm size of 20.
    if (const auto audio = F::parseDictationAudio(frame))
        require(audio->pcm.size() == 2 * (frame.size() - F::MinLength::dictationAudio));

    if (const auto ad = parseRecorderAdvertisement(frame))
        require(ad->deviceID.size() == 12);
    // Latin-1 turns each byte into one character, so text is as long as the input and any byte
    // value reaches hexToData.
    const QString text = QString::fromLatin1(frame);
    // The equation cannot hold for an odd length, so a result for such text aborts.
    if (const auto bytes = hexToData(text))
        require(bytes->size() * 2 == text.size());
    return 0;
}
