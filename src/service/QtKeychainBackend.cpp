/*
 * Turns QtKeychain's jobs into the callbacks of SecretBackend. Reading, writing and removing each
 * start one job set up by makeJob, and its finished signal hands the caller's Done a Result
 * translated by resultOf. The calls return before the answer is in. isRunning stands apart from
 * the jobs and asks the session bus instead.
 */
#include "service/SecretBackend.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QStringDecoder>

#include <qt6keychain/keychain.h>

namespace {

SecretBackend::Result resultOf(const QKeychain::Job &job)
{
    SecretBackend::Result result;
    result.detail = job.errorString();
    switch (job.error()) {
    case QKeychain::NoError:
        result.status = SecretBackend::Status::Ok;
        break;
    case QKeychain::EntryNotFound:
        result.status = SecretBackend::Status::NotFound;
        break;
    // Kept apart from Failed because KeychainSecretStore gives up persistence when a read is
    // Unavailable, but not when it merely Failed.
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        result.status = SecretBackend::Status::Unavailable;
        break;
    default:
        result.status = SecretBackend::Status::Failed;
        break;
    }
    return result;
}

template <typename J> J *makeJob(const QString &service, const QString &account)
{
    auto *job = new J(service);
    // The job deletes itself after finishing, so nobody owns the pointer and it must not be kept
    // beyond that.
    job->setAutoDelete(true);
    // Secrets are never written in clear text, whatever the desktop offers.
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

} // namespace

QtKeychainBackend::QtKeychainBackend(QString service)
    : m_service(std::move(service))
{
}

void QtKeychainBackend::read(const QString &account, Done done)
{
    auto *job = makeJob<QKeychain::ReadPasswordJob>(m_service, account);
    QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job *j) {
        SecretBackend::Result result = resultOf(*j);
        if (result.status == Status::Ok) {
            // Bytes that are not UTF-8 are no secret of ours: they count as absent.
            QStringDecoder decoder(QStringDecoder::Utf8);
            // The raw bytes are decoded here because the decoder records invalid input. hasError()
            // means something only after this assignment has run the conversion.
            result.value = decoder(static_cast<QKeychain::ReadPasswordJob *>(j)->binaryData());
            if (decoder.hasError()) {
                result.status = Status::NotFound;
                result.value.clear();
            }
        }
        done(result);
    });
    job->start();
}

void QtKeychainBackend::write(const QString &account, const QString &value, Done done)
{
    auto *job = makeJob<QKeychain::WritePasswordJob>(m_service, account);
    job->setTextData(value);
    QObject::connect(job, &QKeychain::Job::finished, job,
        [done = std::move(done)](QKeychain::Job *j) { done(resultOf(*j)); });
    job->start();
}

void QtKeychainBackend::remove(const QString &account, Done done)
{
    auto *job = makeJob<QKeychain::DeletePasswordJob>(m_service, account);
    QObject::connect(job, &QKeychain::Job::finished, job,
        [done = std::move(done)](QKeychain::Job *j) { done(resultOf(*j)); });
    job->start();
}

bool QtKeychainBackend::isRunning() const
{
    // The names QtKeychain talks to: the Secret Service (GNOME Keyring, KeePassXC, ...) and
    // KWallet.
    static constexpr const char *names[]
        = { "org.freedesktop.secrets", "org.kde.kwalletd6", "org.kde.kwalletd5", "org.kde.kwalletd" };
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    // Without a session bus there is no interface to ask, which counts as not running.
    if (!bus)
        return false;
    for (const char *name : names)
        if (bus->isServiceRegistered(QString::fromLatin1(name)).value())
            return true;
    return false;
}
