#include "pages/notes/NotesModel.h"

#include "base/AppEvents.h"
#include "base/Clock.h"
#include "base/Formats.h"
#include "base/QmlInstances.h"
#include "base/Timers.h"
#include "pages/common/PagesLog.h"
#include "pages/notes/AudioPlayer.h"
#include "pages/notes/NoteAudioCache.h"
#include "pages/notes/NotePlayer.h"
#include "platform/Clipboard.h"
#include "recorder/RecorderManager.h"
#include "service/SayvoAPI.h"

#include <QQmlEngine>
#include <algorithm>

NotesModel::NotesModel(QObject *parent)
    : QAbstractListModel(parent)
{
    connect(&m_loads, &PageLoads::isLoadingChanged, this, &NotesModel::updateContentState);
    connect(&m_loads, &PageLoads::loadErrorChanged, this, &NotesModel::updateContentState);
}

NotesModel::NotesModel(const NotesServices &services, const Formats *formats, QObject *parent)
    : NotesModel(parent)
{
    bind(services, formats);
}

NotesModel::~NotesModel() = default;

void NotesModel::classBegin()
{
    QQmlEngine *engine = qmlEngine(this);
    const auto find = [engine]<typename T>(T *) { return QmlInstances::lookup<T>(engine); };
    SayvoAPI *api = find(static_cast<SayvoAPI *>(nullptr));
    AppEvents *events = find(static_cast<AppEvents *>(nullptr));
    RecorderState *recorders = find(static_cast<RecorderManager *>(nullptr));
    if (!recorders)
        recorders = find(static_cast<RecorderState *>(nullptr));
    Clock *clock = find(static_cast<Clock *>(nullptr));
    Timers *timers = find(static_cast<Timers *>(nullptr));
    Clipboard *clipboard = find(static_cast<Clipboard *>(nullptr));
    if (!api || !events || !recorders || !clock || !timers || !clipboard) {
        qCWarning(lcPages) << "The Notes page has no service to talk to";
        return;
    }
    // The players and the cache folder are the real ones unless the engine carries others
    // (the screenshot tool's).
    AudioPlayers *audio = find(static_cast<AudioPlayers *>(nullptr));
    if (!audio) {
        m_ownAudio = std::make_unique<MediaAudioPlayers>();
        audio = m_ownAudio.get();
    }
    NoteAudioCache *cache = find(static_cast<NoteAudioCache *>(nullptr));
    if (!cache) {
        m_ownCache = std::make_unique<NoteAudioCache>();
        cache = m_ownCache.get();
    }
    bind({ *api, *events, *recorders, *clock, *timers, *clipboard, *audio, *cache },
        find(static_cast<Formats *>(nullptr)));
}

void NotesModel::componentComplete()
{
    if (!m_services)
        return;
    m_shown = true;
    load();
}

void NotesModel::bind(const NotesServices &services, const Formats *formats)
{
    m_services.emplace(services);
    if (!formats) {
        m_ownFormats = std::make_unique<Formats>();
        formats = m_ownFormats.get();
    }
    m_formats = formats;
    m_player = std::make_unique<NotePlayer>(services.api, services.audio, services.cache);
    connect(&services.events, &AppEvents::sayvoNoteAdded, this, &NotesModel::onNoteAdded);
    connect(&services.recorders, &RecorderState::statesChanged, this, &NotesModel::updateBanner);
    connect(&services.recorders, &RecorderState::devicesChanged, this, &NotesModel::updateContentState);
    m_pollTimer = services.timers.createTimer(this);
    connect(m_pollTimer, &Timer::timeout, this, &NotesModel::onPollTimer);
    m_minute = services.timers.createTimer(this);
    connect(m_minute, &Timer::timeout, this, &NotesModel::onMinute);
    m_minute->setRepeating(true);
    m_minute->start(minuteMs);
    updateBanner();
    updateContentState();
}

// ---- The list

int NotesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QHash<int, QByteArray> NotesModel::roleNames() const
{
    return { { NoteIdRole, "noteId" }, { TitleRole, "title" }, { MetaRole, "meta" },
        { BodyKindRole, "bodyKind" }, { BodyTextRole, "bodyText" }, { CanPlayRole, "canPlay" },
        { CanCopyRole, "canCopy" }, { StartsDayRole, "startsDay" }, { EndsDayRole, "endsDay" },
        { DayLabelRole, "dayLabel" }, { ExpandedRole, "expanded" }, { CopiedRole, "copied" },
        { EditingRole, "editing" }, { DraftRole, "draft" } };
}

