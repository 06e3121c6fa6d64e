/*
 * Watches key presses through an application-wide event filter, installed while a menu is set. A
 * plain printable letter goes from eventFilter to typeLetter, which adds it to the typed text,
 * reads the items' texts from the menu and lets match choose one. The chosen index is written back
 * to the menu.
 */
#include "MenuTypeAhead.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>

#include <algorithm>

MenuTypeAhead::~MenuTypeAhead()
{
    if (m_menu)
        QCoreApplication::instance()->removeEventFilter(this);
}

void MenuTypeAhead::setMenu(QObject *menu)
{
    if (menu == m_menu)
        return;
    // Keys reach the window before any item of the open menu sees them.
    if (m_menu)
        QCoreApplication::instance()->removeEventFilter(this);
    m_menu = menu;
    if (m_menu)
        QCoreApplication::instance()->installEventFilter(this);
    Q_EMIT menuChanged();
}

int MenuTypeAhead::match(const QStringList &texts, int current, const QString &typed)
{
    if (typed.isEmpty() || texts.isEmpty())
        return -1;
    const QString lower = typed.toLower();
    const bool oneLetterRepeated
        = std::all_of(lower.begin(), lower.end(), [&](QChar c) { return c == lower[0]; });
    // A longer prefix may stay on the current item; a single or repeated letter moves on.
    const QString needle = oneLetterRepeated ? lower.left(1) : lower;
    const int count = int(texts.size());
    // With Save, Open, Send and current 0, "s" starts at 1 and finds Send at 2; a second "s"
    // starts at 3, wraps to 0 and finds Save.
    const int start = oneLetterRepeated ? current + 1 : std::max(current, 0);
    for (int n = 0; n < count; ++n) {
        const int i = ((start + n) % count + count) % count;
        const QString text = texts[i].trimmed().toLower();
        if (!text.isEmpty() && text.startsWith(needle))
            return i;
    }
    return -1;
}

bool MenuTypeAhead::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees events for every object, so taking only the window's delivery keeps one key
    // press from counting twice.
    if (event->type() != QEvent::KeyPress || !watched->isWindowType() || !m_menu
        || !m_menu->property("visible").toBool())
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = key->text();
    // Space is left to the menu, where it presses the highlighted item.
    if (text.size() != 1 || !text[0].isPrint() || text[0].isSpace())
        return false;
    return typeLetter(text);
}

bool MenuTypeAhead::typeLetter(const QString &text)
{
    // The pause is measured from the previous letter, not from the first.
    if (!m_sinceLast.isValid() || m_sinceLast.elapsed() > pauseMs)
        m_typed.clear();
    m_typed += text;
    m_sinceLast.start();

    const int count = m_menu->property("count").toInt();
    QStringList texts;
    QList<QQuickItem *> items;
    for (int i = 0; i < count; ++i) {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(m_menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
        items.append(item);
        // A missing or disabled item still adds an empty text, which keeps indexes equal to the
        // menu's and means a match is never a null item.
        texts.append(item && item->isEnabled() ? item->property("text").toString() : QString());
    }
    const int index = match(texts, m_menu->property("currentIndex").toInt(), m_typed);
    // A letter without a match is still consumed, and stays in the typed text until a pause clears
    // it.
    if (index < 0)
        return true;
    m_menu->setProperty("currentIndex", index);
    // The highlighted item takes focus so Return and Space press it.
    items[index]->forceActiveFocus(Qt::TabFocusReason);
    return true;
}
