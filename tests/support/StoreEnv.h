#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <functional>

#include "base/AppEvents.h"
#include "base/Defaults.h"
#include "service/AuthStore.h"
#include "service/SayvoAPI.h"
#include "service/SettingsStore.h"
#include "support/FakeService.h"
#include "support/FakeTime.h"
#include "support/MemorySecretStore.h"

// The service side of the app as the stores see it, against the fake service and on
// manual time. The account's token is stored when signedIn is true.
struct StoreEnv
{
    QTemporaryDir dir;
    QNetworkAccessManager network;
    MemorySecretStore secrets;
    AppEvents events;
    Defaults defaults { dir.filePath(QStringLiteral("defaults.ini")) };
    FakeService service;
    FakeClock clock;
    FakeTimers timers { clock };
    SayvoAPI api { network, secrets, events, defaults };
    SettingsStore settings { api };
    std::unique_ptr<AuthStore> auth;

    explicit StoreEnv(bool signedIn = true)
    {
        defaults.setValue(QString::fromLatin1(DefaultsKey::apiBaseURL), service.baseUrl().toString());
        if (signedIn)
            secrets.save(api.tokenAccount(), QStringLiteral("tok-1"));
        secrets.saves = 0;
        auth = std::make_unique<AuthStore>(api, secrets, events, clock, timers, settings);
    }

    ~StoreEnv()
    {
        // The test's handlers may hold its locals, which are gone by now.
        service.clearRoutes();
        auth.reset();
        // Let coroutines woken by the teardown finish.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    static bool spinUntil(const std::function<bool()> &done, int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    static QByteArray userJson(qint64 words, const QString &id = QStringLiteral("u1"))
    {
        return QStringLiteral("{\"id\":\"%1\",\"email\":\"ana@example.com\",\"words_remaining\":%2}")
            .arg(id)
            .arg(words)
            .toUtf8();
    }
    static APIUser user(qint64 words, const QString &id = QStringLiteral("u1"))
    {
        return APIUser { id, QStringLiteral("ana@example.com"), std::nullopt, words, std::nullopt };
    }
    static QByteArray settingsJson(
        const QString &instructions, const QString &script = QStringLiteral("native"))
    {
        return QStringLiteral(
            "{\"custom_instructions\":\"%1\",\"vocabulary\":[\"Sayvo\"],\"output_script\":\"%2\","
            "\"cleanup_level\":\"light\",\"styles\":{\"personal\":\"casual\",\"work\":\"formal\","
            "\"email\":\"balanced\",\"code\":\"casual\",\"other\":\"formal\"}}")
            .arg(instructions, script)
            .toUtf8();
    }
    static RemoteSettings settingsWith(const QString &instructions)
    {
        RemoteSettings s;
        s.customInstructions = instructions;
        return s;
    }
};
