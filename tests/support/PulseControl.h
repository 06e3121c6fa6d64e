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

// The loaded module whose arguments contain `needle`: its index and arguments.
inline std::optional<std::pair<int, QString>> findModule(const QString &module, const QString &needle)
{
    const auto list = pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules") });
    if (!list)
        return std::nullopt;
    for (const QString &line : list->split(u'\n')) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() >= 3 && fields[1] == module && fields[2].contains(needle))
            return std::make_pair(fields[0].toInt(), fields[2]);
    }
    return std::nullopt;
}

// The index of the one record stream (source output) the server has, -1 when not exactly one.
inline int onlySourceOutput()
{
    const auto list
        = pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs") });
    if (!list)
        return -1;
    const QStringList lines = list->split(u'\n', Qt::SkipEmptyParts);
    return lines.size() == 1 ? lines[0].section(u'\t', 0, 0).toInt() : -1;
}

inline bool moveSourceOutput(int index, const QString &source)
{
    return pactl({ QStringLiteral("move-source-output"), QString::number(index), source }).has_value();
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
