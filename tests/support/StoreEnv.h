#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <functional>

#include "base/AppEvents.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Timers.h"
#include "pages/common/PageServices.h"
#include "service/AuthStore.h"
#include "service/KeychainSecretStore.h"
#include "service/SayvoAPI.h"
#include "service/SecretBackend.h"
#include "service/SettingsStore.h"
#include "support/FakeService.h"
#include "support/FakeTime.h"
#include "support/MemorySecretStore.h"

// The service side of the app as the stores see it, against the fake service: the client,
// the secret store, the settings and the account. The one place tests build it. On manual
// time unless realTime is asked for; the account's token is stored when signedIn is true.
struct StoreEnv
{
    struct Options
    {
        bool signedIn = true;
        QString token = QStringLiteral("tok-1");
        // The stores on the system clock and Qt's timers (tests against real processes).
        bool realTime = false;
        // Without AuthStore the client reads the token straight from the in-memory store
        // (tests of the client alone, where a rejected session must not sign anybody out).
        bool withAuth = true;
        // A keychain over this backend in place of the in-memory store, preloaded as at
        // start (sign-in tests). The token is then whatever the backend holds.
        std::unique_ptr<SecretBackend> keychainBackend;
        // The service of an earlier run; empty: the fake service.
        QString baseUrl;
    };

    QTemporaryDir dir;
    QNetworkAccessManager network;
    MemorySecretStore secrets;
    std::unique_ptr<KeychainSecretStore> keychain;
    AppEvents events;
    Defaults defaults { dir.filePath(QStringLiteral("defaults.ini")) };
    FakeService service;
    FakeClock clock;
    FakeTimers timers { clock };
    SystemClock systemClock;
    QtTimers realTimers;
    SayvoAPI api { network, events, defaults };
    SettingsStore settings { api };
    std::unique_ptr<AuthStore> auth;

    explicit StoreEnv(bool signedIn = true)
        : StoreEnv(signedInOptions(signedIn))
    {
    }

    static Options signedInOptions(bool signedIn)
    {
        Options o;
        o.signedIn = signedIn;
        return o;
    }

    explicit StoreEnv(Options options)
    {
        defaults.setValue(QString::fromLatin1(DefaultsKey::apiBaseURL),
            options.baseUrl.isEmpty() ? service.baseUrl().toString() : options.baseUrl);
        if (options.keychainBackend) {
            keychain = std::make_unique<KeychainSecretStore>(std::move(options.keychainBackend));
            keychain->preload(KeychainSecretStore::startupAccounts(api.tokenAccount(), defaults), 2000);
        } else if (options.signedIn) {
            secrets.save(api.tokenAccount(), options.token);
        }
        secrets.saves = 0;
        if (options.withAuth) {
            auth = std::make_unique<AuthStore>(api, secretStore(), events,
                options.realTime ? static_cast<Clock &>(systemClock) : clock,
                options.realTime ? static_cast<Timers &>(realTimers) : timers, settings);
        } else {
            api.setTokenProvider([this] { return secrets.read(api.tokenAccount()); });
        }
    }

    // What of this a page reaches: the client, the account, the settings and the program's
    // own state, on the fake clock and timers.
    PageServices pageServices()
    {
        return { .api = &api,
            .auth = auth.get(),
            .settings = &settings,
            .events = &events,
            .defaults = &defaults,
            .clock = &clock,
            .timers = &timers };
    }

    SecretStore &secretStore() { return keychain ? static_cast<SecretStore &>(*keychain) : secrets; }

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
    // Settings holding these words, and those learned from corrections when given.
    static QByteArray settingsJsonWithWords(const QStringList &words, const QStringList &learned = {})
    {
        QJsonObject o {
            { QStringLiteral("custom_instructions"), QString() },
            { QStringLiteral("vocabulary"), QJsonArray::fromStringList(words) },
            { QStringLiteral("output_script"), QStringLiteral("native") },
            { QStringLiteral("cleanup_level"), QStringLiteral("light") },
            { QStringLiteral("styles"),
                QJsonObject { { QStringLiteral("personal"), QStringLiteral("casual") },
                    { QStringLiteral("work"), QStringLiteral("formal") },
                    { QStringLiteral("email"), QStringLiteral("balanced") },
                    { QStringLiteral("code"), QStringLiteral("casual") },
                    { QStringLiteral("other"), QStringLiteral("formal") } } },
        };
        if (!learned.isEmpty())
            o.insert(QStringLiteral("learned_vocabulary"), QJsonArray::fromStringList(learned));
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    }
    static RemoteSettings settingsWith(const QString &instructions)
    {
        RemoteSettings s;
        s.customInstructions = instructions;
        return s;
    }
};
