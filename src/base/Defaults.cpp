#include "base/Defaults.h"

#include "base/Log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

Defaults::Defaults(QObject *parent)
    : Defaults(userSettingsPath(), parent)
{
}

QString Defaults::userSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/sayvo/sayvo.conf");
}

Defaults::Defaults(const QString &iniPath, QObject *parent)
    : QObject(parent)
{
    open(iniPath);
}

// A settings file that QSettings cannot read or parse would be written back with only the
// keys it understood, losing the rest, so it is moved aside whole and never written over.
void Defaults::open(const QString &iniPath)
{
    m_settings = std::make_unique<QSettings>(iniPath, QSettings::IniFormat);
    const QFileInfo info(iniPath);
    const bool unreadable = info.exists() && (!info.isFile() || !info.isReadable());
    if (m_settings->status() == QSettings::NoError && !unreadable)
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
