#pragma once

#include "dictation/sound/CueSound.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

// Cue sounds that only record what was done to them, into one shared journal of
// "<name>:<action>" lines, so a test sees which cue played and in what order.
class FakeCueSound final : public CueSound
{
public:
    FakeCueSound(QString name, QByteArray wav, QList<QString> &journal)
        : m_name(std::move(name))
        , m_wav(std::move(wav))
        , m_journal(journal)
    {
    }
    ~FakeCueSound() override
    {
        if (onDestroyed)
            onDestroyed();
    }

    void setVolume(float volume) override { m_volume = volume; }
    bool isPlaying() const override { return m_playing; }
    void stop() override
    {
        m_playing = false;
        m_journal.append(m_name + QStringLiteral(":stop"));
    }
    void play() override
    {
        m_playing = true;
        m_journal.append(m_name + QStringLiteral(":play"));
    }
    // As if the sound had played to its end.
    void finish() { m_playing = false; }

    QString name() const { return m_name; }
    QByteArray wav() const { return m_wav; }
    float volume() const { return m_volume; }

    // Run by the destructor: an audio output's can spin a nested event loop.
    std::function<void()> onDestroyed;

private:
    QString m_name;
    QByteArray m_wav;
    QList<QString> &m_journal;
    float m_volume = 1.0f;
    bool m_playing = false;
};

// Makes FakeCueSounds named "1", "2", ... in order of creation; refuse(n) makes the n-th
// creation fail as if the platform could not read that data.
class FakeCueSoundMaker final : public CueSoundMaker
{
public:
    std::unique_ptr<CueSound> make(const QByteArray &wav) override
    {
        ++m_made;
        m_wavs.append(wav);
        if (m_refused.contains(m_made))
            return nullptr;
        auto sound = std::make_unique<FakeCueSound>(QString::number(m_made), wav, journal);
        sound->onDestroyed = onSoundDestroyed;
        m_sounds.append(sound.get());
        return sound;
    }

    void refuse(int nth) { m_refused.append(nth); }
    QList<QByteArray> wavs() const { return m_wavs; }
    QList<FakeCueSound *> sounds() const { return m_sounds; }

    QList<QString> journal;
    // Given to every sound made from now on as its onDestroyed.
    std::function<void()> onSoundDestroyed;

private:
    int m_made = 0;
    QList<int> m_refused;
    QList<QByteArray> m_wavs;
    QList<FakeCueSound *> m_sounds;
};
