/*
 * Brings the Recorder page to a named look in two steps. prepare() fills a fake recorder state
 * with devices, readings and a pairing step before the page uses it. drive() then sets what lives
 * in the page's own models, such as an open dialog or a row's error, by searching the loaded item
 * tree. The services get pointers to members of RecorderShot, so it must outlive the page.
 */
#include "recorder_shot.h"

#include "pages/common/PageServices.h"
#include "pages/recorder/DeviceRowModel.h"
#include "pages/recorder/RecorderPageModel.h"
#include "platform/BleCentral.h"

#include <QQmlEngine>
#include <QQuickItem>

namespace {

using Connection = RecorderState::Connection;
using DeviceState = RecorderState::DeviceState;
using PairingStep = RecorderState::PairingStep;

// prepare() adds devices under these ids and drive() finds their rows by them again, so both have
// to use the same constants.
const QString idA = QStringLiteral("a1b2c3d4e5f6");
const QString idB = QStringLiteral("0a0b0c0d0e0f");
const QString idC = QStringLiteral("77c3d19a04b2");

// Hand-set readings and states, as the views' tests make them.
using Fake = FakeRecorderState;

// A connected recorder in the middle of a sync at 0.4; the flag picks uploading, and the rest is
// the same in both cases.
DeviceState syncing(bool uploading)
{
    DeviceState state = Fake::deviceState(Connection::connected, Fake::reading(64));
    state.sync = RecorderState::SyncProgress { 2, 5, 0.4, uploading };
    return state;
}

} // namespace

// prepare() turns away a name that is not listed here, so a new look needs an entry as well as its
// branches. A listed name without a branch of its own, such as searching, gets just the common
// setup.
QStringList RecorderShot::names()
{
    return { QStringLiteral("none"), QStringLiteral("searching"), QStringLiteral("candidates"),
        QStringLiteral("pairing"), QStringLiteral("paired"), QStringLiteral("failed"),
        QStringLiteral("bluetooth-off"), QStringLiteral("denied"), QStringLiteral("rows"),
        QStringLiteral("rows-more"), QStringLiteral("one-syncing"), QStringLiteral("one-charging"),
        QStringLiteral("one-low"), QStringLiteral("two-asleep"), QStringLiteral("pair-another"),
        QStringLiteral("dialog-remove"), QStringLiteral("dialog-not-in-range"),
        QStringLiteral("dialog-lost") };
}

