/*
 * Talks to the sound server on libpulse's own thread and hands the results to Qt's main thread.
 * Callbacks on that thread fill the cache of sources in Pulse, guarded by the loop's lock; post()
 * queues a copy of it to apply(), which stores it and emits the change signals. record() takes the
 * same lock, waits until the connection is ready and opens a PulseRecordStream, whose handlers
 * then run on the libpulse thread. A lost or unanswered connection ends in phase Failed, from
 * which the reconnect timer or the next record() starts a new context.
 */
#include "platform/linux/PulseAudioServer.h"

#include "base/Log.h"
#include "platform/linux/LinuxLog.h"

#include <QPointer>
#include <map>

#include <pulse/pulseaudio.h>

namespace {

// Waits on the locked threaded main loop until done() holds or timeoutMs passes.
bool waitLocked(pa_threaded_mainloop *loop, const std::function<bool()> &done, int timeoutMs)
{
    // Lives on this stack frame and is written by the timer callback, so the time event must be
    // freed before the function returns.
    struct Deadline
    {
        pa_threaded_mainloop *loop;
        bool passed = false;
    } deadline { loop };
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop);
    timeval when {};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC);
    pa_time_event *event = api->time_new(
        api, &when,
        [](pa_mainloop_api *, pa_time_event *, const timeval *, void *userdata) {
            auto *d = static_cast<Deadline *>(userdata);
            d->passed = true;
            pa_threaded_mainloop_signal(d->loop, 0);
        },
        &deadline);
    // The wait gives up the lock while it sleeps and takes it again before returning, so callbacks
    // can run meanwhile. A signal may be about something else, so done() is asked again after each
    // wake-up.
    while (!done() && !deadline.passed)
        pa_threaded_mainloop_wait(loop);
    api->time_free(event);
    // Asked once more instead of returning !passed: an answer that arrives together with the
    // deadline still counts as success.
    return done();
}

// Holds the loop's lock for a scope, so early returns and throws release it too. Not for use in
// libpulse callbacks: they run on the loop's thread, where taking this lock is not allowed.
class Locker
{
public:
    explicit Locker(pa_threaded_mainloop *loop)
        : m_loop(loop)
    {
        pa_threaded_mainloop_lock(m_loop);
    }
    ~Locker() { pa_threaded_mainloop_unlock(m_loop); }
    // A copy would unlock the loop a second time.
    Locker(const Locker &) = delete;
    Locker &operator=(const Locker &) = delete;

private:
    pa_threaded_mainloop *m_loop;
};

// Reads the last error stored in the context, so it has to be called right after the failing call.
// A refusal by the server (PA_ERR_ACCESS) is flagged apart from other errors.
AudioServerError serverError(pa_context *context)
{
    const int code = pa_context_errno(context);
    return { QString::fromUtf8(pa_strerror(code)), code == PA_ERR_ACCESS, code };
}

// ---------------------------------------------------------------- record stream

class PulseRecordStream final : public AudioRecordStream
{
public:
    PulseRecordStream(pa_threaded_mainloop *loop, Handlers handlers)
        : m_loop(loop)
        , m_handlers(std::move(handlers))
    {
    }

    ~PulseRecordStream() override { stop(); }

    // With the loop locked. Waits until the server has set the stream up.
    bool open(pa_context *context, const QString &source, pa_sample_spec spec, int fragmentMs, int timeoutMs,
        AudioServerError *error)
    {
        pa_proplist *props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_MEDIA_NAME, "Dictation");
        // The null channel map lets libpulse use its default map for the channel count in spec.
        m_stream = pa_stream_new_with_proplist(context, "Dictation", &spec, nullptr, props);
        pa_proplist_free(props);
        if (!m_stream) {
            *error = serverError(context);
            return false;
        }
        pa_stream_set_state_callback(m_stream, &PulseRecordStream::onState, this);
        pa_stream_set_read_callback(m_stream, &PulseRecordStream::onRead, this);
        pa_stream_set_moved_callback(m_stream, &PulseRecordStream::onMoved, this);
        pa_stream_set_suspended_callback(m_stream, &PulseRecordStream::onSuspended, this);

