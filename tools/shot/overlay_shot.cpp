// Shows the overlay pill in each of its looks on the current X display and saves two
// pictures of each in the given folder: the screen as it is (on a server without a
// compositor, the shaped window), and the pill drawn translucent with its shadow as a
// compositing desktop shows it. Run it inside scripts/with-test-env.

#include "base/Clock.h"
#include "base/Defaults.h"
#include "base/SymbolIcons.h"
#include "base/Timers.h"
#include "dictation/overlay/OverlayPanel.h"
#include "dictation/overlay/OverlayStyle.h"
#include "dictation/overlay/OverlayWindows.h"
#include "platform/linux/QtScreenGeometry.h"
#include "platform/linux/X11FloatingWindows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <cstdio>

namespace {

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Levels of someone speaking in a quiet room: syllables over a -62 dB floor.
void speak(OverlayPanel &panel, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        const double t = clock.elapsed() / 1000.0;
        const double syllable
            = std::max(0.0, std::sin(t * 2 * M_PI * 3.1)) * std::abs(std::sin(t * 2 * M_PI * 0.7));
        panel.updateLevel(-62 + 40 * syllable);
        wait(40);
    }
}

void paintDesktop(QPainter &p, QRect rect)
{
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    g.setColorAt(0, QColor(0xd8, 0xe2, 0xee));
    g.setColorAt(1, QColor(0x9a, 0xb4, 0xd0));
    p.fillRect(rect, g);
}

QImage desktopBackdrop(QSize size, double dpr)
{
    QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    QPainter p(&image);
    paintDesktop(p, QRect(QPoint(), size));
    return image;
}

// A light desktop behind the pill, so the pictures show what the pill's edges look like.
class Backdrop final : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintDesktop(p, QRect(QPoint(), size()));
    }
};

// Every symbol the pill can show, large, for checking the drawings.
void saveSymbolSheet(const QString &path)
{
    const QStringList names = SymbolIcons::overlaySymbols();
    const int cell = 72;
    QImage sheet(cell * names.size(), cell, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0x1a, 0x1a, 0x1e));
    QPainter p(&sheet);
    for (int i = 0; i < names.size(); ++i)
        p.drawImage(i * cell + 8, 8, SymbolIcons::render(names[i], Qt::white, 56, 1));
    p.end();
    sheet.save(path);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: overlay-shot OUTPUT_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());

    Backdrop backdrop;
    backdrop.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    backdrop.show();
    saveSymbolSheet(out.filePath(QStringLiteral("overlay-symbols.png")));

    QTemporaryDir settings;
    Defaults defaults(settings.path() + QStringLiteral("/settings.ini"));
    SystemClock clock;
    QtTimers timers;
    QtScreenGeometry screens;
    X11FloatingWindows floating;
    OverlayWindows *windows = nullptr;
    OverlayPanel panel({ clock, timers, defaults, screens, [&] {
                            auto made = std::make_unique<OverlayWindows>(floating);
                            windows = made.get();
                            return made;
                        } });
    panel.setUp();
    PillPainter painter;

    auto shoot = [&](const char *name) {
        wait(150);
        const QPoint origin = windows->origin();
        const QRect area(origin - QPoint(20, 10), QSize(500, 88));
        QScreen *screen = QGuiApplication::primaryScreen();
        const QPixmap grabbed = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        grabbed.save(out.filePath(QStringLiteral("overlay-%1-screen.png").arg(QLatin1String(name))));

        const QSize size(int(OverlayStyle::panelWidth), int(OverlayStyle::panelHeight));
        QImage composited = desktopBackdrop(size, 2);
        QPainter p(&composited);
        painter.paint(p, panel.frameAt(panel.now()),
            QPointF(OverlayStyle::pillCentreX, OverlayStyle::pillCentreY), true);
        if (windows->closeButtonShown()) {
            // The close button's own window, drawn where it sits.
            const QImage button = windows->closeWindow()->snapshot(2, true);
            p.drawImage(QPointF(OverlayWindows::closeButtonOffset()), button);
        }
        p.end();
        composited.save(out.filePath(QStringLiteral("overlay-%1-composited.png").arg(QLatin1String(name))));
        std::printf("%s\n", name);
    };

    wait(300);
    shoot("rest");

    panel.setListening(true);
    speak(panel, 1600);
    shoot("listening");

    panel.showHandsFree();
    speak(panel, 900);
    shoot("handsfree");

    panel.setTranscribing(true);
    panel.setListening(false);
    wait(900);
    shoot("processing");

    panel.showMessage(QStringLiteral("You're offline"), QStringLiteral("wifi.slash"), MessageKind::Error);
    wait(900);
    shoot("error");

    panel.showMessage(QStringLiteral("Copied. Press Ctrl+V to paste"), QStringLiteral("doc.on.clipboard"),
        MessageKind::Info);
    wait(900);
    shoot("info");

    // A word learned while the message is up waits for it, then shows 0.45 s after rest.
    panel.showLearned(QStringLiteral("Kubernetes"));
    wait(3600 + 450 + 900);
    shoot("learned");

    panel.showMessage(
        QStringLiteral("Recordings are limited to 10 minutes, and this one went on for much longer "
                       "than that"),
        QStringLiteral("timer"), MessageKind::Error);
    wait(900);
    shoot("long-error");

    panel.hide();
    return 0;
}
