#pragma once

#include "recorder/RecorderState.h"

// Recorder state set by hand, for the views' models: states the simulated recorder reaches
// only slowly (a sync half way, a removal step) or not at all (Bluetooth denied or off).
class FakeRecorderState final : public RecorderState
{
public:
    using RecorderState::RecorderState;

    // A status reading whose battery reads exactly percent (or on USB power).
    static RecorderStatus reading(int percent, bool usb = false, int notes = 0, bool cardOK = true)
    {
        RecorderStatus status;
        status.usbPower = usb;
        status.cardOK = cardOK;
        status.notes = notes;
        for (int mv = 2500; mv <= 4500; ++mv) {
            status.batteryMV = mv;
            if (status.batteryPercent() == percent)
                return status;
        }
        qFatal("no battery voltage reads %d%%", percent);
    }
    // A recorder's state: its connection and, once read, its status.
    static DeviceState deviceState(Connection connection, std::optional<RecorderStatus> status = std::nullopt)
    {
        DeviceState state;
        state.connection = connection;
        state.status = status;
        return state;
    }

    const QList<RemoteDevice> &devices() const override { return m_devices; }
    const QMap<QString, DeviceState> &states() const override { return m_states; }
    const QList<Candidate> &candidates() const override { return m_candidates; }
    const QMap<QString, RemoveStep> &removing() const override { return m_removing; }
    const PairingStep &pairing() const override { return m_pairing; }
    int bluetoothState() const override { return m_bluetoothState; }
    bool loaded() const override { return m_loaded; }

    void setDevices(QList<RemoteDevice> devices)
    {
        m_devices = std::move(devices);
        Q_EMIT devicesChanged();
    }
    // A recorder by identifier and name (empty for none).
    void addDevice(const QString &id, const QString &name = {})
    {
        RemoteDevice device;
        device.id = id;
        if (!name.isEmpty())
            device.name = name;
        m_devices.append(device);
        Q_EMIT devicesChanged();
    }
    void setState(const QString &id, const DeviceState &state)
    {
        m_states.insert(id, state);
        Q_EMIT statesChanged();
    }
    void setStates(QMap<QString, DeviceState> states)
    {
        m_states = std::move(states);
        Q_EMIT statesChanged();
    }
    // A recorder with this identifier and nothing else known of it.
    static RemoteDevice device(const QString &id)
    {
        RemoteDevice d;
        d.id = id;
        return d;
    }
    void clearStates()
    {
        m_states.clear();
        Q_EMIT statesChanged();
    }
    void setCandidates(QList<Candidate> candidates)
    {
        m_candidates = std::move(candidates);
        Q_EMIT candidatesChanged();
    }
    void setRemoving(const QString &id, std::optional<RemoveStep> step)
    {
        if (step)
            m_removing.insert(id, *step);
        else
            m_removing.remove(id);
        Q_EMIT removingChanged();
    }
    void setPairing(PairingStep step)
    {
        m_pairing = std::move(step);
        Q_EMIT pairingChanged();
    }
    void setBluetoothState(int state)
    {
        m_bluetoothState = state;
        Q_EMIT bluetoothStateChanged();
    }
    void setLoaded(bool loaded)
    {
        m_loaded = loaded;
        Q_EMIT loadedChanged();
    }

private:
    QList<RemoteDevice> m_devices;
    QMap<QString, DeviceState> m_states;
    QList<Candidate> m_candidates;
    QMap<QString, RemoveStep> m_removing;
    PairingStep m_pairing;
    int m_bluetoothState = 5;
    bool m_loaded = true;
};
