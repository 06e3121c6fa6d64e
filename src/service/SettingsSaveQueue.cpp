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

std::optional<QStringList> SettingsSaveQueue::pendingVocabulary() const
{
    for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it) {
        if (it->patch.vocabulary)
            return it->patch.vocabulary;
    }
    return std::nullopt;
}

QCoro::Task<RemoteSettings> SettingsSaveQueue::save(SettingsPatch patch)
{
    QPointer self(this);
    const quint64 ticket = ++m_lastTicket;
    m_entries.append(Entry { ticket, patch });
    Q_EMIT pendingChanged();
    while (m_entries.constFirst().ticket != ticket) {
        co_await qCoro(this, &SettingsSaveQueue::turnEnded);
    }

    std::optional<RemoteSettings> reply;
    std::exception_ptr error;
    try {
        reply = co_await m_api.updateSettings(std::move(patch));
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        m_entries.removeFirst();
        if (reply)
            m_store.setSettings(*reply);
        Q_EMIT pendingChanged();
        Q_EMIT turnEnded();
    }
    if (error)
        std::rethrow_exception(error);
    co_return *reply;
}
