// Renders a view of the main window to a PNG with the software renderer on the offscreen
// platform, with a fake account, for looking at the layout without a desktop.
//
//   shot --view signed-out|signed-in|gallery|band [--section N] [--size 1180x760]
//        [--time HH:mm] [--seed n]
//        [--hover x,y] --out file.png

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include "base/AppEvents.h"
#include "shell/Shell.h"
#include "support/FakeAccountState.h"
#include "support/FakeTime.h"

#include <cstdio>

namespace {

QSize parseSize(const QString &text)
{
    const QStringList parts = text.split(u'x');
    if (parts.size() != 2)
        return {};
    return { parts[0].toInt(), parts[1].toInt() };
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({ QStringLiteral("view"), QStringLiteral("signed-out, signed-in, gallery or band"),
        QStringLiteral("view"), QStringLiteral("signed-in") });
    parser.addOption({ QStringLiteral("section"), QStringLiteral("selected section, 0-6"),
        QStringLiteral("n"), QStringLiteral("0") });
    parser.addOption({ QStringLiteral("size"), QStringLiteral("window size"), QStringLiteral("WxH"),
        QStringLiteral("1180x760") });
    parser.addOption(
        { QStringLiteral("hover"), QStringLiteral("move the pointer here first"), QStringLiteral("x,y") });
    parser.addOption({ QStringLiteral("time"), QStringLiteral("time of day for the scenes, UTC"),
        QStringLiteral("HH:mm"), QStringLiteral("09:00") });
    parser.addOption({ QStringLiteral("seed"), QStringLiteral("which scene of the slot (index)"),
        QStringLiteral("n"), QStringLiteral("0") });
    parser.addOption({ QStringLiteral("out"), QStringLiteral("PNG file to write"), QStringLiteral("file") });
    parser.process(app);

    const QString view = parser.value(QStringLiteral("view"));
    const QSize size = parseSize(parser.value(QStringLiteral("size")));
    const QString out = parser.value(QStringLiteral("out"));
    if (out.isEmpty() || !size.isValid()) {
        std::fprintf(stderr, "shot: --out and a valid --size are needed\n");
        return 2;
    }

    Shell::registerFonts();
    FakeAccountState account;
    account.setSignedIn(view != QLatin1String("signed-out"));
    AppEvents events;
    // Scenes are chosen for the given time of day, in UTC.
    const QTime time = QTime::fromString(parser.value(QStringLiteral("time")), QStringLiteral("HH:mm"));
    FakeClock clock(QDateTime(QDate(2026, 3, 1), time.isValid() ? time : QTime(9, 0), Qt::UTC));
    FakeTimers timers(clock);
    Shell shell(account, events, clock, timers);
    shell.scenes().setTimeZone(QTimeZone::utc());
    const int seed = parser.value(QStringLiteral("seed")).toInt();
    shell.scenes().setRandom([seed](quint32 bound) { return quint32(seed) % bound; });
    shell.content().select(parser.value(QStringLiteral("section")).toInt());

    QQuickView window;
    shell.install(*window.engine());
    window.setResizeMode(QQuickView::SizeRootObjectToView);
    window.setColor(Qt::white);
    QUrl source(QString::fromLatin1(Shell::contentViewUrl));
    if (view == QLatin1String("gallery"))
        source = QUrl(QStringLiteral("qrc:/shot/KitGallery.qml"));
    else if (view == QLatin1String("band"))
        source = QUrl(QStringLiteral("qrc:/shot/BandPage.qml"));
    window.setSource(source);
    if (window.status() != QQuickView::Ready) {
        std::fprintf(stderr, "shot: the view could not be loaded\n");
        return 1;
    }
    window.resize(size);
    window.show();
    settle(300);

    if (parser.isSet(QStringLiteral("hover"))) {
        const QStringList xy = parser.value(QStringLiteral("hover")).split(u',');
        const QPointF point(xy.value(0).toDouble(), xy.value(1).toDouble());
        QMouseEvent move(QEvent::MouseMove, point, window.mapToGlobal(point), Qt::NoButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(&window, &move);
        settle(300);
    }

    const QImage image = window.grabWindow();
    if (!image.save(out)) {
        std::fprintf(stderr, "shot: could not write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("%s\n", qPrintable(out));
    return 0;
}
