#include "recorder/NoteEncoder.h"

#include "recorder/NoteEncoderModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr auto moduleFile = SAYVO_NOTE_ENCODER_FILE;

// The folder of the running program.
QString programDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

// The entry point of the module at path; throws Error when it cannot be loaded or is not
// the module this program was built with.
NoteEncoderModule::Entry load(const QString &path)
{
    // A later load of the same file only counts up, and the library is not unloaded while the
    // program runs (a conversion on another thread may be running in it); Qt unloads it at exit,
    // after the note sync has joined its conversions.
    QLibrary library(path);
    if (!library.load())
        throw NoteEncoder::Error(
            QStringLiteral("The note encoder could not be loaded: %1").arg(library.errorString()));
    auto entry = reinterpret_cast<NoteEncoderModule::Entry>(library.resolve(NoteEncoderModule::entryName));
    if (!entry)
        throw NoteEncoder::Error(
            QStringLiteral("%1 is not this version's note encoder: %2").arg(path, library.errorString()));
    return entry;
}

} // namespace

QString NoteEncoder::modulePath()
{
    return modulePath(programDir());
}

QString NoteEncoder::modulePath(const QString &dir)
{
    // Installed: lib/sayvo beside the program's bin. The build tree: beside the program, or
    // where the build placed it, for the tests and benchmarks that live elsewhere in the
    // tree; only for a program inside the build tree, so an installed one never loads code
    // from wherever its build once was.
    QStringList candidates {
        dir + QStringLiteral("/../lib/sayvo/") + QLatin1String(moduleFile),
        dir + u'/' + QLatin1String(moduleFile),
    };
    const QString buildRoot = QDir(QStringLiteral(SAYVO_BUILD_ROOT)).canonicalPath();
    if (!buildRoot.isEmpty() && (QDir(dir).canonicalPath() + u'/').startsWith(buildRoot + u'/'))
        candidates.append(QStringLiteral(SAYVO_NOTE_ENCODER_BUILD_DIR "/") + QLatin1String(moduleFile));
    for (const QString &candidate : candidates)
        if (QFileInfo::exists(candidate))
            return QFileInfo(candidate).absoluteFilePath();
    // None there: loading the installed place's name reports what is missing.
    return QFileInfo(candidates.constFirst()).absoluteFilePath();
}

QString NoteEncoder::temporaryPath(const QString &destination)
{
    return destination + QStringLiteral(".part.m4a");
}

void NoteEncoder::encode(const QList<qint16> &samples, const QString &destination)
{
    encodeWith(samples, destination, modulePath());
}

void NoteEncoder::encodeWith(const QList<qint16> &samples, const QString &destination, const QString &module)
{
    const NoteEncoderModule::Entry entry = load(module);
    const QString temporary = temporaryPath(destination);
    QFile::remove(temporary);
    // Recorded voice is for the user alone: the file exists, private, before the encoder
    // opens it (which keeps an existing file's permissions).
    {
        QFile made(temporary);
        if (!made.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw NoteEncoder::Error(made.errorString());
    }
    try {
        char error[512] = {};
        if (entry(samples.constData(), std::size_t(samples.size()), sampleRate, bitRate,
                QFile::encodeName(temporary).constData(), error, sizeof error)
            != 0)
            throw NoteEncoder::Error(QString::fromUtf8(error));
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
    // rename() replaces an existing file in one step, so the destination is never partial.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(destination).constData())
        != 0) {
        const int error = errno;
        QFile::remove(temporary);
        throw NoteEncoder::Error(QStringLiteral("cannot move the converted file into place: %1")
                                     .arg(QString::fromLocal8Bit(std::strerror(error))));
    }
}
