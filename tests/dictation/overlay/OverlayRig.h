/*
 * Bundles an OverlayPanel with the fakes it depends on, so a test can move time, mouse and screens
 * by hand and read what reached the view.
 */
#pragma once

#include "FakeOverlayView.h"
#include "base/Defaults.h"
#include "dictation/overlay/OverlayPanel.h"
#include "support/FakeScreenGeometry.h"
#include "support/FakeTime.h"

#include <QTemporaryDir>
#include <memory>

// An overlay on manual time with recorded windows, one 1920 x 1080 screen (a 30 px panel
// at the bottom) and the mouse on it.
struct OverlayRig
{
    QTemporaryDir dir;
    FakeClock clock;
    FakeTimers timers { clock };
    Defaults defaults { dir.path() + QStringLiteral("/settings.ini") };
    FakeScreenGeometry screens;
    FakeOverlayView::Log view;
    bool cuesOff = false;
    double random = 0.5;
    // Declared last and so destroyed first, while the clock, timers and log it refers to still
    // exist.
    std::unique_ptr<OverlayPanel> panel;

    OverlayRig()
    {
        screens.list = { { QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1050) } };
        screens.cursor = QPoint(300, 300);
    }

    // Pass false to test the panel before setUp().
    OverlayPanel &make(bool setUp = true)
    {
        // The callbacks capture this, so later changes to random and cuesOff reach the panel.
        panel = std::make_unique<OverlayPanel>(OverlayPanel::Dependencies { clock, timers, defaults, screens,
            [this] { return std::make_unique<FakeOverlayView>(view); }, [this] { return random; },
            [this] { return cuesOff; } });
        if (setUp)
            panel->setUp();
        return *panel;
    }

    QString messageText() const
    {
        QString text;
        if (panel && panel->message()) {
            for (const MessageRun &run : panel->message()->runs())
                text += run.text;
        }
        return text;
    }
};
