#include "platform/linux/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes)
{
    // Opened without waiting (a pipe's open would wait for a writer), then checked on the
    // descriptor itself, so a file swapped after a check by name cannot slip through.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray content;
    content.reserve(qsizetype(info.st_size));
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return n == 0 ? std::optional<QByteArray>(content) : std::nullopt;
        }
        // A file that grows while it is read is cut off at the limit.
        if (content.size() + n > maxBytes) {
            ::close(fd);
            return std::nullopt;
        }
        content.append(buffer, qsizetype(n));
    }
}
