#pragma once

#include <QByteArray>
#include <memory>

// One in-memory sound that can be restarted at will: what the dictation cues are played
// through. The real one plays on the default audio output; tests use a fake.
class CueSound
{
public:
    virtual ~CueSound() = default;

    // Linear gain on a 0...1 scale.
    virtual void setVolume(float volume) = 0;
    virtual bool isPlaying() const = 0;
    virtual void stop() = 0;
    // Plays from the beginning.
    virtual void play() = 0;
};

class CueSoundMaker
{
public:
    virtual ~CueSoundMaker() = default;

    // A sound from WAV data, or null when the data does not describe one.
    virtual std::unique_ptr<CueSound> make(const QByteArray &wav) = 0;
};
