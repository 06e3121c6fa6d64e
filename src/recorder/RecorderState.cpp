#include "recorder/RecorderState.h"

QString RecorderState::displayName(const QString &deviceId) const
{
    for (const RemoteDevice &device : devices()) {
        if (device.id != deviceId)
            continue;
        if (device.name && !device.name->isEmpty())
            return *device.name;
        break;
    }
    return QStringLiteral("Sayvo Recorder ") + deviceId.right(4).toUpper();
}
