// What the always-present overlay pill costs: the resident memory its windows and drawing
// add to the process once shown and animated through its looks, and the time one frame
// of the listening pill takes to draw. Run on an X display (scripts/with-test-env).

#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/Timers.h"
#include "dictation/OverlayPanel.h"
#include "dictation/OverlayWindows.h"
#include "platform/linux/QtScreenGeometry.h"
#include "platform/linux/X11FloatingWindows.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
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
    return 0;
}
