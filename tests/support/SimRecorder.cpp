/*
 * Plays the recorder's firmware: it takes frames written by the host, acts on them and sends
 * answers on the control or data signal after a delay. receive() logs a frame, releases any held
 * list and hands the frame to the handler of its type. Most answers pass through reply(), where
 * the fault knobs can drop, replace or delay them; list items and note chunks are sent directly.
 * Hello must come before authentication, whose proof covers both nonces, and key exchange before
 * confirmation, which turns the pending key into the secret.
 */
#include "support/SimRecorder.h"

#include "recorder/Crc32.h"
#include "recorder/RecorderCodec.h"
#include "recorder/RecorderCrypto.h"
#include "recorder/RecorderFrames.h"
#include "recorder/RecorderLabels.h"

namespace F = RecorderFrame;
using namespace RecorderCrypto;

namespace {
// Device error codes of the simulated firmware.
constexpr quint8 errorUnknownRequest = 0x01;
constexpr quint8 errorNoSuchNote = 0x02;
constexpr quint8 errorBadRequest = 0x03;
constexpr quint8 errorNotPairing = 0x04;

QByteArray frameOf(quint8 type)
{
    return QByteArray(1, char(type));
}
} // namespace

SimRecorder::SimRecorder(Timers &timers, QObject *parent)
    : QObject(parent)
    , m_timers(timers)
{
}

QString SimRecorder::deviceIdText() const
{
    return hexText(deviceId);
}

QByteArray SimRecorder::noteContent(quint32 id, qint64 bytes)
{
    QByteArray content(bytes, Qt::Uninitialized);
    // The seed comes from the id alone, so a shorter note is a prefix of a longer one with the
    // same id, and a test can rebuild the expected bytes.
    quint32 x = id * 2654435761u + 12345u;
    for (qint64 i = 0; i < bytes; ++i) {
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a sequence repeat after short
        // periods.
        content[i] = char(x >> 24);
    }
    return content;
}

SimRecorder::Note &SimRecorder::addNote(quint32 id, qint64 bytes, quint32 created, quint32 durationMs)
{
    // An id already present is replaced. The returned reference is into the map, so editing it
    // changes what is listed and downloaded.
    notes.insert(id, Note { id, noteContent(id, bytes), created, durationMs });
    return notes[id];
}

QList<quint8> SimRecorder::receivedTypes() const
{
    QList<quint8> types;
    // An empty frame counts as type 0, which keeps this list in step with received, index by
    // index.
    for (const QByteArray &f : received)
        types.append(f.isEmpty() ? 0 : quint8(f[0]));
    return types;
}

void SimRecorder::later(int ms, std::function<void()> fn)
{
    m_timers.singleShot(ms, this, std::move(fn));
}

void SimRecorder::sendControl(const QByteArray &frame, int delayMs)
{
    // A negative delay means the usual latency, while 0 still goes through a timer.
    later(delayMs < 0 ? latencyMs : delayMs, [this, frame] { Q_EMIT controlNotified(frame); });
}

void SimRecorder::sendData(const QByteArray &frame, int delayMs)
{
    later(delayMs < 0 ? latencyMs : delayMs, [this, frame] { Q_EMIT dataNotified(frame); });
}

void SimRecorder::dropConnection()
{
    // The rest of a held list belongs to the lost connection and must not come out on the next
    // one.
    m_heldList.reset();
    Q_EMIT connectionDropped();
}

void SimRecorder::reply(quint8 requestType, const QByteArray &frame)
{
    // A dropped reply ends here, so a delay set for this type waits for the next reply that is
    // sent. An error code wins over a replacement frame when both are set.
    if (int &drops = dropReplies[requestType]; drops > 0) {
        --drops;
        return;
    }
    QByteArray out = frame;
    if (deviceErrorFor.contains(requestType))
        out = frameOf(F::deviceError) + char(deviceErrorFor.value(requestType));
    else if (replaceReply.contains(requestType))
        out = replaceReply.value(requestType);
    // take() removes the delay as it reads it: with 50 set and a latency of 2, this reply leaves
    // after 52 ms and the next after 2 ms.
    sendControl(out, latencyMs + delayNextReplyMs.take(requestType));
}

