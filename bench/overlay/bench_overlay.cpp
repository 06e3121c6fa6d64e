// What the always-present overlay pill costs: the resident memory its windows and drawing
// add to the process once shown and animated through its looks, and the time one frame
// of the listening pill takes to draw; then, for comparison, what a Qt Quick scene of the
// same pill adds. Run on an X display (scripts/with-test-env).

#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Timers.h"
#include "dictation/overlay/OverlayPanel.h"
#include "dictation/overlay/OverlayStyle.h"
#include "dictation/overlay/OverlayWindows.h"
#include "platform/linux/QtScreenGeometry.h"
#include "platform/linux/X11FloatingWindows.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return -1;
    return fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void run(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir settings;
    Defaults defaults(settings.path() + QStringLiteral("/settings.ini"));
    SystemClock clock;
    QtTimers timers;
    QtScreenGeometry screens;
    X11FloatingWindows floating;

    // The process as it is before the pill exists: connected to the display, fonts loaded.
    {
        QImage warm(8, 8, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&warm);
        p.drawText(0, 8, QStringLiteral("x"));
    }
    run(200);
    const double before = residentMb();

    OverlayPanel panel(
        { clock, timers, defaults, screens, [&] { return std::make_unique<OverlayWindows>(floating); } });
    panel.setUp();
    panel.setListening(true);
    QElapsedTimer speaking;
    speaking.start();
    while (speaking.elapsed() < 1500) {
        panel.updateLevel(-60 + 35 * std::abs(std::sin(speaking.elapsed() / 150.0)));
        run(40);
    }
    panel.showHandsFree();
    run(400);
    panel.setTranscribing(true);
    panel.setListening(false);
    run(500);
    panel.showMessage(QStringLiteral("You're offline"), QStringLiteral("wifi.slash"), MessageKind::Error);
    run(500);
    panel.showLearned(QStringLiteral("Kubernetes"));
    run(4500);
    const double after = residentMb();

    // One frame of the listening pill, drawn as the window draws it.
    panel.setListening(true);
    run(800);
    PillPainter painter;
    QImage target(
        int(OverlayStyle::panelWidth), int(OverlayStyle::panelHeight), QImage::Format_ARGB32_Premultiplied);
    const PillFrame frame = panel.frameAt(panel.now());
    const int frames = 600;
    QElapsedTimer drawing;
    drawing.start();
    for (int i = 0; i < frames; ++i) {
        target.fill(Qt::transparent);
        QPainter p(&target);
        painter.paint(p, frame, QPointF(OverlayStyle::pillCentreX, OverlayStyle::pillCentreY), true);
    }
    const double frameUs = double(drawing.nsecsElapsed()) / 1000.0 / frames;

    std::printf("pill_rss_mb: %.2f\n", after - before);
    std::printf("pill_frame_draw_us: %.1f\n", frameUs);
    std::fflush(stdout);

    // For comparison: the same pill as a Qt Quick scene (a capsule, 30 bars and a line of
    // text in a translucent window), shown and animated for a second in this process.
    const double beforeQuick = residentMb();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        Window {
            width: 460; height: 80; visible: true; color: "transparent"
            flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.WindowDoesNotAcceptFocus
            Rectangle {
                id: pill
                anchors.centerIn: parent; width: 188; height: 36; radius: 18
                color: "#e6131316"; border.color: "#21ffffff"
                Row {
                    anchors.centerIn: parent; spacing: 1.65
                    Repeater {
                        model: 30
                        Rectangle {
                            width: 3.6; radius: 1.8; color: "white"; anchors.verticalCenter: parent.verticalCenter
                            NumberAnimation on height { from: 2.5; to: 23; duration: 300 + index * 10; loops: Animation.Infinite }
                        }
                    }
                }
                Text { anchors.centerIn: parent; text: "You're offline"; color: "white"; opacity: 0.1 }
            }
        }
    )",
        QUrl());
    std::unique_ptr<QObject> scene(component.create());
    run(1000);
    if (scene)
        std::printf("quick_scene_rss_mb: %.2f\n", residentMb() - beforeQuick);
    else
        std::fprintf(stderr, "bench_overlay: the Qt Quick scene did not load: %s\n",
            qPrintable(component.errorString()));
    return 0;
}