QVariant NotesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &row = m_rows[size_t(index.row())];
    const RemoteNote &n = row.note;
    switch (role) {
    case NoteIdRole:
        return n.id;
    case TitleRole:
        return displayTitle(n);
    case MetaRole:
        return metaLine(n, *m_formats);
    case BodyKindRole:
        return int(bodyKind(n));
    case BodyTextRole:
        return bodyText(n);
    case CanPlayRole:
        return canPlay(n);
    case CanCopyRole:
        return canCopy(n);
    case StartsDayRole:
        return m_groups[size_t(index.row())].startsDay;
    case EndsDayRole:
        return m_groups[size_t(index.row())].endsDay;
    case DayLabelRole:
        return m_formats->dayLabel(n.recordedAt, m_services->clock.now());
    case ExpandedRole:
        return m_expanded.contains(n.id);
    case CopiedRole:
        return m_copied.contains(n.id);
    case EditingRole:
        return m_editing.contains(n.id);
    case DraftRole:
        return m_editing.value(n.id).draft;
    default:
        return {};
    }
}

QList<RemoteNote> NotesModel::notes() const
{
    QList<RemoteNote> list;
    list.reserve(qsizetype(m_rows.size()));
    for (const Row &row : m_rows)
        list.append(row.note);
    return list;
}

NotesModel::Row NotesModel::makeRow(const RemoteNote &note) const
{
    return { note, m_formats->day(note.recordedAt) };
}

int NotesModel::indexOf(const QString &id) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].note.id == id)
            return int(i);
    return -1;
}

void NotesModel::regroup()
{
    // A group is a run of notes of one day; newest first, that is one group per day.
    const size_t n = m_rows.size();
    std::vector<Group> groups(n);
    for (size_t i = 0; i < n; ++i) {
        groups[i].startsDay = i == 0 || m_rows[i].day != m_rows[i - 1].day;
        groups[i].endsDay = i + 1 == n || m_rows[i].day != m_rows[i + 1].day;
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
        Q_EMIT dataChanged(index(int(first)), index(int(last)), { StartsDayRole, EndsDayRole, DayLabelRole });
}

void NotesModel::listChanged()
{
    regroup();
    // A row that left the list loses its state.
    QSet<QString> listed;
    for (const Row &row : m_rows)
        listed.insert(row.note.id);
    m_expanded.removeIf([&listed](const QString &id) { return !listed.contains(id); });
    m_copied.removeIf([&listed](const QString &id) { return !listed.contains(id); });
    m_editing.removeIf([&listed](const auto &it) { return !listed.contains(it.key()); });
    Q_EMIT countChanged();
    updateContentState();
    updateAnyProcessing();
}

void NotesModel::replaceAll(const QList<RemoteNote> &notes)
{
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(size_t(notes.size()));
    for (const RemoteNote &n : notes)
        m_rows.push_back(makeRow(n));
    m_groups.clear();
    regroup();
    endResetModel();
    listChanged();
}

void NotesModel::appendOlder(const QList<RemoteNote> &notes)
{
    std::vector<Row> fresh;
    QSet<QString> seen;
    for (const Row &row : m_rows)
        seen.insert(row.note.id);
    for (const RemoteNote &n : notes) {
        if (seen.contains(n.id))
            continue;
        seen.insert(n.id);
        fresh.push_back(makeRow(n));
    }
    if (fresh.empty())
        return;
    const int at = rowCount();
    beginInsertRows({}, at, at + int(fresh.size()) - 1);
    for (Row &row : fresh) {
        m_rows.push_back(std::move(row));
        m_groups.push_back({});
    }
    endInsertRows();
    listChanged();
}

void NotesModel::insertNote(const RemoteNote &note)
{
    if (indexOf(note.id) >= 0) {
        replaceNote(note);
        return;
    }
    // Before the first note recorded strictly earlier: a note of the same instant goes after.
    const auto before = std::find_if(m_rows.begin(), m_rows.end(),
        [&note](const Row &row) { return row.note.recordedAt < note.recordedAt; });
    const int at = int(before - m_rows.begin());
    beginInsertRows({}, at, at);
    m_rows.insert(m_rows.begin() + at, makeRow(note));
    m_groups.insert(m_groups.begin() + at, Group {});
    endInsertRows();
    listChanged();
}

void NotesModel::replaceNote(const RemoteNote &note)
{
    const int at = indexOf(note.id);
    if (at < 0 || m_rows[size_t(at)].note == note)
        return;
    m_rows[size_t(at)] = makeRow(note);
    Q_EMIT dataChanged(index(at), index(at));
    regroup();
    updateAnyProcessing();
}

void NotesModel::removeNote(const QString &id)
{
    bool removed = false;
    for (int i = rowCount() - 1; i >= 0; --i) {
        if (m_rows[size_t(i)].note.id != id)
            continue;
        beginRemoveRows({}, i, i);
        m_rows.erase(m_rows.begin() + i);
        m_groups.erase(m_groups.begin() + i);
        endRemoveRows();
        removed = true;
    }
    if (removed)
        listChanged();
}

void NotesModel::onNoteAdded(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<RemoteNote>())
        return;
    insertNote(value.value<RemoteNote>());
}

