#pragma once

#include "dictation/overlay/OverlayView.h"

#include <QRasterWindow>
#include <QRegion>
#include <array>
#include <memory>

class FloatingWindows;
class QVariantAnimation;

// The pill's window: ignores the mouse entirely and never takes the focus. With a
// compositor it is translucent with a shadow; without one it is cut to the pill's outline.
// Both looks use the same window, so a compositor that starts or stops while the program
// runs only switches the look.
class PillWindow final : public QRasterWindow
{
    Q_OBJECT
public:
    PillWindow(FloatingWindows &floating, bool composited);

    void setFrame(const PillFrame &frame);
    bool composited() const { return m_composited; }
    void setComposited(bool composited);
    QRegion shape() const { return m_shape; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FloatingWindows &m_floating;
    bool m_composited;
    PillFrame m_frame;
    PillPainter m_painter;
    QRegion m_shape;
    std::array<double, 5> m_outline {};
};

// The round close button of hands-free dictation: a window of its own, because the pill's
// window lets every click through. It takes clicks but never the focus.
class CloseButtonWindow final : public QRasterWindow
{
    Q_OBJECT
public:
    CloseButtonWindow(FloatingWindows &floating, bool composited);

    void fadeIn();
    void fadeOut();
    void setComposited(bool composited);
    bool shown() const { return m_shown; }
    bool hovered() const { return m_hover; }
    double hoverAmount() const { return m_hoverAmount; }
    void setOnClick(std::function<void()> onClick) { m_onClick = std::move(onClick); }
    // The button as it is drawn now, for pictures of the overlay (as a compositing desktop
    // shows it, or as it is drawn without one).
    QImage snapshot(double devicePixelRatio, bool composited) const;

    static constexpr int fadeInMs = 200;
    static constexpr int fadeOutMs = 100;
    static constexpr int hoverMs = 120;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void setHover(bool on, bool animated);
    void paintButton(QPainter &painter, bool composited) const;

    FloatingWindows &m_floating;
    bool m_composited;
    bool m_shown = false;
    bool m_hover = false;
    double m_hoverAmount = 0;
    double m_alpha = 0;
    QVariantAnimation *m_fade;
    QVariantAnimation *m_hoverAnimation;
    std::function<void()> m_onClick;
};

class OverlayWindows final : public OverlayView
{
public:
    // The look follows the compositor as the desktop reports it, so the pill never turns into
    // a dark box when one stops (or loses its shadow for good when one starts).
    explicit OverlayWindows(FloatingWindows &floating);
    ~OverlayWindows() override;

    QPoint origin() const override;
    void setOrigin(QPoint origin) override;
    void show() override;
    void render(const PillFrame &frame) override;
    void showCloseButton() override;
    void hideCloseButton() override;
    bool closeButtonShown() const override;
    void setOnClose(std::function<void()> onClose) override;
    void withdraw() override;

    PillWindow *pillWindow() const { return m_pill.get(); }
    CloseButtonWindow *closeWindow() const { return m_close.get(); }
    // Top-left of the close button's window inside the panel.
    static QPoint closeButtonOffset();
    bool composited() const { return m_composited; }

private:
    void checkCompositor();

    FloatingWindows &m_floating;
    bool m_composited;
    std::unique_ptr<PillWindow> m_pill;
    std::unique_ptr<CloseButtonWindow> m_close;
    std::function<void()> m_onClose;
};
