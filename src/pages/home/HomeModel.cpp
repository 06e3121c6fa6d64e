/*
 * Keeps the Home page's rows, loads and header in step with the service and tells QML what
 * changed. bind comes first: it stores the services, builds the header and starts the minute
 * timer; without it load, delete, clear and copy do nothing. The service calls are static
 * coroutines that hold the services by value and the page through a QPointer, and they check the
 * page after an await before touching it. Their results change the rows or the totals, and
 * updateContentState then picks what shows below the header.
 */
#include "pages/home/HomeModel.h"

#include "base/AppEvents.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Formats.h"
#include "base/QmlInstances.h"
#include "base/Timers.h"
#include "dictation/KeyNames.h"
#include "pages/common/PagesLog.h"
#include "pages/home/RecordingTexts.h"
#include "platform/Clipboard.h"
#include "service/AuthStore.h"
#include "service/SayvoAPI.h"

#include <QQmlEngine>

HomeModel::HomeModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // The content state depends on the loads as well as the rows, so both signals recompute it;
    // row changes call updateContentState themselves.
    connect(&m_loads, &PageLoads::isLoadingChanged, this, &HomeModel::updateContentState);
    connect(&m_loads, &PageLoads::loadErrorChanged, this, &HomeModel::updateContentState);
}

HomeModel::HomeModel(const HomeServices &services, const Formats *formats, QObject *parent)
    : HomeModel(parent)
{
    bind(services, formats);
}

HomeModel::~HomeModel() = default;

void HomeModel::classBegin()
{
    QQmlEngine *engine = qmlEngine(this);
    // The pointer argument is always null: it only tells the lambda which type T to look up.
    const auto find = [engine]<typename T>(T *) { return QmlInstances::lookup<T>(engine); };
    SayvoAPI *api = find(static_cast<SayvoAPI *>(nullptr));
    AuthStore *auth = find(static_cast<AuthStore *>(nullptr));
    AppEvents *events = find(static_cast<AppEvents *>(nullptr));
    Defaults *defaults = find(static_cast<Defaults *>(nullptr));
    Clock *clock = find(static_cast<Clock *>(nullptr));
    Timers *timers = find(static_cast<Timers *>(nullptr));
    Clipboard *clipboard = find(static_cast<Clipboard *>(nullptr));
    // A missing service leaves m_services empty, which the other methods test before use. Formats
    // is not in this check because bind can make its own.
    if (!api || !auth || !events || !defaults || !clock || !timers || !clipboard) {
        qCWarning(lcPages) << "The Home page has no service to talk to";
        return;
    }
    bind({ *api, *auth, *events, *defaults, *clock, *timers, *clipboard },
        find(static_cast<Formats *>(nullptr)));
}

void HomeModel::componentComplete()
{
    if (m_services)
        load();
}

void HomeModel::bind(const HomeServices &services, const Formats *formats)
{
    // Must come before the header is built, since now() reads the clock through m_services.
    m_services.emplace(services);
    if (!formats) {
        // The header keeps a reference to the formats, so a private instance is owned by the
        // model. m_ownFormats is declared before m_header and is therefore destroyed after it.
        m_ownFormats = std::make_unique<Formats>();
        formats = m_ownFormats.get();
    }
    m_formats = formats;
    m_header.emplace(*m_formats, now());
    // The day the labels were last written for; onMinute compares against it to notice midnight.
    m_dayKey = m_header->todayStart();
    connect(&services.events, &AppEvents::sayvoRecordingAdded, this, &HomeModel::onRecordingAdded);
    connect(&services.auth, &AuthStore::userChanged, this, &HomeModel::headerChanged);
    m_minute = services.timers.createTimer(this);
    connect(m_minute, &Timer::timeout, this, &HomeModel::onMinute);
    scheduleMinute();
}

QDateTime HomeModel::now() const
{
    return m_services->clock.now();
}

// ---- The list

int HomeModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

QHash<int, QByteArray> HomeModel::roleNames() const
{
    return { { RecordingIdRole, "recordingId" }, { TimeRole, "time" }, { TranscriptRole, "transcript" },
        { HasHeardRole, "hasHeard" }, { HeardRole, "heard" }, { DetailsRole, "details" },
        { StartsDayRole, "startsDay" }, { EndsDayRole, "endsDay" }, { FirstGroupRole, "firstGroup" },
        { DayLabelRole, "dayLabel" }, { ExpandedRole, "expanded" }, { CopiedRole, "copied" } };
}

