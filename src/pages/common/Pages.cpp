/*
 * Joins the pages to the program in two independent steps: install tells the content model which
 * QML file shows each sidebar item, and registerServices puts the objects the page models need on
 * one engine, through its QmlInstances.
 */
#include "pages/common/Pages.h"

#include "base/AppEvents.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Formats.h"
#include "base/QmlInstances.h"
#include "base/Timers.h"
#include "pages/addwords/AddWordsModel.h"
#include "pages/notes/AudioPlayer.h"
#include "pages/notes/NoteAudioCache.h"
#include "pages/settings/SettingsModel.h"
#include "platform/Clipboard.h"
#include "platform/InstalledApps.h"
#include "platform/SettingsOpener.h"
#include "recorder/RecorderManager.h"
#include "service/AuthStore.h"
#include "service/SayvoAPI.h"
#include "service/SettingsStore.h"
#include "shell/window/ContentModel.h"

// The module's declared types are registered by code the build generates; referring to it
// keeps the linker from leaving it out of the static library.
void qml_register_types_Sayvo_Pages();

namespace Pages {

void install(ContentModel &content)
{
    // Only the function's address is taken; nothing is called here. Being volatile, the store
    // cannot be optimised away, so the reference survives for the linker.
    [[maybe_unused]] volatile auto registration = &qml_register_types_Sayvo_Pages;
    // "HomeView.qml" becomes qrc:/qt/qml/Sayvo/Pages/HomeView.qml, so a name passed here has to
    // match a file in the module's resources.
    const auto url = [](const char *file) {
        return QUrl(QStringLiteral("qrc:/qt/qml/Sayvo/Pages/") + QLatin1String(file));
    };
    content.setPage(SidebarItem::Home, url("HomeView.qml"));
    content.setPage(SidebarItem::Vocabulary, url("VocabularyView.qml"));
    content.setPage(SidebarItem::Style, url("StyleView.qml"));
    content.setPage(SidebarItem::Notes, url("NotesView.qml"));
    content.setPage(SidebarItem::Recorder, url("RecorderView.qml"));
    content.setPage(SidebarItem::AddWords, url("AddWordsView.qml"));
    content.setPage(SidebarItem::Settings, url(settingsViewFile));
}

namespace {

// T is deduced from the pointer's declared type, so an object is added under the type PageServices
// names, even when it is an instance of a subclass such as a test's fake.
template <typename T> void addIfSet(QmlInstances &instances, T *object)
{
    if (object)
        instances.add<T>(*object);
}

} // namespace

// An entry newly added to PageServices reaches the engine only once it has a line here as well.
void registerServices(QQmlEngine &engine, const PageServices &services)
{
    QmlInstances &instances = QmlInstances::of(engine);
    addIfSet(instances, services.api);
    addIfSet(instances, services.auth);
    addIfSet(instances, services.settings);
    addIfSet(instances, services.events);
    addIfSet(instances, services.defaults);
    addIfSet(instances, services.clock);
    addIfSet(instances, services.timers);
    addIfSet(instances, services.clipboard);
    addIfSet(instances, services.installedApps);
    addIfSet(instances, services.settingsOpener);
    addIfSet(instances, services.recorders);
    addIfSet(instances, services.recorderState);
    addIfSet(instances, services.settingsPage);
    addIfSet(instances, services.formats);
    addIfSet(instances, services.audio);
    addIfSet(instances, services.noteAudio);
    addIfSet(instances, services.checkoutOpener);
}

} // namespace Pages
