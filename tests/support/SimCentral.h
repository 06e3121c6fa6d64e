#pragma once

#include "platform/BleCentral.h"

#include <QHash>
#include <QPointer>
#include <QSet>

class SimPeripheral;
class SimRecorder;
class Timers;

// The Bluetooth central over simulated recorders: an adapter whose state the test sets,
// advertisements the test sends, connections that succeed or fail as the knobs say, and
// one SimPeripheral per connection. Every report comes later on the injected timers.
class SimCentral final : public BleCentral
{
    Q_OBJECT
public:
    explicit SimCentral(Timers &timers, QObject *parent = nullptr);

    // ---- the adapter
    void setState(State state);
    int startCalls = 0;
    bool isScanning() const { return m_scanning; }
    bool scanAllowsDuplicates() const { return m_duplicates; }
    QList<QBluetoothUuid> scanServices() const { return m_services; }
    int scanStarts = 0;
    int scanStops = 0;

    // ---- peripherals
    // A recorder reachable at this address; known to the stack (retrievable) unless told not.
    void addRecorder(const QString &address, SimRecorder &recorder, bool retrievable = true);
    SimRecorder *recorderAt(const QString &address) const { return m_recorders.value(address); }
    // Sends one advertisement, reported when a scan runs and the duplicates rule lets it pass.
    void advertise(const QString &address, const QHash<quint16, QByteArray> &manufacturerData, int rssi);
    // The recorder's own advertisement: its identifier and whether it is in pairing mode.
    void advertiseRecorder(const QString &address, int rssi, bool pairingMode = false);
    static QHash<quint16, QByteArray> recorderAdvertisement(const QByteArray &deviceId, quint8 flags);

    // Connections that fail: the next n attempts at an address, or every attempt while out of range.
    QHash<QString, int> failNextConnects;
    QSet<QString> outOfRange;
    int connectLatencyMs = 5;
    // A connection that never completes until cancelled.
    QSet<QString> hangConnects;

    QStringList connectRequests;
    QStringList cancelRequests;
    int connectFailures = 0;
    SimPeripheral *simPeripheral(const QString &address) const;

    // ---- BleCentral
    void start() override;
    State state() const override { return m_state; }
    void scan(const QList<QBluetoothUuid> &services, bool allowDuplicates) override;
    void stopScan() override;
    QStringList retrievePeripherals(const QStringList &addresses) override;
    PeripheralState peripheralState(const QString &address) const override;
    void connectPeripheral(const QString &address) override;
    void cancelConnection(const QString &address) override;
    BlePeripheral *peripheral(const QString &address) const override;

private:
    void finishConnect(const QString &address, int attempt);
    void onPeripheralGone(const QString &address, SimPeripheral *peripheral);

    Timers &m_timers;
    State m_state = unknown;
    bool m_started = false;
    bool m_scanning = false;
    bool m_duplicates = false;
    QList<QBluetoothUuid> m_services;
    QSet<QString> m_reportedThisScan;
    QHash<QString, SimRecorder *> m_recorders;
    QSet<QString> m_retrievable;
    QHash<QString, PeripheralState> m_states;
    QHash<QString, int> m_attempts; // the attempt in flight, so a cancelled one is not completed
    QHash<QString, QPointer<SimPeripheral>> m_peripherals;
};
