/*
 * Presents the recorder state to QML as two list models, one of the account's recorders and one of
 * the search's candidates. Neither keeps a copy of the values: a signal from the state runs
 * refresh, which announces either a reset or changed data, and views then call data, which reads
 * the state live by row. What each model does store, a row count or a list of identifiers, is what
 * it last announced to its views. The state is held by reference, so it must outlive both models.
 */
#include "recorder/RecorderModels.h"

#include "recorder/RecorderState.h"

RecorderDeviceModel::RecorderDeviceModel(const RecorderState &state, QObject *parent)
    : QAbstractListModel(parent)
    , m_state(state)
{
    connect(&state, &RecorderState::devicesChanged, this, &RecorderDeviceModel::refresh);
    connect(&state, &RecorderState::statesChanged, this, &RecorderDeviceModel::refresh);
    connect(&state, &RecorderState::removingChanged, this, &RecorderDeviceModel::refresh);
    // The signals tell only of later changes, so what the state already holds is taken in here.
    refresh();
}

int RecorderDeviceModel::rowCount(const QModelIndex &parent) const
{
    // The announced count, not the live one: Qt expects the number of rows to change only between
    // the begin and end of a reset. List rows have no children, hence 0 under a valid parent.
    return parent.isValid() ? 0 : m_rows;
}

QVariant RecorderDeviceModel::data(const QModelIndex &index, int role) const
{
    // Checked against the live list, which can already be shorter than m_rows until refresh has
    // run.
    if (!index.isValid() || index.row() >= m_state.devices().size())
        return {};
    const RemoteDevice &device = m_state.devices().at(index.row());
    // A device without a state entry reads as a fresh, offline one.
    const RecorderState::DeviceState state = m_state.states().value(device.id);
    switch (role) {
    case DeviceIdRole:
        return device.id;
    case NameRole:
        return m_state.displayName(device.id);
    case ConnectionRole:
        return int(state.connection);
    case BatteryPercentRole:
        // Without a status the value is an invalid QVariant, undefined in QML, so an unknown
        // battery differs from one at 0 percent.
        return state.status ? QVariant(state.status->batteryPercent()) : QVariant();
    case UsbPowerRole:
        return state.status ? QVariant(state.status->usbPower) : QVariant();
    case CardOkRole:
        return state.status ? QVariant(state.status->cardOK) : QVariant();
    case NotesWaitingRole:
        return state.notesWaiting;
    case SyncingRole:
        return state.sync.has_value();
    case SyncNoteRole:
        // 0 also stands for no sync at all; SyncingRole tells the two apart.
        return state.sync ? state.sync->note : 0;
    case SyncOfRole:
        return state.sync ? state.sync->of : 0;
    case SyncFractionRole:
        return state.sync ? state.sync->fraction : 0.0;
    case SyncUploadingRole:
        return state.sync ? state.sync->uploading : false;
    case FirmwareRole:
        return state.firmware ? QVariant(*state.firmware) : QVariant();
    case LastSeenRole:
        return state.lastSeen ? QVariant(*state.lastSeen) : QVariant();
    case RemovingRole: {
        const auto it = m_state.removing().constFind(device.id);
        // An empty string means that no removal is under way for this recorder.
        if (it == m_state.removing().constEnd())
            return QString();
        return *it == RecorderState::RemoveStep::syncing ? QStringLiteral("syncing")
                                                         : QStringLiteral("resetting");
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> RecorderDeviceModel::roleNames() const
{
    return {
        { DeviceIdRole, "deviceId" },
        { NameRole, "name" },
        { ConnectionRole, "connection" },
        { BatteryPercentRole, "batteryPercent" },
        { UsbPowerRole, "usbPower" },
        { CardOkRole, "cardOK" },
        { NotesWaitingRole, "notesWaiting" },
        { SyncingRole, "syncing" },
        { SyncNoteRole, "syncNote" },
        { SyncOfRole, "syncOf" },
        { SyncFractionRole, "syncFraction" },
        { SyncUploadingRole, "syncUploading" },
        { FirmwareRole, "firmware" },
        { LastSeenRole, "lastSeen" },
        { RemovingRole, "removing" },
    };
}

void RecorderDeviceModel::refresh()
{
    // Only the count decides: going from 2 recorders to 3 resets the model, while 2 replaced by 2
    // others reports rows 0 to 1 as changed. That is enough because data looks everything up by
    // position, and a dataChanged without roles covers them all.
    const int rows = int(m_state.devices().size());
    if (rows != m_rows) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return;
    }
    // An empty list has no first or last index to report.
    if (rows > 0)
        Q_EMIT dataChanged(index(0), index(rows - 1));
}

RecorderCandidateModel::RecorderCandidateModel(const RecorderState &state, QObject *parent)
    : QAbstractListModel(parent)
    , m_state(state)
{
    connect(&state, &RecorderState::candidatesChanged, this, &RecorderCandidateModel::refresh);
    refresh();
}

int RecorderCandidateModel::rowCount(const QModelIndex &parent) const
{
    // Counts the identifiers of the last refresh, so it too changes only inside a reset.
    return parent.isValid() ? 0 : int(m_ids.size());
}

QVariant RecorderCandidateModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_state.candidates().size())
        return {};
    const RecorderState::Candidate &candidate = m_state.candidates().at(index.row());
    switch (role) {
    case DeviceIdRole:
        return candidate.id;
    case NameRole:
        return m_state.displayName(candidate.id);
    case RssiRole:
        return candidate.rssi;
    default:
        return {};
    }
}

QHash<int, QByteArray> RecorderCandidateModel::roleNames() const
{
    return { { DeviceIdRole, "deviceId" }, { NameRole, "name" }, { RssiRole, "rssi" } };
}

void RecorderCandidateModel::refresh()
{
    // The comparison includes order: a, b becoming b, a resets the model just as a new candidate
    // does.
    QStringList ids;
    for (const auto &candidate : m_state.candidates())
        ids.append(candidate.id);
    // Candidates keep their places, so a list with the same identifiers only changed signal.
    if (ids != m_ids) {
        beginResetModel();
        m_ids = ids;
        endResetModel();
        return;
    }
    if (!m_ids.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_ids.size()) - 1));
}
