#include "platform/linux/MemoryMarks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

// VmRSS of /proc/self/status in kB, or -1.
long residentKb()
{
    std::FILE *status = std::fopen("/proc/self/status", "re");
    if (!status)
        return -1;
    long kb = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            kb = std::strtol(line + 6, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return kb;
}

// Milliseconds since the process started (the kernel counts its start in clock ticks).
double sinceStartMs()
{
    std::FILE *stat = std::fopen("/proc/self/stat", "re");
    if (!stat)
        return -1;
    char buffer[1024] = {};
    const size_t read = std::fread(buffer, 1, sizeof buffer - 1, stat);
    std::fclose(stat);
    buffer[read] = 0;
    // The name in parentheses may hold spaces: the fields are counted after its end.
    const char *field = std::strrchr(buffer, ')');
    if (!field)
        return -1;
    // starttime is field 22: the space before it is the 20th after the name.
    for (int i = 3; i <= 22 && field; ++i)
        field = std::strchr(field + 1, ' ');
    if (!field)
        return -1;
    const double startTicks = std::strtod(field + 1, nullptr);
    timespec now = {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    return nowMs - startTicks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

} // namespace

bool MemoryMarks::enabled()
{
    const char *path = std::getenv("SAYVO_MEMORY_MARKS");
    return path && *path;
}

void MemoryMarks::mark(const char *name)
{
    if (!enabled())
        return;
    const long kb = residentKb();
    const double ms = sinceStartMs();
    std::FILE *out = std::fopen(std::getenv("SAYVO_MEMORY_MARKS"), "ae");
    if (!out)
        return;
    std::fprintf(out, "rss_%s_mb: %.1f\nat_%s_ms: %.0f\n", name, double(kb) / 1024.0, name, ms);
    std::fclose(out);
}
