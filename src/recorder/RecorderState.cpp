/*
 * Answers questions about the recorders from the lists a subclass supplies.
 */
#include "recorder/RecorderState.h"

#include <algorithm>

QString RecorderState::displayName(const QString &deviceId) const
{
    for (const RemoteDevice &device : devices()) {
        if (device.id != deviceId)
            continue;
        if (device.name && !device.name->isEmpty())
            return *device.name;
        break;
    }
    // A missing or empty account name ends up here: the identifier "00a1b2c3" gives "Sayvo
    // Recorder B2C3".
    return QStringLiteral("Sayvo Recorder ") + deviceId.right(4).toUpper();
}

bool RecorderState::anyConnected() const
{
    const auto &all = states();
    return std::any_of(all.cbegin(), all.cend(),
        [](const DeviceState &state) { return state.connection == Connection::connected; });
}
