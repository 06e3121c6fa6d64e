/*
 * Passes a recorder's live dictation to the delegate as a start, PCM bytes with a level, and an
 * end or cancellation. At most one dictation is held, known by its recorder and id, and audio or a
 * finish that doesn't match both is ignored. The delegate is looked up again for each event
 * instead of being kept between them.
 */
#include "recorder/RecorderRelay.h"

#include "recorder/NoteAudio.h"
#include "recorder/RecorderDictationDelegate.h"
#include "recorder/RecorderLog.h"

#include <algorithm>
#include <cmath>

void RecorderRelay::setDelegate(RecorderDictationDelegate *delegate)
{
    m_delegate = delegate;
    m_delegateObject = dynamic_cast<QObject *>(delegate);
    m_delegateIsObject = m_delegateObject != nullptr;
}

RecorderDictationDelegate *RecorderRelay::delegate() const
{
    // A null object pointer alone is ambiguous: the flag tells a QObject delegate that has gone
    // from one that never was a QObject, which is returned as set.
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

void RecorderRelay::start(const RecorderEvents::DictationStart &start, const QString &deviceId)
{
    qCInfo(lcRecorder).noquote() << QStringLiteral("Dictation %1 from %2 (%3 ms recorded)")
                                        .arg(start.id)
                                        .arg(deviceId)
                                        .arg(start.alreadyMs);
    // Another recorder can't take over a running dictation, but a new start from the same one
    // replaces it and expects sequence 0 again.
    if (m_dictation && m_dictation->device != deviceId)
        return;
    m_dictation = Dictation { deviceId, start.id, 0 };
    if (RecorderDictationDelegate *d = delegate(); d && !d->hasLiveDictation())
        d->recorderDictationStarted();
}

void RecorderRelay::audio(const RecorderEvents::DictationAudio &audio, const QString &deviceId)
{
    if (!m_dictation || m_dictation->device != deviceId || m_dictation->id != audio.id)
        return;
    // The 16-bit cast keeps the count right across the wrap: expecting 65535 and getting 1 gives 2
    // lost frames. A late frame, 9 when 10 is expected, gives 65535.
    const int gap = quint16(audio.seq - m_dictation->nextSeq);
    if (gap >= maxGap)
        return;
    m_dictation->nextSeq = quint16(audio.seq + 1);

    // Lost frames become silence of their length, so the audio keeps its timing.
    const qsizetype silent = qsizetype(gap) * recorderSilenceBlock().size();
    // Two bytes per sample, low byte first; the zero fill already supplies the silence, so writing
    // starts after it.
    QByteArray bytes(2 * (silent + audio.pcm.size()), '\0');
    char *out = bytes.data() + 2 * silent;
    for (const qint16 sample : audio.pcm) {
        const auto u = quint16(sample);
        *out++ = char(u & 0xFF);
        *out++ = char(u >> 8);
    }
    if (RecorderDictationDelegate *d = delegate())
        d->recorderDictationAudio(bytes, audioLevel(audio.pcm));
}

void RecorderRelay::finish(quint8 id, const QString &deviceId, bool cancelled)
{
    if (!m_dictation || m_dictation->device != deviceId || m_dictation->id != id)
        return;
    m_dictation.reset();
    RecorderDictationDelegate *d = delegate();
    if (!d || !d->isDictationFromRecorder())
        return;
    if (cancelled)
        d->recorderDictationCancelled();
    else
        d->recorderDictationEnded();
}

void RecorderRelay::deviceGone(const QString &deviceId)
{
    if (!m_dictation || m_dictation->device != deviceId)
        return;
    // A lost recorder ends the dictation rather than cancelling it.
    m_dictation.reset();
    if (RecorderDictationDelegate *d = delegate(); d && d->isDictationFromRecorder())
        d->recorderDictationEnded();
}

// Mean power in decibels relative to full scale: samples all at 16384 give 0.25, about -6 dB. The
// 1e-10 floor keeps the logarithm finite and makes pure silence -100, the same as no samples.
float RecorderRelay::audioLevel(const QList<qint16> &samples)
{
    if (samples.isEmpty())
        return -100.f;
    float sum = 0.f;
    for (const qint16 s : samples) {
        const float v = float(s) / 32768.f;
        sum += v * v;
    }
    const float mean = sum / float(samples.size());
    return 10.f * std::log10(std::max(1e-10f, mean));
}

QByteArray RecorderRelay::pcmData(const QList<qint16> &samples)
{
    QByteArray bytes;
    bytes.reserve(samples.size() * 2);
    for (const qint16 sample : samples) {
        const auto u = quint16(sample);
        bytes.append(char(u & 0xFF));
        bytes.append(char(u >> 8));
    }
    return bytes;
}
