// The link's handling of everything a recorder may notify, on any bytes and in any order,
// while requests of every kind wait and time passes: nothing may read outside a frame, and
// every pending request must end by the disconnect.
#include "platform/BlePeripheral.h"
#include "recorder/RecorderCodec.h"
#include "recorder/RecorderLink.h"
#include "support/FakeTime.h"
#include "support/TaskOutcome.h"

#include <cstdlib>

namespace {

// A peripheral that answers nothing by itself; the input speaks for the recorder.
class ScriptedPeripheral final : public BlePeripheral
{
public:
    void discoverServices(const QList<QBluetoothUuid> &) override { }
    QList<QBluetoothUuid> services() const override { return { recorderServiceUuid() }; }
    void discoverCharacteristics(const QBluetoothUuid &, const QList<QBluetoothUuid> &) override { }
    QList<QBluetoothUuid> characteristics(const QBluetoothUuid &) const override
    {
        return { recorderControlUuid(), recorderDataUuid() };
    }
    void enableNotifications(const QBluetoothUuid &) override { }
    bool isNotifying(const QBluetoothUuid &) const override { return true; }
    void writeWithResponse(const QBluetoothUuid &, const QByteArray &) override { }
    void disconnectFromDevice() override { }

    void connectAll()
    {
        Q_EMIT servicesDiscovered();
        Q_EMIT characteristicsDiscovered(recorderServiceUuid());
        Q_EMIT notificationStateChanged(recorderControlUuid(), QString());
    }
};

void require(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FakeClock clock;
    FakeTimers timers(clock);
    ScriptedPeripheral peripheral;
    auto link = std::make_unique<RecorderLink>(peripheral, clock, timers);
    int events = 0;
    link->setOnEvent([&](const RecorderEvent &) { ++events; });
    link->setLog([](const QString &) {});

    const auto setUp = watch(link->setUp());
    peripheral.connectAll();
    require(setUp->ok());

    const auto hello = watch(link->hello());
    const auto status = watch(link->status());
    const auto list = watch(link->listNotes());
    const auto download = watch(link->download({ 7, 3000, std::nullopt, 0 }, {}));
    const auto reset = watch(link->reset());

    // Records: a kind byte, a length byte, then that many bytes (fewer at the end).
    size_t pos = 0;
    while (pos + 2 <= size) {
        const uint8_t kind = data[pos];
        const size_t length = std::min<size_t>(data[pos + 1], size - pos - 2);
        const QByteArray value(reinterpret_cast<const char *>(data + pos + 2), qsizetype(length));
        pos += 2 + length;
        switch (kind % 4) {
        case 0:
            Q_EMIT peripheral.valueUpdated(recorderControlUuid(), value);
            break;
        case 1:
            Q_EMIT peripheral.valueUpdated(recorderDataUuid(), value);
            break;
        case 2:
            timers.advance(qint64(kind) * 100);
            break;
        default:
            if (link->lastHello() && !link->authenticated())
                (void)watch(link->authenticate(QByteArray(32, char(kind))));
            break;
        }
    }
    link->didDisconnect();
    require(hello->done && status->done && list->done && download->done && reset->done);
    require(link->pendingRequests() == 0 && !link->authenticated());
    if (download->ok())
        require(download->value->size() >= 0);
    link.reset();
    return 0;
}
