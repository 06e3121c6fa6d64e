/*
 * Turns float buffers of varying size into fixed chunks of 16-bit mono sound and a level for each
 * buffer. begin() opens a recording, process() resamples through libswresample and appends to
 * m_pending, from which whole chunks are cut, and flush() drains the resampler and sends the rest.
 * Buffers that come before begin() or after flush() are ignored.
 */
#include "dictation/audio/CaptureProcessor.h"

#include "base/Log.h"
#include "dictation/audio/AudioLog.h"

#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {
QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}
} // namespace

CaptureProcessor::CaptureProcessor() = default;

CaptureProcessor::~CaptureProcessor()
{
    swr_free(&m_swr);
}

void CaptureProcessor::begin()
{
    // A fresh converter for every recording: the last one's filter still holds the end of
    // the previous dictation, which would open this one.
    dropConverter();
    m_pending.clear();
    m_running = true;
    m_receivedAudio = false;
}

// Keeps the converter while the format stays the same and builds a new one when it changes. On
// failure none is left, so the next buffer tries again.
bool CaptureProcessor::prepareConverter(int sampleRate, int channels)
{
    if (m_swr && m_swrRate == sampleRate && m_swrChannels == channels)
        return true;
    dropConverter();
    AVChannelLayout in {}, out {};
    av_channel_layout_default(&in, channels);
    av_channel_layout_default(&out, 1);
    int rc = swr_alloc_set_opts2(
        &m_swr, &out, AV_SAMPLE_FMT_S16, outputRate, &in, AV_SAMPLE_FMT_FLT, sampleRate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (rc >= 0)
        rc = swr_init(m_swr);
    if (rc < 0) {
        qCCritical(lcAudio).noquote() << "Audio conversion failed:" << avError(rc);
        swr_free(&m_swr);
        return false;
    }
    m_swrRate = sampleRate;
    m_swrChannels = channels;
    return true;
}

std::optional<double> CaptureProcessor::process(
    const float *interleaved, qsizetype frames, int sampleRate, int channels, const ChunkHandler &onChunk)
{
    if (!m_running)
        return std::nullopt;
    // Counted before conversion: a buffer that fails to convert is still audio received.
    m_receivedAudio = true;
    if (frames <= 0 || sampleRate <= 0 || channels <= 0 || !prepareConverter(sampleRate, channels))
        return std::nullopt;

    // Room for this buffer at the new rate plus what the resampler still holds.
    const int capacity = swr_get_out_samples(m_swr, int(frames));
    if (capacity <= 0)
        return std::nullopt;
    // Two bytes for each 16-bit mono sample; capacity itself is an upper limit, and converted
    // below is the real count.
    m_output.resize(qsizetype(capacity) * 2);
    auto *out = reinterpret_cast<uint8_t *>(m_output.data());
    const auto *in = reinterpret_cast<const uint8_t *>(interleaved);
    const int converted = swr_convert(m_swr, &out, capacity, &in, int(frames));
    if (converted < 0) {
        qCCritical(lcAudio).noquote() << "Audio conversion failed:" << avError(converted);
        return std::nullopt;
    }
    // The resampler may keep a short buffer whole in its filter; those samples come out with a
    // later buffer or in flush().
    if (converted == 0)
        return std::nullopt;

    deliverWholeChunks(m_output.constData(), converted, onChunk);
    return double(level(reinterpret_cast<const qint16 *>(m_output.constData()), converted));
}

// With 3,000 bytes pending and 320 new samples (640 bytes), the total of 3,640 yields one chunk of
// 3,200 and leaves 440 for the next call. The delivered bytes are removed once, after the loop.
void CaptureProcessor::deliverWholeChunks(const char *samples, int count, const ChunkHandler &onChunk)
{
    m_pending.append(samples, qsizetype(count) * 2);
    qsizetype taken = 0;
    while (m_pending.size() - taken >= chunkBytes) {
        if (onChunk)
            onChunk(m_pending.mid(taken, chunkBytes));
        taken += chunkBytes;
    }
    m_pending.remove(0, taken);
}

void CaptureProcessor::dropConverter()
{
    swr_free(&m_swr);
    m_swrRate = m_swrChannels = 0;
}

void CaptureProcessor::flush(const ChunkHandler &onChunk)
{
    // The end of the recording: what the resampler still holds (its filter's delay) is
    // the last few milliseconds of speech.
    if (m_running && m_swr) {
        const int capacity = swr_get_out_samples(m_swr, 0);
        if (capacity > 0) {
            m_output.resize(qsizetype(capacity) * 2);
            auto *out = reinterpret_cast<uint8_t *>(m_output.data());
            // A null input tells the resampler that no more sound follows, so it gives up what it
            // holds. This must happen before dropConverter() frees it.
            const int drained = swr_convert(m_swr, &out, capacity, nullptr, 0);
            if (drained > 0)
                deliverWholeChunks(m_output.constData(), drained, onChunk);
        }
    }
    dropConverter();
    m_running = false;
    if (m_pending.isEmpty())
        return;
    if (onChunk)
        onChunk(m_pending);
    m_pending.clear();
}

// Samples that all have the value 16384 give a root mean square of about 0.5, or -6 dB. Silence or
// a count of zero would mean the logarithm of 0; the floor turns it into -100 dB.
float CaptureProcessor::level(const qint16 *samples, qsizetype count)
{
    float meanSquare = 0;
    if (count > 0) {
        float sum = 0;
        for (qsizetype i = 0; i < count; ++i) {
            const float s = float(samples[i]) / 32767.0f;
            sum += s * s;
        }
        meanSquare = sum / float(count);
    }
    return 20.0f * std::log10(std::max(std::sqrt(meanSquare), silenceFloor));
}
