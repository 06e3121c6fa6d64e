#pragma once

#include "service/KeychainSecretStore.h"
#include "service/SecretBackend.h"
#include "support/FakeService.h"

#include <QSettings>

// The real program signed in to the fake service: the account and settings it loads at
// launch, and the settings file and keychain token that send it there.
namespace SignedInApp {

inline void routeAccount(FakeService &service)
{
    service.route("GET", QStringLiteral("/v1/me"),
        FakeService::Reply::json(
            200, R"({"id":"u1","email":"ana@example.com","name":"Ana","words_remaining":900})"));
    service.route("GET", QStringLiteral("/v1/settings"),
        FakeService::Reply::json(200,
            R"({"custom_instructions":"","vocabulary":[],"output_script":"native",)"
            R"("cleanup_level":"medium","styles":{"personal":"casual","work":"balanced",)"
            R"("email":"formal","code":"balanced","other":"balanced"}})"));
}

struct Profile
{
    bool soundOff = false;
    bool fromScratch = false; // other settings of the file are dropped first
};

// Onboarded, pointed at the service, with the token in the session's keyring; false when the
// keyring did not keep it.
inline bool writeProfile(const FakeService &service, const QString &token, Profile profile = {})
{
    {
        QSettings settings(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/sayvo/sayvo.conf"),
            QSettings::IniFormat);
        if (profile.fromScratch)
            settings.clear();
        settings.setValue(QStringLiteral("apiBaseURL"), service.baseUrl().toString());
        settings.setValue(QStringLiteral("hasCompletedOnboarding"), true);
        settings.setValue(QStringLiteral("startAtLoginChosen"), true);
        if (profile.soundOff)
            settings.setValue(QStringLiteral("soundStyle"), QStringLiteral("off"));
    }
    KeychainSecretStore secrets(
        std::make_unique<QtKeychainBackend>(QString::fromLatin1(SecretStore::service)));
    secrets.save(QStringLiteral("sessionToken@127.0.0.1:%1").arg(service.port()), token);
    return secrets.waitForWrites(10000) && secrets.isPersistent();
}

} // namespace SignedInApp