QVariant HomeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    const RemoteRecording &r = row.record;
    switch (role) {
    case RecordingIdRole:
        return r.id;
    case TimeRole:
        return row.time;
    case TranscriptRole:
        return r.transcript;
    case HasHeardRole:
        return RecordingTexts::heardLine(r).has_value();
    case HeardRole:
        return RecordingTexts::heardLine(r).value_or(QString());
    case DetailsRole:
        return RecordingTexts::detailsLine(r, *m_formats);
    case StartsDayRole:
        return m_rows.groupAt(index.row()).startsDay;
    case EndsDayRole:
        return m_rows.groupAt(index.row()).endsDay;
    case FirstGroupRole:
        return m_rows.groupAt(index.row()).firstGroup;
    case DayLabelRole:
        // The label depends on the current moment as well as the record, so it goes out of date at
        // midnight and onMinute announces this role for the rows.
        return m_formats->dayLabel(r.createdAt, now());
    case ExpandedRole:
        return m_rows.isExpanded(r.id);
    case CopiedRole:
        return m_rows.isCopied(r.id);
    default:
        return {};
    }
}

HomeModel::Row HomeModel::makeRow(const RemoteRecording &recording) const
{
    // Day and time are worked out once, when the row is made, and not on each data() call.
    return { recording, m_formats->day(recording.createdAt), m_formats->shortTime(recording.createdAt) };
}

void HomeModel::replaceAll(const QList<RemoteRecording> &recordings)
{
    const int before = rowCount();
    m_rows.replaceAll(recordings);
    if (before != rowCount())
        Q_EMIT countChanged();
    updateContentState();
}

void HomeModel::appendOlder(const QList<RemoteRecording> &recordings)
{
    // A page that added no row changes neither the count nor the content state.
    if (m_rows.appendOlder(recordings) == 0)
        return;
    Q_EMIT countChanged();
    updateContentState();
}

void HomeModel::onRecordingAdded(const QVariant &value)
{
    // The event carries a plain QVariant; a value of any other type is ignored instead of becoming
    // an empty recording.
    if (value.metaType() != QMetaType::fromType<RemoteRecording>())
        return;
    const auto recording = value.value<RemoteRecording>();
    // A load may have listed this dictation already. Returning here avoids a second row and also a
    // second count in today's totals.
    if (m_rows.contains(recording.id))
        return;
    // Goes to the top because the list runs newest first.
    m_rows.insert(0, recording);
    Q_EMIT countChanged();
    adjustToday(recording, +1);
    updateContentState();
}

void HomeModel::removeRecording(const QString &id)
{
    // Counted out of today's totals only when it was listed: the same dictation may have
    // gone already (a clear's reload), and counting it out twice would lose another's words.
    const std::optional<RemoteRecording> removed = m_rows.remove(id);
    if (!removed)
        return;
    Q_EMIT countChanged();
    adjustToday(*removed, -1);
    updateContentState();
}

int HomeModel::contentState() const
{
    return m_contentState;
}

void HomeModel::updateContentState()
{
    // Rows win over both a failed and a running load: with 20 rows held, a failed reload still
    // shows List. On an empty list an error comes before the spinner, and EmptyCard is left when
    // there is neither.
    int state = EmptyCard;
    if (m_loads.hasLoadError() && m_rows.isEmpty())
        state = ErrorCard;
    else if (!m_rows.isEmpty())
        state = List;
    else if (m_loads.isLoading())
        state = Spinner;
    if (state == m_contentState)
        return;
    m_contentState = state;
    Q_EMIT contentStateChanged();
}

// ---- Loads

void HomeModel::load()
{
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    if (m_services)
        runLoad(*m_services, this);
}

void HomeModel::showEarlier()
{
    if (!m_services)
        return;
    if (const auto ticket = m_loads.beginOlder())
        runOlder(*m_services, this, *ticket);
}

