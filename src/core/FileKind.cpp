#include "core/FileKind.h"

#include "core/SystemFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TW::FileKind {

namespace {

// "under /proc" for a file of one of the kernel's own folders, else
// nothing: the folder is named only when it tells the user something.
QString systemFolder(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    for (const char *folder : {"/proc", "/sys", "/dev"}) {
        const QString top = QLatin1String(folder);
        if (canonical == top || canonical.startsWith(top + QLatin1Char('/')))
            return QObject::tr("under %1").arg(top);
    }
    return QString();
}

QString kindPhrase(Kind kind, const QString &path)
{
    switch (kind) {
    case Folder:
        return QObject::tr("a folder");
    case Device:
        return QObject::tr("a device");
    case Pipe:
        return QObject::tr("a named pipe");
    case Socket:
        return QObject::tr("a socket");
    case SystemFile: {
        const QString folder = systemFolder(path);
        return folder.isEmpty() ? QObject::tr("a system file") : QObject::tr("a system file %1").arg(folder);
    }
    case Missing:
    case Regular:
        break;
    }
    return QString();
}

// The kind a status tells, but for a regular file's file system.
Kind kindOfStatus(const struct stat &status)
{
    if (S_ISDIR(status.st_mode))
        return Folder;
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return Device;
    if (S_ISFIFO(status.st_mode))
        return Pipe;
    if (S_ISSOCK(status.st_mode))
        return Socket;
    return Regular;
}

} // namespace

Kind of(const QString &path)
{
    struct stat status = {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return Missing;
    const Kind kind = kindOfStatus(status);
    if (kind != Regular)
        return kind;
    return SystemFileSystem::contains(path) ? SystemFile : Regular;
}

QString whyUnusable(const QString &path)
{
    const Kind kind = of(path);
    if (kind == Missing || kind == Regular)
        return QString();
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = QDir::toNativeSeparators(info.canonicalFilePath());
        return QObject::tr("is a link to \"%1\", which is %2").arg(target, kindPhrase(kind, path));
    }
    return QObject::tr("is %1").arg(kindPhrase(kind, path));
}

Kind openRegular(const QString &path, QFile &file, QString *why)
{
    const auto refuse = [&](Kind kind, const QString &text) {
        if (why)
            *why = text;
        return kind;
    };
    if (path.isEmpty())
        return refuse(Missing, QObject::tr("has no name"));
    // Without blocking: a named pipe opens at once instead of waiting for a
    // writer, and a device's open does not wait for it to be ready.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return refuse(Missing, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat status = {};
    Kind kind = Missing;
    if (::fstat(descriptor, &status) == 0) {
        kind = kindOfStatus(status);
        if (kind == Regular && SystemFileSystem::containsOpened(descriptor))
            kind = SystemFile;
    }
    if (kind != Regular) {
        const int error = errno;
        ::close(descriptor);
        if (kind == Missing)
            return refuse(Missing, QString::fromLocal8Bit(std::strerror(error)));
        return refuse(kind, QObject::tr("is %1").arg(kindPhrase(kind, path)));
    }
    // A regular file is read as usual from here on.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        !file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const QString error = flags < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : file.errorString();
        if (!file.isOpen())
            ::close(descriptor);
        file.close();
        return refuse(Missing, error);
    }
    return Regular;
}

} // namespace TW::FileKind