bool RecorderShot::prepare(const QString &name, PageServices &services)
{
    if (!names().contains(name))
        return false;
    services.recorderState = &state;
    services.settingsOpener = &settings;
    state.setLoaded(true);
    state.setBluetoothState(BleCentral::poweredOn);

    // These names skip the device lists at the end. paired is among them because it adds its own
    // two devices.
    const bool noDevices = name == QLatin1String("none") || name == QLatin1String("searching")
        || name == QLatin1String("candidates") || name == QLatin1String("pairing")
        || name == QLatin1String("paired") || name == QLatin1String("failed")
        || name == QLatin1String("bluetooth-off") || name == QLatin1String("denied");
    // A starting point for every look but none. pairing, paired and failed replace it below, while
    // bluetooth-off and denied keep it and change the Bluetooth state.
    if (name != QLatin1String("none"))
        state.setPairing(PairingStep::searching());
    // The first candidate is idC, the same recorder that pairing and paired go on with.
    if (name == QLatin1String("candidates") || name == QLatin1String("pair-another"))
        state.setCandidates({ { idC, QStringLiteral("C0:FF:EE:00:00:03"), -52 },
            { QStringLiteral("9f00aa11e5f6"), QStringLiteral("C0:FF:EE:00:00:04"), -71 } });
    if (name == QLatin1String("pairing"))
        state.setPairing(PairingStep::pairing(idC));
    if (name == QLatin1String("paired")) {
        state.setPairing(PairingStep::paired(idC));
        // Paired from "Pair another": the list has it already.
        state.addDevice(idA, QStringLiteral("Desk recorder"));
        state.addDevice(idC);
        state.setState(idA, Fake::deviceState(Connection::offline));
        state.setState(idC, Fake::deviceState(Connection::connected, Fake::reading(90)));
    }
    if (name == QLatin1String("failed"))
        state.setPairing(PairingStep::failed(QStringLiteral(
            "Pairing didn't finish. Press the recorder's button so its light blinks fast, keep it near your "
            "computer, and try again.")));
    if (name == QLatin1String("bluetooth-off"))
        state.setBluetoothState(BleCentral::poweredOff);
    if (name == QLatin1String("denied"))
        state.setBluetoothState(BleCentral::unauthorized);
    // Must come after the branches above, which these looks depend on, and before the device lists
    // below.
    if (noDevices)
        return true;

    // The dialog looks share these three rows, one connected, one syncing and one offline; drive()
    // opens the dialog that tells them apart.
    if (name == QLatin1String("rows") || name.startsWith(QLatin1String("dialog"))
        || name == QLatin1String("pair-another")) {
        state.addDevice(idA, QStringLiteral("Desk recorder"));
        state.addDevice(idB);
        state.addDevice(idC);
        state.setState(idA, Fake::deviceState(Connection::connected, Fake::reading(64, false, 1, false)));
        state.setState(idB, syncing(false));
        DeviceState asleep = Fake::deviceState(Connection::offline);
        // A fixed moment in UTC, not counted back from the current time.
        asleep.lastSeen = QDateTime(QDate(2026, 2, 28), QTime(17, 0), Qt::UTC);
        state.setState(idC, asleep);
    } else if (name == QLatin1String("rows-more")) {
        state.addDevice(idA, QStringLiteral("Desk recorder"));
        state.addDevice(idB);
        state.addDevice(idC);
        state.addDevice(QStringLiteral("5e5e5e5e0001"));
        state.setState(idA, syncing(true));
        state.setState(idB, Fake::deviceState(Connection::needsPairing));
        state.setState(idC, Fake::deviceState(Connection::connected, Fake::reading(12)));
        state.setState(QStringLiteral("5e5e5e5e0001"), Fake::deviceState(Connection::connecting));
        // idC is connected and also being removed, at the syncing step of the removal, so its row
        // shows both at once.
        state.setRemoving(idC, RecorderState::RemoveStep::syncing);
    } else if (name == QLatin1String("one-syncing")) {
        state.addDevice(idA);
        state.setState(idA, syncing(false));
    } else if (name == QLatin1String("one-charging")) {
        state.addDevice(idA, QStringLiteral("Desk recorder"));
        state.setState(idA, Fake::deviceState(Connection::connected, Fake::reading(40, true)));
    } else if (name == QLatin1String("one-low")) {
        state.addDevice(idA);
        state.setState(idA, Fake::deviceState(Connection::connected, Fake::reading(14)));
    } else if (name == QLatin1String("two-asleep")) {
        // Only idA is offline here; idB is connected.
        state.addDevice(idA);
        state.addDevice(idB);
        state.setState(idA, Fake::deviceState(Connection::offline));
        state.setState(idB, Fake::deviceState(Connection::connected, Fake::reading(80)));
    }
    return true;
}

// Applies what the fake state cannot hold. A null root, or a name with no branch here, leaves the
// page as prepare() made it.
void RecorderShot::drive(const QString &name, QQuickItem *root)
{
    if (!root)
        return;
    // The rows' models are children of items a repeater made, found through the item tree.
    QList<DeviceRowModel *> rows;
    // Walks the visual tree with a list used as a stack. Each item gives only its direct children,
    // because a recursive search from every item would collect the same model once per ancestor.
    // The order of rows does not matter, since they are looked up by id.
    QList<QQuickItem *> items { root };
    while (!items.isEmpty()) {
        QQuickItem *item = items.takeLast();
        rows += item->findChildren<DeviceRowModel *>(Qt::FindDirectChildrenOnly);
        items += item->childItems();
    }
    // Gives null when no row has the id, for instance in looks without devices, so callers test
    // the result before using it.
    const auto rowOf = [&](const QString &id) -> DeviceRowModel * {
        for (DeviceRowModel *row : rows)
            if (row->deviceId() == id)
                return row;
        return nullptr;
    };
    // prepare() left idC offline in this look, so the error appears on the row of the recorder
    // that is out of reach.
    if (name == QLatin1String("rows")) {
        if (DeviceRowModel *row = rowOf(idC))
            row->setRemoveError(QStringLiteral("3 notes on the recorder couldn't be synced, so it wasn't "
                                               "reset. Check your connection and try again."));
    }
    // Both looks have devices in the list, and pairing is opened on top of it through the page
    // model. The model is sought as a direct child of each item below root.
    if (name == QLatin1String("pair-another") || name == QLatin1String("paired")) {
        for (QQuickItem *item : root->findChildren<QQuickItem *>())
            if (auto *page = item->findChild<RecorderPageModel *>(QString(), Qt::FindDirectChildrenOnly))
                page->setShowPairing(true);
    }
    // prepare() adds idA for every dialog look, so the row is there once the page has built its
    // list. The names differ, so at most one of the three dialogs opens.
    if (DeviceRowModel *row = rowOf(idA)) {
        if (name == QLatin1String("dialog-remove"))
            row->setConfirmRemove(true);
        if (name == QLatin1String("dialog-not-in-range"))
            row->setShowNotInRange(true);
        if (name == QLatin1String("dialog-lost"))
            row->setConfirmLost(true);
    }
}