void NotesModel::onMinute()
{
    // "Today" becomes "Yesterday" at midnight.
    if (!m_rows.empty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), { DayLabelRole });
}

// ---- Page state

void NotesModel::updateContentState()
{
    int state = SetUpPrompt;
    if (m_loads.hasLoadError() && m_rows.empty())
        state = ErrorBlock;
    else if (!m_rows.empty())
        state = List;
    else if (m_loads.isLoading())
        state = Spinner;
    else if (m_services && !m_services->recorders.devices().isEmpty())
        state = NoNotes;
    if (state == m_contentState)
        return;
    m_contentState = state;
    Q_EMIT contentStateChanged();
}

std::pair<NotesModel::BannerKind, QString> NotesModel::banner(const RecorderState &recorders)
{
    const auto &states = recorders.states();
    for (auto it = states.begin(); it != states.end(); ++it) {
        if (!it->sync)
            continue;
        const RecorderState::SyncProgress &sync = *it->sync;
        if (sync.uploading)
            return { SyncBanner, QStringLiteral("Uploading a note from your recorder\u2026") };
        return { SyncBanner,
            QStringLiteral("Copying note %1 of %2 from your recorder\u2026").arg(sync.note).arg(sync.of) };
    }
    qint64 waiting = 0;
    for (const RecorderState::DeviceState &state : states)
        if (state.connection == RecorderState::Connection::connected)
            waiting += state.notesWaiting;
    if (waiting <= 0)
        return { NoBanner, QString() };
    if (waiting == 1)
        return { WaitingBanner, QStringLiteral("1 note is waiting on your recorder.") };
    return { WaitingBanner,
        QString::number(waiting) + QStringLiteral(" notes are waiting on your recorder.") };
}

void NotesModel::updateBanner()
{
    const auto [kind, text] = banner(m_services->recorders);
    if (kind == m_bannerKind && text == m_bannerText)
        return;
    m_bannerKind = kind;
    m_bannerText = text;
    Q_EMIT bannerChanged();
}

// ---- Loads

void NotesModel::load()
{
    if (m_services)
        runLoad(*m_services, this);
}

void NotesModel::showEarlier()
{
    if (!m_services)
        return;
    if (const auto ticket = m_loads.beginOlder())
        runOlder(*m_services, this, *ticket);
}

QCoro::Task<void> NotesModel::runLoad(NotesServices services, QPointer<NotesModel> page)
{
    page->m_loads.beginFirst();
    std::optional<SayvoAPI::NotesPage> result;
    QString failure;
    try {
        result = co_await services.api.fetchNotes(std::nullopt);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what()); // a service error's description
    }
    if (!page)
        co_return;
    if (result) {
        page->replaceAll(result->notes);
        page->m_loads.firstArrived(std::move(result->nextBefore));
    } else {
        page->m_loads.firstFailed(failure);
    }
    page->m_loads.end();
}

