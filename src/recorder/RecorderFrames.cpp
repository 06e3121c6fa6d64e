/*
 * Builds the requests sent to a recorder and reads its replies, events and note chunks. A frame is
 * a type byte followed by little-endian fields, so the first field sits at position 1. The parsers
 * don't look at the type byte: the caller picks the parser by type. Each one compares the frame
 * with its minimum length before reading, gives an absent value when it is too short, and ignores
 * extra bytes unless they are a payload or optional fields.
 */
#include "recorder/RecorderFrames.h"

#include "recorder/NoteAudio.h"
#include "recorder/RecorderCodec.h"
#include "recorder/RecorderCrypto.h"

namespace RecorderFrame {

namespace {

QByteArray withType(quint8 type, QByteArrayView body = {})
{
    QByteArray frame;
    frame.reserve(1 + body.size());
    frame.append(char(type));
    frame.append(body);
    return frame;
}

quint8 byteAt(QByteArrayView frame, qsizetype pos)
{
    Q_ASSERT(pos < frame.size());
    return quint8(frame[pos]);
}

} // namespace

// The length is checked only by an assertion, which release builds usually leave out, so the
// caller must pass exactly nonceLength bytes. The next three builders have the same rule for their
// own lengths.
QByteArray hello(QByteArrayView hostNonce)
{
    Q_ASSERT(hostNonce.size() == RecorderCrypto::nonceLength);
    return withType(helloRequest, hostNonce);
}

QByteArray authenticate(QByteArrayView hostProof)
{
    Q_ASSERT(hostProof.size() == RecorderCrypto::digestLength);
    return withType(authenticateRequest, hostProof);
}

QByteArray keyExchange(QByteArrayView hostPublicKey)
{
    Q_ASSERT(hostPublicKey.size() == RecorderCrypto::x25519KeyLength);
    return withType(keyExchangeRequest, hostPublicKey);
}

QByteArray confirm(QByteArrayView confirmation)
{
    Q_ASSERT(confirmation.size() == RecorderCrypto::digestLength);
    return withType(confirmRequest, confirmation);
}

// Seven bytes: the type, four of time and two of offset. A negative offset travels as two's
// complement: -300 becomes 0xFED4 and is sent as D4 FE.
QByteArray setClockTo(quint32 secondsSince1970, qint16 utcOffsetMinutes)
{
    QByteArray frame = withType(setClock);
    appendUInt32LE(frame, secondsSince1970);
    appendUInt16LE(frame, quint16(utcOffsetMinutes));
    return frame;
}

QByteArray status()
{
    return withType(statusRequest);
}

QByteArray list()
{
    return withType(listRequest);
}

// Nine bytes, with the note's id at position 1 and the start offset at 5.
QByteArray download(quint32 noteId, quint32 startOffset)
{
    QByteArray frame = withType(downloadRequest);
    appendUInt32LE(frame, noteId);
    appendUInt32LE(frame, startOffset);
    return frame;
}

QByteArray deleteNote(quint32 noteId)
{
    QByteArray frame = withType(deleteRequest);
    appendUInt32LE(frame, noteId);
    return frame;
}

QByteArray reset()
{
    return withType(factoryReset);
}

// The fields follow each other without gaps: protocol at 1, firmware at 2, identifier at 4 to 9,
// flags at 10, nonce at 11 to 26 and proof at 27 to 58. MinLength::helloReply therefore has to be
// at least 59.
std::optional<RecorderHello> parseHelloReply(QByteArrayView frame)
{
    if (frame.size() < MinLength::helloReply)
        return std::nullopt;
    RecorderHello hello;
    hello.proto = byteAt(frame, 1);
    hello.firmware = uint16LE(frame, 2);
    hello.deviceID = hexText(frame.sliced(4, 6));
    hello.flags = byteAt(frame, 10);
    // Copied out of the frame, since the view does not own its bytes and the reply may outlive
    // them.
    hello.devNonce = frame.sliced(11, 16).toByteArray();
    hello.devProof = frame.sliced(27, 32).toByteArray();
    return hello;
}

// Only the value 1 counts as accepted; another value or a frame that is too short counts as not
// accepted.
bool isAcceptedResult(QByteArrayView frame)
{
    return frame.size() >= MinLength::result && byteAt(frame, 1) == 1;
}

std::optional<QByteArray> parseKeyExchangeReply(QByteArrayView frame)
{
    if (frame.size() < MinLength::keyExchangeReply)
        return std::nullopt;
    return frame.sliced(1, RecorderCrypto::x25519KeyLength).toByteArray();
}

std::optional<RecorderStatus> parseStatusReply(QByteArrayView frame)
{
    if (frame.size() < MinLength::statusReply)
        return std::nullopt;
    RecorderStatus status;
    status.batteryMV = uint16LE(frame, 1);
    const quint8 flags = byteAt(frame, 3);
    // One bit for each state: flags of 0x05 mean USB power and a working card, with no note being
    // recorded.
    status.usbPower = flags & 0x01;
    status.recordingNote = flags & 0x02;
    status.cardOK = flags & 0x04;
    status.notes = uint16LE(frame, 4);
    status.freeMB = uint32LE(frame, 6);
    // The two clock fields are optional. A shorter reply is still valid and leaves them as
    // RecorderStatus initialises them.
    if (frame.size() >= MinLength::statusReplyWithClock) {
        status.clock = recorderDate(uint32LE(frame, 10));
        status.clockSetAt = recorderDate(uint32LE(frame, 14));
    }
    return status;
}

std::optional<RecorderNoteInfo> parseNoteItem(QByteArrayView frame)
{
    if (frame.size() < MinLength::noteItem)
        return std::nullopt;
    // Four 32-bit fields in a row, the last ending at byte 16; the third is a time and goes
    // through recorderDate.
    return RecorderNoteInfo { uint32LE(frame, 1), uint32LE(frame, 5), recorderDate(uint32LE(frame, 9)),
        uint32LE(frame, 13) };
}

std::optional<DownloadEnd> parseDownloadEnd(QByteArrayView frame)
{
    if (frame.size() < MinLength::downloadEnd)
        return std::nullopt;
    // Reading starts at 5; the four bytes after the type are passed over.
    return DownloadEnd { uint32LE(frame, 5), uint32LE(frame, 9) };
}

std::optional<NoteChunk> parseNoteChunk(QByteArrayView frame)
{
    if (frame.size() < MinLength::noteChunk)
        return std::nullopt;
    // Everything after the fixed part is the chunk's data, so a frame of exactly the minimum
    // length gives an empty chunk.
    return NoteChunk { uint32LE(frame, 1), uint32LE(frame, 5), frame.sliced(MinLength::noteChunk) };
}

std::optional<RecorderEvents::NoteReady> parseNoteReady(QByteArrayView frame)
{
    if (frame.size() < MinLength::noteReady)
        return std::nullopt;
    return RecorderEvents::NoteReady { uint32LE(frame, 1) };
}

std::optional<RecorderEvents::DictationStart> parseDictationStart(QByteArrayView frame)
{
    if (frame.size() < MinLength::dictationStart)
        return std::nullopt;
    // The 16-bit time is widened to int, so it lies between 0 and 65535 ms.
    return RecorderEvents::DictationStart { byteAt(frame, 1), uint16LE(frame, 2) };
}

std::optional<RecorderEvents::DictationEnd> parseDictationEnd(QByteArrayView frame)
{
    if (frame.size() < MinLength::dictationEnd)
        return std::nullopt;
    return RecorderEvents::DictationEnd { byteAt(frame, 1), uint16LE(frame, 2) };
}

std::optional<RecorderEvents::DictationCancel> parseDictationCancel(QByteArrayView frame)
{
    if (frame.size() < MinLength::dictationCancel)
        return std::nullopt;
    return RecorderEvents::DictationCancel { byteAt(frame, 1) };
}

// A frame without a code gives 0, the same as a code of 0 that was sent.
quint8 parseDeviceErrorCode(QByteArrayView frame)
{
    return frame.size() >= 2 ? byteAt(frame, 1) : 0;
}

std::optional<RecorderEvents::DictationAudio> parseDictationAudio(QByteArrayView frame)
{
    if (frame.size() < MinLength::dictationAudio)
        return std::nullopt;
    RecorderEvents::DictationAudio audio { byteAt(frame, 1), uint16LE(frame, 2), {} };
    const QByteArrayView adpcm = frame.sliced(MinLength::dictationAudio);
    // Room for two samples per ADPCM byte: 100 bytes reserve 200 samples.
    audio.pcm.reserve(2 * adpcm.size());
    // The decoder gets its starting values, a signed sample at 4 and a byte at 6, from the frame
    // itself, so nothing is carried over here from the frame before.
    decodeADPCMBlock(int16LE(frame, 4), byteAt(frame, 6), adpcm, audio.pcm);
    return audio;
}

} // namespace RecorderFrame
