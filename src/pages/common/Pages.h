#pragma once

#include "pages/common/PageServices.h"

class ContentModel;
class QQmlEngine;

// The main window's pages: each section's view, registered with the content model, and the
// QML module "Sayvo.Pages" that holds them. Whoever builds a main window (the composition
// root, the screenshot tool, view tests) installs them once.
namespace Pages {

inline constexpr auto settingsViewFile = "SettingsView.qml";

// Tells content which view each built section shows.
void install(ContentModel &content);

// Puts what the pages reach on engine, before its first view loads (the shell registers its
// own objects with Shell::install).
void registerServices(QQmlEngine &engine, const PageServices &services);

} // namespace Pages
