#pragma once

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

// Helpers shared by the install and package tests: what an install holds, running tools,
// reading desktop entries and asking dpkg which package holds a file.
namespace InstallSupport {

// Every file an install places under its prefix, with its permission bits. The README's
// "Installing" section names the same files for removing them by hand.
struct InstalledFile
{
    QString path;
    int mode;
};

inline QList<InstalledFile> installedFiles()
{
    QList<InstalledFile> files {
        { QStringLiteral("bin/sayvo"), 0755 },
        { QStringLiteral("lib/sayvo/sayvo-note-encoder.so"), 0644 },
        { QStringLiteral("share/applications/com.sayvo.app.desktop"), 0644 },
        { QStringLiteral("share/metainfo/com.sayvo.app.metainfo.xml"), 0644 },
        { QStringLiteral("share/icons/hicolor/scalable/apps/com.sayvo.app.svg"), 0644 },
        { QStringLiteral("share/doc/sayvo/fonts/CormorantGaramond-OFL.txt"), 0644 },
        { QStringLiteral("share/doc/sayvo/fonts/Manrope-LICENSE.txt"), 0644 },
        { QStringLiteral("share/doc/sayvo/copyright"), 0644 },
        { QStringLiteral("share/doc/sayvo/changelog.gz"), 0644 },
        { QStringLiteral("share/man/man1/sayvo.1.gz"), 0644 },
    };
    for (const int size : { 16, 22, 24, 32, 48, 64, 128, 256, 512 })
        files.append({ QStringLiteral("share/icons/hicolor/%1x%1/apps/com.sayvo.app.png").arg(size), 0644 });
    return files;
}

struct ToolResult
{
    int exitCode = -1;
    QByteArray output;
};

// Runs a tool to its end, its output and its errors together.
inline ToolResult runTool(const QString &program, const QStringList &arguments,
    const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(), int timeoutMs = 120000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    ToolResult result;
    if (!process.waitForStarted(10000)) {
        result.output = program.toUtf8() + " did not start";
        return result;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.output = program.toUtf8() + " did not finish: " + process.readAll();
        return result;
    }
    result.output = process.readAll();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

// The keys of a desktop entry's main group, values as written.
inline QHash<QString, QString> desktopEntry(const QString &path)
{
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    bool inMain = false;
    for (const QString &raw : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            inMain = line == u"[Desktop Entry]";
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (inMain && eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1));
    }
    return values;
}

// Each file and folder under root (paths relative to it): kind, permission bits, size and
// times of the last change, so any write, new file or change of mode shows.
inline QMap<QString, QString> snapshot(const QString &root)
{
    QMap<QString, QString> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st = {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        entries.insert(path.mid(root.size() + 1),
            QStringLiteral("%1 %2 %3 %4.%5 %6.%7")
                .arg(S_ISDIR(st.st_mode) ? QStringLiteral("dir") : QStringLiteral("file"))
                .arg(st.st_mode & 07777, 0, 8)
                .arg(qint64(st.st_size))
                .arg(qint64(st.st_mtim.tv_sec))
                .arg(qint64(st.st_mtim.tv_nsec))
                .arg(qint64(st.st_ctim.tv_sec))
                .arg(qint64(st.st_ctim.tv_nsec)));
    }
    return entries;
}

// The packages holding each path (dpkg -S); paths no package holds are left out.
inline QHash<QString, QStringList> owningPackages(const QStringList &paths)
{
    QHash<QString, QStringList> owners;
    if (paths.isEmpty())
        return owners;
    const ToolResult result = runTool(QStringLiteral("dpkg"), QStringList { QStringLiteral("-S") } + paths);
    for (const QString &line : QString::fromUtf8(result.output).split(u'\n')) {
        // "pkg-a:amd64, pkg-b: /the/path"
        const qsizetype split = line.indexOf(QStringLiteral(": /"));
        if (split < 0)
            continue;
        QStringList packages;
        for (QString package : line.left(split).split(QStringLiteral(", ")))
            packages.append(package.section(u':', 0, 0).trimmed());
        owners.insert(line.mid(split + 2), packages);
    }
    return owners;
}

// Package names of a Depends-style list ("a, b (>= 1), c | d"): each alternative group as
// the list of its names.
inline QList<QStringList> dependencyGroups(const QString &field)
{
    QList<QStringList> groups;
    for (const QString &group : field.split(u',', Qt::SkipEmptyParts)) {
        QStringList names;
        for (const QString &alternative : group.split(u'|'))
            names.append(alternative.trimmed().section(u' ', 0, 0).section(u':', 0, 0));
        groups.append(names);
    }
    return groups;
}

inline QSet<QString> dependencyNames(const QString &field)
{
    QSet<QString> names;
    for (const QStringList &group : dependencyGroups(field))
        for (const QString &name : group)
            names.insert(name);
    return names;
}

} // namespace InstallSupport
