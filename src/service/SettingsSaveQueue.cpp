/*
 * Runs settings saves in turn by ticket: save() appends an entry, waits until it is at the front,
 * calls the API, and endTurn() removes it and wakes the waiters. Entries leave only through
 * endTurn(), so a path out of save() that skipped it would block the saves behind it.
 */
#include "service/SettingsSaveQueue.h"

#include "service/SayvoAPI.h"
#include "service/SettingsStore.h"

#include <QPointer>
#include <exception>

#include <qcoro/qcorosignal.h>

SettingsSaveQueue::SettingsSaveQueue(SayvoAPI &api, SettingsStore &store, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_store(store)
{
}

template <typename T>
std::optional<T> SettingsSaveQueue::newest(std::optional<T> SettingsPatch::*member) const
{
    // Newest entries are at the back; those that leave this member unset are passed over.
    for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it) {
        if (it->patch.*member)
            return it->patch.*member;
    }
    return std::nullopt;
}

std::optional<QStringList> SettingsSaveQueue::pendingVocabulary() const
{
    return newest(&SettingsPatch::vocabulary);
}

std::optional<QString> SettingsSaveQueue::pendingInstructions() const
{
    return newest(&SettingsPatch::customInstructions);
}

std::optional<OutputScript> SettingsSaveQueue::pendingScript() const
{
    return newest(&SettingsPatch::outputScript);
}

void SettingsSaveQueue::endTurn()
{
    // Removed before the signals, so listeners already see the new count and front entry.
    m_entries.removeFirst();
    Q_EMIT pendingChanged();
    Q_EMIT turnEnded();
}

QCoro::Task<RemoteSettings> SettingsSaveQueue::save(SettingsPatch patch)
{
    QPointer self(this);
    const quint64 ticket = ++m_lastTicket;
    const quint64 session = m_store.session();
    m_entries.append(Entry { ticket, patch });
    Q_EMIT pendingChanged();
    // Each turnEnded wakes all waiters: with tickets 4, 5 and 6, the end of 4 lets 5 go while 6
    // waits again.
    while (m_entries.constFirst().ticket != ticket) {
        co_await qCoro(this, &SettingsSaveQueue::turnEnded);
    }
    // Made for an account that has signed out since: sending it now would write it into
    // whichever account is signed in by then.
    if (session != m_store.session()) {
        endTurn();
        throw SessionEndedError();
    }

    std::optional<RemoteSettings> reply;
    std::exception_ptr error;
    try {
        reply = co_await m_api.updateSettings(std::move(patch));
    } catch (...) {
        // Held rather than thrown, since the turn must end first.
        error = std::current_exception();
    }
    bool ended = false;
    if (self) {
        ended = session != m_store.session();
        if (reply && !ended)
            m_store.setSettings(*reply);
        endTurn();
    }
    if (ended)
        throw SessionEndedError();
    if (error)
        std::rethrow_exception(error);
    co_return *reply;
}
