/*
 * Holds the sign-in state, the account and the purchase watch. State changes go through write
 * helpers, which compare first and emit only on a real difference. Two things guard against late
 * answers: m_session, which refresh() compares after its request, and the Watch object shared with
 * the running coroutine, whose flag is checked after each wait. The token is not cached here but
 * read from the secret store each time.
 */
#include "service/AuthStore.h"

#include "base/AppEvents.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/Timers.h"
#include "service/SayvoAPI.h"
#include "service/SecretStore.h"
#include "service/ServiceLog.h"
#include "service/SettingsStore.h"

#include <limits>

#include <qcoro/qcorosignal.h>

// One purchase watch. Cancelling it wakes its sleep so it ends at once, changing nothing.
struct AuthStore::Watch
{
    bool cancelled = false;
    QPointer<Timer> sleep;

    // The flag is set before the signal, so the woken coroutine finds it; the timer is stopped
    // first so that it does not fire again by itself.
    void cancel()
    {
        cancelled = true;
        if (sleep && sleep->isActive()) {
            sleep->stop();
            Q_EMIT sleep->timeout();
        }
    }
};

AuthStore::AuthStore(SayvoAPI &api, SecretStore &secrets, AppEvents &events, Clock &clock, Timers &timers,
    SettingsStore &settings, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_secrets(secrets)
    , m_events(events)
    , m_clock(clock)
    , m_timers(timers)
    , m_settings(settings)
{
    // The provider captures this store, so the destructor has to clear it.
    m_api.setTokenProvider([this] { return sessionToken(); });
    m_isSignedIn = sessionToken().has_value();
    // A rejected session anywhere (any call, the dictation stream) signs out here.
    connect(&m_events, &AppEvents::sayvoUnauthorized, this, &AuthStore::signOut);
}

AuthStore::~AuthStore()
{
    m_api.setTokenProvider({});
    // The watch's QPointer to this store is still set while this body runs, so the flag is what
    // ends the watch here.
    if (m_watch)
        m_watch->cancel();
}

QVariant AuthStore::wordsPerDayVariant() const
{
    return m_user && m_user->wordsPerDay ? QVariant(*m_user->wordsPerDay) : QVariant();
}

QVariant AuthStore::lastPurchasedWordsVariant() const
{
    return m_lastPurchasedWords ? QVariant(*m_lastPurchasedWords) : QVariant();
}

void AuthStore::setStorageNotice(const QString &notice)
{
    if (m_storageNotice == notice)
        return;
    m_storageNotice = notice;
    Q_EMIT storageNoticeChanged();
}

QCoro::Task<void> AuthStore::refresh()
{
    if (!m_isSignedIn)
        co_return;
    QPointer self(this);
    const quint64 session = m_session;
    std::optional<APIUser> fetched;
    QString error;
    // A failure is only logged and the last known account stays, so a purchase watch goes on
    // polling through a network error.
    try {
        fetched = co_await m_api.fetchUser();
    } catch (const ServiceError &e) {
        error = e.description();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (!fetched) {
        qCCritical(lcApi).noquote()
            << QStringLiteral("Refreshing account failed: %1").arg(Log::outside(error));
        co_return;
    }
    // Signed out, or signed in again, while the request ran: this account is not ours.
    if (session != m_session)
        co_return;
    writeUser(std::move(fetched));
}

void AuthStore::refreshNow()
{
    // A QCoro task starts at once and runs on after its handle is dropped.
    refresh();
}

std::optional<QString> AuthStore::sessionToken() const
{
    return m_secrets.read(m_api.tokenAccount());
}

void AuthStore::storeSessionToken(const QString &token)
{
    m_secrets.save(m_api.tokenAccount(), token);
}

void AuthStore::signIn(const QString &token, const APIUser &user)
{
    // Raised first, so a refresh still under way for the earlier session is discarded. The user is
    // written before the signed-in flag, so whoever hears isSignedInChanged() already finds the
    // account.
    ++m_session;
    storeSessionToken(token);
    writeUser(user);
    writeSignedIn(true);
    m_settings.load();
}

void AuthStore::signOut()
{
    ++m_session;
    stopPurchaseWatch();
    m_secrets.remove(m_api.tokenAccount());
    writeUser(std::nullopt);
    writeSignedIn(false);
    m_settings.clear();
}

void AuthStore::secretsArrived()
{
    // A sign-in or sign-out since start is newer than the store's answer: the secret store
    // keeps those over a late read, so the token read here is always the current one.
    if (m_isSignedIn || !sessionToken())
        return;
    ++m_session;
    writeSignedIn(true);
    // Sent after the flag is set, because refresh() returns at once while signed out.
    Q_EMIT sessionRestored();
}

void AuthStore::setUser(const APIUser &user)
{
    writeUser(user);
}

void AuthStore::setWordsRemaining(qint64 words)
{
    if (!m_user)
        return;
    // Changed in a copy, so writeUser() can compare it with the current account and stay silent
    // when the balance is the same.
    APIUser updated = *m_user;
    updated.wordsRemaining = words;
    writeUser(std::move(updated));
}

void AuthStore::stopPurchaseWatch()
{
    if (m_watch) {
        m_watch->cancel();
        m_watch.reset();
    }
    writeAwaitingPurchase(false);
}

void AuthStore::beginPurchaseWatch()
{
    const qint64 baseline = m_user ? m_user->wordsRemaining : 0;
    if (m_watch)
        m_watch->cancel();
    // Each watch gets its own object: clearing the old one's flag instead would let a cancelled
    // coroutine run on.
    m_watch = std::make_shared<Watch>();
    writeAwaitingPurchase(true);
    writeLastPurchasedWords(std::nullopt);
    runPurchaseWatch(m_watch, baseline);
}

QCoro::Task<void> AuthStore::runPurchaseWatch(std::shared_ptr<Watch> watch, qint64 baseline)
{
    QPointer self(this);
    // 900000 ms at 3000 ms a sleep makes about 300 polls, fewer as requests take time. The
    // deadline is tested before a sleep, so the last poll may come after it.
    const QDateTime deadline = m_clock.now().addMSecs(purchaseWatchMs);
    while (!watch->cancelled && self && m_clock.now() < deadline) {
        {
            // Deleted through deleteLater() because the coroutine can resume inside this timer's
            // own signal, where deleting it directly would destroy the emitter.
            std::unique_ptr<Timer, void (*)(Timer *)> sleep(
                m_timers.createTimer(nullptr), [](Timer *t) { t->deleteLater(); });
            watch->sleep = sleep.get();
            sleep->start(purchasePollMs);
            co_await qCoro(sleep.get(), &Timer::timeout);
        }
        // A cancelled watch (sign-out, a newer watch, the store going away) ends here and
        // leaves every purchase property to whoever cancelled it.
        if (watch->cancelled || !self)
            co_return;
        co_await refresh();
        if (watch->cancelled || !self)
            co_return;
        if (m_user && m_user->wordsRemaining > baseline) {
            qint64 rise = 0;
            // From -1 to the largest qint64 the difference does not fit, and the largest value is
            // reported instead.
            if (__builtin_sub_overflow(m_user->wordsRemaining, baseline, &rise))
                rise = std::numeric_limits<qint64>::max();
            writeLastPurchasedWords(rise);
            qCInfo(lcApi).noquote() << QStringLiteral("Purchase arrived: %1 words").arg(rise);
            break;
        }
    }
    if (self && !watch->cancelled) {
        if (m_watch == watch)
            m_watch.reset();
        writeAwaitingPurchase(false);
    }
}

void AuthStore::writeUser(std::optional<APIUser> user)
{
    if (m_user == user)
        return;
    m_user = std::move(user);
    Q_EMIT userChanged();
}

void AuthStore::writeSignedIn(bool signedIn)
{
    if (m_isSignedIn == signedIn)
        return;
    m_isSignedIn = signedIn;
    Q_EMIT isSignedInChanged();
}

void AuthStore::writeAwaitingPurchase(bool awaiting)
{
    if (m_isAwaitingPurchase == awaiting)
        return;
    m_isAwaitingPurchase = awaiting;
    Q_EMIT isAwaitingPurchaseChanged();
}

void AuthStore::writeLastPurchasedWords(std::optional<qint64> words)
{
    if (m_lastPurchasedWords == words)
        return;
    m_lastPurchasedWords = words;
    Q_EMIT lastPurchasedWordsChanged();
}
