/*
 * Turns the live state of one recorder, picked out of RecorderState by m_deviceId, into the texts,
 * colours and flags of a row, and runs the two ways to remove it. The getters compute their values
 * on each read, so the one changed() signal refreshes them after a change in the shared state or
 * in the row's own flags. A removal starts in requestRemove(), which opens one of two dialogs;
 * their answers lead to runRemoveAndReset() or, by way of confirmLostRecorder(), to removeLost().
 * Both end in static coroutines that hold the row only weakly, because it can be destroyed while
 * they wait. bind() has to run before the getters have anything to show.
 */
#include "pages/recorder/DeviceRowModel.h"

#include "base/Attempt.h"
#include "base/Clock.h"
#include "base/Formats.h"
#include "base/Wording.h"
#include "pages/common/PagesLog.h"
#include "recorder/RecorderManager.h"
#include "recorder/RecorderRemoval.h"
#include "recorder/RemoveError.h"
#include "service/SayvoAPI.h"
#include "shell/kit/Palette.h"

using Connection = RecorderState::Connection;

namespace {
// Written as 0xAARRGGBB; QColor::fromRgb() ignores the alpha byte and gives an opaque colour.
constexpr QRgb connectedGreen = 0xFF2E9E5B;
}

DeviceRowModel::DeviceRowModel(QObject *parent)
    : QObject(parent)
{
}

// The id is in place before bind(), so a row made in C++ is complete without classBegin(), which
// the QML engine calls for the rows it creates.
DeviceRowModel::DeviceRowModel(const RecorderViews &views, const QString &deviceId, QObject *parent)
    : QObject(parent)
    , m_deviceId(deviceId)
{
    bind(views);
}

DeviceRowModel::~DeviceRowModel() = default;

// The engine calls this before it assigns properties, so the signals are already connected when
// deviceId arrives.
void DeviceRowModel::classBegin()
{
    bind(RecorderViews::lookup(this));
}

// Meant to run once per row: a second call would connect the same signals again and emit changed()
// twice for each event.
void DeviceRowModel::bind(const RecorderViews &views)
{
    m_views = views;
    // The row owns the fallback, so the pointer placed in m_views stays valid as long as the row
    // does.
    if (!m_views.formats) {
        m_ownFormats = std::make_unique<Formats>();
        m_views.formats = m_ownFormats.get();
    }
    if (!m_views.state) {
        qCWarning(lcPages) << "A recorder row has no recorders to show";
        return;
    }
    // removingChanged belongs here because removeEnabled() and removingText() read the removing()
    // map.
    for (auto signal :
        { &RecorderState::devicesChanged, &RecorderState::statesChanged, &RecorderState::removingChanged })
        connect(m_views.state, signal, this, &DeviceRowModel::changed);
}

void DeviceRowModel::setDeviceId(const QString &id)
{
    if (id == m_deviceId)
        return;
    // The other properties are looked up by this id, so changed() has to follow deviceIdChanged()
    // or they would keep showing the previous recorder.
    m_deviceId = id;
    Q_EMIT deviceIdChanged();
    Q_EMIT changed();
}

// An id with no entry, or no RecorderState at all, gives a default-constructed DeviceState, so
// callers can read its fields without a null check.
RecorderState::DeviceState DeviceRowModel::state() const
{
    return m_views.state ? m_views.state->states().value(m_deviceId) : RecorderState::DeviceState {};
}

QString DeviceRowModel::name() const
{
    return m_views.state ? m_views.state->displayName(m_deviceId) : QString();
}

bool DeviceRowModel::connected() const
{
    return state().connection == Connection::connected;
}

// Joins what is known about a connected recorder: with 3 notes and no card it reads "Connected · 3
// notes on the recorder · memory card missing". Zero notes add nothing, and without a status yet
// only "Connected" is left.
QString DeviceRowModel::statusText() const
{
    const RecorderState::DeviceState device = state();
    switch (device.connection) {
    case Connection::connecting:
        return QStringLiteral("Connecting\u2026");
    case Connection::connected: {
        QStringList parts { QStringLiteral("Connected") };
        if (device.status) {
            if (device.status->notes == 1)
                parts << QStringLiteral("1 note on the recorder");
            else if (device.status->notes >= 2)
                parts << QStringLiteral("%1 notes on the recorder").arg(device.status->notes);
            if (!device.status->cardOK)
                parts << QStringLiteral("memory card missing");
        }
        return parts.join(QStringLiteral(" \u00b7 "));
    }
    case Connection::needsPairing:
        return QStringLiteral("Needs pairing again");
    case Connection::offline:
        break;
    }
    // Reached for an offline recorder. A relative time needs the last contact, the formatter and
    // the clock; if one is missing, the row tells how to wake the recorder instead.
    if (!device.lastSeen || !m_views.formats || !m_views.clock)
        return QStringLiteral("Asleep. Press its button to wake it.");
    return QStringLiteral("Asleep \u00b7 last seen ")
        + m_views.formats->relative(*device.lastSeen, m_views.clock->now());
}

