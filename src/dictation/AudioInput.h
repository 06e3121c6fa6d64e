#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// Why a recording could not start, with the text the user is shown.
struct CaptureError
{
    enum class Kind {
        MicrophoneDenied, // the sound server refused us access
        NoInputDevice, // nothing to record from
        ServerFailed, // the sound server is not running, not answering, or refused the stream
    };

    Kind kind = Kind::NoInputDevice;
    QString detail; // the server's own words, for ServerFailed

    QString description() const;
    bool operator==(const CaptureError &) const = default;
};

// The microphone as the dictation controller drives it: start with the chosen device,
// stop and flush at the end, 100 ms chunks of 16 kHz mono 16-bit audio in between.
class AudioInput
{
public:
    using ChunkHandler = std::function<void(const QByteArray &chunk)>;

    virtual ~AudioInput() = default;

    // Runs on the capture thread, one chunk at a time, in order; it must not block long.
    // Set it before start() and clear it after flush().
    virtual void setOnChunk(ChunkHandler handler) = 0;
    // The level in dB of the latest audio; on the main thread.
    virtual void setOnLevel(std::function<void(double)> handler) = 0;
    // The devices changed under a running recording; on the main thread. The recording
    // goes on until the owner stops it.
    virtual void setOnInterrupted(std::function<void()> handler) = 0;

    // Records from the microphone whose uid is given, or from the default input when the
    // uid is empty or that microphone is not connected. Throws CaptureError.
    virtual void start(const QString &microphoneUid) = 0;
    // Stops the microphone; safe when nothing runs. The remainder waits for flush().
    virtual void stop() = 0;
    // Delivers the last, shorter chunk; after it no chunk is delivered until the next start.
    virtual void flush() = 0;
    // Whether any audio arrived since the last start.
    virtual bool receivedAudio() = 0;
    // The name of the microphone of the current or last recording ("unknown" if none).
    virtual QString deviceName() const = 0;
};
