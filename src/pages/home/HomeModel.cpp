#include "pages/home/HomeModel.h"

#include "base/AppEvents.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Formats.h"
#include "base/QmlInstances.h"
#include "base/Timers.h"
#include "base/Wording.h"
#include "dictation/KeyNames.h"
#include "pages/common/PagesLog.h"
#include "platform/Clipboard.h"
#include "service/AuthStore.h"
#include "service/SayvoAPI.h"
#include "shell/kit/Palette.h"

#include <QColor>
#include <QQmlEngine>
#include <algorithm>

HomeModel::HomeModel(QObject *parent)
    : QAbstractListModel(parent)
{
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
    const auto find = [engine]<typename T>(T *) { return QmlInstances::lookup<T>(engine); };
    SayvoAPI *api = find(static_cast<SayvoAPI *>(nullptr));
    AuthStore *auth = find(static_cast<AuthStore *>(nullptr));
    AppEvents *events = find(static_cast<AppEvents *>(nullptr));
    Defaults *defaults = find(static_cast<Defaults *>(nullptr));
    Clock *clock = find(static_cast<Clock *>(nullptr));
    Timers *timers = find(static_cast<Timers *>(nullptr));
    Clipboard *clipboard = find(static_cast<Clipboard *>(nullptr));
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
    m_services.emplace(services);
    if (!formats) {
        m_ownFormats = std::make_unique<Formats>();
        formats = m_ownFormats.get();
    }
    m_formats = formats;
    m_todayStart = m_formats->startOfDay(now());
    m_dayKey = m_todayStart;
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
    return parent.isValid() ? 0 : int(m_rows.size());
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
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &row = m_rows[size_t(index.row())];
    const RemoteRecording &r = row.recording;
    switch (role) {
    case RecordingIdRole:
        return r.id;
    case TimeRole:
        return row.time;
    case TranscriptRole:
        return r.transcript;
    case HasHeardRole:
        return heardLine(r).has_value();
    case HeardRole:
        return heardLine(r).value_or(QString());
    case DetailsRole:
        return detailsLine(r, *m_formats);
    case StartsDayRole:
        return m_groups[size_t(index.row())].startsDay;
    case EndsDayRole:
        return m_groups[size_t(index.row())].endsDay;
    case FirstGroupRole:
        return m_groups[size_t(index.row())].firstGroup;
    case DayLabelRole:
        return m_formats->dayLabel(r.createdAt, now());
    case ExpandedRole:
        return m_expanded.contains(r.id);
    case CopiedRole:
        return m_copied.contains(r.id);
    default:
        return {};
    }
}

QList<RemoteRecording> HomeModel::recordings() const
{
    QList<RemoteRecording> list;
    list.reserve(qsizetype(m_rows.size()));
    for (const Row &row : m_rows)
        list.append(row.recording);
    return list;
}

HomeModel::Row HomeModel::makeRow(const RemoteRecording &recording) const
{
    return { recording, m_formats->day(recording.createdAt), m_formats->shortTime(recording.createdAt) };
}

void HomeModel::regroup()
{
    // One pass: a row starts a group when its day differs from the row above, so dictations
    // of one day that are not next to each other form groups of their own.
    const size_t n = m_rows.size();
    std::vector<Group> groups(n);
    for (size_t i = 0; i < n; ++i) {
        groups[i].startsDay = i == 0 || m_rows[i].day != m_rows[i - 1].day;
        groups[i].endsDay = i + 1 == n || m_rows[i].day != m_rows[i + 1].day;
        groups[i].firstGroup = i == 0;
    }
    size_t first = n;
    size_t last = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i < m_groups.size() && m_groups[i] == groups[i])
            continue;
        first = std::min(first, i);
        last = i;
    }
    m_groups = std::move(groups);
    if (first < n)
        Q_EMIT dataChanged(index(int(first)), index(int(last)),
            { StartsDayRole, EndsDayRole, FirstGroupRole, DayLabelRole });
}

