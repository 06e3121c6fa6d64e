/*
 * Runs the removal of one recorder as nested coroutines: run() reports the end through the
 * manager's signals, removeAndReset() turns away a second removal and owns the published step, and
 * syncAndReset() does the steps that talk to the recorder and the service. What this computer
 * keeps goes last, through forgetDevice(). The object may be destroyed during a wait, so a
 * QPointer to it is checked before members are used again.
 */
#include "recorder/RecorderRemoval.h"

#include "base/Attempt.h"
#include "recorder/RecorderError.h"
#include "recorder/RecorderLink.h"
#include "recorder/RecorderLog.h"
#include "recorder/RecorderManager.h"
#include "recorder/RecorderNoteSync.h"
#include "recorder/RemoveError.h"
#include "service/SayvoAPI.h"
#include "service/SecretStore.h"

using RemoveStep = RecorderState::RemoveStep;

RecorderRemoval::RecorderRemoval(
    RecorderManager &manager, SayvoAPI &api, SecretStore &secrets, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_api(api)
    , m_secrets(secrets)
{
}

// The identifier is taken by value because a coroutine outlives its call: a reference could dangle
// after the first co_await.
QCoro::Task<void> RecorderRemoval::removeAndReset(QString deviceId)
{
    // The running removal owns the recorder's step and clears it when it ends.
    if (m_manager.removing().contains(deviceId))
        throw RemoveError::alreadyRemoving();
    if (!m_manager.connectedLink(deviceId))
        throw RemoveError::notInRange();
    QPointer self(this);
    m_manager.setRemoving(deviceId, RemoveStep::syncing);
    // attempt() holds a failure as a value, so the step can be cleared before the error is thrown
    // on; a step left set would make later tries fail as already removing.
    const auto removed = co_await attempt(syncAndReset(deviceId));
    if (!self)
        std::rethrow_exception(
            removed ? std::make_exception_ptr(RecorderError::disconnected()) : removed.error());
    if (!removed) {
        m_manager.setRemoving(deviceId, std::nullopt);
        std::rethrow_exception(removed.error());
    }
    // Forgotten while the step is still set, so a second removal cannot start in between.
    forgetDevice(deviceId);
    m_manager.setRemoving(deviceId, std::nullopt);
}

QCoro::Task<void> RecorderRemoval::syncAndReset(QString deviceId)
{
    QPointer self(this);
    co_await m_manager.noteSync().syncNotes(deviceId);
    if (!self)
        throw RecorderError::disconnected();
    if (!m_manager.connectedLink(deviceId))
        throw RemoveError::notInRange();

    // The reset erases whatever is still on the recorder, so it waits for a reading taken
    // now that shows nothing left; a reading from before the sync, or none, proves nothing.
    const auto status = co_await attempt(m_manager.readStatus(deviceId));
    if (!self)
        throw RecorderError::disconnected();
    // Looked up again because the link may have gone while the status was read; a failed reading
    // with no link left is reported as out of range, not as its own error.
    RecorderLink *link = m_manager.connectedLink(deviceId);
    if (!status) {
        if (!link)
            throw RemoveError::notInRange();
        std::rethrow_exception(status.error());
    }
    // A note being recorded is not counted until it is finished, and the reset would erase it.
    if (status->recordingNote)
        throw RemoveError::recording();
    if (status->notes > 0)
        throw RemoveError::notesNotSynced(status->notes);
    if (!link)
        throw RemoveError::notInRange();

    m_manager.setRemoving(deviceId, RemoveStep::resetting);
    co_await link->reset();
    if (!self)
        throw RecorderError::disconnected();
    qCInfo(lcRecorder).noquote() << QStringLiteral("Recorder %1 reset").arg(deviceId);

    // Reached only after the reset has succeeded. If the service fails here, the error goes up
    // before forgetDevice() runs, so the local data stays.
    co_await m_api.deleteDevice(deviceId);
    if (!self)
        throw RecorderError::disconnected();
}

QCoro::Task<void> RecorderRemoval::run(QString deviceId)
{
    QPointer self(this);
    const auto removed = co_await attempt(removeAndReset(deviceId));
    if (!self)
        co_return;
    if (removed)
        Q_EMIT m_manager.removeFinished(deviceId);
    else
        Q_EMIT m_manager.removeFailed(deviceId, removed.description());
}

void RecorderRemoval::forgetDevice(const QString &deviceId)
{
    m_secrets.remove(QString::fromLatin1(RecorderManager::secretAccountPrefix) + deviceId);

    QList<RemoteDevice> devices = m_manager.devices();
    devices.removeIf([&](const RemoteDevice &device) { return device.id == deviceId; });
    m_manager.setDevices(std::move(devices));

    m_manager.removeState(deviceId);

    QHash<QString, QString> peripherals = m_manager.readPeripherals();
    peripherals.remove(deviceId);
    m_manager.writePeripherals(peripherals);
}
