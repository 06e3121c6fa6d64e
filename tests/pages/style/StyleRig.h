#pragma once

#include "service/SettingsSaveQueue.h"
#include "support/StoreEnv.h"

#include <QJsonObject>
#include <QList>
#include <QSet>

// The service's side of the settings for the Style page's tests: it keeps the settings as the
// service stores them, takes each PUT's members into them and answers with the whole record
// (after the delay queued for that PUT, in order, else at once), or refuses the PUTs whose
// index is in failing.
struct StyleRig
{
    StoreEnv env;
    QJsonObject stored {
        { QStringLiteral("custom_instructions"), QString() },
        { QStringLiteral("vocabulary"), QJsonArray { QStringLiteral("Sayvo") } },
        { QStringLiteral("output_script"), QStringLiteral("native") },
        { QStringLiteral("cleanup_level"), QStringLiteral("light") },
        { QStringLiteral("styles"),
            QJsonObject { { QStringLiteral("personal"), QStringLiteral("casual") },
                { QStringLiteral("work"), QStringLiteral("formal") },
                { QStringLiteral("email"), QStringLiteral("balanced") },
                { QStringLiteral("code"), QStringLiteral("casual") },
                { QStringLiteral("other"), QStringLiteral("formal") } } },
    };
    QList<int> delays;
    QSet<int> failing;
    int served = 0;

    StyleRig()
    {
        env.service.route("PUT", QStringLiteral("/v1/settings"), [this](const FakeService::Request &r) {
            const int index = served++;
            FakeService::Reply reply;
            if (failing.contains(index)) {
                reply = FakeService::Reply::error(
                    500, QStringLiteral("boom"), QStringLiteral("Could not save."));
            } else {
                const QJsonObject patch = r.json();
                for (auto it = patch.begin(); it != patch.end(); ++it) {
                    if (it.key() == u"styles") {
                        QJsonObject styles = stored.value(QStringLiteral("styles")).toObject();
                        const QJsonObject changed = it.value().toObject();
                        for (auto s = changed.begin(); s != changed.end(); ++s)
                            styles.insert(s.key(), s.value());
                        stored.insert(QStringLiteral("styles"), styles);
                    } else {
                        stored.insert(it.key(), it.value());
                    }
                }
                reply = FakeService::Reply::json(200, body());
            }
            reply.delayMs = delays.value(index, 0);
            return reply;
        });
        env.service.route("GET", QStringLiteral("/v1/settings"),
            [this](const FakeService::Request &) { return FakeService::Reply::json(200, body()); });
    }

    ~StyleRig() { drain(); }

    QByteArray body() const { return QJsonDocument(stored).toJson(QJsonDocument::Compact); }

    // What the service holds now, as the client reads it.
    RemoteSettings storedSettings() const
    {
        RemoteSettings s;
        s.customInstructions = stored.value(QStringLiteral("custom_instructions")).toString();
        s.vocabulary = { QStringLiteral("Sayvo") };
        s.outputScript = *enumFromRaw<OutputScript>(stored.value(QStringLiteral("output_script")).toString());
        s.cleanupLevel = *enumFromRaw<CleanupLevel>(stored.value(QStringLiteral("cleanup_level")).toString());
        const QJsonObject styles = stored.value(QStringLiteral("styles")).toObject();
        auto style = [&](const char *g) {
            return *enumFromRaw<WritingStyle>(styles.value(QLatin1String(g)).toString());
        };
        s.styles
            = AppStyles { style("personal"), style("work"), style("email"), style("code"), style("other") };
        return s;
    }

    // The store as if loaded from the service.
    void loadStore() { env.settings.setSettings(storedSettings()); }

    QList<QJsonObject> puts() const
    {
        QList<QJsonObject> out;
        for (const auto &r : env.service.requests("PUT", QStringLiteral("/v1/settings")))
            out << r.json();
        return out;
    }

    // Lets every save finish: nothing may be left waiting on the service when the stores go.
    bool drain()
    {
        const bool done = StoreEnv::spinUntil([this] { return env.settings.saves().pending() == 0; });
        QCoreApplication::processEvents();
        return done;
    }
};