void HomeModel::replaceAll(const QList<RemoteRecording> &recordings)
{
    const int before = rowCount();
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(size_t(recordings.size()));
    m_listed.clear();
    for (const RemoteRecording &r : recordings) {
        m_rows.push_back(makeRow(r));
        m_listed.insert(r.id);
    }
    m_groups.clear();
    regroup();
    endResetModel();
    // A row that left the list loses its state.
    const auto prune = [this](QSet<QString> &ids) {
        ids.removeIf([this](const QString &id) { return !m_listed.contains(id); });
    };
    prune(m_expanded);
    prune(m_copied);
    if (before != rowCount())
        Q_EMIT countChanged();
    updateContentState();
}

void HomeModel::appendOlder(const QList<RemoteRecording> &recordings)
{
    // Skips what was listed before this page arrived.
    std::vector<Row> fresh;
    for (const RemoteRecording &r : recordings)
        if (!m_listed.contains(r.id))
            fresh.push_back(makeRow(r));
    if (fresh.empty())
        return;
    const int at = rowCount();
    beginInsertRows({}, at, at + int(fresh.size()) - 1);
    for (Row &row : fresh) {
        m_listed.insert(row.recording.id);
        m_rows.push_back(std::move(row));
        m_groups.push_back({});
    }
    endInsertRows();
    regroup();
    Q_EMIT countChanged();
    updateContentState();
}

void HomeModel::onRecordingAdded(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<RemoteRecording>())
        return;
    const auto recording = value.value<RemoteRecording>();
    if (m_listed.contains(recording.id))
        return;
    beginInsertRows({}, 0, 0);
    m_rows.insert(m_rows.begin(), makeRow(recording));
    m_groups.insert(m_groups.begin(), Group {});
    m_listed.insert(recording.id);
    endInsertRows();
    regroup();
    Q_EMIT countChanged();
    adjustToday(recording, +1);
    updateContentState();
}

void HomeModel::removeRecording(const QString &id)
{
    // Counted out of today's totals only when it was listed: the same dictation may have
    // gone already (a clear's reload), and counting it out twice would lose another's words.
    if (!m_listed.contains(id))
        return;
    std::optional<RemoteRecording> removed;
    for (int i = rowCount() - 1; i >= 0; --i) {
        if (m_rows[size_t(i)].recording.id != id)
            continue;
        beginRemoveRows({}, i, i);
        removed = std::move(m_rows[size_t(i)].recording);
        m_rows.erase(m_rows.begin() + i);
        m_groups.erase(m_groups.begin() + i);
        endRemoveRows();
    }
    m_listed.remove(id);
    m_expanded.remove(id);
    m_copied.remove(id);
    regroup();
    Q_EMIT countChanged();
    if (removed)
        adjustToday(*removed, -1);
    updateContentState();
}

int HomeModel::contentState() const
{
    return m_contentState;
}

void HomeModel::updateContentState()
{
    int state = EmptyCard;
    if (m_loads.hasLoadError() && m_rows.empty())
        state = ErrorCard;
    else if (!m_rows.empty())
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

QCoro::Task<void> HomeModel::runLoad(HomeServices services, QPointer<HomeModel> page)
{
    if (!page)
        co_return;
    page->m_loads.beginFirst();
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
            page->m_loads.firstFailed(failure);
        }
    }
    co_await std::move(today);
    if (page)
        page->m_loads.end();
}

QCoro::Task<void> HomeModel::runOlder(
    HomeServices services, QPointer<HomeModel> page, PageLoads::Ticket ticket)
{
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
    page->m_loads.end();
}

QCoro::Task<void> HomeModel::runLoadToday(HomeServices services, QPointer<HomeModel> page)
{
    if (!page)
        co_return;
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
    // The totals of a day before the one shown came from a load started before midnight
    // that finished late: applied, they would leave the strip at zeros all day.
    if (m_today && since < m_todayStart)
        return;
    m_todayStart = since;
    m_today = stats;
    Q_EMIT statsChanged();
}