QColor DeviceRowModel::dotColor() const
{
    switch (state().connection) {
    case Connection::connecting:
        return QColor::fromRgb(Palette::accent);
    case Connection::connected:
        return QColor::fromRgb(connectedGreen);
    case Connection::needsPairing:
        return QColor::fromRgb(Palette::warning);
    case Connection::offline:
        break;
    }
    return QColor::fromRgb(Palette::inkFaint);
}

// Stricter than batterySymbol() and batteryText(), which need only a status: they can still return
// a value while this hides the battery of a disconnected recorder.
bool DeviceRowModel::batteryShown() const
{
    const RecorderState::DeviceState device = state();
    return device.connection == Connection::connected && device.status.has_value();
}

// Rounds to the nearest quarter, with the limits halfway between the symbols: 12 gives battery.0,
// 13 gives battery.25, 62 gives battery.50 and 63 gives battery.75. Charging wins over the
// percentage, and values outside 0 to 100 land in the end bands.
QString DeviceRowModel::batterySymbolFor(int percent, bool charging)
{
    if (charging)
        return QStringLiteral("battery.100.bolt");
    if (percent < 13)
        return QStringLiteral("battery.0");
    if (percent < 38)
        return QStringLiteral("battery.25");
    if (percent < 63)
        return QStringLiteral("battery.50");
    if (percent < 88)
        return QStringLiteral("battery.75");
    return QStringLiteral("battery.100");
}

QString DeviceRowModel::batterySymbol() const
{
    const RecorderState::DeviceState device = state();
    return device.status ? batterySymbolFor(device.status->batteryPercent(), device.status->usbPower)
                         : QString();
}

QString DeviceRowModel::batteryText() const
{
    const RecorderState::DeviceState device = state();
    if (!device.status)
        return {};
    if (device.status->usbPower)
        return QStringLiteral("Charging");
    return QString::number(device.status->batteryPercent()) + u'%';
}

bool DeviceRowModel::batteryLow() const
{
    const RecorderState::DeviceState device = state();
    // The limit itself is not low: 14 is, 15 isn't. On USB power the level doesn't count.
    return device.status && !device.status->usbPower && device.status->batteryPercent() < lowBatteryBelow;
}

bool DeviceRowModel::syncShown() const
{
    return state().sync.has_value();
}

QString DeviceRowModel::syncText() const
{
    const auto sync = state().sync;
    if (!sync)
        return {};
    if (sync->uploading)
        return QStringLiteral("Uploading note %1 of %2\u2026").arg(sync->note).arg(sync->of);
    return QStringLiteral("Copying note %1 of %2 from the recorder\u2026").arg(sync->note).arg(sync->of);
}

// The fraction covers the copy from the recorder only; once the note uploads, the copy is complete
// and the value stays at 1.0.
double DeviceRowModel::syncValue() const
{
    const auto sync = state().sync;
    if (!sync)
        return 0;
    return sync->uploading ? 1.0 : sync->fraction;
}

bool DeviceRowModel::needsPairing() const
{
    return state().connection == Connection::needsPairing;
}

QString DeviceRowModel::removingText() const
{
    if (!m_views.state)
        return {};
    // Both iterators must come from the same container, hence one named reference instead of two
    // calls to removing().
    const auto &removing = m_views.state->removing();
    const auto it = removing.constFind(m_deviceId);
    if (it == removing.cend())
        return {};
    return *it == RecorderState::RemoveStep::resetting
        ? QStringLiteral("Resetting the recorder\u2026")
        : QStringLiteral("Syncing its notes before the reset\u2026");
}

// Two kinds of removal block a new one: this row's own account deletion, flagged by m_lostRemoval,
// and one listed in removing(). The second is shared state, so it also blocks a row created after
// that removal began.
bool DeviceRowModel::removeEnabled() const
{
    return !m_lostRemoval && !(m_views.state && m_views.state->removing().contains(m_deviceId));
}

void DeviceRowModel::setConfirmRemove(bool shown)
{
    // An unchanged value emits nothing, which keeps a two-way QML binding from echoing; the
    // setters below do the same.
    if (shown == m_confirmRemove)
        return;
    m_confirmRemove = shown;
    Q_EMIT changed();
}

void DeviceRowModel::setShowNotInRange(bool shown)
{
    if (shown == m_showNotInRange)
        return;
    m_showNotInRange = shown;
    Q_EMIT changed();
}

