#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

struct SwrContext;

// The capture's work on its own thread: converts the microphone's float samples (any rate,
// any channel count) to 16 kHz mono 16-bit, cuts them into 100 ms chunks and measures the
// level of each converted buffer. One converter per input format, kept across buffers so
// the resampler's history carries over. Not thread-safe: used from one thread at a time.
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

    // A new recording: nothing pending, running, no audio received yet.
    void begin();
    // The end of a failed start: later buffers are ignored.
    void halt() { m_running = false; }

    // One buffer of interleaved float samples. Whole chunks go to onChunk (cut and dropped
    // when it is empty); returns the level in dB of this buffer's converted samples, or
    // nothing when the buffer was ignored or produced no samples.
    std::optional<double> process(const float *interleaved, qsizetype frames, int sampleRate, int channels,
        const ChunkHandler &onChunk);

    // Ends the recording: the remainder (if any) goes out as the last, shorter chunk.
    void flush(const ChunkHandler &onChunk);

    bool running() const { return m_running; }
    bool receivedAudio() const { return m_receivedAudio; }
    qsizetype pendingBytes() const { return m_pending.size(); }

    // Root mean square of the samples (full scale 32767) in dB, in single precision.
    static float level(const qint16 *samples, qsizetype count);

private:
    bool prepareConverter(int sampleRate, int channels);

    SwrContext *m_swr = nullptr;
    int m_swrRate = 0;
    int m_swrChannels = 0;
    QByteArray m_pending;
    QByteArray m_output;
    bool m_running = false;
    bool m_receivedAudio = false;
};
