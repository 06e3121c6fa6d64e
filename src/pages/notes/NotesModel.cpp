/*
 * Turns the service's notes into list rows and page state for QML, and sends the user's deletes
 * and renames back. With QML, classBegin() finds the services and bind() connects them before
 * componentComplete() starts the first load. Requests run as static coroutines that hold a
 * QPointer to the page and check it after the wait, before they touch the page again. A change in
 * which rows exist ends in listChanged(), which brings the count, the content state and the poll
 * into line. m_services stays empty when a service is not found, and loads, deletes, renames and
 * copies check it first.
 */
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
#include "pages/notes/NoteTexts.h"
#include "platform/Clipboard.h"
#include "recorder/RecorderManager.h"
#include "service/SayvoAPI.h"

#include <QQmlEngine>
#include <algorithm>

NotesModel::NotesModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // Both signals feed the content state. They are connected here and not in bind(), because
    // m_loads exists even when no services were found.
    connect(&m_loads, &PageLoads::isLoadingChanged, this, &NotesModel::updateContentState);
    connect(&m_loads, &PageLoads::loadErrorChanged, this, &NotesModel::updateContentState);
}

NotesModel::NotesModel(const NotesServices &services, const Formats *formats, QObject *parent)
    : NotesModel(parent)
{
    // Nothing is loaded yet: that waits for componentComplete() or a call to load().
    bind(services, formats);
}

// Defined here because the unique_ptr members need the complete types of Formats, AudioPlayers and
// NoteAudioCache to delete them, and the header only declares those.
NotesModel::~NotesModel() = default;

void NotesModel::classBegin()
{
    QQmlEngine *engine = qmlEngine(this);
    // The pointer argument is never read. It carries the type to look up, so that each call can
    // name it with a cast of null.
    const auto find = [engine]<typename T>(T *) { return QmlInstances::lookup<T>(engine); };
    SayvoAPI *api = find(static_cast<SayvoAPI *>(nullptr));
    AppEvents *events = find(static_cast<AppEvents *>(nullptr));
    // The lookup goes by type, so an engine that holds a plain RecorderState instead of a
    // RecorderManager needs the second try.
    RecorderState *recorders = find(static_cast<RecorderManager *>(nullptr));
    if (!recorders)
        recorders = find(static_cast<RecorderState *>(nullptr));
    Clock *clock = find(static_cast<Clock *>(nullptr));
    Timers *timers = find(static_cast<Timers *>(nullptr));
    Clipboard *clipboard = find(static_cast<Clipboard *>(nullptr));
    // One missing service leaves the whole page unbound, and componentComplete() then loads
    // nothing. Formats is not in this check, because bind() makes its own when it gets null.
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
    // Set before load(), because updateAnyProcessing() hands it to the poll once the rows arrive.
    m_shown = true;
    load();
}

void NotesModel::bind(const NotesServices &services, const Formats *formats)
{
    // NotesServices consists of references, so it can be constructed in place but not assigned.
    m_services.emplace(services);
    if (!formats) {
        m_ownFormats = std::make_unique<Formats>();
        formats = m_ownFormats.get();
    }
    m_formats = formats;
    // The player keeps references to the audio and the cache. m_ownAudio and m_ownCache are
    // declared before m_player, so they are destroyed after it; keep that order.
    m_player = std::make_unique<NotePlayer>(services.api, services.audio, services.cache);
    connect(&services.events, &AppEvents::sayvoNoteAdded, this, &NotesModel::onNoteAdded);
    connect(&services.recorders, &RecorderState::statesChanged, this, &NotesModel::updateBanner);
    connect(&services.recorders, &RecorderState::devicesChanged, this, &NotesModel::updateContentState);
    // The poll reaches the page through these two callbacks: the first lists the ids still in
    // transcription, the second takes in a newer copy of a note.
    m_poll = std::make_unique<NotesPoll>(services.api, services.timers,
        NotesPoll::Page {
            [this] { return processingIds(); }, [this](const RemoteNote &note) { replaceNote(note); } });
    m_minute = services.timers.createTimer(this);
    connect(m_minute, &Timer::timeout, this, &NotesModel::onMinute);
    m_minute->setRepeating(true);
    m_minute->start(minuteMs);
    // The signals connected above tell of later changes, so what the recorders already report is
    // read once here.
    updateBanner();
    updateContentState();
}

// ---- The list

int NotesModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : m_rows.size();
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
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const RemoteNote &n = m_rows.at(index.row()).record;
    switch (role) {
    case NoteIdRole:
        return n.id;
    case TitleRole:
        return NoteTexts::displayTitle(n);
    case MetaRole:
        return NoteTexts::metaLine(n, *m_formats);
    case BodyKindRole:
        return int(NoteTexts::bodyKind(n));
    case BodyTextRole:
        return NoteTexts::bodyText(n);
    case CanPlayRole:
        return NoteTexts::canPlay(n);
    case CanCopyRole:
        return NoteTexts::canCopy(n);
    case StartsDayRole:
        return m_rows.groupAt(index.row()).startsDay;
    case EndsDayRole:
        return m_rows.groupAt(index.row()).endsDay;
    case DayLabelRole:
        // Worked out against the present moment on each read, so the label can go out of date
        // while the row stays the same. onMinute() announces the role for that reason.
        return m_formats->dayLabel(n.recordedAt, m_services->clock.now());
    case ExpandedRole:
        return m_rows.isExpanded(n.id);
    case CopiedRole:
        return m_rows.isCopied(n.id);
    case EditingRole:
        return m_editing.contains(n.id);
    case DraftRole:
        // For an id without an open edit, value() returns a default Edit, so the draft reads as an
        // empty string.
        return m_editing.value(n.id).draft;
    default:
        return {};
    }
}

NotesModel::Row NotesModel::makeRow(const RemoteNote &note) const
{
    return { note, m_formats->day(note.recordedAt) };
}

// Needed after rows come or go. replaceNote() does without it, because swapping a record leaves
// the count and the ids as they were.
void NotesModel::listChanged()
{
    // A row that left the list loses its title edit (DayGroupedRows drops its other marks).
    m_editing.removeIf([this](const auto &it) { return !m_rows.contains(it.key()); });
    Q_EMIT countChanged();
    updateContentState();
    updateAnyProcessing();
}

void NotesModel::insertNote(const RemoteNote &note)
{
    // A note can arrive from a load and from the upload event too, so a known id is replaced in
    // place instead of getting a second row.
    if (m_rows.contains(note.id)) {
        replaceNote(note);
        return;
    }
    // Before the first note recorded strictly earlier: a note of the same instant goes after.
    const auto &rows = m_rows.rows();
    // With rows at 12:00, 11:00 and 10:00, a new note of 11:00 stops at the 10:00 row and is
    // inserted at index 2. When no row is earlier, the search ends at end() and the note goes
    // last.
    const auto before = std::find_if(rows.begin(), rows.end(),
        [&note](const Row &row) { return row.record.recordedAt < note.recordedAt; });
    m_rows.insert(int(before - rows.begin()), note);
    listChanged();
}

void NotesModel::replaceNote(const RemoteNote &note)
{
    // The new copy may have entered or left transcription, so the poll's need is worked out again.
    if (m_rows.replace(note))
        updateAnyProcessing();
}

void NotesModel::removeNote(const QString &id)
{
    if (m_rows.remove(id))
        listChanged();
}

void NotesModel::onNoteAdded(const QVariant &value)
{
    // The event carries a bare QVariant. Read from an unrelated type, value() would yield a
    // default note, which would then be inserted as a row.
    if (value.metaType() != QMetaType::fromType<RemoteNote>())
        return;
    insertNote(value.value<RemoteNote>());
}

// The timer runs from the moment of bind() and not from the full minute, so a label can change up
// to a minute after midnight.
void NotesModel::onMinute()
{
    // "Today" becomes "Yesterday" at midnight.
    m_rows.allChanged(DayLabelRole);
}

// ---- Page state

void NotesModel::updateContentState()
{
    // The order of the tests matters. Rows win over an error and over loading, so a failed reload
    // leaves the list on screen; the error, spinner and empty states need an empty list. The
    // prompt remains when there are no rows, no load, no error and no known recorder.
    int state = SetUpPrompt;
    if (m_loads.hasLoadError() && m_rows.isEmpty())
        state = ErrorBlock;
    else if (!m_rows.isEmpty())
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
    // The first recorder found with a sync under way decides the banner, whatever the others have
    // waiting.
    for (auto it = states.begin(); it != states.end(); ++it) {
        if (!it->sync)
            continue;
        const RecorderState::SyncProgress &sync = *it->sync;
        if (sync.uploading)
            return { SyncBanner, QStringLiteral("Uploading a note from your recorder\u2026") };
        return { SyncBanner,
            QStringLiteral("Copying note %1 of %2 from your recorder\u2026").arg(sync.note).arg(sync.of) };
    }
    // Recorders that are not connected are left out: connected ones with 1 and 2 notes and a
    // disconnected one with 5 give "3 notes are waiting on your recorder."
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
    // Without a ticket no request starts. With one, runOlder() can tell later whether the list it
    // was meant to extend is still the current one.
    if (const auto ticket = m_loads.beginOlder())
        runOlder(*m_services, this, *ticket);
}

