// The Vocabulary page with 2,000 words of 3 to 20 characters, the fake service answering at
// once, drawn by the software renderer offscreen.
//
//   vocab_2000_first_paint_ms  the page created to the first frame with every chip
//   vocab_2000_add_ms          Add of one word to the frame that shows its chip

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "PageBench.h"
#include "base/Formats.h"
#include "pages/common/Pages.h"
#include "pages/vocabulary/VocabularyModel.h"
#include "shell/Shell.h"
#include "support/DictationFakes.h"
#include "support/FakeAccountState.h"
#include "support/QuickItems.h"
#include "support/StoreEnv.h"

namespace {

// Times two things in each of five rounds: opening the Vocabulary page until its chips are there,
// and adding one word until its chip is. The list of words is shared by the GET and PUT routes and
// the loop, so a saved word is part of what the next round expects. Both timings end on a frame
// whose chip count, taken from the live item tree, meets a condition. The medians are printed.
constexpr int total = 2000;
constexpr int runs = 5;

// Distinct words: a three-character serial, then random letters up to the drawn length.
QStringList manyWords()
{
    // The fixed seed gives the same words on every run with the same standard library.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> length(3, 20);
    std::uniform_int_distribution<int> letter(0, 25);
    QStringList words;
    for (int i = 0; i < total; ++i) {
        // The serial is in base 36, padded to three characters: 0 is "000", 36 is "010" and 1,999
        // is "1jj". It alone keeps the words distinct, whatever letters follow.
        QString word = QString::number(i, 36).rightJustified(3, u'0');
        const int n = length(random);
        // A drawn length of 3 leaves the bare serial.
        while (word.size() < n)
            word.append(QChar(u'a' + letter(random)));
        words.append(word);
    }
    return words;
}

// Sorts its own copy, so the caller's order stays. Five values give the third; an even number
// would give the upper of the middle two.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Shell::registerFonts();

    StoreEnv env;
    QStringList words = manyWords();
    env.service.route("GET", QStringLiteral("/v1/settings"), [&words](const FakeService::Request &) {
        return FakeService::Reply::json(200, StoreEnv::settingsJsonWithWords(words));
    });
    // The service keeps what it is sent and answers with it.
    env.service.route("PUT", QStringLiteral("/v1/settings"), [&words](const FakeService::Request &request) {
        // The list sent replaces the old one as a whole. A body without this key reads as an empty
        // array and would clear it.
        const QJsonArray sent = request.json().value(QStringLiteral("vocabulary")).toArray();
        words.clear();
        for (const QJsonValue &w : sent)
            words.append(w.toString());
        return FakeService::Reply::json(200, StoreEnv::settingsJsonWithWords(words));
    });

    FakeAccountState account;
    account.setSignedIn(true);
    FakeClipboard clipboard;
    Formats formats(QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc());
    Shell shell(account, env.events, env.clock, env.timers);
    Pages::install(shell.content());
    shell.content().select(SidebarItem::Settings);

    QQuickView view;
    shell.install(*view.engine());
    PageServices services = env.pageServices();
    services.clipboard = &clipboard;
    services.formats = &formats;
    Pages::registerServices(*view.engine(), services);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1180, 760);
    view.setSource(QUrl(QString::fromLatin1(Shell::contentViewUrl)));
    view.show();
    FrameWatch frames(view);
    spin(500);

    // The settings are in the store already (loaded at sign-in): the page's own cost.
    env.settings.reload();
    // Without this wait the first round's paint could include loading the settings.
    StoreEnv::spinUntil([&env] { return env.settings.hasSettings(); });

    // Looked up on each call instead of kept, because a change of section may replace the page and
    // its model.
    const auto vocabulary = [&view] {
        QQuickItem *page = QuickItems::first(view.rootObject(), QStringLiteral("vocabularyPage"));
        return page ? page->property("model_").value<VocabularyModel *>() : nullptr;
    };
    // A Repeater is itself a child item beside the chips it makes, so it is left out: 2,001
    // children with one Repeater are 2,000 chips. Without the flow the count is 0, which keeps a
    // waiting condition false until the page exists.
    const auto chips = [&view] {
        QQuickItem *flow = QuickItems::first(view.rootObject(), QStringLiteral("wordFlow"));
        if (!flow)
            return 0;
        const QList<QQuickItem *> items = flow->childItems();
        return int(std::count_if(
            items.begin(), items.end(), [](QQuickItem *item) { return !item->inherits("QQuickRepeater"); }));
    };

    std::vector<double> paints;
    std::vector<double> adds;
    for (int run = 0; run < runs; ++run) {
        shell.content().select(SidebarItem::Settings);
        spin(200);
        // Read anew each round, as the list grows with the saved words: 2,000 at first, 2,001 once
        // the first addition is stored.
        const int expected = int(words.size());
        frames.start([&] { return chips() >= expected; });
        shell.content().select(SidebarItem::Vocabulary);
        paints.push_back(frames.waitMs());
        spin(200);

        VocabularyModel *model = vocabulary();
        if (!model) {
            std::fprintf(stderr, "bench_vocabulary: no Vocabulary page\n");
            return 1;
        }
        // The run number keeps the added words apart, and the generated ones begin with 0 or 1, so
        // no addition is a duplicate. Filling in the word stays outside the timed span.
        model->setNewWord(QStringLiteral("Koramangala%1").arg(run));
        const int before = chips();
        frames.start([&] { return chips() > before; });
        model->addWords();
        adds.push_back(frames.waitMs());
        // Also gives a save time to reach the PUT route before the next round reads the list's
        // size.
        spin(200);
    }

    std::printf("vocab_2000_first_paint_ms: %.1f\n", median(paints));
    std::printf("vocab_2000_add_ms: %.1f\n", median(adds));
    if (chips() < total)
        std::fprintf(stderr, "bench_vocabulary: %d of %d chips shown\n", chips(), total);
    return 0;
}
