#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// An input of the sound server (a microphone, a line-in, or the monitor of an output).
struct AudioSource
{
    quint32 index = 0; // the server's id; valid only while the source exists
    QString name; // persistent identifier, the same after a reconnect or reboot
    QString description; // the name shown to the user
    bool monitor = false; // the monitor of an output, not a real input
    int sampleRate = 0;
    int channels = 0;

    bool operator==(const AudioSource &) const = default;
};

// The sample format a record stream delivers: 32-bit float, interleaved.
struct AudioStreamFormat
{
    int sampleRate = 0;
    int channels = 0;
};

// A failure of the sound server: not reachable, not answering, or refusing a stream.
struct AudioServerError
{
    QString message;
    bool accessDenied = false;
    int code = 0; // the server's error number, 0 when it did not answer
    bool noInput = false; // nothing to record from: no such source, or only a monitor
};

// One recording from one source. Its handlers run on the sound server's own thread, one
// call at a time and in order; after stop() returns none runs any more.
class AudioRecordStream
{
public:
    enum class Interruption { Moved, Suspended, Failed };

    struct Handlers
    {
        std::function<void(const float *interleaved, qsizetype frames, AudioStreamFormat format)> onAudio;
        std::function<void(Interruption)> onInterrupted;
    };

    virtual ~AudioRecordStream() = default;

    virtual AudioStreamFormat format() const = 0;
    // The source the server actually records from.
    virtual QString sourceName() const = 0;
    virtual void stop() = 0;
};

// The sound server (PulseAudio, or PipeWire through its Pulse server): a live cache of its
// sources and default source, kept current by the server's change events, and record streams.
// Lives on the main thread; its signals arrive there.
class AudioServer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isConnected() const = 0;
    // Every source, monitors included, in the server's order.
    virtual QList<AudioSource> sources() const = 0;
    // The name of the default source; empty when there is none or the server is away.
    virtual QString defaultSourceName() const = 0;

    // Starts recording from the named source (the server's default when empty), delivering
    // audio every fragmentMs or so. A monitor is never recorded, named or as the default
    // (AudioServerError with noInput). Throws AudioServerError; never waits more than a few
    // seconds. A stream the server moves to another source delivers nothing after the move.
    virtual std::unique_ptr<AudioRecordStream> record(
        const QString &sourceName, int fragmentMs, AudioRecordStream::Handlers handlers)
        = 0;

Q_SIGNALS:
    // A source appeared, went away or was renamed (not its volume or other details).
    void sourcesChanged();
    void defaultSourceChanged();
};
