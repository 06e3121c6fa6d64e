#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

class RecorderManager;

// The account's recorders with their connection states, in the account's order, for the
// pages to bind to. Rebuilt whenever the manager's devices, states or removals change.
class RecorderDeviceModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        DeviceIdRole = Qt::UserRole + 1,
        NameRole,
        ConnectionRole,
        BatteryPercentRole,
        UsbPowerRole,
        CardOkRole,
        NotesWaitingRole,
        SyncingRole,
        SyncNoteRole,
        SyncOfRole,
        SyncFractionRole,
        SyncUploadingRole,
        FirmwareRole,
        LastSeenRole,
        RemovingRole,
    };

    explicit RecorderDeviceModel(const RecorderManager &manager, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void refresh();

private:
    const RecorderManager &m_manager;
    int m_rows = 0;
};

// The recorders in pairing mode seen by the running search, in the order first seen.
class RecorderCandidateModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { DeviceIdRole = Qt::UserRole + 1, NameRole, RssiRole };

    explicit RecorderCandidateModel(const RecorderManager &manager, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void refresh();

private:
    const RecorderManager &m_manager;
    QStringList m_ids;
};