void HomeModel::refreshTodayIfNeeded(const QDateTime &now)
{
    if (!m_services || m_formats->sameDay(m_todayStart, now))
        return;
    runLoadToday(*m_services, this);
}

void HomeModel::adjustToday(const RemoteRecording &recording, int factor)
{
    if (!m_today || !m_formats->sameDay(recording.createdAt, m_todayStart))
        return;
    const auto clamp = [](qint64 v) { return std::max<qint64>(0, v); };
    m_today->dictations = clamp(m_today->dictations + factor);
    m_today->words = clamp(m_today->words + factor * recording.words);
    m_today->durationMs = clamp(m_today->durationMs + factor * recording.durationMs);
    Q_EMIT statsChanged();
}

// ---- Delete and clear

void HomeModel::deleteRecording(const QString &id)
{
    // A second delete of the same dictation would fail on the service ("Couldn't delete")
    // for a dictation the first one removes.
    if (!m_services || m_deleting.contains(id))
        return;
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
    page->m_deleting.remove(id);
    if (deleted)
        page->removeRecording(id);
    else
        page->showNotice(QString::fromLatin1(couldNotDelete));
}

void HomeModel::clear(int days)
{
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
    if (!count) {
        page->showNotice(QString::fromLatin1(couldNotClear));
        co_return;
    }
    co_await runLoad(services, page);
    if (page)
        page->showNotice(clearedNotice(*count));
}

QString HomeModel::clearedNotice(qint64 count)
{
    if (count < 1)
        return QString::fromLatin1(nothingToClear);
    return QStringLiteral("Cleared %1 dictation%2")
        .arg(QString::number(count), count == 1 ? QString() : QStringLiteral("s"));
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
    if (!m_listed.contains(id))
        return;
    if (!m_expanded.remove(id))
        m_expanded.insert(id);
    rowStateChanged(id, ExpandedRole);
}

void HomeModel::copy(const QString &id)
{
    if (!m_services || !m_listed.contains(id))
        return;
    const auto row
        = std::find_if(m_rows.begin(), m_rows.end(), [&id](const Row &r) { return r.recording.id == id; });
    m_services->clipboard.clear();
    m_services->clipboard.setText(row->recording.transcript);
    setCopied(id, true);
    // Every press ends its own "Copied", so two presses 1 s apart end it 1.2 s after the first.
    m_services->timers.singleShot(copiedMs, this, [this, id] { setCopied(id, false); });
}

void HomeModel::setCopied(const QString &id, bool copied)
{
    if (copied == m_copied.contains(id) || (copied && !m_listed.contains(id)))
        return;
    if (copied)
        m_copied.insert(id);
    else
        m_copied.remove(id);
    rowStateChanged(id, CopiedRole);
}

void HomeModel::rowStateChanged(const QString &id, int role)
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].recording.id == id)
            Q_EMIT dataChanged(index(int(i)), index(int(i)), { role });
}

std::optional<QString> HomeModel::heardLine(const RemoteRecording &recording)
{
    if (!recording.rawTranscript || *recording.rawTranscript == recording.transcript)
        return std::nullopt;
    return QStringLiteral("Heard: ") + *recording.rawTranscript;
}

QString HomeModel::detailsLine(const RemoteRecording &r, const Formats &formats)
{
    QStringList pieces;
    if (r.appName)
        pieces.append(QStringLiteral("In ") + *r.appName);
    pieces.append(
        QString::number(r.words) + (r.words == 1 ? QStringLiteral(" word") : QStringLiteral(" words")));
    pieces.append(formats.ratio(r.durationMs, 1000, 1) + QStringLiteral(" s spoken"));
    if (r.latencyMs)
        pieces.append(QStringLiteral("ready in ") + QString::number(*r.latencyMs) + QStringLiteral(" ms"));
    return pieces.join(QStringLiteral("  \u00B7  "));
}

