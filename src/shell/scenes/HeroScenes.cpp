/*
 * Supplies scenes to the hero views and keeps a band's scene changing. HeroScenes passes its
 * clock, random source and time zone to HeroScene::pick(); HeroBandModel asks it for a first scene
 * without a current one, then on each timer tick passes the scene it holds. Both ways of making a
 * band lead to start(), which creates the timer that rotate() later starts again.
 */
#include "shell/scenes/HeroScenes.h"

#include "base/Clock.h"
#include "base/QmlInstances.h"
#include "base/Timers.h"

#include <QQmlEngine>

HeroScenes::HeroScenes(Clock &clock, Timers &timers, HeroScene::Random random, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_timers(timers)
    , m_random(std::move(random))
{
}

HeroScene HeroScenes::pick(const std::optional<HeroScene> &current) const
{
    return HeroScene::pick(m_clock.now(), current, m_random, m_zone);
}

QVariantMap HeroScenes::pickNow() const
{
    return toMap(pick(std::nullopt));
}

QRectF HeroScenes::bandImageRect(qreal width, qreal height) const
{
    return SceneGeometry::bandImageRect(width, height);
}

QRectF HeroScenes::backdropImageRect(qreal width, qreal height) const
{
    return SceneGeometry::backdropImageRect(width, height);
}

QVariantMap HeroScenes::toMap(const HeroScene &scene)
{
    return { { QStringLiteral("image"), scene.imageUrl() }, { QStringLiteral("paper"), scene.paperColor() },
        { QStringLiteral("name"), scene.image } };
}

HeroBandModel::HeroBandModel(QObject *parent)
    : QObject(parent)
{
}

HeroBandModel::HeroBandModel(HeroScenes &scenes, int rotateEveryMs, QObject *parent)
    : QObject(parent)
    , m_rotateEveryMs(rotateEveryMs)
{
    start(scenes);
}

void HeroBandModel::setRotateEvery(int ms)
{
    // Zero and negative periods are ignored, so the previous one stays.
    if (ms == m_rotateEveryMs || ms <= 0)
        return;
    m_rotateEveryMs = ms;
    // An active timer is started again with the new period; otherwise the stored value is used at
    // the next start.
    if (m_timer && m_timer->isActive())
        m_timer->start(m_rotateEveryMs);
    Q_EMIT rotateEveryChanged();
}

void HeroBandModel::componentComplete()
{
    // By now QML has set the properties, so a rotateEvery written there is in place before the
    // timer starts. Without a HeroScenes the band keeps its default scene and does not rotate.
    if (HeroScenes *scenes = QmlInstances::lookup<HeroScenes>(qmlEngine(this)))
        start(*scenes);
}

void HeroBandModel::start(HeroScenes &scenes)
{
    m_scenes = &scenes;
    m_scene = scenes.pick(std::nullopt);
    Q_EMIT sceneChanged();
    // The timer is this band's: it stops when the band goes away.
    m_timer = scenes.timers().createTimer(this);
    connect(m_timer, &Timer::timeout, this, &HeroBandModel::rotate);
    m_timer->start(m_rotateEveryMs);
}

void HeroBandModel::rotate()
{
    if (!m_scenes)
        return;
    // The slot is that of the moment of the change, not of the band's creation.
    const HeroScene next = m_scenes->pick(m_scene);
    // Started before the comparison, so a pick equal to the present scene does not end the
    // rotation.
    m_timer->start(m_rotateEveryMs);
    if (next == m_scene)
        return;
    m_scene = next;
    Q_EMIT sceneChanged();
}

HeroScenes *HeroScenes::create(QQmlEngine *engine, QJSEngine *)
{
    return QmlInstances::singleton<HeroScenes>(engine);
}
