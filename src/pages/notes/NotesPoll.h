#pragma once

#include "service/Records.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

#include <qcoro/qcorotask.h>

class SayvoAPI;
class Timer;
class Timers;

// The Notes page's poll of the notes the service still transcribes: while any is listed, each
// is asked for again 3 s after the previous pass ended, one request at a time. Every change of
// whether any is listed starts a new poll: a pass of the old one stops before its next request,
// and the new one waits 3 s first.
class NotesPoll : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 pollMs = 3000;

    struct Page
    {
        // The ids of the listed notes in transcription, in list order.
        std::function<QStringList()> processingIds;
        // A note asked for arrived: applied by id to the list as it is then.
        std::function<void(const RemoteNote &)> arrived;
    };

    NotesPoll(SayvoAPI &api, Timers &timers, Page page);

    // A new poll: active when notes in transcription are listed; its first pass comes 3 s on
    // when start is true (the page is shown).
    void restart(bool active, bool start);
    // Whether a pass still waits for the service.
    bool isRunning() const { return m_passRunning; }

private:
    void onTimer();
    static QCoro::Task<void> runPass(QPointer<NotesPoll> poll, quint64 generation);

    SayvoAPI &m_api;
    Page m_page;
    Timer *m_timer = nullptr;
    bool m_active = false;
    quint64 m_generation = 0;
    bool m_passRunning = false;
    bool m_passWaiting = false;
};
