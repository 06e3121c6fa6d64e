#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// How a scene's picture fades into the flat colours around it: the left share of its width
// and the top and bottom shares of its height into the paper (the weights multiply where
// they overlap), then the last `bottomPixels` rows into `bottomColor`.
struct SceneFade
{
    QColor paper;
    qreal left = 0;
    qreal top = 0;
    qreal bottom = 0;
    int bottomPixels = 0;
    QColor bottomColor;
};

// The picture scaled to size and faded as given, opaque. The blend is computed per pixel in
// floating point and rounded once, so the fade has no steps beyond that rounding; drawing a
// translucent gradient over the picture instead leaves visible patches in the software
// renderer.
QImage fadedScene(const QImage &picture, const QSize &size, const SceneFade &fade);

// A scene's picture drawn at the item's size with its fades built in.
class FadedScene : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QColor paper READ paper WRITE setPaper NOTIFY fadeChanged)
    Q_PROPERTY(qreal leftFade READ leftFade WRITE setLeftFade NOTIFY fadeChanged)
    Q_PROPERTY(qreal topFade READ topFade WRITE setTopFade NOTIFY fadeChanged)
    Q_PROPERTY(qreal bottomFade READ bottomFade WRITE setBottomFade NOTIFY fadeChanged)
    Q_PROPERTY(int bottomPixels READ bottomPixels WRITE setBottomPixels NOTIFY fadeChanged)
    Q_PROPERTY(QColor bottomColor READ bottomColor WRITE setBottomColor NOTIFY fadeChanged)

public:
    explicit FadedScene(QQuickItem *parent = nullptr);

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    QColor paper() const { return m_fade.paper; }
    void setPaper(const QColor &paper);
    qreal leftFade() const { return m_fade.left; }
    void setLeftFade(qreal share);
    qreal topFade() const { return m_fade.top; }
    void setTopFade(qreal share);
    qreal bottomFade() const { return m_fade.bottom; }
    void setBottomFade(qreal share);
    int bottomPixels() const { return m_fade.bottomPixels; }
    void setBottomPixels(int pixels);
    QColor bottomColor() const { return m_fade.bottomColor; }
    void setBottomColor(const QColor &color);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void sourceChanged();
    void fadeChanged();

private:
    void invalidate();

    QUrl m_source;
    QImage m_picture; // decoded for the size last drawn (the whole picture when smaller)
    bool m_pictureScaled = false;
    SceneFade m_fade;
    QImage m_faded; // at the size it was made for; remade when that or the fade changes
};
