#include "base/Defaults.h"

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
    , m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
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
