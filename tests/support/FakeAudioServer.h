/*
 * Stands in for the platform's sound server so capture code can run without one. record() answers
 * each request with a Stream that keeps the caller's handlers, and the test then drives those
 * handlers through feed() and interrupt(). Each Stream enters itself in the server's streams list
 * when built and leaves it when destroyed, so the server must outlive its streams. Changing the
 * sources or the default emits the matching signal.
 */
#pragma once

#include "platform/AudioServer.h"

#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

// A sound server in memory: the test sets its sources and default, scripts failures, and
// plays the server's part of each record stream (audio, moves, failures).
class FakeAudioServer final : public AudioServer
{
public:
    class Stream final : public AudioRecordStream
    {
    public:
        Stream(FakeAudioServer &server, Handlers handlers, AudioStreamFormat format, QString source)
            : m_server(server)
            , m_handlers(std::move(handlers))
            , m_format(format)
            , m_source(std::move(source))
        {
            m_server.streams.push_back(this);
        }
        ~Stream() override { std::erase(m_server.streams, this); }
        AudioStreamFormat format() const override { return m_format; }
        QString sourceName() const override { return m_source; }
        void stop() override
        {
            // Counts a stream once however often stop() is called; destroying it without stop()
            // adds nothing.
            if (!m_stopped)
                ++m_server.stopped;
            m_stopped = true;
        }

        bool stopped() const { return m_stopped; }
        // Audio as the server would hand it over; nothing once stopped.
        void feed(const std::vector<float> &interleaved)
        {
            // The handler gets frames, not samples: 960 floats in 2 channels are passed as 480
            // frames.
            if (!m_stopped && m_handlers.onAudio)
                m_handlers.onAudio(
                    interleaved.data(), qsizetype(interleaved.size()) / m_format.channels, m_format);
        }
        void interrupt(Interruption why)
        {
            if (!m_stopped && m_handlers.onInterrupted)
                m_handlers.onInterrupted(why);
        }

    private:
        FakeAudioServer &m_server;
        Handlers m_handlers;
        AudioStreamFormat m_format;
        QString m_source;
        bool m_stopped = false;
    };

    bool isConnected() const override { return connected; }
    QList<AudioSource> sources() const override { return m_sources; }
    QString defaultSourceName() const override { return m_default; }

    std::unique_ptr<AudioRecordStream> record(
        const QString &sourceName, int fragmentMs, AudioRecordStream::Handlers handlers) override
    {
        // Logged before the scripted failure, so refused requests show up too, and an empty name
        // stays empty here.
        requested.append(sourceName);
        lastFragmentMs = fragmentMs;
        if (failNext) {
            // Copied first, because reset() destroys the stored error; the next call then
            // succeeds.
            const AudioServerError e = *failNext;
            failNext.reset();
            throw e;
        }
        // An empty name takes the default of this moment. The stream keeps that name and the
        // format even if the test changes either later.
        return std::make_unique<Stream>(
            *this, std::move(handlers), format, sourceName.isEmpty() ? m_default : sourceName);
    }

    void setSources(const QList<AudioSource> &sources)
    {
        m_sources = sources;
        Q_EMIT sourcesChanged();
    }
    void setDefault(const QString &name)
    {
        m_default = name;
        Q_EMIT defaultSourceChanged();
    }
    // The newest stream still alive (the capture owns them).
    Stream *stream() const { return streams.empty() ? nullptr : streams.back(); }

    static AudioSource source(
        quint32 index, const QString &name, const QString &description, bool monitor = false)
    {
        return AudioSource { index, name, description, monitor, 48000, 2 };
    }

    bool connected = true;
    AudioStreamFormat format { 48000, 2 };
    std::optional<AudioServerError> failNext;
    QStringList requested;
    int lastFragmentMs = 0;
    std::vector<Stream *> streams; // alive now
    int stopped = 0; // streams stopped so far

private:
    QList<AudioSource> m_sources;
    QString m_default;
};
