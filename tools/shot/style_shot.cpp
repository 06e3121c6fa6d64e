/*
 * Stages the Style page over a fake service and a temporary folder of made-up applications.
 * prepare comes first: it writes the desktop files and icons, builds the application list over
 * them and routes the replies for loading and saving settings. addServices then lends that list to
 * the pages, and drive works on the loaded page through its two models. Parts keeps the folder and
 * the list alive for as long as the StyleShot. The scroll suffix of a state is dropped wherever a
 * state is compared and is read once, at the end of drive.
 */
#include "style_shot.h"

#include "pages/common/PageServices.h"
#include "pages/style/InstructionsModel.h"
#include "pages/style/StyleModel.h"
#include "platform/linux/XdgInstalledApps.h"
#include "service/SettingsStore.h"
#include "support/FakeService.h"
#include "support/FakeTime.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

// "medium:400" gives "medium"; a name without a colon comes back whole.
QString baseState(const QString &state)
{
    return state.section(u':', 0, 0);
}

// Runs a nested event loop instead of sleeping, so replies, timers and animations go on meanwhile.
// Other handlers can therefore run before this returns.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QByteArray settingsJson(const QString &cleanup, const QString &instructions)
{
    // The instructions are wrapped in an array so that QJsonDocument quotes and escapes them, and
    // then the two brackets are cut off: ["a"] becomes "a". Both values go into one arg call, so a
    // %2 inside the instructions is left as it is. cleanup is inserted unescaped and must be a
    // plain word.
    return QStringLiteral(
        "{\"custom_instructions\":%1,\"vocabulary\":[\"Sayvo\"],\"output_script\":\"native\","
        "\"cleanup_level\":\"%2\",\"styles\":{\"personal\":\"casual\",\"work\":\"balanced\","
        "\"email\":\"formal\",\"code\":\"casual\",\"other\":\"balanced\"}}")
        .arg(QString::fromUtf8(QJsonDocument(QJsonArray { instructions }).toJson(QJsonDocument::Compact))
                 .mid(1)
                 .chopped(1),
            cleanup)
        .toUtf8();
}

// A round, coloured icon with a letter, as a stand-in for an application's own.
void writeIcon(const QString &path, QColor colour, QChar letter)
{
    // QImage::save does not create folders, so the path has to exist first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(2, 2, 44, 44), 10, 10);
    p.setPen(Qt::white);
    QFont font;
    font.setPixelSize(26);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(0, 0, 48, 48), Qt::AlignCenter, QString(letter));
    // Painting has to end before the image is saved, or the painter would still be active on it.
    p.end();
    image.save(path);
}

void writeApp(const QString &dir, const QString &id, const QString &name, const QString &icon)
{
    // The folder must already exist. A file that cannot be opened is skipped without a word, and
    // that application is then absent from the list.
    QFile file(dir + u'/' + id);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\n%2")
                   .arg(name, icon.isEmpty() ? QString() : QStringLiteral("Icon=%1\n").arg(icon))
                   .toUtf8());
}

} // namespace

// The order matters: apps is destroyed before data, so the list is gone before the temporary
// folder is deleted from under it.
struct StyleShot::Parts
{
    QTemporaryDir data;
    std::unique_ptr<XdgInstalledApps> apps;
};

StyleShot::StyleShot()
    : m(std::make_unique<Parts>())
{
}

// Defined here because unique_ptr needs the full Parts type to delete it, and the header only
// declares it.
StyleShot::~StyleShot() = default;

bool StyleShot::knows(const QString &state)
{
    static const QStringList states { "medium", "verbatim", "fallback", "loading", "failed", "saving",
        "saved", "failed-save", "instructions-empty", "instructions-text" };
    // Just the part before the colon is checked, so "medium:abc" is known too; its suffix later
    // reads as 0 and nothing scrolls.
    return states.contains(baseState(state));
}

