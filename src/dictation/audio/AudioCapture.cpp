/*
 * Records a microphone through the sound server and passes the sound on as chunks and levels, with
 * a notice when the device goes away. start() picks a device, readies the processor and opens the
 * stream. Each buffer is queued to the worker, which converts it on the capture thread, calls the
 * chunk handler there and queues the level back to the capture object's thread. To end a recording
 * without losing its tail, call stop() first and flush() second: the buffers still queued are then
 * converted before the remainder goes out.
 */
#include "dictation/audio/AudioCapture.h"

#include "base/Log.h"
#include "dictation/audio/AudioLog.h"
#include "dictation/audio/CaptureProcessor.h"
#include "platform/AudioServer.h"

#include <QPointer>
#include <vector>

// Lives on the capture thread and owns everything that runs there.
class CaptureWorker : public QObject
{
public:
    explicit CaptureWorker(AudioCapture *capture)
        : m_capture(capture)
    {
    }

    void process(const std::vector<float> &samples, AudioStreamFormat format)
    {
        const AudioInput::ChunkHandler onChunk = chunkHandler();
        const auto level = m_processor.process(samples.data(), qsizetype(samples.size()) / format.channels,
            format.sampleRate, format.channels, onChunk);
        // No level means that the buffer was ignored or gave no samples, so the level handler
        // isn't called for it.
        if (!level)
            return;
        std::function<void(double)> onLevel;
        {
            QMutexLocker lock(&m_capture->m_handlersLock);
            onLevel = m_capture->m_onLevel;
        }
        if (onLevel)
            QMetaObject::invokeMethod(
                m_capture, [onLevel, l = *level] { onLevel(l); }, Qt::QueuedConnection);
    }

    // Returns a copy, so the lock isn't held while the handler runs and a setter never waits for a
    // chunk to be handled. A buffer already in process() finishes with the handler it copied, even
    // if setOnChunk() replaces it meanwhile.
    AudioInput::ChunkHandler chunkHandler() const
    {
        QMutexLocker lock(&m_capture->m_handlersLock);
        return m_capture->m_onChunk;
    }

    CaptureProcessor m_processor;

private:
    AudioCapture *m_capture;
};

AudioCapture::AudioCapture(AudioServer &server, QObject *parent)
    : QObject(parent)
    , m_server(server)
{
    // The full name as the object name: the system's thread name is cut at 15 characters.
    m_thread.setObjectName(QString::fromLatin1(threadName));
    m_worker = new CaptureWorker(this);
    m_worker->moveToThread(&m_thread);
    // The worker lives on the capture thread, so it is deleted there as the thread finishes, not
    // by this class's destructor.
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();

    connect(&server, &AudioServer::sourcesChanged, this, &AudioCapture::checkSources);
    connect(&server, &AudioServer::defaultSourceChanged, this, &AudioCapture::checkDefault);
}

AudioCapture::~AudioCapture()
{
    // The stream goes first so that it stops feeding the worker; the wait is needed because a
    // QThread must not be destroyed while it runs.
    stop();
    m_thread.quit();
    m_thread.wait();
}

