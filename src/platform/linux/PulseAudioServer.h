#pragma once

#include "platform/AudioServer.h"

#include <QTimer>
#include <memory>

// The sound server through libpulse (PulseAudio, or PipeWire's Pulse server). libpulse runs
// its own thread; the device cache it keeps from the server's subscription events is copied
// to the main thread, where sources() and defaultSourceName() read it without waiting.
// Losing the server empties the cache and retries the connection every few seconds.
class PulseAudioServer final : public AudioServer
{
    Q_OBJECT
public:
    // serverAddress as libpulse takes it ("unix:/path"); empty uses the usual lookup
    // (PULSE_SERVER, the session's socket). Never starts a server of its own.
    explicit PulseAudioServer(const QString &serverAddress = {}, QObject *parent = nullptr,
        int answerTimeoutMs = defaultAnswerTimeoutMs);
    ~PulseAudioServer() override;

    bool isConnected() const override { return m_connected; }
    QList<AudioSource> sources() const override { return m_sources; }
    QString defaultSourceName() const override { return m_defaultSource; }
    std::unique_ptr<AudioRecordStream> record(
        const QString &sourceName, int fragmentMs, AudioRecordStream::Handlers handlers) override;

    // How long a connection, the first device list or a new stream may take.
    static constexpr int defaultAnswerTimeoutMs = 3000;
    static constexpr int reconnectIntervalMs = 2000;

private:
    struct Pulse;

    void apply(bool connected, const QList<AudioSource> &sources, const QString &defaultSource);
    void onConnectionLost();

    std::unique_ptr<Pulse> d;
    bool m_connected = false;
    QList<AudioSource> m_sources;
    QString m_defaultSource;
    QTimer m_reconnect;
    int m_attempt = 0;
    int m_answerTimeoutMs;
};
