#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>

class AppEvents;
class Timers;

// The tray item and its menu: Home, Add More Words…, Paste Last Transcription, Check for
// Updates..., Quit. It also answers "sayvoOpenAddWords" by opening the window on Add words.
class TrayMenu : public QObject
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> showMainWindow;
        std::function<void()> pasteLastTranscription;
        std::function<void()> checkForUpdates;
        std::function<void()> quit;
    };

    static constexpr qint64 showAddWordsDelayMs = 300;

    TrayMenu(AppEvents &events, Timers &timers, Actions actions, QObject *parent = nullptr);

    // Shows the tray icon when the desktop has a tray; answers whether it has one.
    bool show();
    static bool trayAvailable();

    QMenu *menu() { return &m_menu; }
    void openHome();
    void openAddWords();

private:
    AppEvents &m_events;
    Timers &m_timers;
    Actions m_actions;
    QMenu m_menu;
    QSystemTrayIcon m_icon;
};