// Blocks the caller until f has run, so f may capture the caller's locals by reference. Calling it
// from the capture thread itself would deadlock, which rules out start(), flush() and
// receivedAudio() inside a chunk handler.
template <typename F> void AudioCapture::onCaptureThread(F &&f)
{
    QMetaObject::invokeMethod(m_worker, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

void AudioCapture::setOnChunk(ChunkHandler handler)
{
    QMutexLocker lock(&m_handlersLock);
    m_onChunk = std::move(handler);
}

void AudioCapture::setOnLevel(std::function<void(double)> handler)
{
    QMutexLocker lock(&m_handlersLock);
    m_onLevel = std::move(handler);
}

// Needs no lock: the handler is called only from interrupted(), which runs on this object's
// thread.
void AudioCapture::setOnInterrupted(std::function<void()> handler)
{
    m_onInterrupted = std::move(handler);
}

void AudioCapture::start(const QString &microphoneUid)
{
    stop();
    const Microphones::Resolution choice = Microphones::resolve(m_server, microphoneUid);
    // While the server isn't connected, a missing device isn't an error yet: record() is tried
    // with an empty uid and its own error decides.
    if (m_server.isConnected() && !choice.device)
        throw CaptureError { CaptureError::Kind::NoInputDevice, {} };

    // Must come before record(), since buffers can arrive as soon as the stream exists and a
    // processor that isn't running ignores them. Buffers left from an earlier stream were queued
    // before this call, so what they leave pending is cleared here.
    onCaptureThread([w = m_worker] { w->m_processor.begin(); });
    const quint64 recording = ++m_recording;
    AudioRecordStream::Handlers handlers;
    handlers.onAudio = [w = m_worker](const float *data, qsizetype frames, AudioStreamFormat format) {
        // Copied off the server's thread at once; the capture thread does the rest.
        std::vector<float> samples(data, data + frames * format.channels);
        // Queued calls to one worker run in the order they were posted, which keeps the samples in
        // sequence.
        QMetaObject::invokeMethod(
            w, [w, samples = std::move(samples), format] { w->process(samples, format); },
            Qt::QueuedConnection);
    };
    handlers.onInterrupted = [this, recording](AudioRecordStream::Interruption why) {
        const char *text = why == AudioRecordStream::Interruption::Moved ? "stream moved"
            : why == AudioRecordStream::Interruption::Suspended          ? "source suspended"
                                                                         : "stream failed";
        // The number ties the notice to its recording: one queued during recording 1 that is
        // handled after start() has moved on to 2 is dropped.
        QMetaObject::invokeMethod(
            this,
            [this, recording, text] {
                if (recording == m_recording)
                    interrupted(text);
            },
            Qt::QueuedConnection);
    };

    // Stays empty when the default is already in use, because falling back to it again would gain
    // nothing.
    const QString chosen = choice.device && !choice.isDefault ? choice.device->uid : QString();
    bool fromDefault = choice.isDefault;
    try {
        try {
            m_stream = m_server.record(choice.device ? choice.device->uid : QString(), fragmentMs, handlers);
        } catch (const AudioServerError &e) {
            // The chosen microphone could not be used (it may have just been unplugged): go on
            // with the default input, as the server would, if that is a microphone.
            if (chosen.isEmpty() || e.accessDenied || e.code == 0)
                throw;
            qCCritical(lcAudio).noquote() << QStringLiteral("Switching microphone failed: %1").arg(e.code);
            // An empty uid makes resolve() skip the stored choice and look only at the default. An
            // error thrown from here on is caught by the outer handler, like one from the first
            // attempt.
            const Microphones::Resolution fallback = Microphones::resolve(m_server, QString());
            if (!fallback.device)
                throw AudioServerError { QStringLiteral("No microphone found."), false, 0, true };
            fromDefault = true;
            m_stream = m_server.record(fallback.device->uid, fragmentMs, handlers);
        }
    } catch (const AudioServerError &e) {
        // begin() has already set the processor running; this undoes it, so late buffers are
        // ignored.
        onCaptureThread([w = m_worker] { w->m_processor.halt(); });
        qCCritical(lcAudio).noquote() << "Microphone didn't start:" << e.message;
        if (e.noInput)
            throw CaptureError { CaptureError::Kind::NoInputDevice, {} };
        throw CaptureError { e.accessDenied ? CaptureError::Kind::MicrophoneDenied
                                            : CaptureError::Kind::ServerFailed,
            e.message };
    }
    const AudioStreamFormat format = m_stream->format();
    if (format.sampleRate <= 0 || format.channels <= 0) {
        stop();
        onCaptureThread([w = m_worker] { w->m_processor.halt(); });
        throw CaptureError { CaptureError::Kind::NoInputDevice, {} };
    }
    m_sourceName = m_stream->sourceName();
    m_fromDefault = fromDefault;
    m_interrupted = false;
    // The chosen name holds only if that device was really opened. After a fallback fromDefault is
    // true while choice.isDefault is false, so the name starts as "unknown" until the stream's
    // source is found in the list below.
    m_deviceName
        = choice.device && fromDefault == choice.isDefault ? choice.device->name : QStringLiteral("unknown");
    for (const AudioSource &s : m_server.sources()) {
        if (s.name == m_sourceName)
            m_deviceName = s.description;
    }
    qCInfo(lcAudio).noquote() << QStringLiteral("Recording from %1 (%2 Hz, %3 ch; tap %2 Hz, %3 ch)")
                                     .arg(m_deviceName)
                                     .arg(format.sampleRate)
                                     .arg(format.channels);
    // The source may have gone between the choice and the stream.
    checkSources();
    // Either check can call the interruption handler before start() returns. If the first one did,
    // this one stays silent, because m_interrupted is set or the handler has stopped the stream.
    checkDefault();
}

// Leaves the processor running, so that buffers already queued are still converted. Without a
// stream it does nothing.
void AudioCapture::stop()
{
    if (m_stream) {
        m_stream->stop();
        m_stream.reset();
    }
}

void AudioCapture::flush()
{
    onCaptureThread([w = m_worker] { w->m_processor.flush(w->chunkHandler()); });
}

bool AudioCapture::receivedAudio()
{
    bool received = false;
    onCaptureThread([w = m_worker, &received] { received = w->m_processor.receivedAudio(); });
    return received;
}

// Does nothing once the stream is stopped. The flag is set before the handler runs, so a further
// notice raised from inside it is ignored too.
void AudioCapture::interrupted(const char *why)
{
    if (!m_stream || m_interrupted)
        return;
    // One interruption per recording: a device going away reaches us by several roads.
    m_interrupted = true;
    qCInfo(lcAudio).noquote()
        << QStringLiteral("Audio devices changed while recording (%1)").arg(QLatin1String(why));
    if (m_onInterrupted)
        m_onInterrupted();
}

void AudioCapture::checkSources()
{
    if (!m_stream)
        return;
    for (const AudioSource &s : m_server.sources()) {
        if (s.name == m_sourceName)
            return;
    }
    interrupted("source removed");
}

// Matters only to a recording that follows the default input; one from an explicitly chosen
// microphone goes on when the default changes.
void AudioCapture::checkDefault()
{
    if (m_stream && m_fromDefault && m_server.defaultSourceName() != m_sourceName)
        interrupted("default input changed");
}
