#pragma once

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimeZone>
#include <utility>

#include "pages/common/Pages.h"
#include "shell/Shell.h"
#include "shell/window/ContentModel.h"
#include "shell/window/SidebarItem.h"
#include "support/FakeAccountState.h"
#include "support/LeakCheckPause.h"
#include "support/QmlWarnings.h"

// One page of the main window drawn offscreen against a test's fakes, set up as the program
// sets up its window: the shell and the pages installed on the view's engine, the rig's
// PageServices registered with Pages::registerServices, the account signed in, the scenes in
// UTC. Any QML warning fails the running test. The rig holds the fakes: a StoreEnv named env
// (the shell's events, clock and timers) and pageServices(). It may also have
//   void beforeClose(QQuickItem *root)   waits for what the page still runs, before the view goes;
//   void afterClose()                    lets what the teardown set off finish.
// Header only, so tests/support needs neither the pages nor the shell.
template <typename Rig> class PageWindow
{
public:
    static constexpr QSize defaultSize { 1180, 760 };

    template <typename... Args>
    explicit PageWindow(Args &&...rigArguments)
        : rig(std::forward<Args>(rigArguments)...)
    {
        account.setSignedIn(true);
        shell.scenes().setTimeZone(QTimeZone::utc());
        shell.install(*view.engine());
        Pages::install(shell.content());
        Pages::registerServices(*view.engine(), rig.pageServices());
    }
    ~PageWindow()
    {
        if constexpr (requires(Rig & r, QQuickItem * item) { r.beforeClose(item); })
            rig.beforeClose(view.rootObject());
        delete &view;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if constexpr (requires(Rig & r) { r.afterClose(); })
            rig.afterClose();
    }
    PageWindow(const PageWindow &) = delete;
    PageWindow &operator=(const PageWindow &) = delete;

    // The section's page alone, as the content shows it.
    void showPage(SidebarItem::Item section, QSize size = defaultSize)
    {
        shell.content().select(section);
        show(shell.content().pageUrl(), size);
    }
    // The whole content, the sidebar and the section's page.
    void showContent(SidebarItem::Item section, QSize size = defaultSize)
    {
        shell.content().select(section);
        show(QUrl(QString::fromLatin1(Shell::contentViewUrl)), size);
    }

    QQuickItem *root() const { return view.rootObject(); }
    // The item named name under the view's root, or null.
    QQuickItem *find(const char *name) const
    {
        QQuickItem *item = root();
        return item ? item->findChild<QQuickItem *>(QString::fromLatin1(name)) : nullptr;
    }
    // The model a page's view keeps in property, or null.
    template <typename Model> static Model *modelOf(const QQuickItem *page, const char *property = "model_")
    {
        return page ? page->property(property).template value<Model *>() : nullptr;
    }

    // First, so a warning printed while the page is set up fails the test too.
    FailOnQmlWarnings failOnQmlWarnings;
    LeakCheckPause pause;
    Rig rig;
    FakeAccountState account;
    Shell shell { account, rig.env.events, rig.env.clock, rig.env.timers };
    QQuickView &view = *new QQuickView;

private:
    void show(const QUrl &url, QSize size)
    {
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setSource(url);
        view.resize(size);
        view.show();
    }
};