void SimRecorder::receive(const QByteArray &frame)
{
    received.append(frame);
    if (frame.isEmpty())
        return;
    if (m_heldList) {
        // The late list goes out before anything asked after it: all at once, so they land
        // before the answer to what came in now. Reordered, they land after that answer.
        const int delay = heldListAfterNextReply ? 2 * latencyMs + 1 : latencyMs;
        // One call per note gives every item the same delay; a single call would space them out
        // and let the answer overtake them. Reordered with a latency of 2, the list leaves at 5 ms
        // and a plain answer at 2 ms.
        for (const Note &note : std::as_const(*m_heldList))
            sendListItems({ note }, delay);
        // Sent directly, so the knobs for list replies do not touch a late end frame.
        sendControl(frameOf(F::listEnd), delay);
        m_heldList.reset();
    }
    switch (quint8(frame[0])) {
    case F::helloRequest:
        return handleHello(frame);
    case F::authenticateRequest:
        return handleAuthenticate(frame);
    case F::keyExchangeRequest:
        return handleKeyExchange(frame);
    case F::confirmRequest:
        return handleConfirm(frame);
    case F::setClock:
        return handleSetClock(frame);
    case F::statusRequest:
        return handleStatus();
    case F::listRequest:
        return handleList();
    case F::downloadRequest:
        return handleDownload(frame);
    case F::deleteRequest:
        return handleDelete(frame);
    case F::factoryReset:
        return handleReset();
    default:
        reply(quint8(frame[0]), frameOf(F::deviceError) + char(errorUnknownRequest));
    }
}

void SimRecorder::handleHello(const QByteArray &frame)
{
    // The type byte and a 16-byte nonce.
    if (frame.size() != 17)
        return reply(F::helloRequest, frameOf(F::deviceError) + char(errorBadRequest));
    m_hostNonce = frame.mid(1, 16);
    // Every valid hello draws a new nonce and ends the earlier authentication, so the host must
    // prove itself again.
    m_devNonce = randomBytes(nonceLength);
    hostAuthenticated = false;
    // An unpaired recorder answers in the same shape as a paired one, but its proof is made with a
    // random key and will not match.
    const QByteArray proofKey = (wrongProof || !secret) ? randomBytes(digestLength) : *secret;
    QByteArray out = frameOf(F::helloReply);
    out.append(char(proto));
    appendUInt16LE(out, firmware);
    out.append(deviceId);
    out.append(char(helloFlags));
    out.append(m_devNonce);
    out.append(hmacSha256(proofKey, RecorderLabels::deviceProof(), { m_hostNonce, m_devNonce }));
    reply(F::helloRequest, out);
}

void SimRecorder::handleAuthenticate(const QByteArray &frame)
{
    bool ok = false;
    // The proof is a type byte and 32 bytes of digest. Without a secret or an earlier hello the
    // answer is a plain 0, not a device error.
    if (secret && frame.size() == 33 && !m_hostNonce.isEmpty()) {
        const QByteArray expected
            = hmacSha256(*secret, RecorderLabels::hostProof(), { m_hostNonce, m_devNonce });
        ok = constantTimeEqual(frame.mid(1), expected);
    }
    hostAuthenticated = ok;
    reply(F::authenticateRequest, frameOf(F::authenticateReply) + char(ok ? 1 : 0));
}

void SimRecorder::handleKeyExchange(const QByteArray &frame)
{
    if (frame.size() != 33)
        return reply(F::keyExchangeRequest, frameOf(F::deviceError) + char(errorBadRequest));
    if (!acceptsPairing)
        return reply(F::keyExchangeRequest, frameOf(F::deviceError) + char(errorNotPairing));
    const QByteArray hostPublic = frame.mid(1);
    const X25519Key key = X25519Key::generate();
    const QByteArray devPublic = zeroPublicKey ? QByteArray(32, '\0') : key.publicKey();
    try {
        // The digest takes in the public key that is actually sent, zeros included. The result
        // stays pending, and the stored secret is untouched until the confirmation matches.
        m_pendingKey = pairingDigest(key.sharedSecret(hostPublic), hostPublic, devPublic);
    } catch (const CryptoError &) {
        return reply(F::keyExchangeRequest, frameOf(F::deviceError) + char(errorBadRequest));
    }
    reply(F::keyExchangeRequest, frameOf(F::keyExchangeReply) + devPublic);
}

