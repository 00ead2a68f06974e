#include "core/FileKind.h"

#include "core/SystemFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <sys/stat.h>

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

} // namespace

Kind of(const QString &path)
{
    struct stat status = {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return Missing;
    if (S_ISDIR(status.st_mode))
        return Folder;
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return Device;
    if (S_ISFIFO(status.st_mode))
        return Pipe;
    if (S_ISSOCK(status.st_mode))
        return Socket;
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

} // namespace TW::FileKind
