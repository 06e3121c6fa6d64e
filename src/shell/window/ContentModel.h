#pragma once

#include "shell/account/AccountState.h"
#include "shell/window/SidebarItem.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class AppEvents;
class QJSEngine;
class QQmlEngine;

// The main window's content: which layout stands (signed in or out), which section is
// selected and every way the selection changes, which page each section shows, and the
// account refresh each time the sidebar appears. The selection lives as long as this object,
// across sign-outs.
class ContentModel : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Content)
    QML_SINGLETON
    Q_PROPERTY(int selection READ selection WRITE select NOTIFY selectionChanged)
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(QUrl pageUrl READ pageUrl NOTIFY selectionChanged)
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY selectionChanged)
    Q_PROPERTY(QVariantMap pageProperties READ pageProperties NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList navigationRows READ navigationRows CONSTANT)
public:
    ContentModel(AccountState &account, AppEvents &events, QObject *parent = nullptr);
    static ContentModel *create(QQmlEngine *engine, QJSEngine *);

    int selection() const { return m_selection; }
    // Selecting the section already shown changes nothing (the page is not created again).
    Q_INVOKABLE void select(int item);

    bool isSignedIn() const;

    // The page of the selected section; sections whose page is not registered show a page
    // frame with the section's title.
    QUrl pageUrl() const;
    QString pageTitle() const;
    // What the page is created with: the title, for a page frame standing in for a section.
    QVariantMap pageProperties() const;
    // The pages register themselves here as they are built.
    void setPage(SidebarItem::Item item, const QUrl &url);
    static QUrl placeholderPageUrl();

    // Rows of the sidebar: item, title, symbol and key sequence of each.
    QVariantList navigationRows() const;
    Q_INVOKABLE QString title(int item) const;
    Q_INVOKABLE QString symbol(int item) const;
    Q_INVOKABLE QString shortcut(int item) const;

    // The sidebar reports its appearance and disappearance; each appearance refreshes the
    // account once.
    Q_INVOKABLE void sidebarShown();
    Q_INVOKABLE void sidebarHidden();
    bool sidebarVisible() const { return m_sidebarVisible; }

Q_SIGNALS:
    void selectionChanged();
    void isSignedInChanged();

private:
    void showAddWords();
    QCoro::Task<void> refreshAccount();

    AccountState &m_account;
    int m_selection = SidebarItem::Home;
    bool m_sidebarVisible = false;
    QHash<int, QUrl> m_pages;
};
