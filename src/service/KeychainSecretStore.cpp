/*
 * Answers reads of secrets from a cache while an asynchronous backend works behind it. fetch
 * starts a backend read, and its callback fills the cache and announces the account. save and
 * remove change the cache first and then queue the operation, which runNext sends to the backend.
 * preload blocks in a local event loop, while preloadInBackground leaves it to checkReady or
 * giveUpUnlessRunning to emit ready(). The callbacks also move the store between persistent and
 * memory-only, so the backend's answers need a running event loop to take effect.
 */
#include "service/KeychainSecretStore.h"

#include "base/Defaults.h"
#include "base/Log.h"
#include "base/Timers.h"
#include "service/ServiceLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

KeychainSecretStore::KeychainSecretStore(
    std::unique_ptr<SecretBackend> backend, Timers *timers, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_timers(timers)
{
    // m_timers is a plain pointer: an object passed in stays the caller's, and m_ownTimers owns
    // the default one.
    if (!m_timers) {
        m_ownTimers = std::make_unique<QtTimers>();
        m_timers = m_ownTimers.get();
    }
}

// m_alive is declared last and so destroyed first. A backend callback that runs while the other
// members are torn down, or later, finds its weak pointer expired and returns without touching
// this object.
KeychainSecretStore::~KeychainSecretStore()
{
    *m_alive = false;
}

QStringList KeychainSecretStore::startupAccounts(const QString &tokenAccount, const Defaults &defaults)
{
    QStringList accounts { tokenAccount };
    // An unset value turns into an empty map, which leaves just the token account. The map's keys
    // matter here, not its values: a key "abc" gives "recorder-secret-abc".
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
    // Without the tick, exec() would not return while the store is silent and the deadline would
    // go unchecked. The wait can therefore overrun by about 50 ms.
    tick.start(50);
    while (!m_fetching.isEmpty() && !deadline.hasExpired())
        loop.exec();
    // The outstanding reads are not cancelled; their callbacks still fill the cache later.
    if (!m_fetching.isEmpty()) {
        qCWarning(lcKeychain) << "The secret store did not answer in time;" << m_fetching.size()
                              << "secrets will be read in the background";
        return false;
    }
    return true;
}

void KeychainSecretStore::preloadInBackground(const QStringList &accounts)
{
    // checkReady ignores answers until this is set, so reads made before a background preload
    // cannot trigger ready().
    m_preloading = true;
    m_startup = QSet<QString>(accounts.cbegin(), accounts.cend());
    for (const QString &account : accounts)
        if (!m_cache.contains(account))
            fetch(account);
    m_giveUp = m_timers->singleShot(giveUpMs, this, [this] { giveUpUnlessRunning(); });
    // If every account is cached already, or the list is empty, no callback will come, and ready()
    // is emitted from inside this call. Connect to it beforehand.
    checkReady();
}

void KeychainSecretStore::checkReady()
{
    if (m_ready || !m_preloading)
        return;
    // Only the start-up accounts hold ready() back, not other reads under way. A failed read
    // counts as answered, since fetch takes the account out of m_fetching whatever the status.
    for (const QString &account : std::as_const(m_startup))
        if (m_fetching.contains(account))
            return;
    // Set before the signal, so a slot that asks isReady() sees true and a further checkReady()
    // does nothing.
    m_ready = true;
    if (m_giveUp)
        m_giveUp->stop();
    Q_EMIT ready();
}

// A store that is running but slow (a keyring asking for its password) is waited for as
// long as it takes. One that is not running at all may never answer (a bus activation can
// hang for the bus's whole time-out): start-up goes on without it, signed out, with the
// secrets of this run kept in memory, and an answer that still comes is taken.
void KeychainSecretStore::giveUpUnlessRunning()
{
    // This look happens once. If the store is running, the timer is not started again and ready()
    // waits for the last answer.
    if (m_ready || m_backend->isRunning())
        return;
    m_gaveUp = true;
    if (m_persistent) {
        m_persistent = false;
        qCWarning(lcKeychain) << "No secret store is running; secrets are kept for this run only";
        Q_EMIT persistenceLost();
    }
    m_ready = true;
    Q_EMIT ready();
}

void KeychainSecretStore::fetch(const QString &account)
{
    // A second request for an account under way is dropped; the first answer serves both.
    if (m_fetching.contains(account))
        return;
    m_fetching.insert(account);
    // An account never saved counts as version 0. If a save makes it 1 before the answer comes,
    // the numbers differ and the cache keeps the saved value.
    const quint64 version = m_versions.value(account);
    std::weak_ptr<bool> alive = m_alive;
    m_backend->read(account, [this, alive, account, version](const SecretBackend::Result &result) {
        if (alive.expired())
            return;
        m_fetching.remove(account);
        // A save or removal since the read started is newer than what the read found.
        if (m_versions.value(account) == version) {
            // Failures are cached as absent too, so later reads of this account do not ask the
            // backend again.
            if (result.status == SecretBackend::Status::Ok)
                m_cache.insert(account, result.value);
            else
                m_cache.insert(account, std::nullopt);
            if (result.status == SecretBackend::Status::Unavailable)
                noteFailure(result, QStringLiteral("read"));
        }
        // "Not found" also proves that a store is there, so it ends the give-up just as a value
        // does.
        if (m_gaveUp
            && (result.status == SecretBackend::Status::Ok
                || result.status == SecretBackend::Status::NotFound)) {
            m_gaveUp = false;
            m_persistent = true;
            qCInfo(lcKeychain) << "The secret store answered after all";
            Q_EMIT persistenceRestored();
        }
        Q_EMIT fetched(account);
        checkReady();
    });
}

std::optional<QString> KeychainSecretStore::read(const QString &account)
{
    // A cached "absent" is a hit as well and starts no new fetch.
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
    // Absence is recorded instead of erasing the entry. After an erase, the next read would fetch
    // the item, perhaps before its removal reached the store, and bring it back.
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
    // Stays true until the operation's callback finds the queue empty, so hasPendingWrites()
    // covers the one in flight.
    m_busy = true;
    const Op op = m_queue.takeFirst();
    std::weak_ptr<bool> alive = m_alive;
    auto done = [this, alive, op](const SecretBackend::Result &result) {
        if (alive.expired())
            return;
        // Removing an item that is not there leaves the store as wanted, so it is no failure.
        const bool ok = result.status == SecretBackend::Status::Ok
            || (op.remove && result.status == SecretBackend::Status::NotFound);
        if (!ok)
            noteFailure(result, op.remove ? QStringLiteral("remove") : QStringLiteral("save"));
        // A failed operation is not retried; the queue moves on to the next one.
        runNext();
    };
    if (op.remove)
        m_backend->remove(op.account, done);
    else
        m_backend->write(op.account, op.value, done);
}

void KeychainSecretStore::noteFailure(const SecretBackend::Result &result, const QString &what)
{
    // A real failure is not undone by a later answer.
    m_gaveUp = false;
    if (!m_persistent)
        return;
    m_persistent = false;
    qCWarning(lcKeychain).noquote() << QStringLiteral(
        "The secret store could not %1 a secret (%2); secrets are kept for this run only")
                                           .arg(what, result.detail);
    Q_EMIT persistenceLost();
}

bool KeychainSecretStore::waitForReads(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!m_fetching.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return m_fetching.isEmpty();
}

bool KeychainSecretStore::waitForWrites(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (hasPendingWrites() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    // True means that the operations were answered, not that they succeeded; isPersistent() tells
    // whether one failed.
    return !hasPendingWrites();
}