void StyleShot::prepare(const QString &full, FakeService &service)
{
    const QString state = baseState(full);
    const QString apps = m->data.filePath(QStringLiteral("applications"));
    QDir().mkpath(apps);
    // For fallback the applications folder exists but stays empty.
    if (state != u"fallback") {
        const QString icons = m->data.filePath(QStringLiteral("icons/hicolor/48x48/apps/"));
        struct Sample
        {
            const char *id, *name, *icon;
            QColor colour;
        };
        const Sample samples[] = {
            { "org.telegram.desktop.desktop", "Telegram", "telegram", QColor(0x2A, 0xAB, 0xEE) },
            { "signal-desktop.desktop", "Signal", "signal", QColor(0x3A, 0x76, 0xF0) },
            { "discord.desktop", "Discord", "discord", QColor(0x58, 0x65, 0xF2) },
            { "slack.desktop", "Slack", "slack", QColor(0x4A, 0x15, 0x4B) },
            { "thunderbird.desktop", "Thunderbird", "thunderbird", QColor(0x0A, 0x84, 0xFF) },
            { "code.desktop", "Visual Studio Code", "code", QColor(0x00, 0x7A, 0xCC) },
            { "org.gnome.Terminal.desktop", "Terminal", "", QColor() },
            { "kitty.desktop", "kitty.app", "kitty", QColor(0x33, 0x33, 0x33) },
            { "firefox-esr.desktop", "Firefox ESR", "firefox-esr", QColor(0xFF, 0x71, 0x39) },
            { "libreoffice-writer.desktop", "LibreOffice Writer", "writer", QColor(0x21, 0x8C, 0xD8) },
        };
        for (const Sample &s : samples) {
            writeApp(
                apps, QString::fromLatin1(s.id), QString::fromLatin1(s.name), QString::fromLatin1(s.icon));
            // An empty icon name, as for Terminal, gets neither an Icon line nor an image.
            // Otherwise the letter is the first of the name, such as T for Telegram.
            if (*s.icon)
                writeIcon(icons + QString::fromLatin1(s.icon) + QStringLiteral(".png"), s.colour,
                    QString::fromLatin1(s.name).at(0));
        }
    }
    // Built after the files are written, so they are there whenever the list reads the folder.
    m->apps = std::make_unique<XdgInstalledApps>(QStringList { apps }, QStringLiteral("C"));

    // States other than verbatim load as medium, including the saving ones, which gives drive a
    // different level to switch to.
    const QString cleanup = state == u"verbatim" ? QStringLiteral("verbatim") : QStringLiteral("medium");
    const QString text = state == u"instructions-text"
        ? QStringLiteral(
            "I write for a small design studio. Keep sentences short.\nNever use exclamation marks.")
        : QString();
    if (state == u"loading") {
        FakeService::Reply hang;
        hang.hang = true;
        service.route("GET", QStringLiteral("/v1/settings"), hang);
    } else if (state == u"failed") {
        service.route("GET", QStringLiteral("/v1/settings"),
            FakeService::Reply::error(
                503, QStringLiteral("unavailable"), QStringLiteral("Sayvo can't be reached right now.")));
    } else {
        service.route("GET", QStringLiteral("/v1/settings"),
            FakeService::Reply::json(200, settingsJson(cleanup, text)));
    }
    if (state == u"saving") {
        FakeService::Reply hang;
        hang.hang = true;
        service.route("PUT", QStringLiteral("/v1/settings"), hang);
    } else if (state == u"failed-save") {
        service.route("PUT", QStringLiteral("/v1/settings"),
            FakeService::Reply::error(
                500, QStringLiteral("server"), QStringLiteral("Couldn't save your style.")));
    } else {
        // The reply says high because that is the level drive selects; the instructions are the
        // same as those loaded.
        service.route("PUT", QStringLiteral("/v1/settings"),
            FakeService::Reply::json(200, settingsJson(QStringLiteral("high"), text)));
    }
}

void StyleShot::addServices(PageServices &services)
{
    // The list exists once prepare has run; before that the services are left alone. The pointer
    // is borrowed, so this object must outlive its use, and another prepare replaces the list and
    // calls for addServices again.
    if (m->apps)
        services.installedApps = m->apps.get();
}

bool StyleShot::drive(const QString &full, QQuickItem *root, FakeTimers &)
{
    QQuickItem *page = root ? root->findChild<QQuickItem *>(QStringLiteral("stylePage")) : nullptr;
    if (!page)
        return false;
    auto *style = page->findChild<StyleModel *>();
    auto *instructions = page->findChild<InstructionsModel *>();
    if (!style || !instructions)
        return false;
    // Gives the settings reply time to arrive before the page is changed.
    settle(300);
    const QString state = baseState(full);
    if (state == u"saving" || state == u"saved" || state == u"failed-save") {
        style->selectCleanup(int(CleanupLevel::High));
        settle(400);
    }
    // The index needs at least three ideas in the list. The idea is added to the text that prepare
    // had the service return.
    if (state == u"instructions-text")
        instructions->addIdea(InstructionsModel::ideas().at(2));
    // "medium:400" gives 400. A missing or non-numeric suffix gives 0, which leaves the page at
    // the top. Scrolling comes last, after the edits that may change the page's height.
    const int scroll = full.section(u':', 1, 1).toInt();
    if (scroll > 0) {
        page->setProperty("contentY", scroll);
        settle(200);
    }
    return true;
}
