/*
 * Clears the conversion cache of files no listed project uses. filesUsedBy loads each project into
 * a fresh Media without checking its media and gathers the normalized names of the tracks it
 * plays. clearUnused then lists the cache folder, refuses an empty, root or home folder, and
 * removes each cache-made file whose conversion is not in that set. A marker or record follows its
 * conversion file.
 */
#include "io/CacheCleaner.h"

#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "io/InputController.h"
#include "model/Media.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace TW {

namespace {

// Kept beside a conversion file: the marker, and the record.
const char *const MarkerSuffix = ".finished";
const char *const RecordSuffix = ".info";

} // namespace

bool CacheCleaner::usableCacheFolder(const QString &folder, QString *why)
{
    QString reason;
    // A blank name counts as unset rather than being made absolute.
    const QString clean = folder.trimmed().isEmpty() ? QString() : normalized(folder);
    if (clean.isEmpty())
        reason = QStringLiteral("no cache folder is set");
    else if (clean == QDir::rootPath() || QDir(clean).isRoot())
        reason = QStringLiteral("the cache folder is the root folder");
    else if (clean == normalized(QDir::homePath()))
        reason = QStringLiteral("the cache folder is the home folder");
    if (why)
        *why = reason;
    return reason.isEmpty();
}

bool CacheCleaner::isCacheMade(const QString &fileName)
{
    // Forty-eight lowercase hex digits, an optional "_N", ".avi", then optionally the marker or
    // record suffix. For example "…_2.avi.info" matches, while a user's "clip.avi" does not.
    static const QRegularExpression made(QStringLiteral("^[0-9a-f]{48}(_\\d+)?\\.avi(\\.finished|\\.info)?$"));
    return made.match(fileName).hasMatch();
}

QString CacheCleaner::normalized(const QString &path)
{
    // Names are made absolute, with "/" separators and "." and ".." removed, so that used tracks
    // and cache entries compare as plain strings.
    return QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
}

QSet<QString> CacheCleaner::filesUsedBy(const QStringList &projects)
{
    QSet<QString> used;
    OptionsHolder *options = Singleton<OptionsHolder>::instance();
    // Loading a project writes its settings into the shared options; this copy is put back once
    // all projects are read.
    const OptionsHolder kept(*options);
    for (const QString &project : projects) {
        qDebug() << "Processing project" << project;
        const QSharedPointer<Media> media(new Media);
        // Projects only, no media check: nothing is converted or asked for.
        InputController input(project, media);
        // Projects only, with no media check: a media file or an old-form project fails and is
        // skipped.
        if (!input.exec(nullptr, true, false)) {
            qDebug() << "Project not loaded.";
            continue;
        }
        qDebug() << "Project loaded.";
        for (const auto &fragment : media->getTrackFragments()) {
            if (!fragment->track)
                continue;
            qDebug() << "Project uses" << fragment->track->getName();
            used.insert(normalized(fragment->track->getName()));
        }
    }
    *options = kept;
    return used;
}

QStringList CacheCleaner::clearUnused(const QString &folder, const QSet<QString> &used)
{
    QString why;
    if (!usableCacheFolder(folder, &why)) {
        qWarning() << "The conversion cache is not cleared:" << why << folder;
        return {};
    }
    const QDir dir(normalized(folder));
    // Hidden files are listed as well, and the list is sorted by name.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    const QSet<QString> present(names.cbegin(), names.cend());
    QStringList removed;
    for (const QString &name : names) {
        if (!isCacheMade(name))
            continue;
        // A marker and a record belong to their conversion and share its
        // fate.
        const char *const suffix = name.endsWith(QLatin1String(MarkerSuffix))   ? MarkerSuffix
                                   : name.endsWith(QLatin1String(RecordSuffix)) ? RecordSuffix
                                                                                : nullptr;
        const bool marker = suffix != nullptr;
        // For example, "x.avi.info" gives "x.avi", the conversion it belongs to.
        const QString conversion = marker ? name.chopped(int(qstrlen(suffix))) : name;
        const QString path = dir.filePath(conversion);
        if (used.contains(normalized(path)))
            continue;
        // Its conversion file is removed together with it below, or both stay.
        if (marker && present.contains(conversion))
            continue; // goes with its file below, or stays with it
        qDebug() << "Removing unused file" << dir.filePath(name);
        // If the removal fails, the file's marker and record stay too.
        if (!QFile::remove(dir.filePath(name)))
            continue;
        removed << name;
        for (const char *const own : {MarkerSuffix, RecordSuffix}) {
            const QString companion = name + QLatin1String(own);
            // Only a conversion file takes its companions; an orphan marker was removed alone
            // above.
            if (!marker && present.contains(companion) && QFile::remove(dir.filePath(companion)))
                removed << companion;
        }
    }
    // Plain names, relative to the cache folder.
    return removed;
}

} // namespace TW
