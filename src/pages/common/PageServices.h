#pragma once

class AppEvents;
class AudioPlayers;
class AuthStore;
class Clipboard;
class Clock;
class Defaults;
class Formats;
class InstalledApps;
class NoteAudioCache;
class RecorderManager;
class RecorderState;
class SayvoAPI;
class SettingsOpener;
class SettingsStore;
class Timers;
struct AddWordsUrlOpener;
struct SettingsServices;

// Everything a page's model can reach: the one list the program, the view tests, the
// benchmarks and the screenshot tool fill, and Pages::registerServices puts on an engine.
// A null entry is not registered: a page missing what it needs says so and shows nothing, and
// the last group has a default the page makes itself.
struct PageServices
{
    // The service, the account and the program's own state.
    SayvoAPI *api = nullptr;
    AuthStore *auth = nullptr;
    SettingsStore *settings = nullptr;
    AppEvents *events = nullptr;
    Defaults *defaults = nullptr;
    Clock *clock = nullptr;
    Timers *timers = nullptr;
    // The desktop.
    Clipboard *clipboard = nullptr;
    InstalledApps *installedApps = nullptr;
    SettingsOpener *settingsOpener = nullptr;
    // Recorders: the manager, or a state alone where nothing drives one (fakes).
    RecorderManager *recorders = nullptr;
    RecorderState *recorderState = nullptr;
    // The Settings page's own list.
    SettingsServices *settingsPage = nullptr;
    // Made by the page when left null: formats in the user's locale and zone, the real audio
    // players and note cache, the browser for a checkout.
    Formats *formats = nullptr;
    AudioPlayers *audio = nullptr;
    NoteAudioCache *noteAudio = nullptr;
    AddWordsUrlOpener *checkoutOpener = nullptr;
};
