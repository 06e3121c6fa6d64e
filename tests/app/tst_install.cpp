#include <QtTest>

#include "InstallSupport.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QLibrary>
#include <QLibraryInfo>
#include <QSettings>
#include <QXmlStreamReader>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace InstallSupport;

namespace {

const QString prefix = QStringLiteral("/usr/local");

QString sourceDir()
{
    return qEnvironmentVariable("SAYVO_SOURCE_DIR");
}

QString binaryDir()
{
    return qEnvironmentVariable("SAYVO_BINARY_DIR");
}

// `make install` into destdir: cmake --install with the default prefix and the umask the
// Makefile sets (the folders it makes take their modes from it).
ToolResult install(const QString &destdir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), destdir);
    const mode_t umask = ::umask(022);
    const ToolResult result = runTool(QStringLiteral(CMAKE_COMMAND),
        { QStringLiteral("--install"), binaryDir(), QStringLiteral("--prefix"), prefix }, env);
    ::umask(umask);
    return result;
}

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A built file as `strip` leaves it, which is what installing puts in place.
QByteArray stripped(const QString &built)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("stripped"));
    const ToolResult result = runTool(QStringLiteral("strip"), { QStringLiteral("-o"), out, built });
    return result.exitCode == 0 ? fileContent(out) : result.output;
}

// A tray host of the StatusNotifierItem kind (Plasma's, GNOME's AppIndicator extension) on
// the test session's bus: with one present, Qt shows the tray icon through it.
class TrayWatcher : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredStatusNotifierItems)
public:
    explicit TrayWatcher(QObject *parent)
        : QDBusAbstractAdaptor(parent)
    {
    }

    bool isStatusNotifierHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList registeredStatusNotifierItems() const { return items; }

    // The item's bus name for a process, once it has registered one.
    QString itemOf(qint64 pid) const
    {
        for (const QString &item : items)
            if (QDBusConnection::sessionBus().interface()->servicePid(item).value() == pid)
                return item;
        return {};
    }

    QStringList items;

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service)
    {
        items.append(service);
        Q_EMIT StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString &) { }

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();
};

QVariant itemProperty(const QString &service, const QString &name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.kde.StatusNotifierItem") << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

// The title of a StatusNotifierItem tool tip (sa(iiay)ss).
QString toolTipTitle(const QVariant &value)
{
    const QDBusArgument arg = value.value<QDBusArgument>();
    QString iconName, title, text;
    arg.beginStructure();
    arg >> iconName;
    arg.beginArray();
    while (!arg.atEnd()) {
        int width = 0, height = 0;
        QByteArray pixels;
        arg.beginStructure();
        arg >> width >> height >> pixels;
        arg.endStructure();
    }
    arg.endArray();
    arg >> title >> text;
    arg.endStructure();
    return title;
}

// The largest picture of an icon property (a(iiay)): its width and the bytes it holds.
QPair<int, qsizetype> largestPixmap(const QVariant &value)
{
    const QDBusArgument arg = value.value<QDBusArgument>();
    QPair<int, qsizetype> largest { 0, 0 };
    arg.beginArray();
    while (!arg.atEnd()) {
        int width = 0, height = 0;
        QByteArray pixels;
        arg.beginStructure();
        arg >> width >> height >> pixels;
        arg.endStructure();
        if (width > largest.first)
            largest = { width, pixels.size() };
    }
    arg.endArray();
    return largest;
}

// The labels and ids of a dbusmenu layout ((ia{sv}av)), depth first.
void readMenu(const QDBusArgument &arg, QHash<QString, int> &ids)
{
    int id = 0;
    QVariantMap properties;
    arg.beginStructure();
    arg >> id >> properties;
    if (properties.contains(QStringLiteral("label")))
        ids.insert(properties.value(QStringLiteral("label")).toString(), id);
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        readMenu(child.variant().value<QDBusArgument>(), ids);
    }
    arg.endArray();
    arg.endStructure();
}

