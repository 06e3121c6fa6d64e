#pragma once

#include "dictation/overlay/OverlayStyle.h"
#include "dictation/overlay/PillPainter.h"

#include <QPoint>
#include <functional>

// The windows that show the pill; the panel's logic runs without them in tests.
class OverlayView
{
public:
    virtual ~OverlayView() = default;

    // Top-left corner of the panel (OverlayStyle::panelWidth x panelHeight) on the desktop.
    virtual QPoint origin() const = 0;
    virtual void setOrigin(QPoint origin) = 0;
    // Shows the panel above other windows without taking the focus.
    virtual void show() = 0;
    virtual void render(const PillFrame &frame) = 0;

    // The close button of hands-free dictation, beside the right end of the widest pill.
    virtual void showCloseButton() = 0;
    virtual void hideCloseButton() = 0;
    virtual bool closeButtonShown() const = 0;
    virtual void setOnClose(std::function<void()> onClose) = 0;

    virtual void withdraw() = 0;
};
