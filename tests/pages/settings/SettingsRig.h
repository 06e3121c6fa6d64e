#pragma once

#include "dictation/HotkeyCapture.h"
#include "dictation/sound/SoundFeedback.h"
#include "pages/settings/SettingsModel.h"
#include "support/DictationFakes.h"
#include "support/FakeAudioServer.h"
#include "support/FakeCueSound.h"
#include "support/FakeKeyMonitor.h"
#include "support/ScriptedRandom.h"
#include "support/StoreEnv.h"

#include "base/Formats.h"

#include <memory>

// The Settings page's model over the fake service, a fake sound server, fake cues and keys,
// on manual time, in en_US. Start at login is a flag the test sets (or real, see tst_settingsmodel).
struct SettingsRig
{
    StoreEnv env;
    FakeAudioServer audio;
    ScriptedRandom random { 3 };
    FakeCueSoundMaker cueMaker;
    SoundFeedback cues { env.defaults, env.timers, random, cueMaker };
    FakeLearner learner;
    HotkeyCapture capture;
    FakeKeyMonitor keys;
    Formats formats { QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc() };
    bool loginEnabled = false;
    int loginWrites = 0;
    SettingsServices services { env.api, *env.auth, env.settings, env.events, env.defaults, env.timers, audio,
        cues, learner, capture, &keys, [this] { return loginEnabled; },
        [this](bool on) {
            ++loginWrites;
            loginEnabled = on;
        } };
    std::unique_ptr<SettingsModel> model;

    explicit SettingsRig(bool signedIn = true)
        : env(signedIn)
    {
    }

    ~SettingsRig()
    {
        model.reset();
        // Calls still out are answered before the stores go.
        StoreEnv::spinUntil([this] { return settled(); });
        QCoreApplication::processEvents();
    }

    // Whatever the test left in flight has been answered.
    std::function<bool()> settled = [] { return true; };

    SettingsModel &make()
    {
        model = std::make_unique<SettingsModel>(services, &formats);
        return *model;
    }

    static AudioSource mic(quint32 index, const QString &uid, const QString &name)
    {
        return FakeAudioServer::source(index, uid, name);
    }

    // The journal of the cue sounds, by the style and cue each sound belongs to.
    QStringList playedCues()
    {
        QStringList out;
        for (const QString &line : cueMaker.journal) {
            if (!line.endsWith(QStringLiteral(":play")))
                continue;
            const QString name = line.section(QLatin1Char(':'), 0, 0);
            for (SoundStyle style : SoundStyles::all)
                for (auto cue :
                    { SoundFeedback::Cue::Start, SoundFeedback::Cue::Stop, SoundFeedback::Cue::Error })
                    if (auto *s = static_cast<FakeCueSound *>(cues.sound(style, cue)); s && s->name() == name)
                        out << SoundStyles::rawValue(style) + QLatin1Char('.')
                                + (cue == SoundFeedback::Cue::Start       ? QStringLiteral("start")
                                        : cue == SoundFeedback::Cue::Stop ? QStringLiteral("stop")
                                                                          : QStringLiteral("error"));
        }
        return out;
    }
};
