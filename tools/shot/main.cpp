// Renders a view of the main window to a PNG with the software renderer on the offscreen
// platform, with a fake account, for looking at the layout without a desktop.
//
//   shot --view signed-out|signed-in|gallery|band [--section N] [--size 1180x760]
//        [--time HH:mm] [--seed n] [--sign-in email|code|too-soon|wrong-code|working|name|notice]
//        [--hover x,y] [--home loading|empty|error|list|notice|expanded|no-stats]
//        [--vocabulary loading|failed|empty|words|saving|saved|failure]
//        [--notes setup|empty|loading|error|list|expanded|editing|playing|fetching|banner-...]
//        [--style-page state] [--recorder state] [--words state]
//        [--settings account|loading|zero|capturing|missing-mic|name-failed]
//        [--onboarding welcome|mic-allow|...|tips] --out file.png
//
// --sign-in drives the signed-out window's card against a fake service to the named state.

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include "base/AppEvents.h"
#include "base/Defaults.h"
#include "base/Formats.h"
#include "notes_shot.h"
#include "onboarding_shot.h"
#include "pages/common/Pages.h"
#include "pages/home/HomeModel.h"
#include "recorder_shot.h"
#include "service/AuthStore.h"
#include "service/SayvoAPI.h"
#include "service/SettingsStore.h"
#include "settings_shot.h"
#include "shell/Shell.h"
#include "shell/account/SignInModel.h"
#include "style_shot.h"
#include "support/DictationFakes.h"
#include "support/FakeAccountState.h"
#include "support/FakeService.h"
#include "support/FakeTime.h"
#include "support/StoreEnv.h"
#include "vocabulary_shot.h"
#include "words_shot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <memory>

#include <cstdio>