void DeviceRowModel::setConfirmLost(bool shown)
{
    if (shown == m_confirmLost)
        return;
    m_confirmLost = shown;
    Q_EMIT changed();
}

QString DeviceRowModel::confirmRemoveTitle() const
{
    return QStringLiteral("Remove and reset %1?").arg(name());
}

QString DeviceRowModel::menuAccessibleName() const
{
    return QStringLiteral("More for %1").arg(name());
}

QString DeviceRowModel::removeAccessibleName() const
{
    return QStringLiteral("Remove %1").arg(name());
}

QString DeviceRowModel::notInRangeTitle() const
{
    return name() + QStringLiteral(" isn't in range");
}

QString DeviceRowModel::notInRangeMessage()
{
    return QString::fromUtf8(Wording::recorderNotInRangeMessage);
}

void DeviceRowModel::setRemoveError(const QString &message)
{
    if (message == m_removeError)
        return;
    m_removeError = message;
    Q_EMIT changed();
}

// Rethrows the stored exception, the standard way to get at its type. The pointer must not be
// null, as std::rethrow_exception() has undefined behaviour then. A count of 1 gives "A note on
// the recorder…", a count of 3 "3 notes on the recorder…".
QString DeviceRowModel::removeErrorMessage(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const RemoveError &removal) {
        if (removal.kind() == RemoveError::Kind::notInRange)
            return QString::fromUtf8(Wording::recorderWentOutOfRange);
        if (removal.kind() == RemoveError::Kind::notesNotSynced) {
            const QString notes = removal.count() == 1 ? QStringLiteral("A note")
                                                       : QStringLiteral("%1 notes").arg(removal.count());
            return notes
                + QStringLiteral(" on the recorder couldn't be synced, so it wasn't reset. Check your "
                                 "connection and try again.");
        }
    } catch (...) {
    }
    // Other exceptions end here, and so does a RemoveError of a kind not handled above.
    return QStringLiteral("The reset didn't finish: ") + failureDescription(error);
}

void DeviceRowModel::requestRemove()
{
    if (!removeEnabled())
        return;
    // A new try clears the failure of the last one before either dialog opens.
    setRemoveError({});
    // Without a manager there is no link to ask for, so the recorder counts as out of range.
    if (m_views.manager && m_views.manager->connectedLink(m_deviceId))
        setConfirmRemove(true);
    else
        setShowNotInRange(true);
}

void DeviceRowModel::confirmLostRecorder()
{
    setShowNotInRange(false);
    setConfirmLost(true);
}

void DeviceRowModel::runRemoveAndReset()
{
    setConfirmRemove(false);
    // Checked again because a removal may have begun while the confirmation was open.
    if (!m_views.manager || !removeEnabled())
        return;
    removeAndReset(this, m_views.manager, m_deviceId);
}

// The parameters are taken by value so that they live in the coroutine's frame: the row may be
// destroyed, or given another id, before the answer comes.
QCoro::Task<void> DeviceRowModel::removeAndReset(
    QPointer<DeviceRowModel> row, QPointer<RecorderManager> manager, QString id)
{
    if (!manager)
        co_return;
    const auto removed = co_await attempt(manager->removal().removeAndReset(id));
    // The row is tested after the await, not before it; with the row gone the error has nowhere to
    // be shown.
    if (!removed && row)
        row->setRemoveError(removeErrorMessage(removed.error()));
}

void DeviceRowModel::removeLost()
{
    setConfirmLost(false);
    if (!m_views.manager || !m_views.api || !removeEnabled())
        return;
    // Set before the coroutine starts, so removeEnabled() refuses a second request while the
    // deletion waits for the service.
    m_lostRemoval = true;
    Q_EMIT changed();
    deleteLost(this, m_views, m_deviceId);
}

QCoro::Task<void> DeviceRowModel::deleteLost(QPointer<DeviceRowModel> row, RecorderViews views, QString id)
{
    const auto deleted = co_await attempt(views.api->deleteDevice(id));
    // Cleared on success and failure alike; otherwise a failed deletion would leave the row's
    // remove action disabled for good.
    if (row) {
        row->m_lostRemoval = false;
        Q_EMIT row->changed();
    }
    if (!deleted) {
        if (row)
            row->setRemoveError(deleted.description());
        co_return;
    }
    // Local data goes only after the account deletion succeeded, so a failure leaves the recorder
    // listed for another try. This part doesn't need the row and runs even when it is gone.
    if (!views.manager)
        co_return;
    // A recorder taken for lost may have connected in the meantime; its connection is ended before
    // the device is forgotten.
    if (views.manager->connectedLink(id))
        views.manager->cancelConnection(id);
    views.manager->forgetDevice(id);
}