QHash<QString, int> menuItems(const QString &service, const QString &menuPath)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
    call << 0 << -1 << QStringList();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    QHash<QString, int> ids;
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2)
        readMenu(reply.arguments().at(1).value<QDBusArgument>(), ids);
    return ids;
}

// The installed program, run the way the desktop runs it, with a home of its own.
class InstalledRun
{
public:
    InstalledRun(const QString &program, const QString &home)
        : m_program(program)
        , m_home(home)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~InstalledRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // hideTrees: runs it in a mount namespace where the source and build trees are empty.
    void start(const QStringList &arguments, const QString &path, bool hideTrees)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("PATH"), path);
        // The sanitizer build reads its suppressions from the source tree: give it a copy.
        QString lsan = env.value(QStringLiteral("LSAN_OPTIONS"));
        const QString suppressions = sourceDir() + QStringLiteral("/tests/lsan.supp");
        if (lsan.contains(suppressions)) {
            const QString copy = m_home + QStringLiteral("/lsan.supp");
            QFile::remove(copy);
            QFile::copy(suppressions, copy);
            env.insert(QStringLiteral("LSAN_OPTIONS"), lsan.replace(suppressions, copy));
        }
        // Qt and the desktop libraries keep a few blocks to the end, reachable only from leaks
        // the suppressions name; whole stacks let the suppressions see where they come from.
        if (env.contains(QStringLiteral("ASAN_OPTIONS")))
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":fast_unwind_on_malloc=0"));
        m_process.setProcessEnvironment(env);
        if (hideTrees) {
            // The build tree first: it may lie inside the source tree.
            m_process.start(QStringLiteral("unshare"),
                QStringList { QStringLiteral("--mount"), QStringLiteral("--propagation"),
                    QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("mount -t tmpfs none \"$1\" && mount -t tmpfs none \"$2\" && shift 2 "
                                   "&& exec \"$@\""),
                    QStringLiteral("sh"), binaryDir(), sourceDir(), m_program }
                    + arguments);
        } else {
            m_process.start(m_program, arguments);
        }
    }

    bool waitForLog(const QByteArray &text, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!log().contains(text)) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return log().contains(text);
            QTest::qWait(50);
        }
        return true;
    }

    bool waitForExit(int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (m_process.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(50);
        return m_process.state() == QProcess::NotRunning;
    }

    void terminate() { ::kill(pid_t(m_process.processId()), SIGTERM); }

    const QByteArray &log()
    {
        m_log += m_process.readAll();
        return m_log;
    }
    qint64 pid() const { return m_process.processId(); }
    QProcess &process() { return m_process; }

private:
    QString m_program;
    QString m_home;
    QProcess m_process;
    QByteArray m_log;
};

// Whether this process may hide folders from a child in a mount namespace of its own.
bool canHideTrees()
{
    return ::geteuid() == 0
        && runTool(QStringLiteral("unshare"),
               { QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
                   QStringLiteral("mount -t tmpfs none \"$1\""), QStringLiteral("sh"), binaryDir() })
               .exitCode
        == 0;
}

QString autostartExec(const QString &home)
{
    return desktopEntry(home + QStringLiteral("/config/autostart/sayvo.desktop"))
        .value(QStringLiteral("Exec"));
}

} // namespace