// Static, with the page passed as a QPointer: the page can be destroyed during the wait, and a
// member coroutine would then resume on a dangling this.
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
        page->m_rows.replaceAll(result->notes);
        page->listChanged();
        page->m_loads.firstArrived(std::move(result->nextBefore));
    } else {
        page->m_loads.firstFailed(failure);
    }
    // Comes last, so the rows or the error are in place when the load ends. Ended earlier, an
    // empty page could briefly show NoNotes or SetUpPrompt.
    page->m_loads.end();
}

QCoro::Task<void> NotesModel::runOlder(
    NotesServices services, QPointer<NotesModel> page, PageLoads::Ticket ticket)
{
    // Read before the wait, since a first page that arrives meanwhile brings a cursor of its own.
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
        if (page->m_rows.appendOlder(result->notes) > 0)
            page->listChanged();
        // The cursor moves on even when the page added no rows; otherwise the next press would ask
        // for the same page again.
        page->m_loads.olderArrived(std::move(result->nextBefore));
    }
    // Outside the condition, so a failed or stale page ends its load too.
    page->m_loads.end();
}

// ---- The poll of the notes in transcription

QStringList NotesModel::processingIds() const
{
    QStringList ids;
    for (const Row &row : m_rows.rows())
        if (row.record.status == QLatin1String(processing))
            ids.append(row.record.id);
    return ids;
}

void NotesModel::updateAnyProcessing()
{
    // Only the change between none and some restarts the poll. A second note in transcription
    // changes nothing here, because the poll gets its ids from processingIds().
    const bool any = !processingIds().isEmpty();
    if (any == m_anyProcessing)
        return;
    m_anyProcessing = any;
    if (m_poll)
        m_poll->restart(m_anyProcessing, m_shown);
    Q_EMIT anyProcessingChanged();
}

// ---- Delete and rename

void NotesModel::deleteNote(const QString &id)
{
    if (!m_services)
        return;
    // Stopped before the row goes, because afterwards no row is left to pause it from.
    if (m_player->playing() == id)
        m_player->stop();
    removeNote(id);
    runDelete(*m_services, this, id);
}

QCoro::Task<void> NotesModel::runDelete(NotesServices services, QPointer<NotesModel> page, QString id)
{
    // Counted for isBusy(). The counter belongs to the page, so it is lowered only after the check
    // that the page still exists.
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
    const int at = m_rows.indexOf(id);
    if (at < 0)
        return;
    m_editing.insert(id, { m_rows.at(at).record.title.value_or(QString()) });
    m_rows.rowChanged(id, { EditingRole, DraftRole });
}

void NotesModel::setTitleDraft(const QString &id, const QString &text)
{
    const auto it = m_editing.find(id);
    // Text for a note without an open edit is dropped; it doesn't begin one.
    if (it == m_editing.end() || it->draft == text)
        return;
    it->draft = text;
    m_rows.rowChanged(id, { DraftRole });
}

void NotesModel::commitTitleEdit(const QString &id)
{
    const auto it = m_editing.find(id);
    if (it == m_editing.end())
        return;
    // Copied first, because erase() destroys the Edit that the iterator points to.
    const QString title = it->draft;
    m_editing.erase(it);
    m_rows.rowChanged(id, { EditingRole, DraftRole });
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
    // replaceNote() finds the row by the record's id, so a reply under another id could overwrite
    // a different note and is ignored.
    if (renamed && renamed->id == id)
        page->replaceNote(*renamed);
}

// ---- Row state

void NotesModel::toggleExpanded(const QString &id)
{
    m_rows.toggleExpanded(id);
}

// The mark is set and taken back by id and not by row number, since the row can move or leave the
// list before the timer fires.
void NotesModel::copy(const QString &id)
{
    const int at = m_rows.indexOf(id);
    if (!m_services || at < 0 || !NoteTexts::canCopy(m_rows.at(at).record))
        return;
    m_services->clipboard.clear();
    // canCopy() has already checked that the transcript is present and not empty.
    m_services->clipboard.setText(*m_rows.at(at).record.transcript);
    m_rows.setCopied(id, true);
    // Never cancelled: after two presses, "Copied" ends 1.5 s after the first.
    m_services->timers.singleShot(copiedMs, this, [this, id] { m_rows.setCopied(id, false); });
}

void NotesModel::togglePlayback(const QString &id)
{
    // The player is made in bind(), so a page without services ignores the press.
    if (m_player)
        m_player->toggle(id);
}
