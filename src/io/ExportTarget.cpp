#include "io/ExportTarget.h"

#include "core/ConversionRecord.h"
#include "model/Media.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QSet>

namespace TW {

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
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    // Not there (or a link to nothing): the same name in the same folder,
    // however the folder is spelled.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : QDir(folder).filePath(info.fileName());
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
    return QString();
}

} // namespace TW
