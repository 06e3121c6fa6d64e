#include "pages/notes/NotesPoll.h"

#include "base/Timers.h"
#include "service/SayvoAPI.h"

NotesPoll::NotesPoll(SayvoAPI &api, Timers &timers, Page page)
    : m_api(api)
    , m_page(std::move(page))
    , m_timer(timers.createTimer(this))
{
    connect(m_timer, &Timer::timeout, this, &NotesPoll::onTimer);
}

void NotesPoll::restart(bool active, bool start)
{
    m_active = active;
    ++m_generation;
    m_passWaiting = false;
    m_timer->stop();
    if (m_active && start)
        m_timer->start(pollMs);
}

void NotesPoll::onTimer()
{
    if (!m_active)
        return;
    // The pass of an earlier poll still waits for its answer: this one asks once it is in.
    if (m_passRunning) {
        m_passWaiting = true;
        return;
    }
    runPass(this, m_generation);
}

QCoro::Task<void> NotesPoll::runPass(QPointer<NotesPoll> poll, quint64 generation)
{
    poll->m_passRunning = true;
    SayvoAPI &api = poll->m_api;
    const QStringList ids = poll->m_page.processingIds();
    for (const QString &id : ids) {
        if (poll->m_generation != generation)
            break;
        std::optional<RemoteNote> fetched;
        try {
            fetched = co_await api.fetchNote(id);
        } catch (const std::exception &) {
            // Asked for again in the next pass.
        }
        if (!poll)
            co_return;
        // Applied by id to the list as it is now: a note deleted meanwhile stays gone.
        if (fetched && fetched->id == id)
            poll->m_page.arrived(*fetched);
    }
    poll->m_passRunning = false;
    if (!poll->m_active)
        co_return;
    if (poll->m_generation == generation) {
        poll->m_timer->start(pollMs);
    } else if (poll->m_passWaiting) {
        poll->m_passWaiting = false;
        runPass(poll, poll->m_generation);
    }
}
