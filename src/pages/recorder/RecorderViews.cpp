/*
 * Gathers the Recorder page's collaborators in one pass from the instances held by the model's QML
 * engine, so the model must already belong to an engine.
 */
#include "pages/recorder/RecorderViews.h"

#include "base/Clock.h"
#include "base/Formats.h"
#include "base/QmlInstances.h"
#include "base/Timers.h"
#include "platform/SettingsOpener.h"
#include "recorder/RecorderManager.h"
#include "service/SayvoAPI.h"

#include <QQmlEngine>

RecorderViews RecorderViews::lookup(const QObject *model)
{
    const QQmlEngine *engine = qmlEngine(model);
    RecorderViews views;
    views.manager = QmlInstances::lookup<RecorderManager>(engine);
    views.state = QmlInstances::lookup<RecorderState>(engine);
    // A state registered on its own wins; otherwise the manager doubles as the state, so readers
    // of state need not ask which was set up.
    if (!views.state)
        views.state = views.manager.data();
    views.api = QmlInstances::lookup<SayvoAPI>(engine);
    views.settings = QmlInstances::lookup<SettingsOpener>(engine);
    views.timers = QmlInstances::lookup<Timers>(engine);
    views.clock = QmlInstances::lookup<Clock>(engine);
    views.formats = QmlInstances::lookup<Formats>(engine);
    return views;
}