namespace {

// Builds the window's shell and pages on a fake service, clock and timers, brings them to the
// states named on the command line and saves one grabbed frame as an image. A page state generally
// has two halves: its replies and services are prepared before the view loads, and its model is
// driven once the window is shown. Waits on the real event loop let replies and drawing through,
// while the fake clock moves only when it is advanced. An option or state that cannot be used ends
// the run with 2, a failed load or write with 1.
QSize parseSize(const QString &text)
{
    const QStringList parts = text.split(u'x');
    // Anything but two parts gives a default QSize, which is invalid, and main refuses it.
    // "1180x760" splits into 1180 and 760.
    if (parts.size() != 2)
        return {};
    return { parts[0].toInt(), parts[1].toInt() };
}

void settle(int ms)
{
    // A nested loop keeps network replies, posted events and QML running for ms of real time. The
    // rig's fake timers do not move during it.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The account side of a sign-in, against a fake service, on the test environment's stores.
struct SignInRig : StoreEnv
{
    // Destroyed before the base destructor runs, so it is gone by the time StoreEnv resets the
    // auth store it was built from.
    std::unique_ptr<SignInServices> services;

    // Starts without a stored token; main stores one later for the views that are signed in.
    explicit SignInRig(const QDateTime &now)
        : StoreEnv(false)
    {
        clock.setNow(now);
        // auth can be dereferenced here because the base constructor has already run and creates
        // it by default.
        services = std::make_unique<SignInServices>(SignInServices { api, *auth, clock, timers });
    }
};

// Brings the card to the named state; false for an unknown one.
bool driveSignIn(const QString &state, SignInRig &rig, SignInModel &card, FakeTimers &timers)
{
    using Reply = FakeService::Reply;
    // Waits for the card's request to end, for about two seconds at most (200 rounds of 10 ms),
    // then goes on even if the card is still working.
    const auto waitIdle = [&card] {
        for (int i = 0; i < 200 && card.isWorking(); ++i)
            settle(10);
    };
    card.setEmail(QStringLiteral("ana.lindqvist@example.com"));
    if (state == u"email")
        return true;
    if (state == u"notice") {
        // Set straight on the auth store; this state needs no request.
        rig.auth->setStorageNotice(QStringLiteral("No secret store is available on this computer, so Sayvo "
                                                  "keeps your sign-in only until it quits."));
        return true;
    }
    if (state == u"working") {
        Reply hang;
        // The reply never comes, so the card stays in its working state for the picture. Calling
        // waitIdle here would only use up its full two seconds.
        hang.hang = true;
        rig.service.route("POST", QStringLiteral("/v1/auth/start"), hang);
        card.sendCode();
        return true;
    }
    if (state == u"too-soon") {
        // The route has to be in place before sendCode, which makes the request at once.
        rig.service.route("POST", QStringLiteral("/v1/auth/start"),
            Reply::error(429, QStringLiteral("too_soon"),
                QStringLiteral("Please wait a minute before asking for another code.")));
        card.sendCode();
        waitIdle();
        return true;
    }
    // The remaining states all lie past the first step, so they share a successful start request.
    // An unknown name also runs through this before it is refused at the end.
    rig.service.route("POST", QStringLiteral("/v1/auth/start"), Reply::json(200, "{}"));
    card.sendCode();
    waitIdle();
    // Puts exactly four seconds of fake time between sending the code and the picture, however
    // long the real waits took.
    timers.advance(4000);
    if (state == u"code") {
        // Four digits leave the code unfinished, so this state needs no verify route. The two
        // states below enter six.
        card.setCode(QStringLiteral("4821"));
        return true;
    }
    if (state == u"wrong-code") {
        // Registered before the code is entered: no separate submit call follows, so setting the
        // full code is what sends the request.
        rig.service.route("POST", QStringLiteral("/v1/auth/verify"),
            Reply::error(401, QStringLiteral("invalid_code"),
                QStringLiteral(
                    "That code isn't right or has expired. Check the latest email and try again.")));
        card.setCode(QStringLiteral("482193"));
        waitIdle();
        return true;
    }
    if (state == u"name") {
        // The user in this reply has no name, which leaves the name for the card to ask for; the
        // state then fills it in.
        rig.service.route("POST", QStringLiteral("/v1/auth/verify"),
            Reply::json(200,
                "{\"token\":\"t\",\"user\":{\"id\":\"u1\",\"email\":\"ana.lindqvist@example.com\","
                "\"words_remaining\":2000}}"));
        card.setCode(QStringLiteral("482193"));
        waitIdle();
        card.setName(QStringLiteral("Ana"));
        return true;
    }
    return false;
}

// The Home page's history and totals on the fake service for the named state; false for an
// unknown one. The window shows the page after this.
bool routeHome(const QString &state, SignInRig &rig)
{
    using Reply = FakeService::Reply;
    // Times are counted back from the rig's clock, so the rows keep the same dates and ages
    // whenever the tool is run.
    const QDateTime now = rig.clock.now();
    const auto recording = [&now](const QString &id, qint64 minutesAgo, const QString &text,
                               const QString &raw, const QString &app, qint64 words) {
        // The length follows from the word count at 420 ms a word: the 15 words of r1 give 6300
        // ms.
        QJsonObject o { { "id", id }, { "created_at", now.addSecs(-60 * minutesAgo).toString(Qt::ISODate) },
            { "duration_ms", words * 420 }, { "transcript", text }, { "words", words }, { "latency_ms", 640 },
            { "output_script", "native" }, { "model", "m" }, { "app_name", app } };
        // Left out when empty. Of the rows below only r1 has a raw transcript, and it is the row
        // the expanded state opens.
        if (!raw.isEmpty())
            o.insert("raw_transcript", raw);
        return o;
    };
    QJsonArray list;
    list.append(
        recording("r1", 12, "Let's move the design review to Thursday at three and invite the whole team.",
            "lets move the design review to thursday at three and um invite the whole team", "Slack", 15));
    list.append(
        recording("r2", 95, "Thanks for the notes. I'll send the revised draft tonight.", "", "Mail", 11));
    // With the clock at its default 09:00, the first two rows fall on the same day (08:48 and
    // 07:25), this one and the next on the day before (13:00 and 11:00), and the last three days
    // back.
    list.append(
        recording("r3", 60 * 20, "Remember to book the train for the conference in May.", "", "Notes", 10));
    list.append(recording(
        "r4", 60 * 22, "The build passes now; the flaky test waited on a real clock.", "", "Terminal", 12));
    list.append(recording("r5", 60 * 24 * 3,
        "Draft the quarterly summary with the three charts from the review.", "", "TextEdit", 11));
    // next_before tells the client that an older page exists. The route below answers the request
    // for it with an error.
    QJsonObject page { { "recordings", list }, { "next_before", "p2" } };
    Reply reply = Reply::json(200, QJsonDocument(page).toJson(QJsonDocument::Compact));
    Reply stats = Reply::json(200, "{\"dictations\":14,\"words\":1284,\"duration_ms\":517000}");
    if (state == u"loading") {
        // Both requests stay open, so neither the list nor the totals arrive. In the no-stats
        // state only the totals hang.
        reply.hang = true;
        stats.hang = true;
    } else if (state == u"empty") {
        // No next_before here, so there is no older page to ask for. The totals keep their
        // numbers.
        reply = Reply::json(200, "{\"recordings\":[]}");
    } else if (state == u"error") {
        reply = Reply::error(503, QStringLiteral("unavailable"),
            QStringLiteral("Sayvo is down for maintenance. Try again in a few minutes."));
    } else if (state == u"no-stats") {
        stats.hang = true;
    } else if (state != u"list" && state != u"notice" && state != u"expanded") {
        // Returns before a route is registered, so an unknown name leaves the service as it was.
        return false;
    }
    rig.service.route("GET", QStringLiteral("/v1/recordings/stats"), stats);
    // The reply is captured by value because the handler outlives this function.
    rig.service.route("GET", QStringLiteral("/v1/recordings"), [reply](const FakeService::Request &request) {
        // A request with "before" asks for an older page. It fails in each state, which is what
        // gives the notice state something to report.
        if (request.query.hasQueryItem(QStringLiteral("before")))
            return Reply::error(500, QStringLiteral("x"), QStringLiteral("down"));
        return reply;
    });
    return true;
}

// Brings the shown Home page to the state's look (a notice, an expanded row).
void driveHome(const QString &state, QQuickItem *page)
{
    // The model is read from the page's QML property. A view without a Home page gives null, and
    // the picture is then taken without driving anything.
    auto *home = page ? page->property("model_").value<HomeModel *>() : nullptr;
    if (!home)
        return;
    // Asks for the older page, which routeHome answers with a 500.
    if (state == u"notice")
        home->showEarlier();
    if (state == u"expanded")
        home->toggleExpanded(QStringLiteral("r1"));
}

} // namespace

int main(int argc, char *argv[])
{
    // Set before the application object is built, because that is when Qt picks its platform. A
    // value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must come before the first window's scene graph is set up; the choice has no effect
    // afterwards.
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
    parser.addOption({ QStringLiteral("sign-in"),
        QStringLiteral("state of the sign-in card (signed-out view)"), QStringLiteral("state") });
    parser.addOption({ QStringLiteral("home"),
        QStringLiteral("state of the Home page: loading, empty, error, list, notice, expanded, no-stats"),
        QStringLiteral("state") });
    parser.addOption({ QStringLiteral("vocabulary"),
        QStringLiteral("state of the Vocabulary page: loading, failed, empty, words, saving, saved, failure"),
        QStringLiteral("state") });
    parser.addOption({ QStringLiteral("style-page"),
        QStringLiteral("state of the Style page (section 2), see style_shot.h"), QStringLiteral("state") });
    parser.addOption({ QStringLiteral("notes"),
        QStringLiteral("state of the Notes page: ") + QLatin1String(NotesShot::states),
        QStringLiteral("state") });
    parser.addOption({ QStringLiteral("recorder"),
        QStringLiteral("state of the recorder card and page: ")
            + RecorderShot::names().join(QStringLiteral(", ")),
        QStringLiteral("state") });
    parser.addOption({ QStringLiteral("words"),
        QStringLiteral("state of the word balance or Add words (see words_shot.h)"),
        QStringLiteral("state") });
    parser.addOption({ QStringLiteral("settings"),
        QStringLiteral("state of the Settings page: ") + QLatin1String(SettingsShot::states),
        QStringLiteral("state") });
    parser.addOption({ QStringLiteral("onboarding"),
        QStringLiteral("onboarding in place of the window's content: ")
            + QLatin1String(OnboardingShot::states),
        QStringLiteral("state") });
    parser.addOption({ QStringLiteral("out"), QStringLiteral("PNG file to write"), QStringLiteral("file") });
    // Prints the help or an error and exits by itself on --help or an option it does not know.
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
    // This account is the one the shell sees; the pages use the rig's auth store, signed in
    // further down by the same test on view. Any view name but signed-out counts as signed in.
    account.setSignedIn(view != QLatin1String("signed-out"));
    // For the shell alone. The pages get the rig's own events through pageServices.
    AppEvents events;
    // Scenes are chosen for the given time of day, in UTC.
    const QTime time = QTime::fromString(parser.value(QStringLiteral("time")), QStringLiteral("HH:mm"));
    // The date is fixed, and a time that does not parse, such as 25:00, falls back to 09:00.
    SignInRig rig(QDateTime(QDate(2026, 3, 1), time.isValid() ? time : QTime(9, 0), Qt::UTC));
    // References, so the shell and the rig's stores share one clock and advancing it moves both.
    FakeClock &clock = rig.clock;
    FakeTimers &timers = rig.timers;
    Shell shell(account, events, clock, timers);
    Pages::install(shell.content());
    shell.scenes().setTimeZone(QTimeZone::utc());
    const int seed = parser.value(QStringLiteral("seed")).toInt();
    // Replaces chance with the seed, wrapped to the number of choices: seed 7 with a bound of 3
    // picks index 1, on each call with that bound.
    shell.scenes().setRandom([seed](quint32 bound) { return quint32(seed) % bound; });
    shell.content().select(parser.value(QStringLiteral("section")).toInt());

    // The shell is given a bare pointer into the rig. The rig is declared before the shell and so
    // outlives it.
    shell.setSignInServices(rig.services.get());

    const QString homeState = parser.value(QStringLiteral("home"));
    if (!homeState.isEmpty() && !routeHome(homeState, rig)) {
        std::fprintf(stderr, "shot: an unknown Home state\n");
        return 2;
    }
    // Without --home the page still gets the ordinary list, since the chosen section may show it,
    // but it is not driven later. Vocabulary and Notes get defaults in the same way.
    if (homeState.isEmpty())
        routeHome(QStringLiteral("list"), rig);
    const QString vocabularyState = parser.value(QStringLiteral("vocabulary"));
    if (!routeVocabulary(vocabularyState.isEmpty() ? QStringLiteral("words") : vocabularyState, rig)) {
        std::fprintf(stderr, "shot: an unknown Vocabulary state\n");
        return 2;
    }

    // Before the account is signed in: that loads the settings.
    const QString styleState = parser.value(QStringLiteral("style-page"));
    // Declared out here rather than inside the branch because the same object is used again to add
    // services and to drive the page.
    StyleShot styleShot;
    if (!styleState.isEmpty()) {
        if (!StyleShot::knows(styleState)) {
            std::fprintf(stderr, "shot: an unknown Style state\n");
            return 2;
        }
        styleShot.prepare(styleState, rig.service);
    }

    QQuickView window;
    // Done before setSource, so what the shell adds to the engine is there when the QML first
    // loads.
    shell.install(*window.engine());
    // What the pages reach, on the fake service; dates in UTC like the scenes.
    FakeClipboard clipboard;
    // A fixed locale and time zone keep numbers and dates the same on each machine.
    Formats formats(QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc());
    APIUser user = StoreEnv::user(4200);
    user.name = QStringLiteral("Ana");
    rig.auth->setUser(user);
    // A signed-out view gets no token, so its auth store keeps the state the rig started in.
    if (view != QLatin1String("signed-out"))
        rig.auth->storeSessionToken(QStringLiteral("shot-token"));
    // Each state below adds what its page reaches; all are registered before the view loads.
    PageServices services = rig.pageServices();
    // The states below fill in this same struct, so their prepare calls must come before
    // registerServices.
    services.clipboard = &clipboard;
    services.formats = &formats;
    if (!styleState.isEmpty())
        styleShot.addServices(services);
    NotesShot notes;
    const QString notesState = parser.value(QStringLiteral("notes"));
    if (!notes.prepare(notesState.isEmpty() ? QStringLiteral("list") : notesState, rig, services)) {
        std::fprintf(stderr, "shot: an unknown Notes state\n");
        return 2;
    }
    RecorderShot recorderShot;
    const QString recorderState = parser.value(QStringLiteral("recorder"));
    if (!recorderState.isEmpty() && !recorderShot.prepare(recorderState, services)) {
        std::fprintf(stderr, "shot: an unknown recorder state\n");
        return 2;
    }
    const QString wordsState = parser.value(QStringLiteral("words"));
    if (!wordsState.isEmpty() && !WordsShot::prepare(wordsState, rig, services)) {
        std::fprintf(stderr, "shot: an unknown words state\n");
        return 2;
    }
    // Tests whether the option was given, not whether it has text, so an empty value is passed to
    // prepare as a state too.
    if (parser.isSet(QStringLiteral("settings"))
        && !SettingsShot::prepare(parser.value(QStringLiteral("settings")), rig, shell, window, services)) {
        std::fprintf(stderr, "shot: an unknown Settings state\n");
        return 2;
    }
    Pages::registerServices(*window.engine(), services);
    // The root item follows the window, so the resize below is what lays the page out at --size.
    window.setResizeMode(QQuickView::SizeRootObjectToView);
    window.setColor(Qt::white);
    QUrl source(QString::fromLatin1(Shell::contentViewUrl));
    // Gallery and band load their own QML pages. Other names, known or not, show the main content
    // view.
    if (view == QLatin1String("gallery"))
        source = QUrl(QStringLiteral("qrc:/shot/KitGallery.qml"));
    else if (view == QLatin1String("band"))
        source = QUrl(QStringLiteral("qrc:/shot/BandPage.qml"));
    window.setSource(source);
    // The status is read right after setSource, with no wait for loading. A QML error shows up
    // here as a status other than Ready.
    if (window.status() != QQuickView::Ready) {
        std::fprintf(stderr, "shot: the view could not be loaded\n");
        return 1;
    }
    window.resize(size);
    window.show();
    // Gives the first layout and the pages' first requests time to finish before a state is
    // driven.
    settle(300);
    if (parser.isSet(QStringLiteral("onboarding"))
        && !OnboardingShot::show(parser.value(QStringLiteral("onboarding")), rig, window)) {
        std::fprintf(stderr, "shot: an unknown onboarding state, or the page did not load\n");
        return 2;
    }

    if (parser.isSet(QStringLiteral("sign-in"))) {
        QQuickItem *cardItem = window.rootObject()->findChild<QQuickItem *>(QStringLiteral("signInCard"));
        auto *card = cardItem ? cardItem->property("model").value<SignInModel *>() : nullptr;
        // The card is found by object name, so a view that has none is refused here too. The null
        // test comes first because driveSignIn takes the card by reference.
        if (!card || !driveSignIn(parser.value(QStringLiteral("sign-in")), rig, *card, timers)) {
            std::fprintf(stderr, "shot: no sign-in card, or an unknown state\n");
            return 2;
        }
        settle(400);
    }

    if (!homeState.isEmpty()) {
        // The list has to arrive before a row can be expanded; the second wait lets the change be
        // drawn.
        settle(400);
        driveHome(homeState, window.rootObject()->findChild<QQuickItem *>(QStringLiteral("homePage")));
        settle(400);
    }

    if (!vocabularyState.isEmpty()) {
        settle(400);
        driveVocabulary(
            vocabularyState, window.rootObject()->findChild<QQuickItem *>(QStringLiteral("vocabularyPage")));
        settle(400);
    }

    // The fake timers are passed in so that the state can move time itself; no real wait follows
    // here.
    if (!styleState.isEmpty() && !styleShot.drive(styleState, window.rootObject(), timers)) {
        std::fprintf(stderr, "shot: no Style page\n");
        return 2;
    }

    if (!notesState.isEmpty()) {
        settle(400);
        notes.drive(window.rootObject());
        settle(400);
    }
    if (!recorderState.isEmpty()) {
        recorderShot.drive(recorderState, window.rootObject());
        settle(400);
    }
    // Unlike an unknown name, which prepare has already refused with 2, finding nothing to drive
    // ends with 1.
    if (!wordsState.isEmpty() && !WordsShot::drive(wordsState, rig, window.rootObject())) {
        std::fprintf(stderr, "shot: the words state found nothing to drive\n");
        return 1;
    }

    if (parser.isSet(QStringLiteral("hover"))) {
        const QStringList xy = parser.value(QStringLiteral("hover")).split(u',');
        // A missing part reads as 0, so "40" means the point 40,0.
        const QPointF point(xy.value(0).toDouble(), xy.value(1).toDouble());
        // Handed straight to the window, so no real pointer is needed. It comes after the states
        // are driven, so the hover applies to the items as they stand in the picture.
        QMouseEvent move(QEvent::MouseMove, point, window.mapToGlobal(point), Qt::NoButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(&window, &move);
        settle(300);
    }

    const QImage image = window.grabWindow();
    // The image format follows from the file name's suffix. An unknown suffix or a path that
    // cannot be written makes save return false.
    if (!image.save(out)) {
        std::fprintf(stderr, "shot: could not write %s\n", qPrintable(out));
        return 1;
    }
    // The path goes to standard output only once the file is written; failures are reported on
    // standard error.
    std::printf("%s\n", qPrintable(out));
    return 0;
}
