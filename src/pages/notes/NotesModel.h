#pragma once

#include "pages/common/DayGroupedRows.h"
#include "pages/common/PageLoads.h"
#include "pages/notes/NotePlayer.h"
#include "pages/notes/NotesPoll.h"
#include "service/Records.h"

#include <QAbstractListModel>
#include <QDate>
#include <QHash>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class AppEvents;
class AudioPlayers;
class Clipboard;
class Clock;
class Formats;
class NoteAudioCache;
class RecorderState;
class SayvoAPI;
class Timer;
class Timers;

// What the Notes page talks to. Its deletes and renames hold these, not the page, so they
// reach the service after the page has gone.
struct NotesServices
{
    SayvoAPI &api;
    AppEvents &events;
    RecorderState &recorders;
    Clock &clock;
    Timers &timers;
    Clipboard &clipboard;
    AudioPlayers &audio;
    NoteAudioCache &cache;
};

// The Notes page: the recorder's notes newest first in day groups (DayGroupedRows, which keeps
// a row's expanded and copied marks), paging back, the notes the service still transcribes
// asked for every 3 s (NotesPoll), a note added the moment it is uploaded, deletes and
// renames, the recorder banner and the player of the rows. A row's marks and title edit are
// kept by id, so a note replaced by a newer copy (and a row a list view recycles) keeps them.
class NotesModel : public QAbstractListModel, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(PageLoads *loads READ loads CONSTANT)
    Q_PROPERTY(NotePlayer *player READ player CONSTANT)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(int contentState READ contentState NOTIFY contentStateChanged)
    Q_PROPERTY(int bannerKind READ bannerKind NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY bannerChanged)
    Q_PROPERTY(bool anyProcessing READ anyProcessing NOTIFY anyProcessingChanged)
public:
    enum Role {
        NoteIdRole = Qt::UserRole + 1,
        TitleRole,
        MetaRole,
        BodyKindRole,
        BodyTextRole,
        CanPlayRole,
        CanCopyRole,
        StartsDayRole,
        EndsDayRole,
        DayLabelRole,
        ExpandedRole,
        CopiedRole,
        EditingRole,
        DraftRole,
    };
    Q_ENUM(Role)

    // What the page shows under the banner, the first that applies.
    enum ContentState { ErrorBlock, List, Spinner, NoNotes, SetUpPrompt };
    Q_ENUM(ContentState)
    enum BannerKind { NoBanner, SyncBanner, WaitingBanner };
    Q_ENUM(BannerKind)
    // The line under a note's title.
    enum BodyKind { NoBody, Transcribing, Warning, Muted, Transcript };
    Q_ENUM(BodyKind)

    static constexpr qint64 pollMs = NotesPoll::pollMs;
    static constexpr qint64 copiedMs = 1500;
    static constexpr qint64 minuteMs = 60000;
    static constexpr auto processing = "processing";
    static constexpr auto failed = "failed";
    static constexpr auto noWords = "no_words";
    static constexpr auto empty = "empty";

    // Made by QML: the services and the formats come from the engine's instances.
    explicit NotesModel(QObject *parent = nullptr);
    // formats: the engine's, or null for the user's locale and zone.
    NotesModel(const NotesServices &services, const Formats *formats, QObject *parent = nullptr);
    ~NotesModel() override;

    void classBegin() override;
    // The page is shown: its first load starts.
    void componentComplete() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    PageLoads *loads() { return &m_loads; }
    NotePlayer *player() { return m_player.get(); }
    int contentState() const { return m_contentState; }
    int bannerKind() const { return m_bannerKind; }
    QString bannerText() const { return m_bannerText; }
    bool anyProcessing() const { return m_anyProcessing; }
    QList<RemoteNote> notes() const { return m_rows.records(); }
    // Whether a delete, a rename or a pass of the poll started here still waits for the service.
    bool isBusy() const { return m_calls > 0 || (m_poll && m_poll->isRunning()); }

    // The first page ("Try again" too).
    Q_INVOKABLE void load();
    // The next older page, unless there is none or a load runs.
    Q_INVOKABLE void showEarlier();
    // Removes the note at once, then asks the service to delete it; when that fails the
    // first page is loaded again.
    Q_INVOKABLE void deleteNote(const QString &id);
    Q_INVOKABLE void toggleExpanded(const QString &id);
    Q_INVOKABLE void copy(const QString &id);
    Q_INVOKABLE void togglePlayback(const QString &id);
    // The title edit: a double click begins it with the note's own title, typing changes the
    // draft, Return ends it and renames the note when the draft is not empty.
    Q_INVOKABLE void beginTitleEdit(const QString &id);
    Q_INVOKABLE void setTitleDraft(const QString &id, const QString &text);
    Q_INVOKABLE void commitTitleEdit(const QString &id);

    // The list edits: by id, on the list as it is now.
    void insertNote(const RemoteNote &note);
    void replaceNote(const RemoteNote &note);
    void removeNote(const QString &id);

    // The banner for these recorders.
    static std::pair<BannerKind, QString> banner(const RecorderState &recorders);

Q_SIGNALS:
    void countChanged();
    void contentStateChanged();
    void bannerChanged();
    void anyProcessingChanged();

private:
    struct Row
    {
        using Record = RemoteNote;
        RemoteNote record;
        QDate day;
    };
    friend class DayGroupedRows<Row, NotesModel>;
    struct Edit
    {
        QString draft;
    };

    void bind(const NotesServices &services, const Formats *formats);
    Row makeRow(const RemoteNote &note) const;
    static QList<int> groupRoles() { return { StartsDayRole, EndsDayRole, DayLabelRole }; }
    void listChanged();
    void onNoteAdded(const QVariant &value);
    void updateContentState();
    void updateBanner();
    void updateAnyProcessing();
    QStringList processingIds() const;
    void onMinute();

    static QCoro::Task<void> runLoad(NotesServices services, QPointer<NotesModel> page);
    static QCoro::Task<void> runOlder(
        NotesServices services, QPointer<NotesModel> page, PageLoads::Ticket ticket);
    static QCoro::Task<void> runDelete(NotesServices services, QPointer<NotesModel> page, QString id);
    static QCoro::Task<void> runRename(
        NotesServices services, QPointer<NotesModel> page, QString id, QString title);

    std::optional<NotesServices> m_services;
    std::unique_ptr<Formats> m_ownFormats;
    std::unique_ptr<AudioPlayers> m_ownAudio;
    std::unique_ptr<NoteAudioCache> m_ownCache;
    const Formats *m_formats = nullptr;
    std::unique_ptr<NotePlayer> m_player;
    PageLoads m_loads;
    DayGroupedRows<Row, NotesModel> m_rows { *this };
    QHash<QString, Edit> m_editing;
    int m_contentState = SetUpPrompt;
    int m_bannerKind = NoBanner;
    QString m_bannerText;
    bool m_anyProcessing = false;
    bool m_shown = false;
    std::unique_ptr<NotesPoll> m_poll;
    Timer *m_minute = nullptr;
    int m_calls = 0;
};
