#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The whole content of path when it is a regular file (after symbolic links) of at most
// maxBytes, else nothing. Files that desktop entries name are read this way: a named pipe or
// a device there never blocks the reader, and a huge file is not taken in.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes);
