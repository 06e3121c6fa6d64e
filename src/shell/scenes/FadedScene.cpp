#include "FadedScene.h"

#include <QImageReader>
#include <QPainter>
#include <QQuickWindow>
#include <algorithm>
#include <cmath>

namespace {

// The weight of the picture at `position` pixels into a fade `length` pixels long.
float pictureWeight(float position, float length)
{
    if (length <= 0)
        return 1.0F;
    return std::clamp(position / length, 0.0F, 1.0F);
}

QString localPath(const QUrl &url)
{
    if (url.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + url.path();
    if (url.isLocalFile())
        return url.toLocalFile();
    return url.toString();
}

// The picture for an item `size` device pixels large. A picture larger than that both ways
// is decoded at that size: a JPEG then skips most of its full decode (several times faster
// than the whole picture, which would only be scaled down afterwards).
QImage pictureFor(const QString &path, const QSize &size)
{
    QImageReader reader(path);
    const QSize full = reader.size();
    if (full.isValid() && size.width() < full.width() && size.height() < full.height())
        reader.setScaledSize(size);
    return reader.read();
}

} // namespace

QImage fadedScene(const QImage &picture, const QSize &size, const SceneFade &fade)
{
    if (size.isEmpty())
        return {};
    QImage out = picture.isNull() ? QImage(size, QImage::Format_RGB32)
                                  : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                        .convertToFormat(QImage::Format_RGB32);
    if (picture.isNull())
        out.fill(fade.paper);

    const float paper[3] = { float(fade.paper.redF()) * 255, float(fade.paper.greenF()) * 255,
        float(fade.paper.blueF()) * 255 };
    const float bottomColor[3] = { float(fade.bottomColor.redF()) * 255,
        float(fade.bottomColor.greenF()) * 255, float(fade.bottomColor.blueF()) * 255 };
    const float w = float(size.width());
    const float h = float(size.height());
    const float leftLength = float(fade.left) * w;
    const float topLength = float(fade.top) * h;
    const float bottomLength = float(fade.bottom) * h;
    const float bottomPixels = float(fade.bottomPixels);

    for (int y = 0; y < size.height(); ++y) {
        // Pixel centres, so the fades are symmetric and meet the picture at full weight.
        const float cy = float(y) + 0.5F;
        const float vertical = pictureWeight(cy, topLength) * pictureWeight(h - cy, bottomLength);
        const float toBottomColor = 1.0F - pictureWeight(h - cy, bottomPixels);
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const float weight = vertical * pictureWeight(float(x) + 0.5F, leftLength);
            if (weight >= 1.0F && toBottomColor <= 0.0F)
                continue;
            const QRgb pixel = line[x];
            const float source[3] = { float(qRed(pixel)), float(qGreen(pixel)), float(qBlue(pixel)) };
            int channel[3];
            for (int c = 0; c < 3; ++c) {
                float value = paper[c] + (source[c] - paper[c]) * weight;
                value += (bottomColor[c] - value) * toBottomColor;
                channel[c] = std::clamp(int(std::lround(value)), 0, 255);
            }
            line[x] = qRgb(channel[0], channel[1], channel[2]);
        }
    }
    return out;
}

FadedScene::FadedScene(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setOpaquePainting(true);
    connect(this, &QQuickItem::widthChanged, this, &FadedScene::invalidate);
    connect(this, &QQuickItem::heightChanged, this, &FadedScene::invalidate);
}

void FadedScene::setSource(const QUrl &source)
{
    if (source == m_source)
        return;
    m_source = source;
    m_picture = QImage(); // decoded when drawn, for the size it is drawn at
    m_pictureScaled = false;
    invalidate();
    Q_EMIT sourceChanged();
}

#define SAYVO_FADE_SETTER(setter, member, type)                                                              \
    void FadedScene::setter(type value)                                                                      \
    {                                                                                                        \
        if (m_fade.member == value)                                                                          \
            return;                                                                                          \
        m_fade.member = value;                                                                               \
        invalidate();                                                                                        \
        Q_EMIT fadeChanged();                                                                                \
    }
SAYVO_FADE_SETTER(setPaper, paper, const QColor &)
SAYVO_FADE_SETTER(setLeftFade, left, qreal)
SAYVO_FADE_SETTER(setTopFade, top, qreal)
SAYVO_FADE_SETTER(setBottomFade, bottom, qreal)
SAYVO_FADE_SETTER(setBottomPixels, bottomPixels, int)
SAYVO_FADE_SETTER(setBottomColor, bottomColor, const QColor &)
#undef SAYVO_FADE_SETTER

void FadedScene::invalidate()
{
    m_faded = QImage();
    update();
}

void FadedScene::paint(QPainter *painter)
{
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize size(qRound(width() * ratio), qRound(height() * ratio));
    if (m_faded.size() != size) {
        // The bottom rows are given in item units; the image is in device pixels.
        SceneFade fade = m_fade;
        fade.bottomPixels = qRound(m_fade.bottomPixels * ratio);
        // A picture decoded whole serves every size it is not larger than both ways.
        const bool wholeServes = !m_picture.isNull() && !m_pictureScaled
            && !(size.width() < m_picture.width() && size.height() < m_picture.height());
        if (!m_source.isEmpty() && m_picture.size() != size && !wholeServes) {
            m_picture = pictureFor(localPath(m_source), size);
            m_pictureScaled = m_picture.size() == size;
        }
        m_faded = fadedScene(m_picture, size, fade);
        m_faded.setDevicePixelRatio(ratio);
    }
    painter->drawImage(QPointF(0, 0), m_faded);
}
