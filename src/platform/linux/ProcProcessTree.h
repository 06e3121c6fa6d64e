#pragma once

#include "platform/ProcessTree.h"

#include <QString>

// The process tree as the kernel shows it in /proc/<pid>/stat. Any thread.
class ProcProcessTree final : public ProcessTree
{
public:
    // root: where the process table is mounted; another folder only in tests.
    explicit ProcProcessTree(QString root = QStringLiteral("/proc"));

    std::optional<qint64> parentOf(qint64 pid) override;

    // The parent field of one stat line; none when the line is not one.
    static std::optional<qint64> parentInStat(const QByteArray &stat);

private:
    const QString m_root;
};
