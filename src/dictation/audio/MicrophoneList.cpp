/*
 * Offers the microphones to a view as a flat list model. Each change of sources or default runs
 * refresh(), which compares a new reading with the stored copy and signals only real differences.
 * Rows refer to that copy, so select() picks the device the view was given.
 */
#include "dictation/audio/MicrophoneList.h"

#include "platform/AudioServer.h"

MicrophoneList::MicrophoneList(AudioServer &server, Defaults &defaults, QObject *parent)
    : QAbstractListModel(parent)
    , m_server(server)
    , m_microphones(server, defaults)
{
    refresh();
    connect(&server, &AudioServer::sourcesChanged, this, &MicrophoneList::refresh);
    connect(&server, &AudioServer::defaultSourceChanged, this, &MicrophoneList::refresh);
}

int MicrophoneList::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row of this list, and rows have no children.
    return parent.isValid() ? 0 : int(m_devices.size());
}

QVariant MicrophoneList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_devices.size())
        return {};
    const Microphone &m = m_devices[index.row()];
    switch (role) {
    case IdRole:
        return m.id;
    case UidRole:
        return m.uid;
    case NameRole:
    case Qt::DisplayRole:
        return m.name;
    default:
        return {};
    }
}

QHash<int, QByteArray> MicrophoneList::roleNames() const
{
    return { { IdRole, "deviceId" }, { UidRole, "uid" }, { NameRole, "name" } };
}

void MicrophoneList::select(int row)
{
    if (row >= 0 && row < m_devices.size())
        m_microphones.select(m_devices[row]);
}

void MicrophoneList::selectSystemDefault()
{
    m_microphones.select(std::nullopt);
}

// The default's name stays empty when the default isn't among the listed devices, for instance
// when it is a monitor.
void MicrophoneList::refresh()
{
    const QList<Microphone> devices = m_microphones.all();
    const QString def = m_server.defaultSourceName();
    QString defaultName;
    for (const Microphone &m : devices) {
        if (m.uid == def) {
            defaultName = m.name;
            break;
        }
    }
    // The copy is replaced inside the reset, and devicesChanged follows it, so a reader of count
    // gets the new number.
    if (devices != m_devices) {
        beginResetModel();
        m_devices = devices;
        endResetModel();
        Q_EMIT devicesChanged();
    }
    if (defaultName != m_defaultName) {
        m_defaultName = defaultName;
        Q_EMIT defaultNameChanged();
    }
}
