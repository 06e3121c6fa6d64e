// The Home page with a long history: 10,000 dictations over 90 days, served by the fake
// service in pages of 50, drawn by the software renderer offscreen.
//
//   home_first_paint_ms       the page created to its first frame
//   home_10k_rss_mb           resident memory with all 10,000 listed, above an empty history
//   home_10k_scroll_frame_ms  95th percentile of the frames scrolling from top to bottom
//   page_switch_ms            another section selected, then Home, to Home's first frame

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

#include "PageBench.h"
#include "base/Formats.h"
#include "pages/common/Pages.h"
#include "pages/home/HomeModel.h"
#include "shell/Shell.h"
#include "support/DictationFakes.h"
#include "support/FakeAccountState.h"
#include "support/QuickItems.h"
#include "support/StoreEnv.h"

namespace {

// Runs the shell and its Home page in one process and takes four measurements, whose order
// matters. A flag shared with the recordings route makes the first visit see an empty history,
// which gives the switch time and the memory baseline. The flag is then turned and Home is visited
// again for its first paint. Only after that is the rest of the history listed, the memory read
// again and the list scrolled. The figures go to stdout, complaints to stderr.
constexpr int total = 10000;
constexpr int pageSize = 50;

// The second field of statm counts resident pages, so it is multiplied by the page size: 25,600
// pages of 4,096 bytes are 100 MB. A file that can't be opened gives 0.
double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Pages of the history, newest first, spread evenly over 90 days before now.
QByteArray historyPage(const QDateTime &now, int from, int count)
{
    QJsonArray list;
    const qint64 spanSecs = 90LL * 24 * 3600;
    // The bound cuts the last page short at the total, and a start at or past it gives an empty
    // list.
    for (int i = from; i < std::min(total, from + count); ++i) {
        // The 90 days are 7,776,000 s, so entry 0 lies 777 s before now and entry 9,999 the full
        // 90 days. The product reaches 77,760,000,000, which needs the 64-bit span.
        const QDateTime at = now.addSecs(-(spanSecs * (i + 1)) / total);
        list.append(
            QJsonObject { { "id", QStringLiteral("r%1").arg(i) }, { "created_at", at.toString(Qt::ISODate) },
                { "duration_ms", 4000 + i % 9000 }, { "words", 8 + i % 40 }, { "latency_ms", 600 + i % 300 },
                { "transcript",
                    QStringLiteral("Dictation %1: a sentence of ordinary length that fills most of a row "
                                   "and carries on past its end.")
                        .arg(i) },
                { "raw_transcript", QStringLiteral("dictation %1 a sentence of ordinary length").arg(i) },
                { "app_name", "Mail" }, { "output_script", "native" }, { "model", "m" } });
    }
    QJsonObject page { { "recordings", list } };
    // The cursor is simply the next index: the first page carries "50". The page from 9,950
    // carries none, which marks the end of the history.
    if (from + count < total)
        page.insert("next_before", QString::number(from + count));
    return QJsonDocument(page).toJson(QJsonDocument::Compact);
}

} // namespace

int main(int argc, char *argv[])
{
    // The platform is chosen while the application object is constructed, so this has to come
    // before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Shell::registerFonts();

    StoreEnv env;
    env.clock.setNow(QDateTime(QDate(2026, 3, 10), QTime(15, 0), Qt::UTC));
    const QDateTime now = env.clock.now();
    bool empty = true;
    env.service.route("GET", QStringLiteral("/v1/recordings"), [&](const FakeService::Request &request) {
        if (empty)
            return FakeService::Reply::json(200, "{\"recordings\":[]}");
        // A request without a cursor reads as 0 and so gets the newest page.
        const int from = request.query.queryItemValue(QStringLiteral("before")).toInt();
        return FakeService::Reply::json(200, historyPage(now, from, pageSize));
    });
    env.service.route("GET", QStringLiteral("/v1/recordings/stats"),
        FakeService::Reply::json(200, "{\"dictations\":40,\"words\":1200,\"duration_ms\":300000}"));

    FakeAccountState account;
    account.setSignedIn(true);
    FakeClipboard clipboard;
    Formats formats(QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc());
    Shell shell(account, env.events, env.clock, env.timers);
    Pages::install(shell.content());
    // Another section is selected first, so that selecting Home later is a real switch.
    shell.content().select(SidebarItem::Settings);

    QQuickView view;
    shell.install(*view.engine());
    PageServices services = env.pageServices();
    services.settings = nullptr;
    services.clipboard = &clipboard;
    services.formats = &formats;
    Pages::registerServices(*view.engine(), services);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1180, 760);
    view.setSource(QUrl(QString::fromLatin1(Shell::contentViewUrl)));
    view.show();
    FrameWatch frames(view);
    spin(500);

    // Another section to Home's first frame (an empty history: the page's own cost).
    frames.start();
    // Selected after the timer starts, so what select() does at once is counted too.
    shell.content().select(SidebarItem::Home);
    const double switchMs = frames.waitMs();
    spin(300);
    // Read with the empty Home page showing, so the later subtraction takes out the engine, the
    // fonts and the page itself.
    const double emptyMb = residentMb();

    // The page created to its first frame, with the long history behind the service.
    empty = false;
    shell.content().select(SidebarItem::Settings);
    spin(300);
    frames.start();
    shell.content().select(SidebarItem::Home);
    const double firstPaintMs = frames.waitMs();

    QQuickItem *page = QuickItems::first(view.rootObject(), QStringLiteral("homePage"));
    auto *home = page ? page->property("model_").value<HomeModel *>() : nullptr;
    if (!home) {
        std::fprintf(stderr, "bench_home: no Home page\n");
        return 1;
    }
    // The first answer must be in before hasMore() is asked, or the loop below could end too
    // early.
    StoreEnv::spinUntil([home] { return home->rowCount() > 0 && !home->loads()->isLoading(); });
    // At 50 an answer, 10,000 recordings take 200 answers. A load that doesn't finish in time ends
    // the loop, and the check at the end reports the short list.
    while (home->loads()->hasMore()) {
        home->showEarlier();
        if (!StoreEnv::spinUntil([home] { return !home->loads()->isLoading(); }))
            break;
    }
    spin(300);
    const double listedMb = residentMb();

    // Scroll from the top to the bottom, one frame per step.
    std::vector<double> frameMs;
    const qreal end = page->property("contentHeight").toReal() - page->height();
    for (qreal y = 0; y < end; y += 240) {
        page->setProperty("contentY", y);
        frames.start();
        // Asks for a frame even if the step left nothing to redraw, as waitMs() would otherwise
        // sit out its 10 s limit.
        view.update();
        frameMs.push_back(frames.waitMs());
    }
    std::sort(frameMs.begin(), frameMs.end());
    // The index is rounded down: of 500 sorted frames, 499 * 0.95 = 474.05 picks entry 474. A list
    // too short to scroll has no frames and gives 0.
    const double p95 = frameMs.empty() ? 0 : frameMs[size_t(double(frameMs.size() - 1) * 0.95)];

    std::printf("home_first_paint_ms: %.1f\n", firstPaintMs);
    std::printf("home_10k_rss_mb: %.1f\n", listedMb - emptyMb);
    std::printf("home_10k_scroll_frame_ms: %.2f\n", p95);
    std::printf("page_switch_ms: %.1f\n", switchMs);
    if (home->rowCount() != total)
        std::fprintf(stderr, "bench_home: %d of %d listed\n", home->rowCount(), total);
    return 0;
}
