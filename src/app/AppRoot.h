#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class CueSoundMaker;
class QApplication;
class SingleInstance;

// Builds every long-lived object of the program once, in the order they need one another,
// wires them, and runs the launch sequence. Lives for the whole process.
class AppRoot : public QObject
{
    Q_OBJECT
public:
    // What a test may put in place of the desktop's own: where the cues play and the
    // single-instance socket's name (empty: the session's).
    struct Options
    {
        std::unique_ptr<CueSoundMaker> cueMaker;
        QString instanceName;
    };

    explicit AppRoot(QStringList arguments, QObject *parent = nullptr);
    AppRoot(QStringList arguments, Options options, QObject *parent = nullptr);
    // Takes the program apart in a fixed order: the window and its engine first, while every
    // object they use still stands, then the rest. Nothing queued for this object runs once
    // the teardown began (an audio output's destructor may spin a nested event loop).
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

    // The window's engine and everything it registered go, with the typefaces.
    void dropWindow();
    // The steps of start().
    void wireParts();
    void makeTray();
    void runLaunchSequence(bool loginLaunch);
    // The launch's set-up of the dictation: the pill, the keys and the callbacks between them.
    void setUpDictation(bool closeMainWindow);

    struct Parts;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<Parts> m;
    QStringList m_arguments;
    Options m_options;
    bool m_tearingDown = false;
};
