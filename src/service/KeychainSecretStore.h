#pragma once

#include "service/SecretBackend.h"
#include "service/SecretStore.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <memory>
#include <optional>

class Defaults;
class Timer;
class Timers;

// The program's secrets in the desktop's secret store, behind the synchronous SecretStore.
// QtKeychain answers asynchronously and may prompt (a locked keyring), so the secrets the
// program needs are read into a cache at start-up, in the background: start-up does not wait
// for them, and ready() tells when they are in (whenever the store answers). Afterwards reads
// come from the cache, and saves and removals change it at once and are written through in
// order.
//
// QtKeychain cannot list items, so the cache knows its accounts from the caller (the
// session token of the current service and the secret of every known recorder); a read of
// any other account answers "absent" and fetches the item in the background.
class KeychainSecretStore final : public QObject, public SecretStore
{
    Q_OBJECT
public:
    // How long a blocking preload waits for the secret store, an unlock prompt included.
    static constexpr int preloadTimeoutMs = 30000;
    // How long a background preload waits before it looks whether a secret store runs at
    // all; without one it gives up (secrets then live in memory for this run).
    static constexpr int giveUpMs = 2000;
    static constexpr auto recorderSecretPrefix = "recorder-secret-";
    static constexpr auto unavailableNotice
        = "No secret store is available on this computer, so Sayvo keeps your sign-in only until it quits.";

    // timers: for the give-up of preloadInBackground(); Qt's own when null.
    explicit KeychainSecretStore(
        std::unique_ptr<SecretBackend> backend, Timers *timers = nullptr, QObject *parent = nullptr);
    ~KeychainSecretStore() override;

    // The accounts to read at start-up: the session token of the current service and the
    // secret of every recorder in "recorderPeripherals".
    static QStringList startupAccounts(const QString &tokenAccount, const Defaults &defaults);

    // Reads the accounts into the cache, waiting at most timeoutMs (running the event
    // loop). Returns false when the wait ran out; accounts not answered by then are
    // fetched in the background.
    bool preload(const QStringList &accounts, int timeoutMs = preloadTimeoutMs);
    // Reads the accounts into the cache without waiting; ready() follows once every one
    // has answered, or after giveUpMs when no secret store is running.
    void preloadInBackground(const QStringList &accounts);
    // The accounts of the background preload are in the cache (or were given up).
    bool isReady() const { return m_ready; }

    std::optional<QString> read(const QString &account) override;
    void save(const QString &account, const QString &value) override;
    void remove(const QString &account) override;

    // False once the secret store turned out missing or refused a write: secrets then
    // live in memory for this run only.
    bool isPersistent() const { return m_persistent; }
    // Runs the event loop until every save and removal reached the secret store.
    bool waitForWrites(int timeoutMs);
    bool hasPendingWrites() const { return m_busy || !m_queue.isEmpty(); }
    // Runs the event loop until every read has been answered: at quit, so that no request
    // to the secret store is left half done (a locked keyring may not answer in time).
    bool waitForReads(int timeoutMs);

Q_SIGNALS:
    void persistenceLost();
    // A store that was given up at start answered after all.
    void persistenceRestored();
    // The background preload is done: emitted once.
    void ready();
    // An account read in the background arrived (present or not).
    void fetched(const QString &account);

private:
    struct Op
    {
        bool remove = false;
        QString account;
        QString value;
    };

    void fetch(const QString &account);
    void enqueue(Op op);
    void runNext();
    void noteFailure(const SecretBackend::Result &result, const QString &what);
    void checkReady();
    void giveUpUnlessRunning();

    std::unique_ptr<SecretBackend> m_backend;
    // Present with a value, present as absent (known missing), or not known at all.
    QHash<QString, std::optional<QString>> m_cache;
    // Bumped by every save and removal, so a fetch that started earlier cannot undo them.
    QHash<QString, quint64> m_versions;
    QSet<QString> m_fetching;
    QList<Op> m_queue;
    bool m_busy = false;
    bool m_persistent = true;
    // The store was not running when the start-up wait gave up; a later answer undoes that.
    bool m_gaveUp = false;
    Timers *m_timers = nullptr;
    std::unique_ptr<Timers> m_ownTimers;
    QPointer<Timer> m_giveUp;
    QSet<QString> m_startup;
    bool m_preloading = false;
    bool m_ready = false;
    // Answers of the backend come through callbacks that may outlive this object.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