        // A small fragment: by default the server hands over audio in bursts of seconds.
        pa_buffer_attr attr;
        // The value -1 leaves a field to the server. The fields tlength, prebuf and minreq matter
        // for playback only; fragsize is the one that shapes recording.
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        // For example 20 ms of mono float samples at 48000 Hz are 960 frames of 4 bytes, so
        // fragsize is 3840.
        attr.fragsize = uint32_t(pa_usec_to_bytes(pa_usec_t(fragmentMs) * PA_USEC_PER_MSEC, &spec));
        // ADJUST_LATENCY lets the server set the source's own latency to match fragsize. The two
        // FIX flags make the stream take the device's rate and channel count, even if spec says
        // otherwise, which is why onState() reads the actual format back.
        const auto flags
            = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_FIX_RATE | PA_STREAM_FIX_CHANNELS);
        const QByteArray device = source.toUtf8();
        if (pa_stream_connect_record(m_stream, source.isEmpty() ? nullptr : device.constData(), &attr, flags)
            < 0) {
            *error = serverError(context);
            release();
            return false;
        }
        // onState() signals the loop at each state change, which wakes this wait. Failure and
        // termination end it too, so a refused stream does not use up the whole timeout.
        const bool settled = waitLocked(
            m_loop,
            [this] {
                const pa_stream_state_t s = pa_stream_get_state(m_stream);
                return s == PA_STREAM_READY || s == PA_STREAM_FAILED || s == PA_STREAM_TERMINATED;
            },
            timeoutMs);
        if (!settled || pa_stream_get_state(m_stream) != PA_STREAM_READY) {
            *error = settled ? serverError(context)
                             : AudioServerError { QStringLiteral("The sound server did not answer."), false };
            release();
            return false;
        }
        return true;
    }

    AudioStreamFormat format() const override { return m_format; }
    QString sourceName() const override { return m_source; }

    // Takes the loop's lock, so it must not be called from a handler, which runs on the libpulse
    // thread. After open() failed or after an earlier stop() there is no stream, and it returns
    // without locking.
    void stop() override
    {
        if (!m_stream)
            return;
        Locker lock(m_loop);
        release();
    }

