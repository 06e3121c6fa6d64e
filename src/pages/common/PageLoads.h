#pragma once

#include <QObject>
#include <QString>
#include <optional>

// What a page that lists the service's records a page at a time keeps about its loads: whether
// one runs, the description of the last failed first page, and the cursor of the next older
// page. A first page that arrives replaces the list; an older page begun before that no longer
// belongs to the list on screen and is dropped when it arrives (appended, it would bring back
// records a clear had just deleted, with a cursor from before the reload). Loads may overlap:
// the page is loading while any of them runs.
class PageLoads : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadErrorChanged)
    Q_PROPERTY(bool hasLoadError READ hasLoadError NOTIFY loadErrorChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY cursorChanged)
public:
    // One running load; older pages carry the list they were asked for.
    struct Ticket
    {
        quint64 list = 0;
        bool older = false;
    };

    using QObject::QObject;

    bool isLoading() const { return m_running > 0; }
    QString loadError() const { return m_loadError.value_or(QString()); }
    bool hasLoadError() const { return m_loadError.has_value(); }
    const std::optional<QString> &cursor() const { return m_cursor; }
    bool hasMore() const { return m_cursor.has_value(); }

    Ticket beginFirst();
    // The cursor to ask for, or nothing when there is no older page or a load runs.
    std::optional<Ticket> beginOlder();

    // The first page replaced the list: its cursor stands, the error goes.
    void firstArrived(std::optional<QString> cursor);
    void firstFailed(const QString &description);
    // Whether an older page may still be appended to the list on screen.
    bool isCurrent(const Ticket &ticket) const { return ticket.list == m_list; }
    void olderArrived(std::optional<QString> cursor);
    // A load ended, whatever its outcome (dropped ones included).
    void end();

Q_SIGNALS:
    void isLoadingChanged();
    void loadErrorChanged();
    void cursorChanged();

private:
    void setCursor(std::optional<QString> cursor);

    int m_running = 0;
    quint64 m_list = 0;
    std::optional<QString> m_loadError;
    std::optional<QString> m_cursor;
};
