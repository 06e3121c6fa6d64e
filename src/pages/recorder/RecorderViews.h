#pragma once

#include <QPointer>

class Clock;
class Formats;
class RecorderManager;
class RecorderState;
class SayvoAPI;
class SettingsOpener;
class Timers;
class QObject;

// What the Recorder page, its pairing panel and its device rows reach: the recorders' state
// they read, the manager they ask (absent when only a state is shown) and the services of
// the rows' removals and the page's timing.
struct RecorderViews
{
    // Guarded: a view may outlive the state it was shown (a screenshot's hand-set state).
    QPointer<const RecorderState> state;
    QPointer<RecorderManager> manager;
    SayvoAPI *api = nullptr;
    SettingsOpener *settings = nullptr;
    Timers *timers = nullptr;
    Clock *clock = nullptr;
    const Formats *formats = nullptr;

    // The engine's instances of the view model's engine; state is null when none is there.
    static RecorderViews lookup(const QObject *model);
};
