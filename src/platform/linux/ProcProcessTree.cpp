#include "platform/linux/ProcProcessTree.h"

#include <QFile>

ProcProcessTree::ProcProcessTree(QString root)
    : m_root(std::move(root))
{
}

std::optional<qint64> ProcProcessTree::parentOf(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile file(QStringLiteral("%1/%2/stat").arg(m_root).arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The line is short; the command name in it is at most 64 bytes.
    return parentInStat(file.read(4096));
}

std::optional<qint64> ProcProcessTree::parentInStat(const QByteArray &stat)
{
    // "pid (comm) state ppid ...": the command name may hold spaces and parentheses of its own,
    // so the fields start after the last closing parenthesis.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    if (fields.size() < 2)
        return std::nullopt;
    bool ok = false;
    const qint64 parent = fields.at(1).toLongLong(&ok);
    if (!ok || parent < 0)
        return std::nullopt;
    return parent;
}
