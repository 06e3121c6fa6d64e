#pragma once

#include "recorder/RecorderState.h"

// The recorders as the pages read them, set by hand.
class FakeRecorderState final : public RecorderState
{
public:
    using RecorderState::RecorderState;

    const QList<RemoteDevice> &devices() const override { return m_devices; }
    const QMap<QString, DeviceState> &states() const override { return m_states; }
    const QList<Candidate> &candidates() const override { return m_candidates; }
    const QMap<QString, RemoveStep> &removing() const override { return m_removing; }

    void setDevices(const QList<RemoteDevice> &devices)
    {
        m_devices = devices;
        Q_EMIT devicesChanged();
    }
    void setStates(const QMap<QString, DeviceState> &states)
    {
        m_states = states;
        Q_EMIT statesChanged();
    }
    static RemoteDevice device(const QString &id)
    {
        RemoteDevice d;
        d.id = id;
        return d;
    }

private:
    QList<RemoteDevice> m_devices;
    QMap<QString, DeviceState> m_states;
    QList<Candidate> m_candidates;
    QMap<QString, RemoveStep> m_removing;
};
