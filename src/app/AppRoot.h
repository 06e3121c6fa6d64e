#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

class QApplication;
class SingleInstance;

// Builds every long-lived object of the program once, in the order they need one another,
// wires them, and runs the launch sequence. Lives for the whole process.
class AppRoot : public QObject
{
    Q_OBJECT
public:
    explicit AppRoot(QStringList arguments, QObject *parent = nullptr);
    ~AppRoot() override;

    // False when another instance is already running (it was asked to show its window).
    bool start();
    // How long the quit waits, in all, for a pending paste's restore and for a clipboard
    // manager to take the clipboard (some never answer).
    static constexpr int clipboardHandOverMs = 1000;

    // Waits for work that must outlive the event loop (a pending clipboard restore and its
    // hand-over to a clipboard manager, secret-store writes, and briefly its reads).
    void shutdown();

    void showMainWindow();

private:
    // The window and its engine go when the window closes; the next show builds them afresh.
    void releaseMainWindow();
    // Runs work once the shown window has put its first frame on screen, or now without one.
    void afterFirstFrame(std::function<void()> work);

    struct Parts;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<Parts> m;
    QStringList m_arguments;
};