class TestInstall : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(!binaryDir().isEmpty());
        QVERIFY(m_destdir.isValid());
        const ToolResult result = install(m_destdir.path());
        QVERIFY2(result.exitCode == 0, result.output.constData());
        m_root = m_destdir.path() + prefix;
    }

    void theTreeHoldsTheProgramAndItsDesktopFiles()
    {
        QMap<QString, QString> expected;
        for (const InstalledFile &file : installedFiles())
            expected.insert(file.path, QString::number(file.mode, 8));
        QMap<QString, QString> found;
        for (auto [path, state] : snapshot(m_root).asKeyValueRange()) {
            const QStringList parts = state.split(u' ');
            if (parts[0] == u"dir")
                QVERIFY2(parts[1] == u"755", qPrintable(path + u' ' + parts[1]));
            else
                found.insert(path, parts[1]);
        }
        QCOMPARE(found, expected);
        // The program as built and stripped, byte for byte, and the icon as drawn.
        QCOMPARE(fileContent(m_root + QStringLiteral("/bin/sayvo")),
            stripped(binaryDir() + QStringLiteral("/src/sayvo")));
        // The note encoder beside it, as built and stripped, with the entry point the program
        // looks up.
        const QString encoder = m_root + QStringLiteral("/lib/sayvo/sayvo-note-encoder.so");
        QCOMPARE(fileContent(encoder), stripped(binaryDir() + QStringLiteral("/src/sayvo-note-encoder.so")));
        QLibrary module(encoder);
        QVERIFY2(module.load(), qPrintable(module.errorString()));
        QVERIFY(module.resolve("sayvo_note_encoder_encode_v1"));
        QCOMPARE(fileContent(m_root + QStringLiteral("/share/icons/hicolor/scalable/apps/com.sayvo.app.svg")),
            fileContent(sourceDir() + QStringLiteral("/resources/desktop/com.sayvo.app.svg")));
    }

    void theIconIsDrawnAtEachSize()
    {
        for (const InstalledFile &file : installedFiles()) {
            if (!file.path.endsWith(QStringLiteral(".png")))
                continue;
            const int size = file.path.section(u'/', 3, 3).section(u'x', 0, 0).toInt();
            QImage image(m_root + u'/' + file.path);
            QVERIFY2(!image.isNull(), qPrintable(file.path));
            QCOMPARE(image.size(), QSize(size, size));
            QVERIFY(image.hasAlphaChannel());
            // Drawn, not blank: the middle of the tile is opaque.
            QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
        }
    }

    void desktopEntryAndMetadataPassTheirValidators()
    {
        const QString entryPath = m_root + QStringLiteral("/share/applications/com.sayvo.app.desktop");
        const ToolResult desktop = runTool(QStringLiteral("desktop-file-validate"), { entryPath });
        QVERIFY2(desktop.exitCode == 0 && desktop.output.trimmed().isEmpty(), desktop.output.constData());
        const QString metainfoPath = m_root + QStringLiteral("/share/metainfo/com.sayvo.app.metainfo.xml");
        const ToolResult metainfo = runTool(QStringLiteral("appstreamcli"),
            { QStringLiteral("validate"), QStringLiteral("--no-net"), metainfoPath });
        QVERIFY2(metainfo.exitCode == 0, metainfo.output.constData());
        // The metadata, the entry and the icon in one: the launchable entry exists and names an icon.
        const ToolResult tree = runTool(QStringLiteral("appstreamcli"),
            { QStringLiteral("validate-tree"), QStringLiteral("--no-net"), m_root });
        QVERIFY2(tree.exitCode == 0, tree.output.constData());

        const QHash<QString, QString> entry = desktopEntry(entryPath);
        QCOMPARE(entry.value(QStringLiteral("Exec")), prefix + QStringLiteral("/bin/sayvo"));
        QCOMPARE(entry.value(QStringLiteral("Icon")), QStringLiteral("com.sayvo.app"));
        QCOMPARE(entry.value(QStringLiteral("Categories")), QStringLiteral("Utility;Accessibility;"));
        QCOMPARE(entry.value(QStringLiteral("Name")), QStringLiteral("Sayvo"));
        QVERIFY(!entry.value(QStringLiteral("Comment")).isEmpty());
        // The program's windows say "sayvo" as their WM_CLASS (see the run below).
        QCOMPARE(entry.value(QStringLiteral("StartupWMClass")), QStringLiteral("sayvo"));

        QFile file(metainfoPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QString id, launchable, newestRelease;
        QStringList screenshots;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"id")
                id = xml.readElementText();
            else if (xml.name() == u"launchable")
                launchable = xml.readElementText();
            else if (xml.name() == u"release" && newestRelease.isEmpty())
                newestRelease = xml.attributes().value(QStringLiteral("version")).toString();
            else if (xml.name() == u"image")
                screenshots.append(xml.readElementText());
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(id, QStringLiteral("com.sayvo.app"));
        QCOMPARE(launchable, QFileInfo(entryPath).fileName());
        // A version bump comes with its release entry (the newest first).
        QCOMPARE(newestRelease, QStringLiteral(SAYVO_VERSION));
        QVERIFY(!screenshots.isEmpty());
    }

    // The installed program, with the source and build trees out of its sight: it starts,
    // shows its window under the class the launcher entry names and its tray entry, starts
    // at login from where it is installed, writes nothing under its prefix and quits from
    // the tray. Every Qt plugin and QML module it loads comes with a package the .deb
    // depends on.
    void installedProgramRunsOnItsOwn()
    {
        if (qEnvironmentVariableIsEmpty("SAYVO_TEST_ENV"))
            QSKIP("needs scripts/with-test-env");
        QObject watcherObject;
        auto *watcher = new TrayWatcher(&watcherObject);
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcherObject));
        QVERIFY(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
        const auto unregister = qScopeGuard([&] {
            bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
            bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        });

        QTemporaryDir home;
        const QMap<QString, QString> before = snapshot(m_root);
        const QString program = QFileInfo(m_root + QStringLiteral("/bin/sayvo")).canonicalFilePath();
        const bool hide = canHideTrees();
        if (!hide)
            qWarning("cannot hide the source and build trees here (not root, or no mount namespaces): "
                     "the program runs with them in place");
        InstalledRun run(program, home.path());
        run.start({}, qEnvironmentVariable("PATH"), hide);
        QVERIFY2(run.waitForLog("Sayvo started", 60000), run.log().constData());

        // The window of the first start, under the class the launcher entry names.
        const QString wmClass
            = desktopEntry(m_root + QStringLiteral("/share/applications/com.sayvo.app.desktop"))
                  .value(QStringLiteral("StartupWMClass"));
        const auto windowClasses = [&] {
            QStringList classes;
            const ToolResult windows = runTool(QStringLiteral("xdotool"),
                { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                    QString::number(run.pid()) });
            for (const QString &window : QString::fromUtf8(windows.output).split(u'\n', Qt::SkipEmptyParts)) {
                const ToolResult prop = runTool(
                    QStringLiteral("xprop"), { QStringLiteral("-id"), window, QStringLiteral("WM_CLASS") });
                // WM_CLASS(STRING) = "instance", "class"
                const QStringList quoted = QString::fromUtf8(prop.output).split(u'"');
                if (quoted.size() >= 4)
                    classes.append(quoted.at(3));
            }
            return classes;
        };
        QStringList classes;
        QTRY_VERIFY2_WITH_TIMEOUT(!(classes = windowClasses()).isEmpty(), run.log().constData(), 20000);
        for (const QString &cls : std::as_const(classes))
            QCOMPARE(cls, wmClass);

        // The tray entry: shown, named, drawn, with its menu.
        QString item;
        QTRY_VERIFY_WITH_TIMEOUT(!(item = watcher->itemOf(run.pid())).isEmpty(), 10000);
        QCOMPARE(itemProperty(item, QStringLiteral("Status")).toString(), QStringLiteral("Active"));
        QCOMPARE(toolTipTitle(itemProperty(item, QStringLiteral("ToolTip"))), QStringLiteral("Sayvo"));
        const QVariant iconName = itemProperty(item, QStringLiteral("IconName"));
        const QPair<int, qsizetype> pixmap = largestPixmap(itemProperty(item, QStringLiteral("IconPixmap")));
        QVERIFY2(!iconName.toString().isEmpty()
                || (pixmap.first >= 16 && pixmap.second == qsizetype(pixmap.first) * pixmap.first * 4),
            "the tray entry has no picture");
        const QString menuPath = itemProperty(item, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
        QVERIFY(!menuPath.isEmpty());
        const QHash<QString, int> menu = menuItems(item, menuPath);
        QVERIFY2(menu.contains(QStringLiteral("Quit")), qPrintable(menu.keys().join(u", ")));
        QVERIFY(menu.contains(QStringLiteral("Home")));

        // Start at login from the installed path.
        QCOMPARE(autostartExec(home.path()), program + QStringLiteral(" --autostart"));

        checkLoadedPackages(run.pid());

        // "Quit" in the tray menu ends it cleanly.
        QDBusMessage click = QDBusMessage::createMethodCall(
            item, menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
        click << menu.value(QStringLiteral("Quit")) << QStringLiteral("clicked")
              << QVariant::fromValue(QDBusVariant(0)) << 0u;
        bus.call(click, QDBus::Block, 5000);
        QVERIFY2(run.waitForExit(20000), run.log().constData());
        QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
        QVERIFY2(run.process().exitCode() == 0, run.log().constData());

        // Nothing written under the prefix, nothing looked for in the trees.
        QCOMPARE(snapshot(m_root), before);
        QVERIFY2(!run.log().contains(sourceDir().toUtf8()), run.log().constData());
        QVERIFY2(!run.log().contains(binaryDir().toUtf8()), run.log().constData());
    }

    // Start at login follows the program: an installed copy found on the PATH takes the
    // entry, a copy off the PATH (a build tree) leaves it, and takes it once the installed
    // copy is gone.
    void startAtLoginFollowsTheInstalledProgram()
    {
        if (qEnvironmentVariableIsEmpty("SAYVO_TEST_ENV"))
            QSKIP("needs scripts/with-test-env");
        QTemporaryDir home;
        QTemporaryDir otherPrefix;
        QVERIFY(runTool(QStringLiteral("cp"),
                    { QStringLiteral("-a"), m_root + QStringLiteral("/bin"),
                        otherPrefix.path() + QStringLiteral("/bin") })
                    .exitCode
            == 0);
        const QString first = QFileInfo(m_root + QStringLiteral("/bin/sayvo")).canonicalFilePath();
        const QString installed
            = QFileInfo(otherPrefix.path() + QStringLiteral("/bin/sayvo")).canonicalFilePath();
        const QString pathWithInstalled = QFileInfo(installed).path() + u':' + qEnvironmentVariable("PATH");
        const QString pathWithout = qEnvironmentVariable("PATH");

        // A user past onboarding: a login start opens no window.
        {
            QSettings settings(
                home.path() + QStringLiteral("/config/sayvo/sayvo.conf"), QSettings::IniFormat);
            settings.setValue(QStringLiteral("hasCompletedOnboarding"), true);
        }
        const auto launch = [&](const QString &program, const QString &path) {
            InstalledRun run(program, home.path());
            run.start({ QStringLiteral("--autostart") }, path, false);
            const bool started = run.waitForLog("Sayvo started", 60000);
            run.terminate();
            const bool ended = run.waitForExit(20000);
            return started && ended && run.process().exitCode() == 0 ? QString()
                                                                     : QString::fromUtf8(run.log());
        };

        QString failure = launch(first, pathWithout); // the first start writes the entry
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(autostartExec(home.path()), first + QStringLiteral(" --autostart"));

        failure = launch(installed, pathWithInstalled);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(autostartExec(home.path()), installed + QStringLiteral(" --autostart"));

        failure = launch(first, pathWithInstalled);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(autostartExec(home.path()), installed + QStringLiteral(" --autostart"));

        QVERIFY(QDir(otherPrefix.path() + QStringLiteral("/bin")).removeRecursively());
        failure = launch(first, pathWithInstalled);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(autostartExec(home.path()), first + QStringLiteral(" --autostart"));
    }

    // A second install over the first puts back what was changed and adds nothing.
    void reinstallReplacesWithoutLeftovers()
    {
        const QString entryPath = m_root + QStringLiteral("/share/applications/com.sayvo.app.desktop");
        const QString metainfoPath = m_root + QStringLiteral("/share/metainfo/com.sayvo.app.metainfo.xml");
        const QByteArray entry = fileContent(entryPath);
        const QByteArray metainfo = fileContent(metainfoPath);
        {
            QFile file(entryPath);
            QVERIFY(file.open(QIODevice::Append));
            file.write("Exec=/somewhere/else\n");
        }
        {
            QFile file(metainfoPath);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        }
        QVERIFY(QFile::setPermissions(
            m_root + QStringLiteral("/bin/sayvo"), QFile::ReadOwner | QFile::WriteOwner));
        const QStringList before = snapshot(m_root).keys();

        const ToolResult result = install(m_destdir.path());
        QVERIFY2(result.exitCode == 0, result.output.constData());
        QCOMPARE(snapshot(m_root).keys(), before);
        QCOMPARE(fileContent(entryPath), entry);
        QCOMPARE(fileContent(metainfoPath), metainfo);
        QCOMPARE(
            snapshot(m_root).value(QStringLiteral("bin/sayvo")).section(u' ', 1, 1), QStringLiteral("755"));
    }

private:
    // Every Qt plugin and QML module the running program has loaded comes from a package the
    // .deb depends on: one named in its list, or one holding a library the program links
    // (dpkg-shlibdeps names those).
    void checkLoadedPackages(qint64 pid)
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QSet<QString> mapped;
        for (const QByteArray &line : maps.readAll().split('\n')) {
            const qsizetype slash = line.indexOf(" /");
            if (slash >= 0 && line.contains(".so"))
                mapped.insert(QString::fromLocal8Bit(line.mid(slash + 1).trimmed()));
        }
        const QString pluginDir = QLibraryInfo::path(QLibraryInfo::PluginsPath) + u'/';
        const QString qmlDir = QLibraryInfo::path(QLibraryInfo::QmlImportsPath) + u'/';
        QStringList plugins, libraries;
        for (const QString &path : std::as_const(mapped)) {
            if (path.startsWith(qmlDir))
                plugins.append(path);
            else if (path.startsWith(pluginDir)) {
                // Qt loads every image-format plugin it finds to ask what it reads; the
                // program's own pictures are SVG and JPEG.
                const QString name = path.mid(pluginDir.size());
                if (!name.startsWith(QStringLiteral("imageformats/"))
                    || name.endsWith(QStringLiteral("/libqsvg.so"))
                    || name.endsWith(QStringLiteral("/libqjpeg.so")))
                    plugins.append(path);
            } else {
                libraries.append(path);
            }
        }
        const auto containsPlugin = [&](const QString &name) {
            return std::any_of(
                plugins.cbegin(), plugins.cend(), [&](const QString &p) { return p.endsWith(name); });
        };
        QVERIFY2(containsPlugin(QStringLiteral("platforms/libqxcb.so")), qPrintable(plugins.join(u'\n')));
        QVERIFY2(
            containsPlugin(QStringLiteral("iconengines/libqsvgicon.so")), qPrintable(plugins.join(u'\n')));
        QVERIFY2(std::any_of(plugins.cbegin(), plugins.cend(),
                     [&](const QString &p) { return p.startsWith(qmlDir); }),
            qPrintable(plugins.join(u'\n')));

        QSet<QString> provided = dependencyNames(QStringLiteral(SAYVO_PACKAGE_DEPENDS));
        for (const QStringList &owners : owningPackages(libraries))
            for (const QString &owner : owners)
                provided.insert(owner);
        const QHash<QString, QStringList> pluginOwners = owningPackages(plugins);
        for (const QString &plugin : std::as_const(plugins)) {
            const QStringList owners = pluginOwners.value(plugin);
            QVERIFY2(!owners.isEmpty(), qPrintable(plugin + QStringLiteral(": no package holds it")));
            QVERIFY2(std::any_of(owners.cbegin(), owners.cend(),
                         [&](const QString &o) { return provided.contains(o); }),
                qPrintable(plugin + QStringLiteral(" comes with ") + owners.join(u',')
                    + QStringLiteral(", which the package does not depend on")));
        }
    }

    QTemporaryDir m_destdir;
    QString m_root;
};

QTEST_MAIN(TestInstall)
#include "tst_install.moc"
