#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

struct SwrContext;

// The capture's work on its own thread: converts the microphone's float samples (any rate,
// any channel count) to 16 kHz mono 16-bit, cuts them into 100 ms chunks and measures the
// level of each converted buffer. One converter per recording, kept across its buffers so
// the resampler's history carries over, and drained at its end. Not thread-safe: used from
// one thread at a time.
class CaptureProcessor
{
public:
    static constexpr int outputRate = 16000;
    static constexpr qsizetype chunkBytes = 3200; // 1,600 samples, 100 ms
    static constexpr float silenceFloor = 0.00001f; // -100 dB

    using ChunkHandler = std::function<void(const QByteArray &chunk)>;

    CaptureProcessor();
    ~CaptureProcessor();
    CaptureProcessor(const CaptureProcessor &) = delete;
    CaptureProcessor &operator=(const CaptureProcessor &) = delete;

    // A new recording: a new converter, nothing pending, running, no audio received yet.
    void begin();
    // The end of a failed start: later buffers are ignored.
    void halt() { m_running = false; }

    // One buffer of interleaved float samples. Whole chunks go to onChunk (cut and dropped
    // when it is empty); returns the level in dB of this buffer's converted samples, or
    // nothing when the buffer was ignored or produced no samples.
    std::optional<double> process(const float *interleaved, qsizetype frames, int sampleRate, int channels,
        const ChunkHandler &onChunk);

    // Ends the recording: what the converter still holds and the remainder go out, whole
    // chunks first and then the last, shorter one.
    void flush(const ChunkHandler &onChunk);

    bool running() const { return m_running; }
    bool receivedAudio() const { return m_receivedAudio; }
    qsizetype pendingBytes() const { return m_pending.size(); }

    // Root mean square of the samples (full scale 32767) in dB, in single precision.
    static float level(const qint16 *samples, qsizetype count);

private:
    bool prepareConverter(int sampleRate, int channels);
    void dropConverter();
    void deliverWholeChunks(const char *samples, int count, const ChunkHandler &onChunk);

    SwrContext *m_swr = nullptr;
    int m_swrRate = 0;
    int m_swrChannels = 0;
    QByteArray m_pending;
    QByteArray m_output;
    bool m_running = false;
    bool m_receivedAudio = false;
};
