/*
 * Builds the tray menu once and routes its items, a click on the icon and the sayvoOpenAddWords
 * event to the callbacks in Actions. Add words takes a second step: it opens the window, waits,
 * then posts sayvoShowAddWords.
 */
#include "app/TrayMenu.h"

#include "base/AppEvents.h"
#include "base/SymbolIcons.h"
#include "base/Timers.h"
#include "base/Wording.h"

#include <QIcon>

TrayMenu::TrayMenu(AppEvents &events, Timers &timers, Actions actions, QObject *parent)
    : QObject(parent)
    , m_events(events)
    , m_timers(timers)
    , m_actions(std::move(actions))
{
    m_menu.addAction(QStringLiteral("Home"), this, &TrayMenu::openHome);
    m_menu.addAction(QStringLiteral("Add More Words…"), this, &TrayMenu::openAddWords);
    m_menu.addAction(QString::fromUtf8(Wording::pasteLastTranscriptionItem), this, [this] {
        // Tested at click time: an empty callback leaves the item in the menu but makes it do
        // nothing.
        if (m_actions.pasteLastTranscription)
            m_actions.pasteLastTranscription();
    });
    m_menu.addSeparator();
    m_menu.addAction(QStringLiteral("Check for Updates..."), this, [this] {
        if (m_actions.checkForUpdates)
            m_actions.checkForUpdates();
    });
    m_menu.addSeparator();
    m_menu.addAction(QStringLiteral("Quit"), this, [this] {
        if (m_actions.quit)
            m_actions.quit();
    });

    m_icon.setIcon(QIcon(SymbolIcons::path(QStringLiteral("tray"))));
    m_icon.setToolTip(QStringLiteral("Sayvo"));
    m_icon.setContextMenu(&m_menu);
    connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is the plain click; other reasons, such as Context for the menu, do not open the
        // window.
        if (reason == QSystemTrayIcon::Trigger)
            openHome();
    });
    connect(&m_events, &AppEvents::sayvoOpenAddWords, this, &TrayMenu::openAddWords);
}

bool TrayMenu::trayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayMenu::show()
{
    if (!trayAvailable())
        return false;
    m_icon.show();
    return true;
}

void TrayMenu::openHome()
{
    if (m_actions.showMainWindow)
        m_actions.showMainWindow();
}

void TrayMenu::openAddWords()
{
    openHome();
    AppEvents *events = &m_events;
    // A signal is not kept for late receivers, so a window built by openHome() gets 300 ms to
    // connect before this one is sent.
    m_timers.singleShot(showAddWordsDelayMs, this, [events] { events->postShowAddWords(); });
}