QCoro::Task<void> NotesModel::runOlder(
    NotesServices services, QPointer<NotesModel> page, PageLoads::Ticket ticket)
{
    const std::optional<QString> cursor = page->m_loads.cursor();
    std::optional<SayvoAPI::NotesPage> result;
    try {
        result = co_await services.api.fetchNotes(cursor);
    } catch (const std::exception &) {
        // Silent: "Show earlier" stays for another try.
    }
    if (!page)
        co_return;
    // A first page that replaced the list meanwhile (the reload after a failed delete, "Try
    // again") makes this page stale: appended, it would bring back notes that reload dropped.
    if (result && page->m_loads.isCurrent(ticket)) {
        page->appendOlder(result->notes);
        page->m_loads.olderArrived(std::move(result->nextBefore));
    }
    page->m_loads.end();
}

// ---- The poll of the notes in transcription

void NotesModel::updateAnyProcessing()
{
    const bool any = std::any_of(m_rows.begin(), m_rows.end(),
        [](const Row &row) { return row.note.status == QLatin1String(processing); });
    if (any == m_anyProcessing)
        return;
    m_anyProcessing = any;
    // A new poll: the old one stops before its next request; the new one waits 3 s first.
    ++m_pollGeneration;
    m_passWaiting = false;
    if (m_pollTimer) {
        m_pollTimer->stop();
        if (m_anyProcessing && m_shown)
            m_pollTimer->start(pollMs);
    }
    Q_EMIT anyProcessingChanged();
}

void NotesModel::onPollTimer()
{
    if (!m_services || !m_anyProcessing)
        return;
    // The pass of an earlier poll still waits for its answer: this one asks once it is in.
    if (m_passRunning) {
        m_passWaiting = true;
        return;
    }
    runPass(*m_services, this, m_pollGeneration);
}

QCoro::Task<void> NotesModel::runPass(NotesServices services, QPointer<NotesModel> page, quint64 generation)
{
    page->m_passRunning = true;
    QStringList ids;
    for (const Row &row : page->m_rows)
        if (row.note.status == QLatin1String(processing))
            ids.append(row.note.id);
    for (const QString &id : ids) {
        if (page->m_pollGeneration != generation)
            break;
        std::optional<RemoteNote> fetched;
        try {
            fetched = co_await services.api.fetchNote(id);
        } catch (const std::exception &) {
            // Asked for again in the next pass.
        }
        if (!page)
            co_return;
        // Applied by id to the list as it is now: a note deleted meanwhile stays gone.
        if (fetched && fetched->id == id)
            page->replaceNote(*fetched);
    }
    page->m_passRunning = false;
    if (!page->m_anyProcessing)
        co_return;
    if (page->m_pollGeneration == generation) {
        page->m_pollTimer->start(pollMs);
    } else if (page->m_passWaiting) {
        page->m_passWaiting = false;
        runPass(services, page, page->m_pollGeneration);
    }
}

// ---- Delete and rename

void NotesModel::deleteNote(const QString &id)
{
    if (!m_services)
        return;
    if (m_player->playing() == id)
        m_player->stop();
    removeNote(id);
    runDelete(*m_services, this, id);
}

QCoro::Task<void> NotesModel::runDelete(NotesServices services, QPointer<NotesModel> page, QString id)
{
    ++page->m_calls;
    bool deleted = false;
    try {
        co_await services.api.deleteNote(id);
        deleted = true;
    } catch (const std::exception &) {
    }
    if (deleted)
        services.cache.remove(id); // its audio is the account's no longer
    if (!page)
        co_return;
    --page->m_calls;
    // The note comes back if the service still has it; earlier pages go.
    if (!deleted)
        page->load();
}

void NotesModel::beginTitleEdit(const QString &id)
{
    const int at = indexOf(id);
    if (at < 0)
        return;
    m_editing.insert(id, { m_rows[size_t(at)].note.title.value_or(QString()) });
    rowStateChanged(id, { EditingRole, DraftRole });
}

void NotesModel::setTitleDraft(const QString &id, const QString &text)
{
    const auto it = m_editing.find(id);
    if (it == m_editing.end() || it->draft == text)
        return;
    it->draft = text;
    rowStateChanged(id, { DraftRole });
}

void NotesModel::commitTitleEdit(const QString &id)
{
    const auto it = m_editing.find(id);
    if (it == m_editing.end())
        return;
    const QString title = it->draft;
    m_editing.erase(it);
    rowStateChanged(id, { EditingRole, DraftRole });
    // Sent as typed, spaces and all, even unchanged; an empty field sends nothing.
    if (!title.isEmpty() && m_services)
        runRename(*m_services, this, id, title);
}

