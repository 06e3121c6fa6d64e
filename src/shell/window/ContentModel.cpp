/*
 * Holds the selected section of the main window and derives its page from it. QML writes and the
 * add-words event both go through select(), whose signal makes bindings read the page's URL, title
 * and properties again. Pages come from a hash filled by setPage(), with the placeholder for
 * sections absent from it. The sign-in state is not copied: it is read from AccountState, whose
 * signal is passed on.
 */
#include "shell/window/ContentModel.h"

#include "base/AppEvents.h"
#include "base/QmlInstances.h"

ContentModel::ContentModel(AccountState &account, AppEvents &events, QObject *parent)
    : QObject(parent)
    , m_account(account)
{
    connect(&m_account, &AccountState::isSignedInChanged, this, &ContentModel::isSignedInChanged);
    connect(&events, &AppEvents::sayvoShowAddWords, this, &ContentModel::showAddWords);
}

void ContentModel::select(int item)
{
    // The item arrives as a plain int, and this check keeps m_selection valid for the cast in
    // pageTitle() and the table behind it. Items run from 0 to 6, so -1 and 7 are dropped.
    if (item < SidebarItem::Home || item > SidebarItem::AddWords || item == m_selection)
        return;
    m_selection = item;
    Q_EMIT selectionChanged();
}

bool ContentModel::isSignedIn() const
{
    return m_account.isSignedIn();
}

QUrl ContentModel::pageUrl() const
{
    return m_pages.value(m_selection, placeholderPageUrl());
}

QString ContentModel::pageTitle() const
{
    return SidebarItem::title(static_cast<SidebarItem::Item>(m_selection));
}

QVariantMap ContentModel::pageProperties() const
{
    if (m_pages.contains(m_selection))
        return {};
    // With no page registered for Notes, the placeholder gets the title "Notes".
    return { { QStringLiteral("title"), pageTitle() } };
}

void ContentModel::setPage(SidebarItem::Item item, const QUrl &url)
{
    // A second call for the same item replaces its URL. No signal follows, so bindings see a page
    // registered for the selected section only at the next selection change.
    m_pages.insert(item, url);
}

QUrl ContentModel::placeholderPageUrl()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Sayvo/Shell/PlaceholderPage.qml"));
}

QVariantList ContentModel::navigationRows() const
{
    QVariantList rows;
    for (SidebarItem::Item item : SidebarItem::navigationRows()) {
        // toString() gives portable text by default, so the Home row carries "Ctrl+1".
        rows.append(QVariantMap { { QStringLiteral("item"), static_cast<int>(item) },
            { QStringLiteral("title"), SidebarItem::title(item) },
            { QStringLiteral("symbol"), SidebarItem::symbol(item) },
            { QStringLiteral("shortcut"), SidebarItem::keySequence(item).toString() } });
    }
    return rows;
}

QString ContentModel::title(int item) const
{
    // An item out of range gives an empty string instead of an index past the section table.
    if (item < SidebarItem::Home || item > SidebarItem::AddWords)
        return {};
    return SidebarItem::title(static_cast<SidebarItem::Item>(item));
}

QString ContentModel::symbol(int item) const
{
    if (item < SidebarItem::Home || item > SidebarItem::AddWords)
        return {};
    return SidebarItem::symbol(static_cast<SidebarItem::Item>(item));
}

QString ContentModel::shortcut(int item) const
{
    if (item < SidebarItem::Home || item > SidebarItem::AddWords)
        return {};
    return SidebarItem::keySequence(static_cast<SidebarItem::Item>(item)).toString();
}

void ContentModel::sidebarShown()
{
    m_sidebarVisible = true;
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle.
    refreshAccount();
}

void ContentModel::sidebarHidden()
{
    m_sidebarVisible = false;
}

void ContentModel::showAddWords()
{
    // Only the signed-in layout listens: posted while signed out, the selection is kept for
    // the next sign-in.
    if (m_account.isSignedIn())
        select(SidebarItem::AddWords);
}

QCoro::Task<void> ContentModel::refreshAccount()
{
    // The refresh writes the account store itself and never fails; nothing here runs after
    // it, so a sidebar that went away meanwhile has nothing to cancel.
    co_await m_account.refresh();
}

ContentModel *ContentModel::create(QQmlEngine *engine, QJSEngine *)
{
    return QmlInstances::singleton<ContentModel>(engine);
}
