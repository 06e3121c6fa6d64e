/*
 * Renders the cues of the three audible styles once and restarts them on demand. Playback goes
 * through sound(), which calls prepare() first and answers null for a style or cue without a
 * sound; restart() ignores null. After close() the map is empty and prepare() refuses to fill it
 * again, so later requests, including a preview's pending stop cue, stay silent.
 */
#include "dictation/sound/SoundFeedback.h"

#include "base/Defaults.h"
#include "base/Timers.h"

#include <utility>

SoundFeedback::SoundFeedback(
    Defaults &defaults, Timers &timers, RandomSource &random, CueSoundMaker &maker, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_timers(timers)
    , m_random(random)
    , m_maker(maker)
{
}

void SoundFeedback::prepare()
{
    if (m_prepared || m_closed)
        return;
    // Set before the work, so a call that arrives while the cues are being made does not start a
    // second set.
    m_prepared = true;
    auto make = [this](SoundStyle style, Cue cue) -> std::unique_ptr<CueSound> {
        const auto samples = SoundSynthesis::renderCue(SoundSynthesis::cueNotes(style, cue), m_random);
        auto sound = m_maker.make(SoundSynthesis::wavData(samples));
        if (sound)
            sound->setVolume(SoundSynthesis::cueVolume(style, cue));
        return sound;
    };
    // Off gets no entry, which is how sound() and preview() come to play nothing for it.
    for (SoundStyle style : { SoundStyle::Lyre, SoundStyle::Bronze, SoundStyle::Krotala }) {
        Cues cues;
        cues.start = make(style, Cue::Start);
        cues.stop = make(style, Cue::Stop);
        cues.error = make(style, Cue::Error);
        m_cues.emplace(style, std::move(cues));
    }
}

SoundFeedback::~SoundFeedback() = default;

void SoundFeedback::close()
{
    // Set first, so that prepare() cannot refill the map while the sounds are being destroyed.
    m_closed = true;
    // Moved out first: a sound's destructor may run a nested event loop that asks for a cue.
    auto cues = std::exchange(m_cues, {});
    cues.clear();
}

CueSound *SoundFeedback::sound(SoundStyle style, Cue cue)
{
    prepare();
    const auto it = m_cues.find(style);
    if (it == m_cues.end())
        return nullptr;
    switch (cue) {
    case Cue::Start:
        return it->second.start.get();
    case Cue::Stop:
        return it->second.stop.get();
    case Cue::Error:
        return it->second.error.get();
    }
    return nullptr;
}

void SoundFeedback::play(SoundStyle style, Cue cue)
{
    restart(sound(style, cue));
}

void SoundFeedback::restart(CueSound *sound)
{
    if (!sound)
        return;
    if (sound->isPlaying())
        sound->stop();
    sound->play();
}

void SoundFeedback::preview(SoundStyle style)
{
    prepare();
    // Without sounds for the style no timer is started either.
    if (m_cues.find(style) == m_cues.end())
        return;
    play(style, Cue::Start);
    // Tied to this object: nothing plays once it is gone.
    m_timers.singleShot(previewStopDelayMs, this, [this, style] { play(style, Cue::Stop); });
}

void SoundFeedback::preview(const QString &styleRawValue)
{
    if (const auto style = SoundStyles::fromRawValue(styleRawValue))
        preview(*style);
}
