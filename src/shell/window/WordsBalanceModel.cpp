/*
 * Presents the user's word balance, building a new WordsPace from AuthStore at each read.
 * AuthStore's userChanged becomes balanceChanged, after which QML reads the texts and colours
 * again. The popover's flag changes only in setShowsPopover(), where an opening also starts
 * refresh(). Without a user the texts are empty and the popover cannot open.
 */
#include "shell/window/WordsBalanceModel.h"

#include "base/AppEvents.h"
#include "base/QmlInstances.h"
#include "service/AuthStore.h"

#include <QQmlEngine>

WordsBalanceModel::WordsBalanceModel(QObject *parent)
    : QObject(parent)
{
}

WordsBalanceModel::WordsBalanceModel(AuthStore &auth, AppEvents &events, QObject *parent)
    : QObject(parent)
{
    bind(&auth, &events);
}

void WordsBalanceModel::classBegin()
{
    const QObject *engine = qmlEngine(this);
    bind(QmlInstances::lookup<AuthStore>(engine), QmlInstances::lookup<AppEvents>(engine));
}

void WordsBalanceModel::bind(AuthStore *auth, AppEvents *events)
{
    m_auth = auth;
    m_events = events;
    if (auth) {
        connect(auth, &AuthStore::userChanged, this, [this] {
            // Signing out takes the button, and with it the popover, away.
            if (!m_auth->hasUser())
                setShowsPopover(false);
            // Sent after the closing, so the popover's flag is already false when views learn that
            // the balance is gone.
            Q_EMIT balanceChanged();
        });
    }
}

std::optional<WordsPace> WordsBalanceModel::pace() const
{
    if (!m_auth || !m_auth->user())
        return std::nullopt;
    const APIUser &user = *m_auth->user();
    return WordsPace(user.wordsRemaining, user.wordsPerDay);
}

QString WordsBalanceModel::description() const
{
    const auto p = pace();
    return p ? p->description() : QString();
}

QString WordsBalanceModel::shortLabel() const
{
    const auto p = pace();
    return p ? p->shortLabel() : QString();
}

QColor WordsBalanceModel::descriptionColor() const
{
    // A colour property needs some value, so a default WordsPace stands in while there is no user.
    return QColor::fromRgb(pace().value_or(WordsPace()).descriptionColor());
}

QString WordsBalanceModel::headline() const
{
    const auto p = pace();
    return p ? p->headline() : QString();
}

QColor WordsBalanceModel::headlineColor() const
{
    return QColor::fromRgb(pace().value_or(WordsPace()).headlineColor());
}

QString WordsBalanceModel::paceSentence() const
{
    const auto p = pace();
    return p ? p->paceSentence() : QString();
}

QString WordsBalanceModel::accessibilityLabel() const
{
    const auto p = pace();
    return p ? p->accessibilityLabel() : QString();
}

void WordsBalanceModel::setShowsPopover(bool shows)
{
    // Setting true twice therefore refreshes the account once.
    if (shows == m_showsPopover)
        return;
    // No popover without a balance to show.
    if (shows && !isShown())
        return;
    m_showsPopover = shows;
    Q_EMIT showsPopoverChanged();
    // The task is not awaited: the popover opens at once with the last known balance.
    if (shows)
        refresh();
}

void WordsBalanceModel::openAddWords()
{
    setShowsPopover(false);
    if (m_events)
        m_events->postShowAddWords();
}

QCoro::Task<void> WordsBalanceModel::refresh()
{
    // The refreshed account reaches the button and the popover through AuthStore's signal;
    // a failed refresh keeps the last known balance (AuthStore logs it).
    QPointer self(this);
    // The model or the store can be destroyed during the wait, so both are held by guarded
    // pointers, and self is checked before a member is touched again.
    QPointer<AuthStore> auth = m_auth;
    // This is a count because the popover can be closed and reopened during a refresh. Two
    // openings make it 2, and isRefreshing() stays true until both end.
    ++m_refreshing;
    if (auth)
        co_await auth->refresh();
    if (self)
        --self->m_refreshing;
}
