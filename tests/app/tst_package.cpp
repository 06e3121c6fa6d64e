/*
 * Builds a Debian package with CPack and checks the finished file with dpkg-deb, readelf and
 * desktop-file-validate, not the build tree. initTestCase has to run first: it makes the package
 * in m_dir and fills in m_deb and m_arch, which the other slots only read, so those slots don't
 * depend on each other's order. Expected values come from compile-time macros, from
 * installedFiles() and from the QML sources, while the machine's own package database says which
 * packages exist and who owns a file.
 */
#include <QtTest>

#include "InstallSupport.h"

#include <QLibraryInfo>
#include <QRegularExpression>

#include <sys/stat.h>

using namespace InstallSupport;

namespace {

QString sourceDir()
{
    return qEnvironmentVariable("SAYVO_SOURCE_DIR");
}

QString binaryDir()
{
    return qEnvironmentVariable("SAYVO_BINARY_DIR");
}

QString field(const QString &deb, const QString &name)
{
    // With a single field name dpkg-deb prints the bare value and a newline; trimming the newline
    // lets callers compare the text exactly.
    return QString::fromUtf8(
        runTool(QStringLiteral("dpkg-deb"), { QStringLiteral("--field"), deb, name }).output.trimmed());
}

// The packages installed here and the virtual packages they provide.
QSet<QString> installedOrProvided()
{
    // The doubled backslash hands dpkg-query a literal \n, which it turns into the line break
    // between packages.
    const ToolResult result = runTool(QStringLiteral("dpkg-query"),
        { QStringLiteral("--show"),
            QStringLiteral("--showformat=${db:Status-Status} ${Package}, ${Provides}\\n") });
    QSet<QString> names;
    for (const QString &line : QString::fromUtf8(result.output).split(u'\n')) {
        // Packages that were removed but left configuration behind are listed too, with the status
        // config-files.
        if (!line.startsWith(QStringLiteral("installed ")))
            continue;
        // "installed " is 10 characters, so "installed foo, bar (= 1)" leaves "foo, bar (= 1)",
        // which has the form of a dependency field and can go through the same parser.
        names.unite(dependencyNames(line.mid(10)));
    }
    return names;
}

} // namespace

