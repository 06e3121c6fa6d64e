/*
 * Stands in for the overlay's windows and writes the calls it gets into a Log that lives outside
 * it. A test can therefore read the record while the panel owns the view.
 */
#pragma once

#include "dictation/overlay/OverlayView.h"

#include <QList>

// Records what the overlay asks of its windows.
class FakeOverlayView final : public OverlayView
{
public:
    struct Log
    {
        QPoint origin { -1, -1 };
        QList<QPoint> moves;
        int shows = 0;
        int renders = 0;
        int closeShows = 0;
        int closeHides = 0;
        // The state after the latest call, while closeShows and closeHides count calls, repeated
        // ones included.
        bool closeShown = false;
        bool withdrawn = false;
        PillFrame lastFrame;
        std::function<void()> onClose;
    };

    explicit FakeOverlayView(Log &log)
        : m_log(log)
    {
    }

    QPoint origin() const override { return m_log.origin; }
    void setOrigin(QPoint origin) override
    {
        m_log.origin = origin;
        m_log.moves.append(origin);
    }
    void show() override { ++m_log.shows; }
    void render(const PillFrame &frame) override
    {
        ++m_log.renders;
        m_log.lastFrame = frame;
    }
    void showCloseButton() override
    {
        ++m_log.closeShows;
        m_log.closeShown = true;
    }
    void hideCloseButton() override
    {
        ++m_log.closeHides;
        m_log.closeShown = false;
    }
    bool closeButtonShown() const override { return m_log.closeShown; }
    void setOnClose(std::function<void()> onClose) override { m_log.onClose = std::move(onClose); }
    void withdraw() override { m_log.withdrawn = true; }

private:
    // Held by reference, so the log must outlive the view.
    Log &m_log;
};