// ---- The header

void HomeModel::scheduleMinute()
{
    const qint64 ms = now().toMSecsSinceEpoch();
    m_minute->start(minuteMs - ms % minuteMs);
}

void HomeModel::onMinute()
{
    const QDateTime at = now();
    const QDateTime key = m_formats->startOfDay(at);
    if (key != m_dayKey) {
        m_dayKey = key;
        if (!m_rows.empty())
            Q_EMIT dataChanged(index(0), index(rowCount() - 1), { DayLabelRole });
        refreshTodayIfNeeded(at);
    }
    Q_EMIT headerChanged();
    Q_EMIT statsChanged();
    scheduleMinute();
}

QString HomeModel::dateLine() const
{
    return m_services ? m_formats->date(now(), QString::fromLatin1(Formats::weekdayMonthDay)) : QString();
}

QString HomeModel::greetingFor(int hour, const QString &name)
{
    QString text;
    if (hour >= 5 && hour <= 11)
        text = QStringLiteral("Good morning");
    else if (hour >= 12 && hour <= 16)
        text = QStringLiteral("Good afternoon");
    else if (hour >= 17 && hour <= 23)
        text = QStringLiteral("Good evening");
    else
        text = QStringLiteral("Hello");
    if (!name.isEmpty())
        text += QStringLiteral(", ") + name;
    return text;
}

QString HomeModel::greeting() const
{
    if (!m_services)
        return {};
    const auto &user = m_services->auth.user();
    const QString name = user && user->name ? *user->name : QString();
    return greetingFor(now().toTimeZone(m_formats->timeZone()).time().hour(), name);
}

QString HomeModel::hintKey() const
{
    return m_services ? KeyNames::pushToTalkKeyName(m_services->defaults.pushToTalkKeyCode()) : QString();
}

QString HomeModel::hintBefore()
{
    return QStringLiteral("Hold ");
}

QString HomeModel::hintAfter()
{
    return QStringLiteral(" anywhere on your %1, speak, and let go. Double-press it to go hands-free.")
        .arg(QString::fromLatin1(Wording::computer));
}

// ---- The statistics strip

namespace {

// Today's values, or zeros while the totals count another day.
RecordingStats shown(const std::optional<RecordingStats> &today, const QDateTime &todayStart,
    const QDateTime &now, const Formats &formats)
{
    if (today && formats.sameDay(todayStart, now))
        return *today;
    return {};
}

} // namespace

QString HomeModel::wordsText() const
{
    return m_services ? m_formats->integer(shown(m_today, m_todayStart, now(), *m_formats).words) : QString();
}

QString HomeModel::wordsLabel() const
{
    const qint64 words = m_services ? shown(m_today, m_todayStart, now(), *m_formats).words : 0;
    return words == 1 ? QStringLiteral("word today") : QStringLiteral("words today");
}

QString HomeModel::dictationsText() const
{
    return m_services ? m_formats->integer(shown(m_today, m_todayStart, now(), *m_formats).dictations)
                      : QString();
}

QString HomeModel::dictationsLabel() const
{
    const qint64 count = m_services ? shown(m_today, m_todayStart, now(), *m_formats).dictations : 0;
    return count == 1 ? QStringLiteral("dictation") : QStringLiteral("dictations");
}

QString HomeModel::minutesText() const
{
    return m_services ? m_formats->minutes(shown(m_today, m_todayStart, now(), *m_formats).durationMs)
                      : QString();
}

QString HomeModel::hintMarkup() const
{
    return hintBefore().toHtmlEscaped()
        + QStringLiteral("<b><font color=\"%1\">").arg(QColor(Palette::ink).name())
        + hintKey().toHtmlEscaped() + QStringLiteral("</font></b>") + hintAfter().toHtmlEscaped();
}