// Loads the first page and today's totals side by side. Both parameters are copies because the
// coroutine can outlive its caller, and page turns null when the model is destroyed.
QCoro::Task<void> HomeModel::runLoad(HomeServices services, QPointer<HomeModel> page)
{
    if (!page)
        co_return;
    page->m_loads.beginFirst();
    // Started before the first await, so the two requests overlap and a slow one does not delay
    // the start of the other.
    QCoro::Task<void> today = runLoadToday(services, page);
    std::optional<SayvoAPI::RecordingsPage> result;
    QString failure;
    try {
        result = co_await services.api.fetchRecordings(std::nullopt);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what()); // a service error's description
    }
    if (page) {
        if (result) {
            page->replaceAll(result->recordings);
            page->m_loads.firstArrived(std::move(result->nextBefore));
        } else {
            // The rows are left alone, so a failed reload keeps the list that was there.
            page->m_loads.firstFailed(failure);
        }
    }
    // The rows are already in place by now; only the end of the load waits for the totals.
    // runLoadToday catches service errors itself, so a failure there still reaches end().
    co_await std::move(today);
    if (page)
        page->m_loads.end();
}

QCoro::Task<void> HomeModel::runOlder(
    HomeServices services, QPointer<HomeModel> page, PageLoads::Ticket ticket)
{
    // Needs no null check: showEarlier passes this, and the coroutine runs straight to its first
    // await. The cursor is copied because a new first page may replace it during the wait.
    const std::optional<QString> cursor = page->m_loads.cursor();
    std::optional<SayvoAPI::RecordingsPage> result;
    try {
        result = co_await services.api.fetchRecordings(cursor);
    } catch (const std::exception &) {
    }
    if (!page)
        co_return;
    // A first page that replaced the list meanwhile makes this page stale.
    if (page->m_loads.isCurrent(ticket)) {
        if (result) {
            page->appendOlder(result->recordings);
            page->m_loads.olderArrived(std::move(result->nextBefore));
        } else {
            page->showNotice(QString::fromLatin1(couldNotLoadMore));
        }
    }
    // Runs for a stale or failed page too, so that the load begun in showEarlier is closed.
    page->m_loads.end();
}

QCoro::Task<void> HomeModel::runLoadToday(HomeServices services, QPointer<HomeModel> page)
{
    if (!page)
        co_return;
    // Fixed before the request goes out: a reply that arrives after midnight is still filed under
    // the day it counted, and the header can tell that it is old.
    const QDateTime since = page->m_formats->startOfDay(services.clock.now());
    std::optional<RecordingStats> stats;
    try {
        stats = co_await services.api.fetchRecordingStats(since);
    } catch (const std::exception &) {
        // Silent: the strip keeps what it shows.
    }
    if (page && stats)
        page->applyToday(since, *stats);
}

void HomeModel::applyToday(const QDateTime &since, const RecordingStats &stats)
{
    if (m_header->applyToday(since, stats))
        Q_EMIT statsChanged();
}

void HomeModel::refreshTodayIfNeeded(const QDateTime &now)
{
    // When a load has already brought the new day's totals, todayStart matches now and no second
    // request is made.
    if (!m_services || m_formats->sameDay(m_header->todayStart(), now))
        return;
    runLoadToday(*m_services, this);
}

void HomeModel::adjustToday(const RemoteRecording &recording, int factor)
{
    if (m_header->adjustToday(recording, factor))
        Q_EMIT statsChanged();
}

// ---- Delete and clear

void HomeModel::deleteRecording(const QString &id)
{
    // A second delete of the same dictation would fail on the service ("Couldn't delete")
    // for a dictation the first one removes.
    if (!m_services || m_deleting.contains(id))
        return;
    // Marked before the coroutine starts, because runDelete takes the mark away again; inserted
    // afterwards, it could stay behind and block the id.
    m_deleting.insert(id);
    runDelete(*m_services, this, id);
}

QCoro::Task<void> HomeModel::runDelete(HomeServices services, QPointer<HomeModel> page, QString id)
{
    bool deleted = false;
    try {
        co_await services.api.deleteRecording(id);
        deleted = true;
    } catch (const std::exception &) {
    }
    if (!page)
        co_return;
    // Cleared on success and failure alike, so a failed delete can be tried again.
    page->m_deleting.remove(id);
    if (deleted)
        page->removeRecording(id);
    else
        page->showNotice(QString::fromLatin1(couldNotDelete));
}

void HomeModel::clear(int days)
{
    // No value means no age limit: 7 is passed on as 7, while 0 or a negative number clears
    // everything.
    if (m_services)
        runClear(*m_services, this, days >= 1 ? std::optional<qint64>(days) : std::nullopt);
}

