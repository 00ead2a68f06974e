#include "io/ExportTarget.h"

#include "core/ConversionRecord.h"
#include "model/Media.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSet>

#include <sys/stat.h>

namespace TW {

namespace {

// The device and inode of what name leads to, as text: one file however it
// is reached (a symbolic or hard link, "..", its folder mounted a second
// time). Empty when nothing is there.
QString nodeKey(const QString &name)
{
    struct stat status;
    if (::stat(QFile::encodeName(name).constData(), &status) != 0)
        return QString();
    return QStringLiteral("%1:%2").arg(quint64(status.st_dev)).arg(quint64(status.st_ino));
}

} // namespace

QString ExportTarget::writtenPath(const QString &file)
{
    return file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath();
}

QStringList ExportTarget::filesOfProject(const Media &media)
{
    QStringList files;
    QSet<const MediaTrack *> seen;
    const auto add = [&files](const QString &path) {
        if (!path.isEmpty() && !files.contains(path))
            files << path;
    };
    for (const QSharedPointer<MediaTrackFragment> &fragment : media.getTrackFragments()) {
        const MediaTrack *track = fragment ? fragment->track.data() : nullptr;
        if (!track || seen.contains(track))
            continue;
        seen.insert(track);
        add(track->getOrigName());
        const QString played = track->getName();
        add(played);
        if (!played.isEmpty()) {
            add(played + QStringLiteral(".finished"));
            add(ConversionRecord::recordPath(played));
        }
    }
    add(media.getFilePath());
    return files;
}

QString ExportTarget::identity(const QString &path)
{
    // The absolute path has "." and ".." taken out by their spelling, as in
    // the path the exporter writes at (writtenPath).
    const QFileInfo info(path);
    const QString file = nodeKey(info.absoluteFilePath());
    if (!file.isEmpty())
        return file;
    // Not there (or a link to nothing): the same name in the same folder,
    // however the folder is reached.
    const QString folder = nodeKey(info.absolutePath());
    return folder.isEmpty() ? info.absoluteFilePath() : folder + QLatin1Char('/') + info.fileName();
}

QString ExportTarget::projectFileAt(const QString &path, const QStringList &files)
{
    if (path.isEmpty())
        return QString();
    const QString target = identity(path);
    for (const QString &file : files)
        if (identity(file) == target)
            return file;
    return QString();
}

QString ExportTarget::refusal(const QString &path, const QStringList &projectFiles)
{
    if (path.isEmpty())
        return QObject::tr("No output file was given.");
    const QString own = projectFileAt(path, projectFiles);
    if (!own.isEmpty()) {
        if (QFileInfo(own).absoluteFilePath() == QFileInfo(path).absoluteFilePath())
            return QObject::tr("\"%1\" is a file the open project plays from or is kept in; an export cannot "
                               "replace it. Choose another name.")
                .arg(QDir::toNativeSeparators(path));
        return QObject::tr("\"%1\" is the file \"%2\" that the open project plays from or is kept in; an export "
                           "cannot replace it. Choose another name.")
            .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(own));
    }
    const QFileInfo info(path);
    if (info.isDir())
        return QObject::tr("\"%1\" is a folder; an export writes a file. Choose another name.")
            .arg(QDir::toNativeSeparators(path));
    return nameRefusal(path);
}

QString ExportTarget::nameRefusal(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    if (!name.startsWith(QLatin1Char('.')))
        return QString();
    return QObject::tr("The exported file would be named \"%1\". A name that starts with a dot makes a hidden "
                       "file, which file managers do not show. Type a name that does not start with a dot.")
        .arg(name);
}

} // namespace TW
