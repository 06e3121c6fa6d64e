#pragma once

#include "dictation/DictationPorts.h"
#include "dictation/sound/CueSound.h"
#include "dictation/sound/SoundStyle.h"
#include "dictation/sound/SoundSynthesis.h"

#include <QObject>
#include <map>
#include <memory>

class Defaults;
class RandomSource;
class Timers;

// The start, stop and error cues of a dictation in every sound style. All nine cues are
// synthesized once, by prepare() or else at the first cue asked for (the program prepares
// them once its window is on screen, so the launch does not wait for them); playing one only
// restarts its sound. The style is read at every play, so a change on the Settings page
// applies to the next cue.
class SoundFeedback : public QObject, public DictationCues
{
    Q_OBJECT
public:
    using Cue = SoundSynthesis::Cue;

    SoundFeedback(Defaults &defaults, Timers &timers, RandomSource &random, CueSoundMaker &maker,
        QObject *parent = nullptr);
    ~SoundFeedback() override;

    void playStart() override { play(SoundStyles::current(m_defaults), Cue::Start); }
    void playStop() override { play(SoundStyles::current(m_defaults), Cue::Stop); }
    void playError() override { play(SoundStyles::current(m_defaults), Cue::Error); }

    // The style's start cue now and its stop cue a moment later, whatever style is stored.
    void preview(SoundStyle style);
    // For the Settings page: a style by its raw value; unknown values play nothing.
    Q_INVOKABLE void preview(const QString &styleRawValue);

    // Synthesizes the nine cues if that has not been done yet.
    void prepare();
    // Lets go of every sound (and its audio output) now, while the program's other objects
    // still stand, and plays nothing afterwards: the quit's teardown.
    void close();

    // The sound of one cue; null for "off" or when that cue could not be made.
    CueSound *sound(SoundStyle style, Cue cue);

    static constexpr qint64 previewStopDelayMs = 550;

private:
    struct Cues
    {
        std::unique_ptr<CueSound> start;
        std::unique_ptr<CueSound> stop;
        std::unique_ptr<CueSound> error;
    };

    void play(SoundStyle style, Cue cue);
    static void restart(CueSound *sound);

    Defaults &m_defaults;
    Timers &m_timers;
    RandomSource &m_random;
    CueSoundMaker &m_maker;
    bool m_prepared = false;
    bool m_closed = false;
    std::map<SoundStyle, Cues> m_cues;
};
