#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The sections of the main window, in their fixed order.
namespace SidebarItem {
Q_NAMESPACE
QML_NAMED_ELEMENT(Section)

enum Item { Home, Notes, Style, Vocabulary, Settings, Recorder, AddWords };
Q_ENUM_NS(Item)

// Every section, in declaration order.
QList<Item> allCases();
// The sections that have a navigation row, in row order.
QList<Item> navigationRows();

// The raw value, which is also the title shown ("Home" .. "Add words").
QString title(Item item);
// The symbol name of the section's icon.
QString symbol(Item item);
// "1" for Home through "7" for Add words.
QChar shortcutDigit(Item item);
// The in-app key that selects the section: Ctrl with its digit for the five rows, Ctrl+6
// for the recorder card; Add words has none.
QKeySequence keySequence(Item item);
// Exact, case-sensitive match of a raw value.
std::optional<Item> fromRawValue(const QString &raw);

} // namespace SidebarItem