QCoro::Task<void> NotesModel::runRename(
    NotesServices services, QPointer<NotesModel> page, QString id, QString title)
{
    ++page->m_calls;
    std::optional<RemoteNote> renamed;
    try {
        renamed = co_await services.api.renameNote(id, title);
    } catch (const std::exception &) {
        // The row keeps the old title.
    }
    if (!page)
        co_return;
    --page->m_calls;
    if (renamed && renamed->id == id)
        page->replaceNote(*renamed);
}

// ---- Row state

void NotesModel::toggleExpanded(const QString &id)
{
    if (indexOf(id) < 0)
        return;
    if (!m_expanded.remove(id))
        m_expanded.insert(id);
    rowStateChanged(id, { ExpandedRole });
}

void NotesModel::copy(const QString &id)
{
    const int at = indexOf(id);
    if (!m_services || at < 0 || !canCopy(m_rows[size_t(at)].note))
        return;
    m_services->clipboard.clear();
    m_services->clipboard.setText(*m_rows[size_t(at)].note.transcript);
    setCopied(id, true);
    // Never cancelled: after two presses, "Copied" ends 1.5 s after the first.
    m_services->timers.singleShot(copiedMs, this, [this, id] { setCopied(id, false); });
}

void NotesModel::setCopied(const QString &id, bool copied)
{
    if (copied == m_copied.contains(id))
        return;
    if (copied)
        m_copied.insert(id);
    else
        m_copied.remove(id);
    rowStateChanged(id, { CopiedRole });
}

void NotesModel::togglePlayback(const QString &id)
{
    if (m_player)
        m_player->toggle(id);
}

void NotesModel::rowStateChanged(const QString &id, const QList<int> &roles)
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].note.id == id)
            Q_EMIT dataChanged(index(int(i)), index(int(i)), roles);
}

// ---- The row's texts

QString NotesModel::displayTitle(const RemoteNote &note)
{
    if (note.title && !note.title->isEmpty())
        return *note.title;
    if (note.status == QLatin1String(processing))
        return QStringLiteral("New note");
    if (note.status == QLatin1String(empty))
        return QStringLiteral("Silent note");
    return QStringLiteral("Note");
}

QString NotesModel::durationText(qint64 durationMs)
{
    const qint64 seconds = durationMs / 1000;
    if (durationMs < 60000)
        return QString::number(seconds) + QStringLiteral(" s");
    return QString::number(seconds / 60) + QStringLiteral(" min ") + QString::number(seconds % 60)
        + QStringLiteral(" s");
}

QString NotesModel::metaLine(const RemoteNote &note, const Formats &formats)
{
    return formats.shortTime(note.recordedAt) + QStringLiteral(" \u00B7 ") + durationText(note.durationMs);
}

NotesModel::BodyKind NotesModel::bodyKind(const RemoteNote &note)
{
    if (note.status == QLatin1String(processing))
        return Transcribing;
    if (note.status == QLatin1String(noWords) || note.status == QLatin1String(failed))
        return Warning;
    if (note.status == QLatin1String(empty))
        return Muted;
    return note.transcript && !note.transcript->isEmpty() ? Transcript : NoBody;
}

QString NotesModel::bodyText(const RemoteNote &note)
{
    switch (bodyKind(note)) {
    case Transcribing:
        return QStringLiteral("Transcribing\u2026");
    case Warning:
        if (note.status == QLatin1String(noWords))
            return QStringLiteral("You're out of words. This note will be transcribed once you add more.");
        if (note.error && !note.error->isEmpty())
            return QStringLiteral("Sayvo couldn't transcribe this note. ") + *note.error;
        return QStringLiteral("Sayvo couldn't transcribe this note.");
    case Muted:
        return QStringLiteral("Nothing was said in this one.");
    case Transcript:
        return *note.transcript;
    case NoBody:
        break;
    }
    return {};
}

bool NotesModel::canPlay(const RemoteNote &note)
{
    return note.audioBytes && *note.audioBytes >= 1 && note.status != QLatin1String(empty);
}

bool NotesModel::canCopy(const RemoteNote &note)
{
    return note.transcript && !note.transcript->isEmpty();
}
