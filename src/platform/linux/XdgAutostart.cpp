/*
 * Manages the single desktop entry that starts the program at login, by writing, reading back and
 * removing that file. Nothing is cached: each query opens the file again, so changes made
 * elsewhere count at once. Writing runs from quoteArgument through execLine to setEnabled, and
 * reading runs from entryProgram to programOfExecLine, which must undo the same two layers of
 * escaping in reverse order. followProgram joins both halves, comparing the program in the entry
 * with the running one and rewriting the entry when needed.
 */
#include "platform/linux/XdgAutostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// A path with its links resolved where it exists, as it stands where it does not.
QString resolved(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// The string escapes of the desktop entry format, undone.
QString unescapeValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash that ends the value has nothing to escape and is kept.
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        out += next == u's' ? QChar(u' ')
            : next == u'n'  ? QChar(u'\n')
            : next == u't'  ? QChar(u'\t')
            : next == u'r'  ? QChar(u'\r')
                            : next;
    }
    return out;
}

} // namespace

XdgAutostart::XdgAutostart(QString program, QString configHome)
    : m_program(std::move(program))
    , m_configHome(std::move(configHome))
{
}

QString XdgAutostart::entryPath() const
{
    const QString home = m_configHome.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        : m_configHome;
    return home + QStringLiteral("/autostart/sayvo.desktop");
}

QString XdgAutostart::programOfExecLine(const QString &execLine)
{
    // The file format's escapes come off before the quoting. For /a$b the file holds "/a\\$b";
    // this step leaves "/a\$b" and the loop below yields /a$b.
    const QString line = unescapeValue(execLine).trimmed();
    QString program;
    if (line.startsWith(u'"')) {
        // Without a closing quote the program runs to the end of the line.
        for (qsizetype i = 1; i < line.size(); ++i) {
            QChar c = line.at(i);
            if (c == u'"')
                break;
            if (c == u'\\' && i + 1 < line.size())
                c = line.at(++i);
            program += c;
        }
    } else {
        const qsizetype end = line.indexOf(QRegularExpression(QStringLiteral("\\s")));
        program = end < 0 ? line : line.left(end);
    }
    return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

QString XdgAutostart::entryProgram() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inMain = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Each group header sets this anew, so an Exec key in another group, such as a desktop
            // action, is ignored.
            inMain = line == u"[Desktop Entry]";
            continue;
        }
        if (!inMain || !line.startsWith(QStringLiteral("Exec=")))
            continue;
        // The first Exec line of the main group decides; later ones are not read.
        const QString program = programOfExecLine(line.mid(5));
        if (program.isEmpty())
            return {};
        // A bare name is looked up on the PATH, as the desktop does at login.
        if (!program.contains(u'/')) {
            const QString found = QStandardPaths::findExecutable(program);
            return found.isEmpty() ? program : resolved(found);
        }
        return resolved(program);
    }
    return {};
}

QString XdgAutostart::quoteArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString out;
    // An empty argument needs quotes, or it would vanish from the command line.
    bool quote = argument.isEmpty();
    for (const QChar c : argument) {
        if (reserved.contains(c))
            quote = true;
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        // A lone percent would read as a field code.
        out += (c == u'%') ? QStringLiteral("%%") : QString(c);
    }
    // For example, /opt/my app/50% becomes "/opt/my app/50%%", while /usr/bin/sayvo stays bare.
    return quote ? u'"' + out + u'"' : out;
}

QString XdgAutostart::execLine(const QString &program)
{
    QString line = quoteArgument(program) + u' ' + QLatin1String(launchArgument);
    // The file format's own string escapes apply on top of the Exec quoting.
    line.replace(u'\\', QStringLiteral("\\\\"));
    return line;
}

bool XdgAutostart::isEnabled() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = file.readAll();
    // The entry's mere presence is not enough, as either key can switch it off while the file
    // stays. The leading newline ties Hidden to the start of a line.
    return !content.contains("\nHidden=true") && !content.contains("X-GNOME-Autostart-enabled=false");
}

bool XdgAutostart::setEnabled(bool enabled, QString *error)
{
    const QString path = entryPath();
    if (!enabled) {
        // An entry that is already absent counts as disabled, so repeating the call succeeds.
        if (QFile::exists(path) && !QFile::remove(path)) {
            if (error)
                *error = QStringLiteral("Cannot remove %1").arg(path);
            return false;
        }
        return true;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("Cannot create the folder of %1").arg(path);
        return false;
    }
    // The text goes to a temporary file that replaces the entry only on commit, so a failure
    // leaves the old entry whole. A failed write also surfaces at commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // TryExec lets the desktop skip the entry quietly once the program has been removed.
    QString tryExec = m_program;
    // TryExec holds a plain path, not a command line, so it gets the string escapes but no quotes
    // or doubled percents.
    tryExec.replace(u'\\', QStringLiteral("\\\\"));
    // All three values are filled in by one arg call; chained calls would replace a %2 occurring
    // inside the path.
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Sayvo\n"
                                         "Comment=Dictation in any application\n"
                                         "TryExec=%1\n"
                                         "Exec=%2\n"
                                         "Icon=%3\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(tryExec, execLine(m_program), QLatin1String(iconName));
    file.write(entry.toUtf8());
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool XdgAutostart::followProgram(QString *error)
{
    // A login start that the user turned off must not come back here.
    if (!isEnabled())
        return true;
    // Both sides are compared with links resolved, so a link to the same executable does not count
    // as another program.
    const QString program = resolved(m_program);
    if (program.isEmpty())
        return true;
    const QString current = entryProgram();
    if (current == program)
        return true;
    const QFileInfo target(current);
    // An entry without a usable Exec line gives an empty program, which counts as not starting and
    // leads to a rewrite.
    const bool currentStarts = !current.isEmpty() && target.isFile() && target.isExecutable();
    const bool installed = resolved(QStandardPaths::findExecutable(QLatin1String(programName))) == program;
    if (currentStarts && !installed)
        return true;
    // This replaces the whole file, so keys added to it by hand are lost.
    return setEnabled(true, error);
}