void SimRecorder::handleConfirm(const QByteArray &frame)
{
    bool ok = false;
    if (!m_pendingKey.isEmpty() && frame.size() == 33) {
        const QByteArray expected = hmacSha256(m_pendingKey, RecorderLabels::confirmation(), { deviceId });
        ok = constantTimeEqual(frame.mid(1), expected);
    }
    // A failed confirmation keeps the earlier pairing. A good one also counts as authentication,
    // with no new hello needed.
    if (ok) {
        secret = m_pendingKey;
        hostAuthenticated = true;
    }
    // Cleared either way: each key exchange allows one try at confirming.
    m_pendingKey.clear();
    reply(F::confirmRequest, frameOf(F::confirmReply) + char(ok ? 1 : 0));
}

void SimRecorder::handleSetClock(const QByteArray &frame)
{
    // The clock frame gets no answer, not even when it is too short for the type, four bytes of
    // time and two of offset.
    if (frame.size() < 7)
        return;
    // The clock does not run by itself; status repeats this value until a test or another frame
    // changes it.
    clock = uint32LE(frame, 1);
    clockSetAt = clock;
    utcOffsetSet = int16LE(frame, 5);
}

void SimRecorder::handleStatus()
{
    QByteArray out = frameOf(F::statusReply);
    appendUInt16LE(out, quint16(batteryMV));
    out.append(char(statusFlags));
    appendUInt16LE(out, quint16(notes.size()));
    appendUInt32LE(out, freeMB);
    // Without the clock fields the frame ends after the free space, 10 bytes long instead of 18.
    if (reportsClock) {
        appendUInt32LE(out, clock);
        appendUInt32LE(out, clockSetAt);
    }
    reply(F::statusRequest, out);
}

void SimRecorder::sendListItems(const QList<Note> &items, int delay)
{
    for (const Note &note : items) {
        QByteArray item = frameOf(F::noteItem);
        appendUInt32LE(item, note.id);
        // Only the list gives the altered length; a download still sends the real file and its
        // size.
        appendUInt32LE(item, quint32(listedBytes.value(note.id, note.file.size())));
        appendUInt32LE(item, note.created);
        appendUInt32LE(item, note.durationMs);
        sendControl(item, delay);
        delay += chunkIntervalMs;
    }
}

void SimRecorder::handleList()
{
    const QList<Note> all = notes.values();
    if (holdListAfter) {
        // Asking for more items than there are holds back an empty rest. With 2 notes and a value
        // of 5, both go out and just the end frame is held.
        const int first = std::min(int(all.size()), *holdListAfter);
        holdListAfter.reset();
        sendListItems(all.first(first), latencyMs);
        m_heldList = all.sliced(first);
        return;
    }
    sendListItems(all, latencyMs);
    // With 3 notes, a latency of 2 and an interval of 1, items leave at 2, 3 and 4 ms and the end
    // at 5. The latency is taken off below because reply() adds it again.
    const int delay = latencyMs + int(all.size()) * chunkIntervalMs;
    // The end goes out after the items, whatever the reply knobs do to it.
    later(delay - latencyMs, [this] { reply(F::listRequest, frameOf(F::listEnd)); });
}

