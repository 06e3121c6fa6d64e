#pragma once

#include "dictation/AudioInput.h"
#include "dictation/audio/Microphone.h"

#include <QMutex>
#include <QObject>
#include <QThread>
#include <memory>

class AudioRecordStream;
class AudioServer;
class CaptureWorker;

// The microphone of hotkey dictations on the sound server. Audio arrives on the server's
// thread and is converted, chunked and measured on the capture thread; levels and
// interruptions are handed to the main thread. One instance for the life of the process.
class AudioCapture final : public QObject, public AudioInput
{
    Q_OBJECT
public:
    static constexpr auto threadName = "com.quorvane.sayvo.audio";
    // Audio is handed over every 20 ms: the server's default of seconds-long bursts would
    // look like a silent microphone and freeze the wave.
    static constexpr int fragmentMs = 20;

    AudioCapture(AudioServer &server, QObject *parent = nullptr);
    ~AudioCapture() override;

    void setOnChunk(ChunkHandler handler) override;
    void setOnLevel(std::function<void(double)> handler) override;
    void setOnInterrupted(std::function<void()> handler) override;

    void start(const QString &microphoneUid) override;
    void stop() override;
    void flush() override;
    bool receivedAudio() override;
    QString deviceName() const override { return m_deviceName; }

    bool isRecording() const { return m_stream != nullptr; }
    // The thread chunks are delivered on.
    QThread *captureThread() { return &m_thread; }

private:
    void interrupted(const char *why);
    void checkSources();
    void checkDefault();
    template <typename F> void onCaptureThread(F &&f);

    AudioServer &m_server;
    QThread m_thread;
    CaptureWorker *m_worker = nullptr;
    std::unique_ptr<AudioRecordStream> m_stream;
    QString m_sourceName;
    QString m_deviceName = QStringLiteral("unknown");
    bool m_fromDefault = false;
    bool m_interrupted = false;
    quint64 m_recording = 0;

    std::function<void()> m_onInterrupted;
    // Read on the capture thread while the main thread may set them.
    mutable QMutex m_handlersLock;
    ChunkHandler m_onChunk;
    std::function<void(double)> m_onLevel;

    friend class CaptureWorker;
};
