#pragma once

#include "service/Records.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class AppEvents;
class Clock;
class SayvoAPI;
class SecretStore;
class SettingsStore;
class Timer;
class Timers;

// Whether somebody is signed in, who it is and how many words are left, and whether a
// purchase of words is being waited for. Signed in means a session token is stored for
// the current service; "user" arrives with the first successful refresh.
class AuthStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(bool hasUser READ hasUser NOTIFY userChanged)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY userChanged)
    Q_PROPERTY(QString userName READ userName NOTIFY userChanged)
    Q_PROPERTY(qint64 wordsRemaining READ wordsRemaining NOTIFY userChanged)
    Q_PROPERTY(QVariant wordsPerDay READ wordsPerDayVariant NOTIFY userChanged)
    Q_PROPERTY(bool isAwaitingPurchase READ isAwaitingPurchase NOTIFY isAwaitingPurchaseChanged)
    Q_PROPERTY(QVariant lastPurchasedWords READ lastPurchasedWordsVariant NOTIFY lastPurchasedWordsChanged)
    Q_PROPERTY(QString storageNotice READ storageNotice NOTIFY storageNoticeChanged)
public:
    static constexpr qint64 purchasePollMs = 3000;
    static constexpr qint64 purchaseWatchMs = 900000;

    AuthStore(SayvoAPI &api, SecretStore &secrets, AppEvents &events, Clock &clock, Timers &timers,
        SettingsStore &settings, QObject *parent = nullptr);
    ~AuthStore() override;

    bool isSignedIn() const { return m_isSignedIn; }
    const std::optional<APIUser> &user() const { return m_user; }
    bool hasUser() const { return m_user.has_value(); }
    QString userEmail() const { return m_user ? m_user->email : QString(); }
    QString userName() const { return m_user ? m_user->name.value_or(QString()) : QString(); }
    qint64 wordsRemaining() const { return m_user ? m_user->wordsRemaining : 0; }
    QVariant wordsPerDayVariant() const;
    bool isAwaitingPurchase() const { return m_isAwaitingPurchase; }
    std::optional<qint64> lastPurchasedWords() const { return m_lastPurchasedWords; }
    QVariant lastPurchasedWordsVariant() const;
    // Shown by the sign-in card when the sign-in cannot outlive this run.
    QString storageNotice() const { return m_storageNotice; }
    void setStorageNotice(const QString &notice);

    // The session token of the current service, read without waiting; none when signed out.
    // This store is the token's one owner: the service client and the dictation read it here.
    std::optional<QString> sessionToken() const;
    // Stores the token of a sign-in that is not finished yet (the account is still asked for
    // a name): calls carry the session, and it survives a quit on that step. Signed in
    // follows only with signIn().
    void storeSessionToken(const QString &token);

    // Fetches the account when signed in; never fails to its caller.
    QCoro::Task<void> refresh();
    Q_INVOKABLE void refreshNow();
    void signIn(const QString &token, const APIUser &user);
    Q_INVOKABLE void signOut();
    Q_INVOKABLE void beginPurchaseWatch();

    // The secret store's answer at start (or later): a session token found there signs in,
    // and sessionRestored() asks for the launch's loads.
    void secretsArrived();

    // A page that received an updated account from the service.
    void setUser(const APIUser &user);
    // The balance of a dictation's final result; nothing changes while user is absent.
    void setWordsRemaining(qint64 words);

Q_SIGNALS:
    void isSignedInChanged();
    void userChanged();
    void isAwaitingPurchaseChanged();
    void lastPurchasedWordsChanged();
    void storageNoticeChanged();
    // Signed in by a token the secret store answered with after start-up had begun.
    void sessionRestored();

private:
    struct Watch;

    QCoro::Task<void> runPurchaseWatch(std::shared_ptr<Watch> watch, qint64 baseline);
    void stopPurchaseWatch();
    void writeUser(std::optional<APIUser> user);
    void writeSignedIn(bool signedIn);
    void writeAwaitingPurchase(bool awaiting);
    void writeLastPurchasedWords(std::optional<qint64> words);

    SayvoAPI &m_api;
    SecretStore &m_secrets;
    AppEvents &m_events;
    Clock &m_clock;
    Timers &m_timers;
    SettingsStore &m_settings;

    bool m_isSignedIn = false;
    std::optional<APIUser> m_user;
    bool m_isAwaitingPurchase = false;
    std::optional<qint64> m_lastPurchasedWords;
    QString m_storageNotice;
    std::shared_ptr<Watch> m_watch;
    // Bumped by every sign-in and sign-out: a refresh answered for an older session is
    // not written into the account.
    quint64 m_session = 0;
};
