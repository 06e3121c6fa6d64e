#pragma once

#include <QtGlobal>
#include <map>
#include <tuple>
#include <vector>

// Hands the heap's free pages back to the system, so a large teardown (the main window and
// its QML engine) shows in the resident size instead of staying reserved for later.
void returnFreedMemory();

// Which pages of the process's read-only file mappings (the program's and its libraries'
// code and read-only data) are resident, page by page. Taken before a large part is built
// (the main window), it lets the pages that only that part brought in be dropped from the
// process once it is gone: they stay in the page cache and come back on their next use,
// unchanged, as they were only ever read from their file.
class ResidentFilePages
{
public:
    // The resident pages now.
    static ResidentFilePages now();

    // Drops the pages resident now that were not at `before`, from read-only file mappings
    // only, and only pages still the file's own (never a private copy). Returns the bytes
    // dropped.
    static qint64 dropSince(const ResidentFilePages &before);

    // The resident bytes of the read-only file mappings.
    qint64 residentBytes() const;

private:
    // A mapping by its start, its end, its file (device and inode) and its offset in the file.
    using Key = std::tuple<quintptr, quintptr, quint64, quint64, qint64>;
    std::map<Key, std::vector<bool>> m_resident;
};
