#pragma once

class ContentModel;
class QQmlEngine;

// The main window's pages: each section's view, registered with the content model, and the
// QML module "Sayvo.Pages" that holds them. Whoever builds a main window (the composition
// root, the screenshot tool, view tests) installs them once.
namespace Pages {

inline constexpr auto settingsViewFile = "SettingsView.qml";

// Tells content which view each built section shows.
void install(ContentModel &content);

} // namespace Pages
