#include <QtTest>

#include <sys/stat.h>

#include <QImage>
#include <QPainter>

#include "pages/style/AppIconProvider.h"
#include "pages/style/StyleModel.h"
#include "platform/linux/XdgInstalledApps.h"
#include "support/StoreEnv.h"

namespace {

void write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

void writeIcon(const QString &path, int side, QColor colour)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    QVERIFY(image.save(path));
}

QByteArray app(const QByteArray &name, const QByteArray &icon = {}, const QByteArray &more = {})
{
    QByteArray out = "[Desktop Entry]\nType=Application\n";
    if (!name.isEmpty())
        out += "Name=" + name + "\n";
    if (!icon.isEmpty())
        out += "Icon=" + icon + "\n";
    return out + more;
}

QStringList names(const QVariantMap &group)
{
    QStringList out;
    for (const QVariant &a : group.value(QStringLiteral("apps")).toList())
        out << a.toMap().value(QStringLiteral("name")).toString();
    return out;
}

} // namespace

// The icons beside the application groups, from desktop files in temporary XDG folders.
class TestInstalledApps : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_home; // $XDG_DATA_HOME
    QString m_system; // the first of $XDG_DATA_DIRS
    QString m_extra; // the second

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_root.isValid());
        const QString run = m_root.filePath(QString::number(QRandomGenerator::global()->generate()));
        m_home = run + QStringLiteral("/home");
        m_system = run + QStringLiteral("/usr");
        m_extra = run + QStringLiteral("/flatpak");
        for (const QString &d : { m_home, m_system, m_extra })
            QVERIFY(QDir().mkpath(d + QStringLiteral("/applications")));
        qputenv("XDG_DATA_HOME", m_home.toUtf8());
        qputenv("XDG_DATA_DIRS", (m_system + u':' + m_extra).toUtf8());

        // Email, in file order unlike the table's: Evolution then Thunderbird.
        write(m_system + "/applications/org.gnome.Evolution.desktop", app("Evolution", "evolution"));
        write(m_extra + "/applications/thunderbird.desktop", app("Thunderbird Mail.app", "/nowhere/tb.png"));
        // Hidden, nameless and unreadable entries are skipped.
        write(m_system + "/applications/org.mozilla.Thunderbird.desktop",
            app("Hidden TB", {}, "Hidden=true\n"));
        write(m_system + "/applications/org.kde.kmail2.desktop", app({}, "kmail"));
        QVERIFY(QFile::link(m_root.filePath("gone.desktop"), m_system + "/applications/mailspring.desktop"));
        // Code: a theme icon in hicolor, an absolute path, none at all; the user's own file
        // wins over the system's.
        write(m_system + "/applications/kitty.desktop", app("kitty", "kitty"));
        writeIcon(m_system + "/icons/hicolor/48x48/apps/kitty.png", 48, Qt::red);
        writeIcon(m_root.filePath("code.png"), 64, Qt::blue);
        write(m_system + "/applications/code.desktop",
            app("Visual Studio Code", m_root.filePath("code.png").toUtf8()));
        write(
            m_home + "/applications/code.desktop", app("Code (mine)", m_root.filePath("code.png").toUtf8()));
        write(m_extra + "/applications/dev.zed.Zed.desktop", app("Zed"));
        // Everything else: one browser.
        write(m_extra + "/applications/firefox-esr.desktop", app("Firefox ESR", "firefox-esr"));
        // Not in any group.
        write(m_system + "/applications/org.gnome.Calculator.desktop", app("Calculator"));
    }

    void groups()
    {
        XdgInstalledApps apps;
        StoreEnv env;
        StyleModel model(env.settings, env.timers, &apps);
        const QVariantList groups = model.groups();
        QCOMPARE(groups.size(), 5);
        auto group = [&](AppGroup g) { return groups.at(int(g)).toMap(); };

        // Nothing installed: the fallback text, no icons.
        QVERIFY(names(group(AppGroup::Personal)).isEmpty());
        QCOMPARE(group(AppGroup::Personal).value("fallback").toString(),
            QStringLiteral("WhatsApp, Messages, Telegram, Signal, Discord"));
        QVERIFY(names(group(AppGroup::Work)).isEmpty());
        QCOMPARE(group(AppGroup::Work).value("trailing").toString(), QString());

        // In the table's order, ".app" removed, the skipped entries left out.
        QCOMPARE(names(group(AppGroup::Email)), (QStringList { "Thunderbird Mail", "Evolution" }));
        QCOMPARE(names(group(AppGroup::Code)), (QStringList { "Code (mine)", "Zed", "kitty" }));
        QCOMPARE(group(AppGroup::Code).value("trailing").toString(), QString());
        QCOMPARE(names(group(AppGroup::Other)), QStringList { "Firefox ESR" });
        QCOMPARE(
            group(AppGroup::Other).value("trailing").toString(), QStringLiteral("and anything not above"));
        const QString kittyIcon
            = group(AppGroup::Code).value("apps").toList().at(2).toMap().value("icon").toString();
        QCOMPARE(kittyIcon, QStringLiteral("image://appicon/kitty.desktop"));
    }

    void otherWithNothingInstalled()
    {
        QFile::remove(m_extra + "/applications/firefox-esr.desktop");
        XdgInstalledApps apps;
        StoreEnv env;
        StyleModel model(env.settings, env.timers, &apps);
        const QVariantMap other = model.groups().at(int(AppGroup::Other)).toMap();
        QVERIFY(names(other).isEmpty());
        QCOMPARE(other.value("trailing").toString(), QString());
        QCOMPARE(other.value("fallback").toString(),
            QStringLiteral("Notes, documents, browsers and anything not above"));
    }

    // What an entry names is read only when it is a regular file of a sane size: a named
    // pipe (which would block the reader until somebody writes to it) or a huge file is passed
    // over, and so is an entry that is itself a pipe.
    void onlyRegularFilesAreRead()
    {
        const QString pipe = m_root.filePath("icon-pipe.png");
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        write(m_system + "/applications/piped.desktop", app("Piped", pipe.toUtf8()));
        const QString huge = m_root.filePath("huge.png");
        writeIcon(huge, 48, Qt::green);
        {
            QFile f(huge);
            QVERIFY(f.open(QIODevice::Append));
            QVERIFY(f.write(QByteArray(XdgInstalledApps::maxIconFileBytes, '\0')) > 0);
        }
        QVERIFY(QImage(huge).size() == QSize(48, 48)); // a picture all the same
        write(m_system + "/applications/huge.desktop", app("Huge", huge.toUtf8()));
        QVERIFY(::mkfifo(QFile::encodeName(m_system + "/applications/pipe-entry.desktop").constData(), 0600)
            == 0);

        XdgInstalledApps apps;
        const QSize size(40, 40);
        QVERIFY(apps.icon(QStringLiteral("piped.desktop"), size).isNull());
        QVERIFY(apps.icon(QStringLiteral("huge.desktop"), size).isNull());
        QVERIFY(!apps.icon(QStringLiteral("kitty.desktop"), size).isNull());
        const auto found
            = apps.find({ QStringLiteral("pipe-entry.desktop"), QStringLiteral("huge.desktop") });
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].name, QStringLiteral("Huge"));
    }

    // Icons from the hicolor theme and from an absolute path; a generic one otherwise.
    void icons()
    {
        XdgInstalledApps apps;
        const QSize size(40, 40);
        const QImage kitty = apps.icon(QStringLiteral("kitty.desktop"), size);
        QVERIFY(!kitty.isNull());
        QCOMPARE(kitty.size(), size);
        QCOMPARE(QColor(kitty.pixel(20, 20)), QColor(Qt::red));
        const QImage code = apps.icon(QStringLiteral("code.desktop"), size);
        QVERIFY(!code.isNull());
        QCOMPARE(QColor(code.pixel(20, 20)), QColor(Qt::blue));
        QVERIFY(apps.icon(QStringLiteral("dev.zed.Zed.desktop"), size).isNull());
        QVERIFY(apps.icon(QStringLiteral("thunderbird.desktop"), size).isNull()); // its file is missing
        QVERIFY(apps.icon(QStringLiteral("slack.desktop"), size).isNull()); // not installed

        AppIconProvider provider(apps);
        QSize given;
        const QImage zed
            = provider.requestImage(QStringLiteral("dev.zed.Zed.desktop"), &given, QSize(20, 20));
        QCOMPARE(given, QSize(20, 20));
        QCOMPARE(zed, AppIconProvider::genericIcon(QSize(20, 20)));
        const QImage viaProvider = provider.requestImage(QStringLiteral("kitty.desktop"), &given, QSize());
        QCOMPARE(given, QSize(40, 40));
        QCOMPARE(viaProvider, kitty);
    }

    // Answers are kept (a file changed in place is not read again) until an application
    // folder changes; then the page's groups follow.
    void refreshedWhenTheFoldersChange()
    {
        XdgInstalledApps apps;
        StoreEnv env;
        StyleModel model(env.settings, env.timers, &apps);
        QSignalSpy groupsChanged(&model, &StyleModel::groupsChanged);
        QCOMPARE(names(model.groups().at(int(AppGroup::Other)).toMap()), QStringList { "Firefox ESR" });
        write(m_extra + "/applications/firefox-esr.desktop", app("Renamed in place"));
        QCOMPARE(
            apps.find({ QStringLiteral("firefox-esr.desktop") }).at(0).name, QStringLiteral("Firefox ESR"));

        write(m_home + "/applications/slack.desktop", app("Slack", "slack"));
        QTRY_VERIFY(groupsChanged.size() >= 1);
        QCOMPARE(names(model.groups().at(int(AppGroup::Work)).toMap()), QStringList { "Slack" });

        QVERIFY(QFile::remove(m_home + "/applications/slack.desktop"));
        QTRY_VERIFY(names(model.groups().at(int(AppGroup::Work)).toMap()).isEmpty());
    }
};

QTEST_MAIN(TestInstalledApps)
#include "tst_installedapps.moc"
