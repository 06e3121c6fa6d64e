#include "service/KeychainSecretStore.h"

#include "base/Defaults.h"
#include "base/Log.h"
#include "service/ServiceLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

KeychainSecretStore::KeychainSecretStore(std::unique_ptr<SecretBackend> backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{
}

KeychainSecretStore::~KeychainSecretStore()
{
    *m_alive = false;
}

QStringList KeychainSecretStore::startupAccounts(const QString &tokenAccount, const Defaults &defaults)
{
    QStringList accounts { tokenAccount };
    const QVariantMap peripherals
        = defaults.value(QString::fromLatin1(DefaultsKey::recorderPeripherals)).toMap();
    for (auto it = peripherals.cbegin(); it != peripherals.cend(); ++it)
        accounts.append(QString::fromLatin1(recorderSecretPrefix) + it.key());
    return accounts;
}

bool KeychainSecretStore::preload(const QStringList &accounts, int timeoutMs)
{
    for (const QString &account : accounts)
        if (!m_cache.contains(account))
            fetch(account);
    QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(this, &KeychainSecretStore::fetched, &loop, &QEventLoop::quit);
    tick.start(50);
    while (!m_fetching.isEmpty() && !deadline.hasExpired())
        loop.exec();
    if (!m_fetching.isEmpty()) {
        qCWarning(lcKeychain) << "The secret store did not answer in time;" << m_fetching.size()
                              << "secrets will be read in the background";
        return false;
    }
    return true;
}

void KeychainSecretStore::fetch(const QString &account)
{
    if (m_fetching.contains(account))
        return;
    m_fetching.insert(account);
    const quint64 version = m_versions.value(account);
    std::weak_ptr<bool> alive = m_alive;
    m_backend->read(account, [this, alive, account, version](const SecretBackend::Result &result) {
        if (alive.expired())
            return;
        m_fetching.remove(account);
        // A save or removal since the read started is newer than what the read found.
        if (m_versions.value(account) == version) {
            if (result.status == SecretBackend::Status::Ok)
                m_cache.insert(account, result.value);
            else
                m_cache.insert(account, std::nullopt);
            if (result.status == SecretBackend::Status::Unavailable)
                noteFailure(result, QStringLiteral("read"));
        }
        Q_EMIT fetched(account);
    });
}

std::optional<QString> KeychainSecretStore::read(const QString &account)
{
    const auto it = m_cache.constFind(account);
    if (it != m_cache.constEnd())
        return *it;
    fetch(account);
    return std::nullopt;
}

void KeychainSecretStore::save(const QString &account, const QString &value)
{
    ++m_versions[account];
    m_cache.insert(account, value);
    enqueue({ false, account, value });
}

void KeychainSecretStore::remove(const QString &account)
{
    ++m_versions[account];
    m_cache.insert(account, std::nullopt);
    enqueue({ true, account, {} });
}

void KeychainSecretStore::enqueue(Op op)
{
    m_queue.append(std::move(op));
    if (!m_busy)
        runNext();
}

// One write at a time, in the order asked: a save followed by a removal of the same
// account must not reach the store the other way round.
void KeychainSecretStore::runNext()
{
    if (m_queue.isEmpty()) {
        m_busy = false;
        return;
    }
    m_busy = true;
    const Op op = m_queue.takeFirst();
    std::weak_ptr<bool> alive = m_alive;
    auto done = [this, alive, op](const SecretBackend::Result &result) {
        if (alive.expired())
            return;
        const bool ok = result.status == SecretBackend::Status::Ok
            || (op.remove && result.status == SecretBackend::Status::NotFound);
        if (!ok)
            noteFailure(result, op.remove ? QStringLiteral("remove") : QStringLiteral("save"));
        runNext();
    };
    if (op.remove)
        m_backend->remove(op.account, done);
    else
        m_backend->write(op.account, op.value, done);
}

void KeychainSecretStore::noteFailure(const SecretBackend::Result &result, const QString &what)
{
    if (!m_persistent)
        return;
    m_persistent = false;
    qCWarning(lcKeychain).noquote() << QStringLiteral(
        "The secret store could not %1 a secret (%2); secrets are kept for this run only")
                                           .arg(what, result.detail);
    Q_EMIT persistenceLost();
}

bool KeychainSecretStore::waitForWrites(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (hasPendingWrites() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return !hasPendingWrites();
}
