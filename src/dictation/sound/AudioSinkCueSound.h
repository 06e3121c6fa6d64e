#pragma once

#include "dictation/sound/CueSound.h"

#include <QAudioFormat>
#include <QBuffer>
#include <QByteArray>
#include <memory>

class QAudioSink;

// A cue played with QAudioSink on the default output (PulseAudio or PipeWire). Only the PCM
// samples go to the sink: handing it the WAV header as well would play 44 bytes of noise.
class AudioSinkCueSound final : public CueSound
{
public:
    // Null when wav is not 16-bit PCM RIFF/WAVE data with samples.
    static std::unique_ptr<AudioSinkCueSound> fromWav(const QByteArray &wav);
    ~AudioSinkCueSound() override;

    void setVolume(float volume) override;
    bool isPlaying() const override;
    void stop() override;
    // Does nothing when the computer has no audio output.
    void play() override;

    // What goes to the output: the samples without the WAV header.
    QByteArray pcm() const { return m_pcm; }
    QAudioFormat format() const { return m_format; }

private:
    AudioSinkCueSound(QAudioFormat format, QByteArray pcm);
    void releaseSink();

    QAudioFormat m_format;
    QByteArray m_pcm;
    QBuffer m_buffer;
    float m_volume = 1.0f;
    std::unique_ptr<QAudioSink> m_sink;
    QByteArray m_sinkDeviceId;
};

class AudioSinkCueSoundMaker final : public CueSoundMaker
{
public:
    std::unique_ptr<CueSound> make(const QByteArray &wav) override;
};