private:
    // With the loop locked: after this no callback of the stream runs.
    void release()
    {
        if (!m_stream)
            return;
        // The callbacks go before the disconnect: otherwise the TERMINATED state that follows
        // would reach onState() and be reported as a failure, for a stream the owner closed
        // itself.
        m_open = false;
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
        pa_stream_set_suspended_callback(m_stream, nullptr, nullptr);
        if (pa_stream_get_state(m_stream) == PA_STREAM_READY
            || pa_stream_get_state(m_stream) == PA_STREAM_CREATING)
            pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }

    // Silent until the stream has been ready: a failure during setup is returned through open()'s
    // error instead, so the caller does not hear of it twice.
    void interrupted(Interruption why)
    {
        if (m_open && m_handlers.onInterrupted)
            m_handlers.onInterrupted(why);
    }

    static void onState(pa_stream *stream, void *userdata)
    {
        auto *self = static_cast<PulseRecordStream *>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY && !self->m_open) {
            // Set here, on the server's thread, so the first audio (which may come before
            // open() sees the stream ready) is not dropped.
            const pa_sample_spec *actual = pa_stream_get_sample_spec(stream);
            self->m_format = { int(actual->rate), int(actual->channels) };
            self->m_frameBytes = pa_frame_size(actual);
            self->m_source = QString::fromUtf8(pa_stream_get_device_name(stream));
            self->m_open = true;
        }
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
            self->interrupted(Interruption::Failed);
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    // Runs on the libpulse thread with the lock held, so a slow onAudio handler holds up the other
    // callbacks of the connection as well. It empties the whole buffer, since one call may cover
    // several fragments.
    static void onRead(pa_stream *stream, size_t, void *userdata)
    {
        auto *self = static_cast<PulseRecordStream *>(userdata);
        while (pa_stream_readable_size(stream) > 0) {
            const void *data = nullptr;
            size_t bytes = 0;
            // Zero bytes means the buffer is empty, and then there is nothing to drop. A hole has
            // null data but a size above zero, so it goes on to the drop below.
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            // A hole (data null) carries no samples; skip it. After a move the audio is no
            // longer the chosen microphone's (it may be a monitor): none of it is handed on.
            if (data && self->m_open && !self->m_moved && self->m_handlers.onAudio && self->m_frameBytes > 0)
                self->m_handlers.onAudio(
                    static_cast<const float *>(data), qsizetype(bytes / self->m_frameBytes), self->m_format);
            // Needed after each successful peek, also when the audio was not handed on: without it
            // the next peek returns the same fragment and the loop never ends.
            pa_stream_drop(stream);
        }
    }

    // The moved flag is never cleared, so this stream stays silent for good; recording again takes
    // a new stream from record().
    static void onMoved(pa_stream *, void *userdata)
    {
        auto *self = static_cast<PulseRecordStream *>(userdata);
        self->m_moved = true;
        self->interrupted(Interruption::Moved);
    }

    // The server calls this on suspend and on resume alike; only the suspend is an interruption. A
    // negative answer is an error of the query and is ignored.
    static void onSuspended(pa_stream *stream, void *userdata)
    {
        if (pa_stream_is_suspended(stream) > 0)
            static_cast<PulseRecordStream *>(userdata)->interrupted(Interruption::Suspended);
    }

    // Borrowed from the server object, which frees the loop in its destructor; the stream must be
    // stopped before that.
    pa_threaded_mainloop *m_loop;
    Handlers m_handlers;
    pa_stream *m_stream = nullptr;
    AudioStreamFormat m_format;
    // Bytes of one sample across the channels, used to turn byte counts into frames: 3840 bytes of
    // mono float are 960 frames.
    size_t m_frameBytes = 0;
    QString m_source;
    bool m_open = false;
    bool m_moved = false;
};

} // namespace

// ---------------------------------------------------------------- connection and device cache

struct PulseAudioServer::Pulse
{
    // Idle has no context. Connecting lasts until the server accepts the context, Loading until
    // the first server info and source list are both in. Only in Ready is the cache complete, and
    // only then do events post it.
    enum class Phase { Idle, Connecting, Loading, Ready, Failed };

    PulseAudioServer *owner = nullptr;
    QByteArray address;
    int answerTimeoutMs = defaultAnswerTimeoutMs;
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;

    // Guarded by the loop's lock.
    Phase phase = Phase::Idle;
    AudioServerError error;
    int loadsPending = 0;
    // Ordered by the server's index, so two snapshots of the same sources list them in the same
    // order and apply() can compare the lists element by element.
    std::map<quint32, AudioSource> sources;
    QString defaultSource;

    QList<AudioSource> sourceList() const
    {
        QList<AudioSource> list;
        for (const auto &[index, source] : sources)
            list.append(source);
        return list;
    }

    // Hands the cache to the main thread; later snapshots replace earlier ones.
    void post()
    {
        QPointer<PulseAudioServer> target(owner);
        QMetaObject::invokeMethod(
            owner,
            [target, list = sourceList(), def = defaultSource, ready = phase == Phase::Ready] {
                if (target)
                    target->apply(ready, list, def);
            },
            Qt::QueuedConnection);
    }