QCoro::Task<void> HomeModel::runClear(
    HomeServices services, QPointer<HomeModel> page, std::optional<qint64> days)
{
    std::optional<qint64> count;
    try {
        count = co_await services.api.deleteRecordings(days);
    } catch (const std::exception &) {
    }
    if (!page)
        co_return;
    // No count means the request failed. A count of 0 is a success and goes on to the reload and
    // its own notice.
    if (!count) {
        page->showNotice(QString::fromLatin1(couldNotClear));
        co_return;
    }
    // The list is reloaded before the notice appears, so the message does not stand above rows
    // that are already deleted. The page may go during this wait as well, hence the second check.
    co_await runLoad(services, page);
    if (page)
        page->showNotice(RecordingTexts::clearedNotice(*count));
}

// ---- Notices and row state

void HomeModel::showNotice(const QString &text)
{
    if (m_notice != text) {
        m_notice = text;
        Q_EMIT noticeChanged();
    }
    // Each notice's timer clears only its own text, so a newer notice keeps its full time.
    m_services->timers.singleShot(noticeMs, this, [this, text] {
        if (m_notice != text)
            return;
        m_notice.reset();
        Q_EMIT noticeChanged();
    });
}

void HomeModel::toggleExpanded(const QString &id)
{
    m_rows.toggleExpanded(id);
}

void HomeModel::copy(const QString &id)
{
    const int at = m_rows.indexOf(id);
    // The id may have left the list since the button was drawn; then the clipboard keeps its
    // content.
    if (!m_services || at < 0)
        return;
    m_services->clipboard.clear();
    m_services->clipboard.setText(m_rows.at(at).record.transcript);
    m_rows.setCopied(id, true);
    // Every press ends its own "Copied", so two presses 1 s apart end it 1.2 s after the first.
    m_services->timers.singleShot(copiedMs, this, [this, id] { m_rows.setCopied(id, false); });
}

// ---- The header

void HomeModel::scheduleMinute()
{
    const qint64 ms = now().toMSecsSinceEpoch();
    // Aims at the next full minute: at 45,500 ms into a minute it waits 14,500 ms, and exactly on
    // the minute a full 60,000. Working it out anew on each tick keeps delays from adding up.
    m_minute->start(minuteMs - ms % minuteMs);
}

void HomeModel::onMinute()
{
    const QDateTime at = now();
    const QDateTime key = m_formats->startOfDay(at);
    // True on the first tick of a new day: the day labels are rewritten and the totals fetched for
    // the new day.
    if (key != m_dayKey) {
        m_dayKey = key;
        m_rows.allChanged(DayLabelRole);
        refreshTodayIfNeeded(at);
    }
    // Sent every minute because the texts depend on the time: the greeting changes at set hours,
    // and the totals fall to zero at midnight even before new ones arrive.
    Q_EMIT headerChanged();
    Q_EMIT statsChanged();
    scheduleMinute();
}

std::optional<RecordingStats> HomeModel::today() const
{
    return m_header ? m_header->today() : std::nullopt;
}

QDateTime HomeModel::todayStart() const
{
    return m_header ? m_header->todayStart() : QDateTime();
}

QString HomeModel::dateLine() const
{
    return m_header ? m_header->dateLine(now()) : QString();
}

QString HomeModel::greeting() const
{
    // bind sets m_services before m_header, so a header also guarantees the services used below.
    if (!m_header)
        return {};
    const auto &user = m_services->auth.user();
    // With nobody signed in, or a user without a name, the empty string makes the greeting end
    // without a comma.
    return m_header->greeting(now(), user && user->name ? *user->name : QString());
}

QString HomeModel::hintKey() const
{
    return m_services ? KeyNames::pushToTalkKeyName(m_services->defaults.pushToTalkKeyCode()) : QString();
}

QString HomeModel::hintMarkup() const
{
    return HomeHeader::hintMarkup(hintKey());
}

QString HomeModel::wordsText() const
{
    return m_header ? m_header->wordsText(now()) : QString();
}

QString HomeModel::wordsLabel() const
{
    return HomeHeader::wordsLabel(m_header ? m_header->shown(now()).words : 0);
}

QString HomeModel::dictationsText() const
{
    return m_header ? m_header->dictationsText(now()) : QString();
}

QString HomeModel::dictationsLabel() const
{
    return HomeHeader::dictationsLabel(m_header ? m_header->shown(now()).dictations : 0);
}

QString HomeModel::minutesText() const
{
    return m_header ? m_header->minutesText(now()) : QString();
}
