// The Style page with 1,500 desktop files in the applications folder, drawn by the software
// renderer offscreen.
//
//   style_first_paint_cold_ms  the first visit: the section selected to the page's first frame,
//                              the applications looked up for the first time
//   style_first_paint_warm_ms  the second visit: another section, then Style, to its first frame

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <cstdio>

#include "PageBench.h"
#include "pages/common/Pages.h"
#include "pages/style/StyleTexts.h"
#include "platform/linux/XdgInstalledApps.h"
#include "shell/Shell.h"
#include "support/FakeAccountState.h"
#include "support/StoreEnv.h"

namespace {

// Times the first frame of the Style page on two visits within one process. A temporary folder is
// filled with real desktop files and icons before the object that looks applications up is made,
// and that object reaches the page through the page services. Both visits share it, so the gap
// between the two figures shows what only the first one pays. The cold visit therefore has to be
// the first time Style is selected.
constexpr int desktopFiles = 1500;

// Replaces what the file held. If it can't be opened, nothing is written and the caller isn't
// told.
void write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

// A machine with many applications: the page's own ones (each with a hicolor icon) among
// many others, every file with localized names as distributions ship them.
void fillApplications(const QString &data)
{
    const QString apps = data + QStringLiteral("/applications");
    const QString icons = data + QStringLiteral("/icons/hicolor/48x48/apps");
    // Neither QFile nor QImage::save() creates missing folders, so both are made first.
    QDir().mkpath(apps);
    QDir().mkpath(icons);
    QString localized;
    // Ten languages with two lines each put 20 extra lines into every desktop file.
    for (const char *lang : { "de", "fr", "es", "it", "pt_BR", "ja", "zh_CN", "hi", "ru", "nl" })
        localized += QStringLiteral("Name[%1]=Application %1\nComment[%1]=Does something useful\n")
                         .arg(QLatin1String(lang));
    int written = 0;
    int iconIndex = 0;
    for (AppGroup group : allCases<AppGroup>()) {
        for (const QString &id : StyleTexts::desktopIds(group)) {
            const QString icon = QStringLiteral("app-icon-%1").arg(iconIndex++);
            QImage image(48, 48, QImage::Format_ARGB32);
            // The hue must stay below 360, hence the remainder: the first icon gets 37, the tenth
            // 370 - 360 = 10. The index was already raised when the icon was named, so app-icon-0
            // uses 1.
            image.fill(QColor::fromHsv((iconIndex * 37) % 360, 160, 220));
            image.save(icons + u'/' + icon + QStringLiteral(".png"));
            // The id serves as the file name, and its last part but one as the shown name:
            // "org.example.Editor.desktop" gives "Editor".
            write(apps + u'/' + id,
                QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\n%2Icon=%3\nExec=app\n")
                    .arg(id.section(u'.', -2, -2), localized, icon)
                    .toUtf8());
            ++written;
        }
    }
    // Only the remainder is filled in: after 60 files of the page's own, this writes numbers 60 to
    // 1,499. No images are made for these icon names.
    for (int i = written; i < desktopFiles; ++i)
        write(apps + QStringLiteral("/org.example.App%1.desktop").arg(i),
            QStringLiteral("[Desktop Entry]\nType=Application\nName=App %1\n%2Icon=app%1\nExec=app%1\n")
                .arg(QString::number(i), localized)
                .toUtf8());
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    Shell::registerFonts();

    QTemporaryDir data;
    fillApplications(data.path());
    // Gets the temporary folder as its only applications folder, so the list doesn't depend on
    // what this machine has installed.
    XdgInstalledApps installed(
        QStringList { data.filePath(QStringLiteral("applications")) }, QStringLiteral("C"));

    StoreEnv env;
    RemoteSettings settings;
    settings.customInstructions = QStringLiteral("Keep it short.");
    env.settings.setSettings(settings);

    FakeAccountState account;
    account.setSignedIn(true);
    Shell shell(account, env.events, env.clock, env.timers);
    Pages::install(shell.content());
    shell.content().select(SidebarItem::Settings);

    QQuickView view;
    shell.install(*view.engine());
    PageServices services = env.pageServices();
    services.installedApps = &installed;
    Pages::registerServices(*view.engine(), services);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1180, 760);
    view.setSource(QUrl(QString::fromLatin1(Shell::contentViewUrl)));
    view.show();
    FrameWatch frames(view);
    // Lets the window's own first frames pass: the watch below has no condition and would take one
    // of them for the page's.
    spin(500);

    frames.start();
    shell.content().select(SidebarItem::Style);
    const double coldMs = frames.waitMs();
    spin(300);

    // Style has to be left first, since selecting the section already shown would be no switch to
    // time.
    shell.content().select(SidebarItem::Settings);
    spin(300);
    frames.start();
    shell.content().select(SidebarItem::Style);
    const double warmMs = frames.waitMs();
    spin(200);

    std::printf("style_first_paint_cold_ms: %.1f\n", coldMs);
    std::printf("style_first_paint_warm_ms: %.1f\n", warmMs);
    return 0;
}
