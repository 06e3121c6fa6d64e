#pragma once

#include <QtGlobal>
#include <optional>

// Which process started which. An application may show its window from one process and run
// the content the user types into in another it started (a web engine's content process), so
// "this application's element" means an element of its process or of one of its descendants.
class ProcessTree
{
public:
    // Parents followed at most; process trees are shallow, and a table that changes while it
    // is read (a pid reused by a child of its own descendant) must not loop.
    static constexpr int maxDepth = 32;

    virtual ~ProcessTree() = default;

    // The process that started pid; none when pid is gone or cannot be read.
    virtual std::optional<qint64> parentOf(qint64 pid) = 0;

    // Whether pid is ancestor itself or runs below it. The first process (1) and the kernel's
    // (0) own everything: nothing counts as descending from them.
    bool isSameOrDescendant(qint64 pid, qint64 ancestor)
    {
        if (pid == ancestor)
            return pid > 0;
        if (pid <= 1 || ancestor <= 1)
            return false;
        qint64 current = pid;
        for (int depth = 0; depth < maxDepth; ++depth) {
            const std::optional<qint64> parent = parentOf(current);
            if (!parent || *parent <= 1 || *parent == current)
                return false;
            if (*parent == ancestor)
                return true;
            current = *parent;
        }
        return false;
    }
};
