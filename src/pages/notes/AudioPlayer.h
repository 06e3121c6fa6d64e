#pragma once

#include <QObject>
#include <QString>
#include <memory>

// One playback of one audio file. It starts when play() is called and reports its end once:
// finished() when the audio ran out (or playback broke off), unplayable() when the file turned
// out not to be audio the backend can decode. A player that is stopped or destroyed reports
// nothing more.
class AudioPlayer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void play() = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    void finished();
    void unplayable();
    // The first audio reached the output (the position moved past zero).
    void flowing();
};

// Makes the players; the fake in the tests hands out players it drives by hand.
class AudioPlayers
{
public:
    virtual ~AudioPlayers() = default;

    // A player of the file at path, or null when there is no audio output to play to.
    virtual std::unique_ptr<AudioPlayer> create(const QString &path) = 0;
};

// QMediaPlayer with a QAudioOutput on the default output device.
class MediaAudioPlayers final : public AudioPlayers
{
public:
    std::unique_ptr<AudioPlayer> create(const QString &path) override;
};
