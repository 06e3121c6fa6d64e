/*
 * Turns the account store's current user into the texts of the account card, computing each on
 * demand and keeping no copy. One signal, forwarded from the store's userChanged, makes QML read
 * them again. The getters go through hasAccount() before they touch the user, and each has a
 * placeholder for when it is false.
 */
#include "pages/settings/AccountCardModel.h"

#include "base/AppEvents.h"
#include "base/Formats.h"
#include "service/AuthStore.h"
#include "shell/window/WordsPace.h"

#include <QTextBoundaryFinder>

AccountCardModel::AccountCardModel(
    AuthStore &auth, AppEvents &events, const Formats &formats, QObject *parent)
    : QObject(parent)
    , m_auth(&auth)
    , m_events(events)
    , m_formats(formats)
{
    connect(&auth, &AuthStore::userChanged, this, &AccountCardModel::changed);
}

bool AccountCardModel::hasAccount() const
{
    // False both when the store is gone and when it holds no user, so one test guards every later
    // dereference.
    return m_auth && m_auth->user();
}

QString AccountCardModel::firstCharacterUpper(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    // Empty text has no next boundary, which gives an empty result. An "e" followed by a combining
    // accent has its boundary at 2, so both code units are kept.
    if (end <= 0)
        return {};
    return text.left(end).toUpper();
}

QString AccountCardModel::initial() const
{
    if (!hasAccount())
        return firstCharacterUpper(QString::fromLatin1(productName));
    const APIUser &user = *m_auth->user();
    const QString name = user.name.value_or(QString());
    return firstCharacterUpper(name.isEmpty() ? user.email : name);
}

QString AccountCardModel::title() const
{
    const QString name = hasAccount() ? m_auth->user()->name.value_or(QString()) : QString();
    return name.isEmpty() ? QStringLiteral("Your account") : name;
}

QString AccountCardModel::email() const
{
    return hasAccount() ? m_auth->user()->email : QStringLiteral(" ");
}

QString AccountCardModel::balanceHeadline() const
{
    if (!hasAccount())
        return QStringLiteral("…");
    return m_formats.integer(m_auth->user()->wordsRemaining) + QStringLiteral(" words left");
}

bool AccountCardModel::headlineWarns() const
{
    return hasAccount() && m_auth->user()->wordsRemaining <= 0;
}

QString AccountCardModel::paceLine() const
{
    if (!hasAccount())
        return QStringLiteral("Loading your balance…");
    const APIUser &user = *m_auth->user();
    if (user.wordsRemaining < 1)
        return QStringLiteral("Dictation is paused until you add more.");
    const WordsPace pace(user.wordsRemaining, user.wordsPerDay);
    // hasPace() comes first because days() and wordsPerDay are dereferenced on the strength of it.
    // With the horizon at 365, 364 days gives the estimate and 365 falls through to the last line.
    if (pace.hasPace() && *pace.days() < paceHorizonDays) {
        const QString lasts = pace.description(m_formats.locale()).remove(QStringLiteral(" left")).toLower();
        return QStringLiteral("That's %1 at about %2 words a day.")
            .arg(lasts, m_formats.integer(*user.wordsPerDay));
    }
    return QStringLiteral("Words never expire.");
}

void AccountCardModel::addMoreWords()
{
    m_events.postShowAddWords();
}
