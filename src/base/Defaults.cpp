#include "base/Defaults.h"

#include "base/Log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

Defaults::Defaults(QObject *parent)
    : Defaults(userSettingsPath(), parent)
{
}

QString Defaults::userSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/sayvo/sayvo.conf");
}

namespace {

// Whether a value's quotes come in pairs. A backslash escapes the next character, in quotes
// or out (QSettings writes \" inside a quoted value and in @ByteArray(...)).
bool quotesClose(QStringView value)
{
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\')
            ++i;
        else if (value[i] == u'"')
            quoted = !quoted;
    }
    return !quoted;
}

// Whether every line of an INI file is one QSettings reads as written: blank, a ";" comment,
// a "[section]" heading, or "key=value" with a key and closed quotes (a line may go on after
// a trailing backslash). QSettings itself skips a line it cannot read, and a quote left open
// swallows the lines after it, without any error: the keys it lost would be gone at the
// first write.
bool readsWhole(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    if (utf8.hasError())
        return false;
    QString line;
    for (QStringView part : QStringView(text).split(u'\n')) {
        if (part.endsWith(u'\r'))
            part.chop(1);
        line += part;
        qsizetype backslashes = 0;
        while (backslashes < line.size() && line[line.size() - 1 - backslashes] == u'\\')
            ++backslashes;
        if (backslashes % 2 == 1) {
            line.chop(1); // continued on the next line
            continue;
        }
        const QStringView whole = QStringView(line).trimmed();
        const qsizetype equals = whole.indexOf(u'=');
        const bool readable = whole.isEmpty() || whole.startsWith(u';')
            || (whole.startsWith(u'[') && whole.endsWith(u']'))
            || (equals > 0 && quotesClose(whole.mid(equals + 1)));
        if (!readable)
            return false;
        line.clear();
    }
    return line.isEmpty();
}

bool isReadableSettingsFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return true;
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    return readsWhole(file.readAll());
}

} // namespace

Defaults::Defaults(const QString &iniPath, QObject *parent)
    : QObject(parent)
{
    open(iniPath);
}

// A settings file that QSettings cannot read or parse whole would be written back with only
// the keys it understood, losing the rest, so it is moved aside whole and never written over.
void Defaults::open(const QString &iniPath)
{
    m_settings = std::make_unique<QSettings>(iniPath, QSettings::IniFormat);
    if (m_settings->status() == QSettings::NoError && isReadableSettingsFile(iniPath))
        return;
    // Nothing was changed yet, so dropping this QSettings writes nothing.
    m_settings.reset();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    QString aside = iniPath + QStringLiteral(".corrupt-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = iniPath + QStringLiteral(".corrupt-") + stamp + u'-' + QString::number(n);
    if (QFile::rename(iniPath, aside)) {
        m_setAside = aside;
        qCCritical(lcApp).noquote() << QStringLiteral("The settings file %1 could not be read; it was moved "
                                                      "to %2 and Sayvo starts with default settings")
                                           .arg(iniPath, aside);
        m_settings = std::make_unique<QSettings>(iniPath, QSettings::IniFormat);
        return;
    }
    m_scratch = std::make_unique<QTemporaryDir>();
    qCCritical(lcApp).noquote() << QStringLiteral(
        "The settings file %1 could not be read or moved aside; it is left as it is and settings "
        "changes are kept for this run only")
                                       .arg(iniPath);
    m_settings = std::make_unique<QSettings>(
        m_scratch->filePath(QStringLiteral("sayvo.conf")), QSettings::IniFormat);
}

QVariant Defaults::value(const QString &key, const QVariant &fallback) const
{
    return m_settings->value(key, fallback);
}

bool Defaults::contains(const QString &key) const
{
    return m_settings->contains(key);
}

void Defaults::setValue(const QString &key, const QVariant &value)
{
    if (m_settings->contains(key) && m_settings->value(key) == value)
        return;
    m_settings->setValue(key, value);
    Q_EMIT changed(key);
}

void Defaults::remove(const QString &key)
{
    if (!m_settings->contains(key))
        return;
    m_settings->remove(key);
    Q_EMIT changed(key);
}

bool Defaults::boolValue(const QString &key, bool fallback) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid())
        return fallback;
    // INI files keep booleans as text; "true"/"1" read as true.
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        if (s == u"true" || s == u"1")
            return true;
        if (s == u"false" || s == u"0")
            return false;
        return fallback;
    }
    return v.toBool();
}

QString Defaults::stringValue(const QString &key) const
{
    return m_settings->value(key).toString();
}

double Defaults::doubleValue(const QString &key, double fallback) const
{
    bool ok = false;
    const double d = m_settings->value(key).toDouble(&ok);
    return ok ? d : fallback;
}

int Defaults::normalizedKeyCode(const QVariant &stored)
{
    bool ok = false;
    const qlonglong code = stored.toLongLong(&ok);
    if (!stored.isValid() || !ok || code < 1 || code > 65535)
        return defaultPushToTalkKeyCode;
    return int(code);
}

int Defaults::pushToTalkKeyCode() const
{
    return normalizedKeyCode(m_settings->value(QString::fromLatin1(DefaultsKey::pushToTalkKeyCode)));
}

QString Defaults::settingsPath() const
{
    return m_settings->fileName();
}

bool Defaults::sync()
{
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}
