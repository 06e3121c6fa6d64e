#include "pages/settings/NameRowModel.h"

#include "base/Timers.h"
#include "service/AuthStore.h"
#include "service/SayvoAPI.h"
#include "service/ServiceErrors.h"

#include <exception>

NameRowModel::NameRowModel(SayvoAPI &api, AuthStore &auth, Timers &timers, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_auth(&auth)
{
    m_debounce = timers.createTimer(this);
    connect(m_debounce, &Timer::timeout, this, &NameRowModel::saveNow);
    m_savedTimer = timers.createTimer(this);
    connect(m_savedTimer, &Timer::timeout, this, [this] {
        if (m_status.kind() == StatusText::Saved)
            setStatus(StatusText::Status::idle());
    });
    connect(&auth, &AuthStore::userChanged, this, &NameRowModel::loadName);
    loadName();
}

void NameRowModel::loadName()
{
    if (m_loaded || !m_auth || !m_auth->user())
        return;
    m_loaded = true;
    Q_EMIT loadedChanged();
    // Filling the field is a change of its text like any other: it schedules a save, which
    // sends nothing unless the stored name has white space around it.
    setName(m_auth->user()->name.value_or(QString()));
}

void NameRowModel::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    Q_EMIT nameChanged();
    scheduleSave(typingDelayMs);
}

void NameRowModel::submit()
{
    scheduleSave(0);
}

void NameRowModel::scheduleSave(qint64 delayMs)
{
    if (!m_loaded)
        return;
    m_debounce->stop();
    // The save that showed "Saved" is over as soon as a new one is scheduled.
    if (m_savedTimer->isActive()) {
        m_savedTimer->stop();
        if (m_status.kind() == StatusText::Saved)
            setStatus(StatusText::Status::idle());
    }
    if (delayMs <= 0)
        saveNow();
    else
        m_debounce->start(delayMs);
}

void NameRowModel::saveNow()
{
    m_debounce->stop();
    const QString trimmed = m_name.trimmed();
    const QString current = m_auth && m_auth->user() ? m_auth->user()->name.value_or(QString()) : QString();
    if (trimmed == current)
        return;
    setStatus(StatusText::Status::saving());
    send(trimmed, ++m_lastSent);
}

QCoro::Task<void> NameRowModel::send(QString name, quint64 sequence)
{
    // The account store outlives the row: a save answered after the page went still names
    // the account.
    QPointer self(this);
    QPointer<AuthStore> auth = m_auth;
    SayvoAPI &api = m_api;
    ++m_inFlight;
    std::optional<APIUser> user;
    QString failure;
    try {
        user = co_await api.updateName(name);
    } catch (const ServiceError &e) {
        failure = e.description();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (self) {
        --m_inFlight;
        // A later save was sent meanwhile: its reply, not this older one, says what the
        // account is called now.
        if (sequence != m_lastSent)
            co_return;
    }
    if (!user) {
        if (self)
            setStatus(StatusText::Status::failed(failure));
        co_return;
    }
    if (auth)
        auth->setUser(*user);
    if (!self)
        co_return;
    setStatus(StatusText::Status::saved());
    m_savedTimer->start(savedShownMs);
}

void NameRowModel::setStatus(const StatusText::Status &status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}
