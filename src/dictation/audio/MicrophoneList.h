#pragma once

#include "dictation/audio/Microphone.h"

#include <QAbstractListModel>

// The microphone picker's list: the input devices and the default input's name, kept
// current while it lives (devices plugged in or out, the default changed elsewhere).
class MicrophoneList : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QString defaultName READ defaultName NOTIFY defaultNameChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY devicesChanged)
public:
    enum Role { IdRole = Qt::UserRole + 1, UidRole, NameRole };

    MicrophoneList(AudioServer &server, Defaults &defaults, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QList<Microphone> devices() const { return m_devices; }
    // The default input's name when it is in the list; empty otherwise.
    QString defaultName() const { return m_defaultName; }

    // Chooses the device of a row for dictation.
    Q_INVOKABLE void select(int row);
    // Goes back to the system's default input.
    Q_INVOKABLE void selectSystemDefault();

    void refresh();

Q_SIGNALS:
    void devicesChanged();
    void defaultNameChanged();

private:
    AudioServer &m_server;
    Microphones m_microphones;
    QList<Microphone> m_devices;
    QString m_defaultName;
};