// The .deb that `make package` builds, made here by CPack from the same build in a folder of
// the test's own.
class TestPackage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(!binaryDir().isEmpty());
        QVERIFY(m_dir.isValid());
        // The mask is process-wide and inherited by CPack. With 077, for example, directories
        // would be made drwx------ and the mode checks on the contents would fail.
        const mode_t umask = ::umask(022); // as the Makefile builds it
        const ToolResult result = runTool(QStringLiteral(CPACK_COMMAND),
            { QStringLiteral("--config"), binaryDir() + QStringLiteral("/CPackConfig.cmake"),
                QStringLiteral("-B"), m_dir.path() });
        ::umask(umask);
        // Checked only after the mask is put back, because QVERIFY2 returns from the function when
        // it fails.
        QVERIFY2(result.exitCode == 0, result.output.constData());
        const QString arch = QString::fromUtf8(
            runTool(QStringLiteral("dpkg"), { QStringLiteral("--print-architecture") }).output.trimmed());
        // For version 1.0 on amd64 this is sayvo_1.0_amd64.deb. The architecture comes from dpkg,
        // so the test isn't tied to one kind of machine.
        m_deb = m_dir.filePath(QStringLiteral("sayvo_%1_%2.deb").arg(QStringLiteral(SAYVO_VERSION), arch));
        QVERIFY2(QFile::exists(m_deb), result.output.constData());
        m_arch = arch;
    }

    void controlFieldsNameTheProgramAndWhatItNeeds()
    {
        QCOMPARE(field(m_deb, QStringLiteral("Package")), QStringLiteral("sayvo"));
        QCOMPARE(field(m_deb, QStringLiteral("Version")), QStringLiteral(SAYVO_VERSION));
        QCOMPARE(field(m_deb, QStringLiteral("Architecture")), m_arch);
        QCOMPARE(field(m_deb, QStringLiteral("Section")), QStringLiteral("utils"));
        QVERIFY(!field(m_deb, QStringLiteral("Maintainer")).isEmpty());
        // The newline in the prefix means the summary must end exactly there and a longer
        // description must follow, since field() would have trimmed a newline at the very end.
        QVERIFY(field(m_deb, QStringLiteral("Description"))
                    .startsWith(QStringLiteral("Dictation in any application\n")));

        const QString depends = field(m_deb, QStringLiteral("Depends"));
        const QSet<QString> names = dependencyNames(depends);
        // The libraries the program and its note encoder module link (FFmpeg's codec and
        // format libraries), found by dpkg-shlibdeps...
        for (const char *library : { "libc6", "libqt6core6", "libqt6quick6", "libqt6widgets6", "libpulse0",
                 "libavcodec59", "libavformat59" })
            QVERIFY2(
                names.contains(QLatin1String(library)), qPrintable(QLatin1String(library) + u'\n' + depends));
        // ...and what it loads at run time, which no library shows.
        for (const QString &name : dependencyNames(QStringLiteral(SAYVO_PACKAGE_DEPENDS)))
            QVERIFY2(names.contains(name), qPrintable(name + u'\n' + depends));
        // Every dependency is a real package: the build machine has it installed, or a package
        // that provides it.
        const QSet<QString> here = installedOrProvided();
        // Shows that the query returned something before its result is used to judge the
        // dependencies.
        QVERIFY(here.contains(QStringLiteral("libc6")));
        // A group holds alternatives, such as "a | b"; one of them being here is enough.
        for (const QStringList &group : dependencyGroups(depends))
            QVERIFY2(std::any_of(group.cbegin(), group.cend(),
                         [&](const QString &name) { return here.contains(name); }),
                qPrintable(group.join(u'|')));
    }

    void contentsAreTheInstalledTreeUnderUsr()
    {
        const ToolResult listing
            = runTool(QStringLiteral("dpkg-deb"), { QStringLiteral("--contents"), m_deb });
        QCOMPARE(listing.exitCode, 0);
        // Path to mode string. Comparing whole maps catches a missing file, an extra one and a
        // wrong mode in one step.
        QMap<QString, QString> files;
        for (const QString &line : QString::fromUtf8(listing.output).split(u'\n', Qt::SkipEmptyParts)) {
            // drwxr-xr-x root/root 0 2026-01-01 12:00 ./usr/bin/
            const QStringList parts = line.split(QRegularExpression(QStringLiteral("\\s+")));
            // The columns are mode, owner, size, date, time and path, so the path is parts[5].
            QVERIFY2(parts.size() >= 6, qPrintable(line));
            QCOMPARE(parts[1], QStringLiteral("root/root"));
            // Directories are checked for their mode here and kept out of the map, because the
            // expected side is built from files alone.
            if (parts[0].startsWith(u'd'))
                QVERIFY2(parts[0] == u"drwxr-xr-x", qPrintable(line));
            else
                files.insert(parts[5], parts[0]);
        }
        QMap<QString, QString> expected;
        // A path of bin/sayvo with mode 0755 becomes ./usr/bin/sayvo with -rwxr-xr-x; a file with
        // any other mode is expected to be -rw-r--r--.
        for (const InstalledFile &file : installedFiles())
            expected.insert(QStringLiteral("./usr/") + file.path,
                file.mode == 0755 ? QStringLiteral("-rwxr-xr-x") : QStringLiteral("-rw-r--r--"));
        QCOMPARE(files, expected);
    }

    void theLauncherStartsThePackagedProgram()
    {
        // Extracting only unpacks the files: nothing is installed, and the folder goes away when
        // the function returns.
        QTemporaryDir root;
        QCOMPARE(
            runTool(QStringLiteral("dpkg-deb"), { QStringLiteral("--extract"), m_deb, root.path() }).exitCode,
            0);
        const QHash<QString, QString> entry
            = desktopEntry(root.filePath(QStringLiteral("usr/share/applications/com.sayvo.app.desktop")));
        QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("/usr/bin/sayvo"));
        const ToolResult validate = runTool(QStringLiteral("desktop-file-validate"),
            { root.filePath(QStringLiteral("usr/share/applications/com.sayvo.app.desktop")) });
        // The validator can print warnings and still exit with 0, so the output has to be empty as
        // well.
        QVERIFY2(validate.exitCode == 0 && validate.output.trimmed().isEmpty(), validate.output.constData());
        // The program and its module are stripped: their debugging data stays out of the package.
        for (const char *file : { "usr/bin/sayvo", "usr/lib/sayvo/sayvo-note-encoder.so" }) {
            const ToolResult sections = runTool(
                QStringLiteral("readelf"), { QStringLiteral("-S"), root.filePath(QLatin1String(file)) });
            QCOMPARE(sections.exitCode, 0);
            // Finding .text proves that readelf really listed sections; without that, an empty
            // listing would pass the .debug_info check below.
            QVERIFY(sections.output.contains(".text"));
            QVERIFY2(!sections.output.contains(".debug_info"), file);
        }
    }

    // Every Qt module the windows import (as the sources say) is a dependency of the package.
    void theQmlModulesTheWindowsImportAreDependedOn()
    {
        QSet<QString> modules;
        QDirIterator it(sourceDir() + QStringLiteral("/src"), { QStringLiteral("*.qml") }, QDir::Files,
            QDirIterator::Subdirectories);
        // "import QtQuick.Controls 2.15" captures QtQuick.Controls. A quoted directory import
        // doesn't match, since the name must begin with a letter.
        const QRegularExpression importLine(
            QStringLiteral("^\\s*import\\s+([A-Za-z][\\w.]*)"), QRegularExpression::MultilineOption);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            auto matches = importLine.globalMatch(QString::fromUtf8(file.readAll()));
            while (matches.hasNext())
                modules.insert(matches.next().captured(1));
        }
        const QString qmlDir = QLibraryInfo::path(QLibraryInfo::QmlImportsPath);
        QStringList qmldirs;
        for (const QString &module : std::as_const(modules)) {
            // QtQuick.Controls is looked up as QtQuick/Controls/qmldir. The copy is needed because
            // replace() changes the string in place and module is const.
            const QString qmldir
                = qmlDir + u'/' + QString(module).replace(u'.', u'/') + QStringLiteral("/qmldir");
            if (QFile::exists(qmldir)) // the program's own modules are compiled in
                qmldirs.append(qmldir);
        }
        // If the scan found no sources or looked in the wrong import folder, the loop below would
        // have nothing to check and would pass; QtQuick must therefore be in the list.
        QVERIFY2(
            qmldirs.contains(qmlDir + QStringLiteral("/QtQuick/qmldir")), qPrintable(qmldirs.join(u'\n')));

        const QSet<QString> depends = dependencyNames(field(m_deb, QStringLiteral("Depends")));
        // Maps each qmldir to the packages that own it. There may be more than one, and it is
        // enough that the Depends field names one of them.
        const QHash<QString, QStringList> owners = owningPackages(qmldirs);
        for (const QString &qmldir : std::as_const(qmldirs)) {
            const QStringList packages = owners.value(qmldir);
            QVERIFY2(!packages.isEmpty(), qPrintable(qmldir));
            QVERIFY2(std::any_of(packages.cbegin(), packages.cend(),
                         [&](const QString &p) { return depends.contains(p); }),
                qPrintable(qmldir + QStringLiteral(" comes with ") + packages.join(u',')));
        }
    }

private:
    // Holds the built package for as long as the test object lives, then removes it.
    QTemporaryDir m_dir;
    QString m_deb;
    QString m_arch;
};

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
