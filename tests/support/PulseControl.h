#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>

// Drives the test environment's PulseAudio server with pactl, as a user's desktop would:
// sources plugged in and out, the default changed, volumes moved.
namespace PulseControl {

inline bool available()
{
    return !qEnvironmentVariableIsEmpty("SAYVO_TEST_ENV");
}

// pactl's output, or nothing when it failed.
inline std::optional<QString> pactl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Loads a module and gives its index (-1 on failure).
inline int load(const QString &module, const QStringList &args)
{
    bool ok = false;
    const int index
        = pactl(QStringList { QStringLiteral("load-module"), module } + args).value_or(QString()).toInt(&ok);
    return ok ? index : -1;
}

inline int loadNullSource(const QString &name, const QString &description)
{
    return load(QStringLiteral("module-null-source"),
        { QStringLiteral("source_name=") + name, QStringLiteral("description=") + description });
}

inline bool unload(int module)
{
    return pactl({ QStringLiteral("unload-module"), QString::number(module) }).has_value();
}

inline bool setDefaultSource(const QString &name)
{
    return pactl({ QStringLiteral("set-default-source"), name }).has_value();
}

inline bool setSourceVolume(const QString &name, const QString &volume)
{
    return pactl({ QStringLiteral("set-source-volume"), name, volume }).has_value();
}

} // namespace PulseControl
