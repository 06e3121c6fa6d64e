#pragma once

#include "shell/scenes/HeroScene.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class Clock;
class QJSEngine;
class QQmlEngine;
class Timer;
class Timers;

// What the scene views need: the time, timers for the band's rotation, a random source and
// the user's time zone, injected so that tests choose them.
class HeroScenes : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Scenes)
    QML_SINGLETON
    // The fades of the band's and the backdrop's pictures (see SceneGeometry).
    Q_PROPERTY(qreal bandFadeFraction READ bandFadeFraction CONSTANT)
    Q_PROPERTY(int bandBottomFade READ bandBottomFade CONSTANT)
    Q_PROPERTY(qreal backdropFadeFraction READ backdropFadeFraction CONSTANT)
    Q_PROPERTY(qreal backdropEdgeFade READ backdropEdgeFade CONSTANT)
public:
    HeroScenes(Clock &clock, Timers &timers, HeroScene::Random random = &HeroScene::systemRandom,
        QObject *parent = nullptr);
    static HeroScenes *create(QQmlEngine *engine, QJSEngine *);

    void setTimeZone(const QTimeZone &zone) { m_zone = zone; }
    void setRandom(HeroScene::Random random) { m_random = std::move(random); }

    HeroScene pick(const std::optional<HeroScene> &current) const;
    Timers &timers() { return m_timers; }

    // For the backdrop: a scene of the current slot, as {image, paper, name}.
    Q_INVOKABLE QVariantMap pickNow() const;
    Q_INVOKABLE QRectF bandImageRect(qreal width, qreal height) const;
    Q_INVOKABLE QRectF backdropImageRect(qreal width, qreal height) const;

    static QVariantMap toMap(const HeroScene &scene);

    // Where the views' fades into the paper lie, as the faded pictures are drawn.
    static qreal bandFadeFraction() { return SceneGeometry::bandFadeFraction; }
    static int bandBottomFade() { return int(SceneGeometry::bandBottomFade); }
    static qreal backdropFadeFraction() { return SceneGeometry::backdropFadeFraction; }
    static qreal backdropEdgeFade() { return SceneGeometry::backdropEdgeFade; }

private:
    Clock &m_clock;
    Timers &m_timers;
    HeroScene::Random m_random;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
};

// The scene of one hero band: chosen when the band is created, then changed every
// `rotateEvery` to another scene of the slot of that moment, for as long as the band lives.
class HeroBandModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(int rotateEvery READ rotateEvery WRITE setRotateEvery NOTIFY rotateEveryChanged)
    Q_PROPERTY(QUrl image READ image NOTIFY sceneChanged)
    Q_PROPERTY(QColor paper READ paper NOTIFY sceneChanged)
    Q_PROPERTY(QString sceneName READ sceneName NOTIFY sceneChanged)
public:
    static constexpr int defaultRotateEveryMs = 150'000;

    explicit HeroBandModel(QObject *parent = nullptr);
    // For use outside QML: starts at once with these scenes.
    HeroBandModel(HeroScenes &scenes, int rotateEveryMs, QObject *parent = nullptr);

    int rotateEvery() const { return m_rotateEveryMs; }
    void setRotateEvery(int ms);
    QUrl image() const { return m_scene.imageUrl(); }
    QColor paper() const { return m_scene.paperColor(); }
    QString sceneName() const { return m_scene.image; }
    HeroScene scene() const { return m_scene; }

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void rotateEveryChanged();
    void sceneChanged();

private:
    void start(HeroScenes &scenes);
    void rotate();

    QPointer<HeroScenes> m_scenes;
    Timer *m_timer = nullptr;
    int m_rotateEveryMs = defaultRotateEveryMs;
    HeroScene m_scene = HeroScene::all().first();
};
