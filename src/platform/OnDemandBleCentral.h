#pragma once

#include "platform/BleCentral.h"

#include <functional>
#include <memory>

// A central made only when it is first started: until then nothing of the Bluetooth stack
// exists, every question has the answer of an adapter not yet watched (state unknown, no
// peripherals) and every request is dropped. Once made, it forwards everything both ways.
class OnDemandBleCentral final : public BleCentral
{
    Q_OBJECT
public:
    using Maker = std::function<std::unique_ptr<BleCentral>()>;

    explicit OnDemandBleCentral(Maker make, QObject *parent = nullptr);
    ~OnDemandBleCentral() override;

    // Whether the real central was made.
    bool made() const { return m_target != nullptr; }

    void start() override;
    State state() const override;
    void scan(const QList<QBluetoothUuid> &services, bool allowDuplicates) override;
    void stopScan() override;
    QStringList retrievePeripherals(const QStringList &addresses) override;
    PeripheralState peripheralState(const QString &address) const override;
    void connectPeripheral(const QString &address) override;
    void cancelConnection(const QString &address) override;
    BlePeripheral *peripheral(const QString &address) const override;

Q_SIGNALS:
    // The real central was just made (before it is started).
    void madeCentral();

private:
    Maker m_make;
    std::unique_ptr<BleCentral> m_target;
};
