#pragma once

#include "support/FakeRecorderState.h"
#include "support/FakeSettingsOpener.h"

#include <QString>
#include <QStringList>

struct PageServices;
class QQuickItem;

// The recorder card and the Recorder page in a named state, over a recorder state set by
// hand (no Bluetooth, no manager).
struct RecorderShot
{
    FakeRecorderState state;
    FakeSettingsOpener settings;

    static QStringList names();
    // Sets the state and gives it to the pages in services; false for an unknown name.
    bool prepare(const QString &name, PageServices &services);
    // What the loaded view needs beyond the state: a dialog open, a failure under a row.
    void drive(const QString &name, QQuickItem *root);
};
