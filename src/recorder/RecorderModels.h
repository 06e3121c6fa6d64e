#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

class RecorderState;

// The account's recorders with their connection states, in the account's order, for the
// pages to bind to. Follows the state's devices, states and removals.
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

    explicit RecorderDeviceModel(const RecorderState &state, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void refresh();

    const RecorderState &m_state;
    int m_rows = 0;
};

// The recorders in pairing mode seen by the running search, in the order first seen.
class RecorderCandidateModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { DeviceIdRole = Qt::UserRole + 1, NameRole, RssiRole };

    explicit RecorderCandidateModel(const RecorderState &state, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void refresh();

    const RecorderState &m_state;
    QStringList m_ids;
};
