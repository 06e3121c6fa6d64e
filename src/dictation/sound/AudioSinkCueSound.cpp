/*
 * Plays one short sound from memory through a QAudioSink. fromWav() accepts the data only if
 * readWav() finds a usable format and samples; the samples then stay in m_buffer, which the sink
 * reads while it plays. play() makes the sink on first use or when the default output has changed,
 * and rewinds by stopping and reopening the buffer.
 */
#include "dictation/sound/AudioSinkCueSound.h"

#include "base/Log.h"
#include "dictation/sound/SoundLog.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>
#include <QtEndian>
#include <optional>

namespace {

struct WavPcm
{
    QAudioFormat format;
    QByteArray samples;
};

// Reads a RIFF/WAVE file of 16-bit integer PCM, walking its chunks with every length checked.
std::optional<WavPcm> readWav(const QByteArray &wav)
{
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const uchar *>(wav.constData());
    std::optional<QAudioFormat> format;
    qsizetype pos = 12;
    while (pos + 8 <= wav.size()) {
        const QByteArray id = wav.mid(pos, 4);
        const qsizetype size = qFromLittleEndian<quint32>(bytes + pos + 4);
        const qsizetype body = pos + 8;
        // The loop condition keeps body within the data, so the right side is never negative, and
        // comparing with what is left avoids adding an unchecked size to a position.
        if (size > wav.size() - body)
            return std::nullopt;
        if (id == "fmt ") {
            if (size < 16)
                return std::nullopt;
            const quint16 encoding = qFromLittleEndian<quint16>(bytes + body);
            const quint16 channels = qFromLittleEndian<quint16>(bytes + body + 2);
            const quint32 rate = qFromLittleEndian<quint32>(bytes + body + 4);
            const quint16 bits = qFromLittleEndian<quint16>(bytes + body + 14);
            if (encoding != 1 || bits != 16 || channels == 0 || rate == 0 || rate > 384000)
                return std::nullopt;
            QAudioFormat f;
            f.setSampleRate(int(rate));
            f.setChannelCount(channels);
            f.setSampleFormat(QAudioFormat::Int16);
            format = f;
        } else if (id == "data") {
            // The format must come before the samples, and only whole frames pass: with two
            // channels a frame is 4 bytes, so 6 bytes are refused.
            if (!format || size == 0 || size % (2 * format->channelCount()) != 0)
                return std::nullopt;
            return WavPcm { *format, wav.mid(body, size) };
        }
        pos = body + size + (size & 1); // chunks are padded to an even length
    }
    return std::nullopt;
}

} // namespace

std::unique_ptr<AudioSinkCueSound> AudioSinkCueSound::fromWav(const QByteArray &wav)
{
    auto pcm = readWav(wav);
    if (!pcm)
        return nullptr;
    return std::unique_ptr<AudioSinkCueSound>(new AudioSinkCueSound(pcm->format, std::move(pcm->samples)));
}

AudioSinkCueSound::AudioSinkCueSound(QAudioFormat format, QByteArray pcm)
    : m_format(format)
    , m_pcm(std::move(pcm))
{
    m_buffer.setData(m_pcm);
}

AudioSinkCueSound::~AudioSinkCueSound()
{
    releaseSink();
}

void AudioSinkCueSound::setVolume(float volume)
{
    m_volume = volume;
    if (m_sink)
        m_sink->setVolume(volume);
}

bool AudioSinkCueSound::isPlaying() const
{
    // A sink that has run out of samples goes idle, which counts as not playing.
    return m_sink && m_sink->state() == QAudio::ActiveState;
}

void AudioSinkCueSound::stop()
{
    if (m_sink && m_sink->state() != QAudio::StoppedState)
        m_sink->stop();
    // Closed after the sink has stopped reading from it; the next open() starts again at position
    // 0.
    m_buffer.close();
}

void AudioSinkCueSound::play()
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return; // no speakers: the cue is simply not heard
    // Follow the default output: a sink stays on the device it was made for.
    if (!m_sink || m_sinkDeviceId != device.id()) {
        releaseSink();
        m_sink = std::make_unique<QAudioSink>(device, m_format);
        // A new sink starts at full volume, so the remembered one is applied again.
        m_sink->setVolume(m_volume);
        m_sinkDeviceId = device.id();
    }
    stop();
    m_buffer.open(QIODevice::ReadOnly);
    m_sink->start(&m_buffer);
    if (m_sink->error() != QAudio::NoError)
        qCDebug(lcSound) << "Cue did not play:" << m_sink->error();
}

void AudioSinkCueSound::releaseSink()
{
    if (!m_sink)
        return;
    // Stopped before m_buffer can go away, since the sink only borrows it. m_sinkDeviceId may keep
    // its old value because play() checks m_sink first.
    m_sink->stop();
    m_sink.reset();
}

std::unique_ptr<CueSound> AudioSinkCueSoundMaker::make(const QByteArray &wav)
{
    return AudioSinkCueSound::fromWav(wav);
}
