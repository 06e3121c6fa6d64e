#pragma once

#include "pages/common/DayGroupedRows.h"
#include "pages/common/PageLoads.h"
#include "pages/home/HomeHeader.h"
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
class AuthStore;
class Clipboard;
class Clock;
class Defaults;
class Formats;
class SayvoAPI;
class Timer;
class Timers;

// What the Home page talks to. Its deletes, clears and retries hold these, not the page, so
// they reach the service after the page has gone.
struct HomeServices
{
    SayvoAPI &api;
    AuthStore &auth;
    AppEvents &events;
    Defaults &defaults;
    Clock &clock;
    Timers &timers;
    Clipboard &clipboard;
};

// The Home page: the dictation history newest first, one row per dictation with its day
// group (DayGroupedRows, which keeps a row's expanded and copied marks), paging back, deleting
// one or many, short notices, and the header strip (HomeHeader: the date, greeting, hint and
// today's totals).
class HomeModel : public QAbstractListModel, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(PageLoads *loads READ loads CONSTANT)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(int contentState READ contentState NOTIFY contentStateChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    // The header.
    Q_PROPERTY(QString dateLine READ dateLine NOTIFY headerChanged)
    Q_PROPERTY(QString greeting READ greeting NOTIFY headerChanged)
    // The hint as styled text: our words with the key name in semibold ink.
    Q_PROPERTY(QString hintMarkup READ hintMarkup NOTIFY headerChanged)
    // The statistics strip.
    Q_PROPERTY(bool statsKnown READ statsKnown NOTIFY statsChanged)
    Q_PROPERTY(QString wordsText READ wordsText NOTIFY statsChanged)
    Q_PROPERTY(QString wordsLabel READ wordsLabel NOTIFY statsChanged)
    Q_PROPERTY(QString dictationsText READ dictationsText NOTIFY statsChanged)
    Q_PROPERTY(QString dictationsLabel READ dictationsLabel NOTIFY statsChanged)
    Q_PROPERTY(QString minutesText READ minutesText NOTIFY statsChanged)
public:
    enum Role {
        RecordingIdRole = Qt::UserRole + 1,
        TimeRole,
        TranscriptRole,
        HasHeardRole,
        HeardRole,
        DetailsRole,
        StartsDayRole,
        EndsDayRole,
        FirstGroupRole,
        DayLabelRole,
        ExpandedRole,
        CopiedRole,
    };
    Q_ENUM(Role)

    // What the page shows below the header, the first that applies.
    enum ContentState { ErrorCard, List, Spinner, EmptyCard };
    Q_ENUM(ContentState)

    static constexpr qint64 noticeMs = 2500;
    static constexpr qint64 copiedMs = 1200;
    static constexpr qint64 minuteMs = 60000;
    static constexpr auto couldNotLoadMore = "Couldn't load more";
    static constexpr auto couldNotDelete = "Couldn't delete";
    static constexpr auto couldNotClear = "Couldn't clear";

    // Made by QML: the services and the formats come from the engine's instances.
    explicit HomeModel(QObject *parent = nullptr);
    // formats: the engine's, or null for the user's locale and zone.
    HomeModel(const HomeServices &services, const Formats *formats, QObject *parent = nullptr);
    ~HomeModel() override;

    void classBegin() override;
    // The page is shown: its first load starts.
    void componentComplete() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    PageLoads *loads() { return &m_loads; }
    int contentState() const;
    QString notice() const { return m_notice.value_or(QString()); }
    QList<RemoteRecording> recordings() const { return m_rows.records(); }
    std::optional<RecordingStats> today() const;
    QDateTime todayStart() const;

    QString dateLine() const;
    QString greeting() const;
    QString hintKey() const;
    QString hintMarkup() const;

    bool statsKnown() const { return today().has_value(); }
    QString wordsText() const;
    QString wordsLabel() const;
    QString dictationsText() const;
    QString dictationsLabel() const;
    QString minutesText() const;

    // The first page and today's totals ("Try again" too).
    Q_INVOKABLE void load();
    // The next older page, unless there is none or a load runs.
    Q_INVOKABLE void showEarlier();
    // Deletes one dictation; a second press while its delete runs does nothing.
    Q_INVOKABLE void deleteRecording(const QString &id);
    // Deletes the dictations older than days, or every one when days < 1.
    Q_INVOKABLE void clear(int days);
    Q_INVOKABLE void toggleExpanded(const QString &id);
    Q_INVOKABLE void copy(const QString &id);
    bool isDeleting(const QString &id) const { return m_deleting.contains(id); }

    // Reloads today's totals when they count a day before now's.
    void refreshTodayIfNeeded(const QDateTime &now);

Q_SIGNALS:
    void countChanged();
    void contentStateChanged();
    void noticeChanged();
    void headerChanged();
    void statsChanged();

private:
    struct Row
    {
        using Record = RemoteRecording;
        RemoteRecording record;
        QDate day;
        QString time;
    };
    friend class DayGroupedRows<Row, HomeModel>;

    void bind(const HomeServices &services, const Formats *formats);
    Row makeRow(const RemoteRecording &recording) const;
    static QList<int> groupRoles() { return { StartsDayRole, EndsDayRole, FirstGroupRole, DayLabelRole }; }
    void replaceAll(const QList<RemoteRecording> &recordings);
    void appendOlder(const QList<RemoteRecording> &recordings);
    void onRecordingAdded(const QVariant &value);
    void removeRecording(const QString &id);
    void adjustToday(const RemoteRecording &recording, int factor);
    void applyToday(const QDateTime &since, const RecordingStats &stats);
    void showNotice(const QString &text);
    void onMinute();
    void scheduleMinute();
    QDateTime now() const;
    void updateContentState();

    static QCoro::Task<void> runLoad(HomeServices services, QPointer<HomeModel> page);
    static QCoro::Task<void> runLoadToday(HomeServices services, QPointer<HomeModel> page);
    static QCoro::Task<void> runOlder(
        HomeServices services, QPointer<HomeModel> page, PageLoads::Ticket ticket);
    static QCoro::Task<void> runDelete(HomeServices services, QPointer<HomeModel> page, QString id);
    static QCoro::Task<void> runClear(
        HomeServices services, QPointer<HomeModel> page, std::optional<qint64> days);

    std::optional<HomeServices> m_services;
    std::unique_ptr<Formats> m_ownFormats;
    const Formats *m_formats = nullptr;
    PageLoads m_loads;
    DayGroupedRows<Row, HomeModel> m_rows { *this };
    std::optional<HomeHeader> m_header;
    QSet<QString> m_deleting;
    std::optional<QString> m_notice;
    QDateTime m_dayKey;
    Timer *m_minute = nullptr;
    int m_contentState = EmptyCard;
};
