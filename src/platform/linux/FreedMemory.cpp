/*
 * Lowers the process's resident size in two ways: by trimming the heap, and by dropping pages of
 * read-only file mappings that became resident after a snapshot. now() lists the mappings from
 * /proc/self/maps and records one flag a page from /proc/self/pagemap; dropSince() walks both
 * again and gives up the resident pages the snapshot lacks. So the snapshot has to be taken before
 * the large part is built, and dropSince() called after it is gone.
 */
#include "platform/linux/FreedMemory.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

void returnFreedMemory()
{
#if defined(__GLIBC__)
    // The 0 asks for no spare room to be kept at the top of the heap. Other C libraries have no
    // such call, so there this function does nothing.
    malloc_trim(0);
#endif
}

namespace {

// One line of the maps file, covering the addresses from start up to but not including end. The
// device holds the major number in its upper 32 bits and the minor in the lower, so 08:01 becomes
// (8 << 32) | 1.
struct Mapping
{
    quintptr start = 0;
    quintptr end = 0;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 offset = 0;
};

// The read-only mappings of files: neither writable nor anonymous (nor the kernel's own).
std::vector<Mapping> readOnlyFileMappings()
{
    std::vector<Mapping> mappings;
    std::FILE *maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return mappings;
    char line[4096];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long start = 0, end = 0, inode = 0;
        unsigned long long offset = 0;
        unsigned int major = 0, minor = 0;
        char perms[8] = {};
        int pathAt = 0;
        // %n is not counted in the result, so 7 means every field up to the inode was read. pathAt
        // is then where the path begins; a line without one has no '/' there and is skipped below.
        if (std::sscanf(line, "%lx-%lx %7s %llx %x:%x %lu %n", &start, &end, perms, &offset, &major, &minor,
                &inode, &pathAt)
            < 7)
            continue;
        const bool writable = perms[1] == 'w';
        if (writable || inode == 0 || line[pathAt] != '/')
            continue;
        mappings.push_back({ quintptr(start), quintptr(end), (quint64(major) << 32) | minor, quint64(inode),
            qint64(offset) });
    }
    std::fclose(maps);
    return mappings;
}

constexpr quint64 pagePresent = quint64(1) << 63;
constexpr quint64 pageOfFile = quint64(1) << 61; // a file's page, not a private copy

// The page table entries of a mapping as /proc/self/pagemap reports them (one word a page);
// empty when they cannot be read.
std::vector<quint64> pageEntries(int pagemap, const Mapping &m, long pageSize)
{
    const size_t pages = (m.end - m.start) / size_t(pageSize);
    std::vector<quint64> entries(pages);
    // The file holds 8 bytes for each page of the address space: with 4096-byte pages, a mapping
    // at 0x400000 starts at page 1024, so its entries start at byte 8192.
    const off_t at = off_t(m.start / quintptr(pageSize)) * off_t(sizeof(quint64));
    size_t done = 0;
    while (done < pages * sizeof(quint64)) {
        const ssize_t n = ::pread(pagemap, reinterpret_cast<char *>(entries.data()) + done,
            pages * sizeof(quint64) - done, at + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        // An error or an early end gives no entries at all rather than half a list, and
        // dropSince() then leaves the mapping alone.
        if (n <= 0)
            return {};
        done += size_t(n);
    }
    return entries;
}

int openPagemap()
{
    return ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
}

} // namespace

ResidentFilePages ResidentFilePages::now()
{
    ResidentFilePages snapshot;
    const int pagemap = openPagemap();
    if (pagemap < 0)
        return snapshot;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    for (const Mapping &m : readOnlyFileMappings()) {
        const std::vector<quint64> entries = pageEntries(pagemap, m, pageSize);
        std::vector<bool> resident(entries.size());
        for (size_t i = 0; i < entries.size(); ++i)
            resident[i] = (entries[i] & pagePresent) != 0;
        snapshot.m_resident.emplace(Key { m.start, m.end, m.device, m.inode, m.offset }, std::move(resident));
    }
    ::close(pagemap);
    return snapshot;
}

qint64 ResidentFilePages::dropSince(const ResidentFilePages &before)
{
    const int pagemap = openPagemap();
    if (pagemap < 0)
        return 0;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    qint64 dropped = 0;
    for (const Mapping &m : readOnlyFileMappings()) {
        // All five parts must match, so a mapping that was resized, or another file at the same
        // addresses, counts as new.
        const auto was = before.m_resident.find(Key { m.start, m.end, m.device, m.inode, m.offset });
        const std::vector<quint64> entries = pageEntries(pagemap, m, pageSize);
        // Runs of pages to drop: resident now, the file's own, and not resident before (or
        // in a mapping made since).
        const auto droppable = [&](size_t page) {
            const bool residentBefore
                = was != before.m_resident.end() && page < was->second.size() && was->second[page];
            return (entries[page] & pagePresent) && (entries[page] & pageOfFile) && !residentBefore;
        };
        size_t i = 0;
        while (i < entries.size()) {
            if (!droppable(i)) {
                ++i;
                continue;
            }
            size_t end = i + 1;
            while (end < entries.size() && droppable(end))
                ++end;
            // Neighbouring pages go in one call: if pages 3 to 5 of a mapping at 0x400000 are
            // droppable, with 4096-byte pages, the address is 0x403000, the length 12288, and the
            // search goes on at page 6.
            auto *address = reinterpret_cast<void *>(m.start + i * size_t(pageSize));
            const size_t length = (end - i) * size_t(pageSize);
            if (::madvise(address, length, MADV_DONTNEED) == 0)
                dropped += qint64(length);
            i = end;
        }
    }
    ::close(pagemap);
    return dropped;
}

// Counts the pages flagged in the snapshot, not those resident at the time of the call.
qint64 ResidentFilePages::residentBytes() const
{
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    qint64 bytes = 0;
    for (const auto &[key, resident] : m_resident)
        for (bool page : resident)
            bytes += page ? pageSize : 0;
    return bytes;
}
