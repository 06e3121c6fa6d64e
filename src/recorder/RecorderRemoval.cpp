#include "recorder/RecorderManager.h"

#include "base/Defaults.h"
#include "base/Log.h"
#include "recorder/RecorderError.h"
#include "recorder/RecorderLink.h"
#include "recorder/RecorderLog.h"
#include "recorder/RemoveError.h"
#include "service/SayvoAPI.h"
#include "service/SecretStore.h"

#include <algorithm>

void RecorderManager::setRemoving(const QString &deviceId, std::optional<RemoveStep> step)
{
    const auto it = m_removing.constFind(deviceId);
    const std::optional<RemoveStep> now
        = it == m_removing.cend() ? std::nullopt : std::optional<RemoveStep>(*it);
    if (now == step)
        return;
    if (step)
        m_removing.insert(deviceId, *step);
    else
        m_removing.remove(deviceId);
    Q_EMIT removingChanged();
    m_deviceModel->refresh();
}

QCoro::Task<RecorderStatus> RecorderManager::readStatus(QString deviceId)
{
    QPointer<RecorderLink> link = connectedLink(deviceId);
    if (!link)
        throw RecorderError::disconnected();
    QPointer self(this);
    const RecorderStatus status = co_await link->status();
    if (!self)
        co_return status;
    updateState(deviceId, [&](DeviceState &state) { state.status = status; });
    updateState(deviceId, [&](DeviceState &state) { state.notesWaiting = status.notes; });
    co_return status;
}

QCoro::Task<void> RecorderManager::removeAndReset(QString deviceId)
{
    if (!connectedLink(deviceId))
        throw RemoveError::notInRange();
    QPointer self(this);
    setRemoving(deviceId, RemoveStep::syncing);

    std::exception_ptr failure;
    try {
        co_await syncNotes(deviceId);
        if (!self)
            throw RecorderError::disconnected();
        if (!connectedLink(deviceId))
            throw RemoveError::notInRange();

        // The reset erases whatever is still on the recorder, so it waits for a reading taken
        // now that shows nothing left; a reading from before the sync, or none, proves nothing.
        std::optional<RecorderStatus> status;
        std::exception_ptr readFailure;
        try {
            status = co_await readStatus(deviceId);
        } catch (...) {
            readFailure = std::current_exception();
        }
        if (!self)
            throw RecorderError::disconnected();
        RecorderLink *link = connectedLink(deviceId);
        if (readFailure) {
            if (!link)
                throw RemoveError::notInRange();
            std::rethrow_exception(readFailure);
        }
        if (status->notes > 0)
            throw RemoveError::notesNotSynced(status->notes);
        if (!link)
            throw RemoveError::notInRange();

        setRemoving(deviceId, RemoveStep::resetting);
        co_await link->reset();
        if (!self)
            throw RecorderError::disconnected();
        qCInfo(lcRecorder).noquote() << QStringLiteral("Recorder %1 reset").arg(deviceId);

        co_await m_api.deleteDevice(deviceId);
        if (!self)
            throw RecorderError::disconnected();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        std::rethrow_exception(failure ? failure : std::make_exception_ptr(RecorderError::disconnected()));
    if (failure) {
        setRemoving(deviceId, std::nullopt);
        std::rethrow_exception(failure);
    }
    forgetDevice(deviceId);
    setRemoving(deviceId, std::nullopt);
}

void RecorderManager::removeAndResetNow(const QString &deviceId)
{
    runRemoval(deviceId);
}

QCoro::Task<void> RecorderManager::runRemoval(QString deviceId)
{
    QPointer self(this);
    std::exception_ptr failure;
    try {
        co_await removeAndReset(deviceId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        Q_EMIT removeFailed(deviceId, failureDescription(failure));
    else
        Q_EMIT removeFinished(deviceId);
}

void RecorderManager::forgetDevice(const QString &deviceId)
{
    m_secrets.remove(QString::fromLatin1(secretAccountPrefix) + deviceId);

    QList<RemoteDevice> devices = m_devices;
    devices.removeIf([&](const RemoteDevice &device) { return device.id == deviceId; });
    setDevices(std::move(devices));

    if (m_states.remove(deviceId) > 0)
        statesDidChange();

    QHash<QString, QString> peripherals = readPeripherals();
    peripherals.remove(deviceId);
    writePeripherals(peripherals);
}
