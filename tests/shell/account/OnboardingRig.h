#pragma once

#include "service/AuthStore.h"
#include "shell/account/OnboardingModel.h"
#include "shell/account/SignInModel.h"
#include "shell/window/WindowContent.h"
#include "support/DictationFakes.h"
#include "support/FakeAccessibilityBus.h"
#include "support/FakeAudioServer.h"
#include "support/FakeSettingsOpener.h"
#include "support/StoreEnv.h"

#include <QNetworkReply>
#include <algorithm>
#include <memory>

// Onboarding over a fake sound server, paste check, accessibility switch and settings opener,
// with the account on the fake service, on manual time, and the window's content over the same
// user defaults (a fresh profile: nothing stored but the service's address).
struct OnboardingRig
{
    StoreEnv env;
    FakeAudioServer audio;
    FakeKeySynth keys;
    FakeAccessibilityBus bus;
    FakeSettingsOpener opener;
    WindowContent window { &env.defaults };
    OnboardingServices services { audio, keys, bus, opener, *env.auth, env.defaults, env.timers };
    SignInServices signIn { env.api, *env.auth, env.clock, env.timers };

    explicit OnboardingRig(bool signedIn = false)
        : env(signedIn)
    {
        // A sign-in loads the account's settings afterwards.
        env.service.route("GET", QStringLiteral("/v1/settings"),
            FakeService::Reply::json(200, StoreEnv::settingsJson(QString())));
    }

    ~OnboardingRig()
    {
        // Calls a sign-in started are answered before the stores go.
        StoreEnv::spinUntil([this] {
            const auto replies = env.network.findChildren<QNetworkReply *>();
            return std::none_of(
                replies.begin(), replies.end(), [](QNetworkReply *r) { return r->isRunning(); });
        });
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    static AudioSource microphone()
    {
        return FakeAudioServer::source(1, QStringLiteral("alsa.mic"), QStringLiteral("Built-in Microphone"));
    }
    static AudioSource monitor()
    {
        return FakeAudioServer::source(
            2, QStringLiteral("speakers.monitor"), QStringLiteral("Monitor of Speakers"), true);
    }

    // The service's answers to a sign-in with a named account.
    void routeSignIn()
    {
        env.service.route("POST", QStringLiteral("/v1/auth/start"), FakeService::Reply::json(200, "{}"));
        env.service.route("POST", QStringLiteral("/v1/auth/verify"),
            FakeService::Reply::json(200,
                "{\"token\":\"tok-9\",\"user\":{\"id\":\"u1\",\"email\":\"ana@example.com\",\"name\":\"Ana\","
                "\"words_remaining\":2000}}"));
    }
};
