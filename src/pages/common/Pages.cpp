#include "pages/common/Pages.h"

#include "shell/window/ContentModel.h"

// The module's declared types are registered by code the build generates; referring to it
// keeps the linker from leaving it out of the static library.
void qml_register_types_Sayvo_Pages();

namespace Pages {

void install(ContentModel &content)
{
    [[maybe_unused]] volatile auto registration = &qml_register_types_Sayvo_Pages;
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

} // namespace Pages