    // Needs the lock and no existing context, since the pointer is overwritten; callers run
    // dropContext() first. It returns without waiting: the result arrives in onContextState(),
    // except for a failure known at once, which sets Failed here.
    void startConnect()
    {
        pa_proplist *props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Sayvo");
        pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "com.quorvane.sayvo");
        context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "Sayvo", props);
        pa_proplist_free(props);
        phase = Phase::Connecting;
        pa_context_set_state_callback(context, &Pulse::onContextState, this);
        pa_context_set_subscribe_callback(context, &Pulse::onEvent, this);
        if (pa_context_connect(
                context, address.isEmpty() ? nullptr : address.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr)
            < 0) {
            error = serverError(context);
            phase = Phase::Failed;
        }
    }

    void dropContext()
    {
        if (!context)
            return;
        // Cleared before the disconnect, which would otherwise run onContextState() with
        // TERMINATED and queue an onConnectionLost() for a connection given up on purpose.
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
        // Callers that mean a failure have to set Failed after this call, not before it.
        phase = Phase::Idle;
        sources.clear();
        defaultSource.clear();
    }

    // With the loop locked: connected and loaded, or false with error set.
    bool ensureReady()
    {
        if (phase == Phase::Ready)
            return true;
        // An attempt the reconnect timer has already started, in Connecting or Loading, is not
        // restarted but waited for.
        if (phase == Phase::Idle || phase == Phase::Failed) {
            const AudioServerError last = error;
            dropContext();
            error = last;
            startConnect();
        }
        waitLocked(
            loop, [this] { return phase == Phase::Ready || phase == Phase::Failed; }, answerTimeoutMs);
        if (phase == Phase::Ready)
            return true;
        // Neither ready nor failed means the time ran out. The context is dropped so that a late
        // answer cannot change the phase behind the caller's back.
        if (phase != Phase::Failed) {
            dropContext();
            phase = Phase::Failed;
            error = { QStringLiteral("The sound server did not answer."), false };
        }
        return false;
    }

    // Two answers are awaited, in whichever order they come. Each ends in loaded(), which counts
    // 2, 1, 0 and moves to Ready at 0.
    void load()
    {
        loadsPending = 2;
        pa_operation_unref(pa_context_get_server_info(context, &Pulse::onServerInfo, this));
        pa_operation_unref(pa_context_get_source_info_list(context, &Pulse::onSourceList, this));
    }

    // The phase is checked before counting, so an answer that arrives after the connection failed
    // cannot turn it Ready again.
    void loaded()
    {
        if (phase == Phase::Loading && --loadsPending == 0) {
            phase = Phase::Ready;
            pa_threaded_mainloop_signal(loop, 0);
        }
        if (phase == Phase::Ready)
            post();
    }

    static AudioSource sourceFrom(const pa_source_info *info)
    {
        AudioSource s;
        s.index = info->index;
        s.name = QString::fromUtf8(info->name);
        s.description = QString::fromUtf8(info->description ? info->description : info->name);
        // A monitor source records what a sink plays; a real input has no sink here, which the
        // server marks with PA_INVALID_INDEX.
        s.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
        s.sampleRate = int(info->sample_spec.rate);
        s.channels = int(info->sample_spec.channels);
        return s;
    }

    static void onContextState(pa_context *context, void *userdata)
    {
        auto *self = static_cast<Pulse *>(userdata);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            self->phase = Phase::Loading;
            // Subscribed before the lists are requested, so a device that appears while they load
            // is still announced by an event.
            pa_operation_unref(pa_context_subscribe(context,
                pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
                nullptr));
            self->load();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: {
            self->error = serverError(context);
            self->phase = Phase::Failed;
            self->sources.clear();
            self->defaultSource.clear();
            QPointer<PulseAudioServer> target(self->owner);
            QMetaObject::invokeMethod(
                self->owner,
                [target] {
                    if (target)
                        target->onConnectionLost();
                },
                Qt::QueuedConnection);
            break;
        }
        default:
            break;
        }
        // Wakes ensureReady(), which checks the phase again.
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    static void onServerInfo(pa_context *, const pa_server_info *info, void *userdata)
    {
        auto *self = static_cast<Pulse *>(userdata);
        self->defaultSource
            = info && info->default_source_name ? QString::fromUtf8(info->default_source_name) : QString();
        self->loaded();
    }

    // Called once for each source with eol 0, then a last time with eol set and no source. Only
    // that last call counts as the answer.
    static void onSourceList(pa_context *, const pa_source_info *info, int eol, void *userdata)
    {
        auto *self = static_cast<Pulse *>(userdata);
        if (eol == 0 && info) {
            self->sources[info->index] = sourceFrom(info);
            return;
        }
        self->loaded();
    }

    // Answers the re-read of one source. Before Ready nothing is posted, because loaded() posts
    // the full cache when loading ends.
    static void onSourceInfo(pa_context *, const pa_source_info *info, int eol, void *userdata)
    {
        auto *self = static_cast<Pulse *>(userdata);
        if (eol == 0 && info)
            self->sources[info->index] = sourceFrom(info);
        else if (eol != 0 && self->phase == Phase::Ready)
            self->post();
    }

    static void onEvent(
        pa_context *context, pa_subscription_event_type_t type, uint32_t index, void *userdata)
    {
        auto *self = static_cast<Pulse *>(userdata);
        // The type packs two values into one number: which kind of object the event is about, and
        // whether it is new, changed or removed.
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
            if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
                self->sources.erase(index);
                if (self->phase == Phase::Ready)
                    self->post();
            } else {
                // New, or changed (volume, mute, description...): re-read it; the main
                // thread tells a real change of the list from a volume change.
                pa_operation_unref(
                    pa_context_get_source_info_by_index(context, index, &Pulse::onSourceInfo, self));
            }
        } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            // Not answered through onServerInfo(): that calls loaded(), and an event during
            // Loading would then be counted as one of the two first answers and end the loading
            // early.
            pa_operation_unref(pa_context_get_server_info(
                context,
                [](pa_context *, const pa_server_info *info, void *userdata) {
                    auto *self = static_cast<Pulse *>(userdata);
                    if (info)
                        self->defaultSource
                            = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
                    if (self->phase == Phase::Ready)
                        self->post();
                },
                self));
        }
    }
};

