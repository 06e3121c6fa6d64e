/*
 * Keeps each section's title and symbol in one table. title() and symbol() index it by enum value,
 * while fromRawValue() searches it by title, so titles must stay distinct.
 */
#include "shell/window/SidebarItem.h"

namespace SidebarItem {

namespace {
struct Row
{
    Item item;
    const char *title;
    const char *symbol;
};
// Rows must follow the enum's order, because rows[item] is not checked: Notes is 1 and reads the
// second row.
constexpr Row rows[] = {
    { Home, "Home", "house" },
    { Notes, "Notes", "note.text" },
    { Style, "Style", "textformat" },
    { Vocabulary, "Vocabulary", "character.book.closed" },
    { Settings, "Settings", "gearshape" },
    { Recorder, "Recorder", "rectangle.portrait" },
    { AddWords, "Add words", "plus.circle" },
};
} // namespace

QList<Item> allCases()
{
    QList<Item> out;
    for (const Row &row : rows)
        out.append(row.item);
    return out;
}

QList<Item> navigationRows()
{
    return { Home, Notes, Style, Vocabulary, Settings };
}

QString title(Item item)
{
    return QString::fromLatin1(rows[item].title);
}

QString symbol(Item item)
{
    return QString::fromLatin1(rows[item].symbol);
}

QChar shortcutDigit(Item item)
{
    return QChar(u'1' + static_cast<int>(item));
}

QKeySequence keySequence(Item item)
{
    // Add words is turned away first, since shortcutDigit() would still give it "7".
    if (item == AddWords)
        return {};
    return QKeySequence(QStringLiteral("Ctrl+") + shortcutDigit(item));
}

std::optional<Item> fromRawValue(const QString &raw)
{
    for (const Row &row : rows) {
        if (raw == QLatin1String(row.title))
            return row.item;
    }
    return std::nullopt;
}

} // namespace SidebarItem
