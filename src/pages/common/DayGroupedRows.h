#pragma once

#include <QList>
#include <QModelIndex>
#include <QSet>
#include <QString>
#include <algorithm>
#include <optional>
#include <vector>

// Where a row stands among the rows of its day: a group is a run of rows of one day, so rows
// of one day that are not next to each other form groups of their own.
struct DayGroup
{
    bool startsDay = false;
    bool endsDay = false;
    bool firstGroup = false;
    bool operator==(const DayGroup &) const = default;
};

// The rows of a page that lists records newest first in day groups (Home's dictations, the
// Notes page's notes): the rows and their groups, the ids listed, and a row's expanded and
// copied marks, kept by id so the rows a list view recycles keep them; a row that leaves the
// list loses them. Every change is told to the model's views as a list model tells them.
//
// Row is the model's row: its record (a Record, with an id) and the record's day. Model is the
// list model (a QAbstractListModel); it makes a row from a record (makeRow), names the roles a
// regroup changes (groupRoles) and its ExpandedRole and CopiedRole, and is a friend of this
// class so it can be told to begin and end its changes.
template <typename Row, typename Model> class DayGroupedRows
{
public:
    using Record = typename Row::Record;

    explicit DayGroupedRows(Model &model)
        : m_model(model)
    {
    }

    int size() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    const Row &at(int i) const { return m_rows[size_t(i)]; }
    const DayGroup &groupAt(int i) const { return m_groups[size_t(i)]; }
    const std::vector<Row> &rows() const { return m_rows; }
    bool contains(const QString &id) const { return m_listed.contains(id); }

    // The row of id (the first, should it be listed twice), or -1.
    int indexOf(const QString &id) const
    {
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].record.id == id)
                return int(i);
        return -1;
    }

    QList<Record> records() const
    {
        QList<Record> list;
        list.reserve(qsizetype(m_rows.size()));
        for (const Row &row : m_rows)
            list.append(row.record);
        return list;
    }

    // The list becomes records (a first page).
    void replaceAll(const QList<Record> &records)
    {
        m_model.beginResetModel();
        m_rows.clear();
        m_rows.reserve(size_t(records.size()));
        m_listed.clear();
        for (const Record &record : records) {
            m_rows.push_back(m_model.makeRow(record));
            m_listed.insert(m_rows.back().record.id);
        }
        m_groups = groups();
        m_model.endResetModel();
        pruneMarks();
    }

    // Appends the records not listed yet (an older page, which may repeat what arrived since
    // the first); how many it added.
    int appendOlder(const QList<Record> &records)
    {
        std::vector<Row> fresh;
        QSet<QString> seen = m_listed;
        for (const Record &record : records) {
            if (seen.contains(record.id))
                continue;
            seen.insert(record.id);
            fresh.push_back(m_model.makeRow(record));
        }
        if (fresh.empty())
            return 0;
        const int at = size();
        m_model.beginInsertRows({}, at, at + int(fresh.size()) - 1);
        for (Row &row : fresh) {
            m_listed.insert(row.record.id);
            m_rows.push_back(std::move(row));
            m_groups.push_back({});
        }
        m_model.endInsertRows();
        regroup();
        return int(fresh.size());
    }

    // Inserts record's row at position at.
    void insert(int at, const Record &record)
    {
        m_model.beginInsertRows({}, at, at);
        m_rows.insert(m_rows.begin() + at, m_model.makeRow(record));
        m_groups.insert(m_groups.begin() + at, DayGroup {});
        m_listed.insert(record.id);
        m_model.endInsertRows();
        regroup();
    }

    // Puts record in place of the listed row of its id; false when none is listed or the row
    // already holds it.
    bool replace(const Record &record)
    {
        const int at = indexOf(record.id);
        if (at < 0 || m_rows[size_t(at)].record == record)
            return false;
        m_rows[size_t(at)] = m_model.makeRow(record);
        Q_EMIT m_model.dataChanged(m_model.index(at), m_model.index(at));
        regroup();
        return true;
    }

    // Removes every row of id, and its marks; the record removed, if it was listed.
    std::optional<Record> remove(const QString &id)
    {
        std::optional<Record> removed;
        for (int i = size() - 1; i >= 0; --i) {
            if (m_rows[size_t(i)].record.id != id)
                continue;
            m_model.beginRemoveRows({}, i, i);
            removed = std::move(m_rows[size_t(i)].record);
            m_rows.erase(m_rows.begin() + i);
            m_groups.erase(m_groups.begin() + i);
            m_model.endRemoveRows();
        }
        if (!removed)
            return removed;
        m_listed.remove(id);
        m_expanded.remove(id);
        m_copied.remove(id);
        regroup();
        return removed;
    }

    // ---- The marks of a row

    bool isExpanded(const QString &id) const { return m_expanded.contains(id); }
    bool isCopied(const QString &id) const { return m_copied.contains(id); }

    void toggleExpanded(const QString &id)
    {
        if (!contains(id))
            return;
        if (!m_expanded.remove(id))
            m_expanded.insert(id);
        rowChanged(id, { Model::ExpandedRole });
    }

    // Only a listed row is marked copied; the mark's end is told even after the row went.
    void setCopied(const QString &id, bool copied)
    {
        if (copied == m_copied.contains(id) || (copied && !contains(id)))
            return;
        if (copied)
            m_copied.insert(id);
        else
            m_copied.remove(id);
        rowChanged(id, { Model::CopiedRole });
    }

    // Tells the views that roles of id's rows changed.
    void rowChanged(const QString &id, const QList<int> &roles)
    {
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].record.id == id)
                Q_EMIT m_model.dataChanged(m_model.index(int(i)), m_model.index(int(i)), roles);
    }

    // Tells the views that role changed on every row (a day label at midnight).
    void allChanged(int role)
    {
        if (!m_rows.empty())
            Q_EMIT m_model.dataChanged(m_model.index(0), m_model.index(size() - 1), { role });
    }

private:
    std::vector<DayGroup> groups() const
    {
        const size_t n = m_rows.size();
        std::vector<DayGroup> out(n);
        for (size_t i = 0; i < n; ++i) {
            out[i].startsDay = i == 0 || m_rows[i].day != m_rows[i - 1].day;
            out[i].endsDay = i + 1 == n || m_rows[i].day != m_rows[i + 1].day;
            out[i].firstGroup = i == 0;
        }
        return out;
    }

    // One pass, then one change told for the rows whose group changed.
    void regroup()
    {
        std::vector<DayGroup> fresh = groups();
        const size_t n = fresh.size();
        size_t first = n;
        size_t last = 0;
        for (size_t i = 0; i < n; ++i) {
            if (i < m_groups.size() && m_groups[i] == fresh[i])
                continue;
            first = std::min(first, i);
            last = i;
        }
        m_groups = std::move(fresh);
        if (first < n)
            Q_EMIT m_model.dataChanged(
                m_model.index(int(first)), m_model.index(int(last)), Model::groupRoles());
    }

    void pruneMarks()
    {
        const auto unlisted = [this](const QString &id) { return !m_listed.contains(id); };
        m_expanded.removeIf(unlisted);
        m_copied.removeIf(unlisted);
    }

    Model &m_model;
    std::vector<Row> m_rows;
    std::vector<DayGroup> m_groups;
    QSet<QString> m_listed;
    QSet<QString> m_expanded;
    QSet<QString> m_copied;
};