// Blocks for up to answerTimeoutMs, so that the device list is normally there once the object
// exists. Without a server it still constructs, with an empty list, and leaves the rest to the
// timer.
PulseAudioServer::PulseAudioServer(const QString &serverAddress, QObject *parent, int answerTimeoutMs)
    : AudioServer(parent)
    , d(std::make_unique<Pulse>())
    , m_answerTimeoutMs(answerTimeoutMs)
{
    d->answerTimeoutMs = answerTimeoutMs;
    d->owner = this;
    d->address = serverAddress.toUtf8();
    d->loop = pa_threaded_mainloop_new();
    pa_threaded_mainloop_set_name(d->loop, "sayvo-pulse");
    pa_threaded_mainloop_start(d->loop);

    m_reconnect.setInterval(reconnectIntervalMs);
    m_reconnect.setSingleShot(true);
    // Runs on the main thread and only starts an attempt. A record() call may have connected in
    // the meantime, in which case there is nothing to do.
    connect(&m_reconnect, &QTimer::timeout, this, [this] {
        Locker lock(d->loop);
        if (d->phase == Pulse::Phase::Ready || d->phase == Pulse::Phase::Connecting
            || d->phase == Pulse::Phase::Loading)
            return;
        d->dropContext();
        d->startConnect(); // answered through the state callback, without waiting here
        if (d->phase == Pulse::Phase::Failed)
            m_reconnect.start();
        else
            QTimer::singleShot(m_answerTimeoutMs, this, [this, attempt = ++m_attempt] {
                // A server that accepts the connection but never answers is given up on.
                Locker lock(d->loop);
                // The number ties this check to its own attempt: if it was started for attempt 3
                // and m_attempt is now 4, it leaves the newer attempt alone.
                if (attempt != m_attempt || d->phase == Pulse::Phase::Ready
                    || d->phase == Pulse::Phase::Failed)
                    return;
                // dropContext() silences the callbacks, so no onConnectionLost() follows and the
                // timer has to be started again here.
                d->dropContext();
                d->phase = Pulse::Phase::Failed;
                m_reconnect.start();
            });
    });

    bool ready = false;
    QList<AudioSource> list;
    QString def;
    {
        // Copied under the lock and applied after its release, so the libpulse thread is not held
        // up by apply().
        Locker lock(d->loop);
        ready = d->ensureReady();
        if (ready) {
            list = d->sourceList();
            def = d->defaultSource;
        } else {
            qCWarning(lcSoundServer) << "Sound server not available:" << d->error.message;
        }
    }
    apply(ready, list, def);
    if (!ready)
        m_reconnect.start();
}