void SimRecorder::handleDownload(const QByteArray &frame)
{
    if (frame.size() < 9)
        return reply(F::downloadRequest, frameOf(F::deviceError) + char(errorBadRequest));
    const quint32 id = uint32LE(frame, 1);
    const quint32 start = uint32LE(frame, 5);
    // Noted before the checks, so a refused offset can be read too.
    downloadStartOffset = start;
    const auto it = notes.constFind(id);
    // An offset equal to the size is allowed: no chunks follow, only the end frame with the
    // checksum of nothing.
    if (it == notes.constEnd() || start > quint32(it->file.size()))
        return reply(F::downloadRequest, frameOf(F::deviceError) + char(errorNoSuchNote));
    // All chunks are cut from this copy now, so deleting the note while they are on their way
    // changes nothing.
    const QByteArray file = it->file;

    int delay = latencyMs;
    for (qint64 offset = start; offset < file.size(); offset += chunkPayload) {
        // Tested at chunk starts. With chunks of 200 and stallAt 500, the chunks at 0, 200 and 400
        // go out and the one at 600 does not. If the file ends earlier, the knob stays set for a
        // later download.
        if (stallAt && offset >= *stallAt) {
            stallAt.reset();
            return;
        }
        if (disconnectAt && offset >= *disconnectAt) {
            disconnectAt.reset();
            // The drop takes the time slot of the chunk it replaces, so the chunks before it are
            // due first.
            later(delay, [this] { dropConnection(); });
            return;
        }
        QByteArray payload = file.mid(offset, chunkPayload);
        // The first byte of each transfer is damaged, wherever it starts, so resuming from another
        // offset does not avoid it.
        if (alwaysCorrupt.contains(id) && offset == start && !payload.isEmpty())
            payload[0] = char(payload[0] ^ 0x5A);
        // With corruptAt 450 and a download from 0, the chunk at 400 is hit at index 50. The reset
        // lets a retry through undamaged.
        if (corruptAt && *corruptAt >= offset && *corruptAt < offset + payload.size()) {
            payload[*corruptAt - offset] = char(payload[*corruptAt - offset] ^ 0x5A);
            corruptAt.reset();
        }
        QByteArray chunk = frameOf(F::noteChunk);
        appendUInt32LE(chunk, id);
        appendUInt32LE(chunk, quint32(offset));
        chunk.append(payload);
        sendData(chunk, delay);
        delay += chunkIntervalMs;
    }
    QByteArray end = frameOf(F::downloadEnd);
    appendUInt32LE(end, id);
    appendUInt32LE(end, quint32(file.size()));
    // The checksum covers the undamaged bytes from the requested start, not the whole file, so a
    // flipped byte shows up as a mismatch. The size before it is that of the whole file.
    appendUInt32LE(end, crc32(QByteArrayView(file).sliced(start)));
    later(delay - latencyMs, [this, end] { reply(F::downloadRequest, end); });
}

void SimRecorder::handleDelete(const QByteArray &frame)
{
    if (frame.size() < 5)
        return reply(F::deleteRequest, frameOf(F::deviceError) + char(errorBadRequest));
    // Deleting an unknown id gets the same reply, so a repeated delete succeeds.
    notes.remove(uint32LE(frame, 1));
    reply(F::deleteRequest, frameOf(F::deleteReply));
}

void SimRecorder::handleReset()
{
    notes.clear();
    // The next hello is answered as by an unpaired recorder; the identifier and clock stay as they
    // were.
    secret.reset();
    hostAuthenticated = false;
    reply(F::factoryReset, frameOf(F::resetReply) + char(1));
}

void SimRecorder::startDictation(quint8 id, quint16 alreadyMs)
{
    QByteArray f = frameOf(F::dictationStart) + char(id);
    appendUInt16LE(f, alreadyMs);
    sendControl(f);
}

void SimRecorder::sendAudio(
    quint8 id, quint16 seq, qint16 predictor, quint8 stepIndex, const QByteArray &adpcm)
{
    QByteArray f = frameOf(F::dictationAudio) + char(id);
    appendUInt16LE(f, seq);
    // The cast keeps the bits of a negative value: -2 travels as FE FF.
    appendUInt16LE(f, quint16(predictor));
    f.append(char(stepIndex));
    f.append(adpcm);
    // Audio goes out on the data signal, while the start and end of a dictation use the control
    // signal.
    sendData(f);
}

void SimRecorder::endDictation(quint8 id, quint16 frames)
{
    QByteArray f = frameOf(F::dictationEnd) + char(id);
    appendUInt16LE(f, frames);
    sendControl(f);
}

void SimRecorder::cancelDictation(quint8 id)
{
    sendControl(frameOf(F::dictationCancel) + char(id));
}

void SimRecorder::announceNote(quint32 id)
{
    // The note is not looked up, so a test that expects a download to work must add it first.
    QByteArray f = frameOf(F::noteReady);
    appendUInt32LE(f, id);
    sendControl(f);
}
