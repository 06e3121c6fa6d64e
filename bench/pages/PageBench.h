#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickWindow>
#include <functional>

#include "support/StoreEnv.h"

// What the page benchmarks share: letting the event loop run, and timing frames.

// Runs the event loop for ms milliseconds.
inline void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Milliseconds from start() until the first frame the window shows once ready() holds
// (without ready(), its next frame).
struct FrameWatch
{
    QQuickWindow &window;
    QElapsedTimer timer;
    std::function<bool()> ready;
    bool drawn = false;

    explicit FrameWatch(QQuickWindow &w)
        : window(w)
    {
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] {
            if (!drawn && (!ready || ready()))
                drawn = true;
        });
    }
    void start(std::function<bool()> until = {})
    {
        ready = std::move(until);
        drawn = false;
        timer.start();
    }
    double waitMs()
    {
        StoreEnv::spinUntil([this] { return drawn; }, 10000);
        return double(timer.nsecsElapsed()) / 1e6;
    }
};