// The lock must be free again before the loop is stopped: stopping waits for the libpulse thread,
// which needs the lock to finish.
PulseAudioServer::~PulseAudioServer()
{
    {
        Locker lock(d->loop);
        d->dropContext();
    }
    pa_threaded_mainloop_stop(d->loop);
    pa_threaded_mainloop_free(d->loop);
}

void PulseAudioServer::apply(bool connected, const QList<AudioSource> &sources, const QString &defaultSource)
{
    // Only what a user can see counts as a change of the list: a source's volume does not.
    auto visible = [](const QList<AudioSource> &list) {
        // A source whose sample rate goes from 44100 to 48000 compares equal here: the new value
        // is stored in m_sources, but sourcesChanged() is not emitted.
        QList<std::tuple<quint32, QString, QString, bool>> out;
        for (const AudioSource &s : list)
            out.append({ s.index, s.name, s.description, s.monitor });
        return out;
    };
    const bool listChanged = visible(sources) != visible(m_sources);
    const bool defaultChanged = defaultSource != m_defaultSource;
    // All three members are stored before the first signal, so a slot reads the new state
    // whichever signal it is connected to.
    m_connected = connected;
    m_sources = sources;
    m_defaultSource = defaultSource;
    if (listChanged)
        Q_EMIT sourcesChanged();
    if (defaultChanged)
        Q_EMIT defaultSourceChanged();
}

void PulseAudioServer::onConnectionLost()
{
    // A retry that fails before the list was loaded finds m_connected already false, so an absent
    // server is not logged again at each attempt.
    if (m_connected)
        qCWarning(lcSoundServer) << "Lost the sound server; retrying";
    apply(false, {}, {});
    if (!m_reconnect.isActive())
        m_reconnect.start();
}

// Throws AudioServerError when no stream can be opened. Blocks the caller for the connection and
// then for the stream, with the default of 3000 ms up to about 6 seconds. The handlers may be
// called before this returns, because audio can arrive as soon as the stream is ready.
std::unique_ptr<AudioRecordStream> PulseAudioServer::record(
    const QString &sourceName, int fragmentMs, AudioRecordStream::Handlers handlers)
{
    Locker lock(d->loop);
    if (!d->ensureReady())
        throw d->error;

    // The source is named to the server, never left to its choice: with no microphone its
    // default input is the speakers' monitor. Ask for the source's own rate and channels
    // (the server keeps them fixed); float samples.
    const QString wanted = sourceName.isEmpty() ? d->defaultSource : sourceName;
    // Points into the cache, so it is valid only while the lock is held without a wait. It is last
    // used before open(), whose wait lets callbacks change the map.
    const AudioSource *found = nullptr;
    for (const auto &[index, source] : d->sources) {
        if (source.name == wanted)
            found = &source;
    }
    if (!found || found->monitor)
        throw AudioServerError { QStringLiteral("No microphone found."), false, PA_ERR_NOENTITY, true };
    // Used as it stands only when the server reports no rate or channel count for the source.
    pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, 48000, 1 };
    if (found->sampleRate > 0 && found->channels > 0) {
        spec.rate = uint32_t(found->sampleRate);
        spec.channels = uint8_t(qMin(found->channels, int(PA_CHANNELS_MAX)));
    }
    auto stream = std::make_unique<PulseRecordStream>(d->loop, std::move(handlers));
    AudioServerError error;
    // A failed open() has already released its stream, so the destructor that runs on this throw
    // finds nothing to stop.
    if (!stream->open(d->context, wanted, spec, fragmentMs, m_answerTimeoutMs, &error))
        throw error;
    return stream;
}
