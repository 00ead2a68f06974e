#include "io/ProjectTracks.h"

#include "core/Options.h"
#include "core/Util.h"
#include "io/ResourceManager.h"
#include "model/Media.h"
#include "model/MediaTrackFragment.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace TW {

ProjectTracks::Places ProjectTracks::places()
{
    return Places{Options::instance()->getPath(CacheFolder), ResourceManager::silenceFilePath()};
}

bool ProjectTracks::loadAllAtHand(Media &media, const QString &projectPath, const Places &places, double frameRate,
                                  const std::atomic<bool> *stop)
{
    const auto stopped = [stop] { return stop && stop->load(); };
    if (!resolveRelativeSources(media, projectPath, stop))
        return false;
    const auto fragments = media.getTrackFragments();
    const QSet<QString> cache = cacheContents(places.cacheFolder);
    const MediaTrack::LoadContext context{frameRate, stop};
    for (qsizetype i = 0; i < fragments.size(); ++i) {
        if (i % 256 == 0 && stopped())
            return false;
        const QSharedPointer<MediaTrack> track = fragments.at(i)->track;
        if (!track || track->isLoaded())
            continue;
        loadAtHand(*track, cache, places.silenceFile, context);
        if (stopped())
            return false;
    }
    return true;
}

bool ProjectTracks::resolveRelativeSources(const Media &media, const QString &projectPath,
                                           const std::atomic<bool> *stop)
{
    const QDir projectFolder = QFileInfo(projectPath).absoluteDir();
    const auto fragments = media.getTrackFragments();
    for (qsizetype i = 0; i < fragments.size(); ++i) {
        if (i % 256 == 0 && stop && stop->load())
            return false;
        const QSharedPointer<MediaTrack> track = fragments.at(i)->track;
        if (!track)
            continue;
        const QString source = QDir::fromNativeSeparators(track->getOrigName());
        if (source.isEmpty() || QDir::isAbsolutePath(source))
            continue;
        track->setSource(track->getName(), track->getTrackIndex(),
                         QDir::cleanPath(projectFolder.absoluteFilePath(source)));
    }
    return true;
}

int ProjectTracks::audioStreamOfConvertedName(const QString &convertedFile)
{
    static const QRegularExpression suffix("_(\\d+)\\.avi$");
    const QRegularExpressionMatch match = suffix.match(QFileInfo(convertedFile).fileName());
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QSet<QString> ProjectTracks::cacheContents(const QString &cacheFolder)
{
    QSet<QString> cache;
    for (const QString &file : Util::getFiles(cacheFolder, {"*.*"}, true))
        cache.insert(QDir::cleanPath(file));
    return cache;
}

// Loads the track when its file is at hand: inserted silence plays from the
// program's own silence file as it is, like any media track (it is never
// converted: an hour of picture and sound would take a minute and hundreds
// of megabytes), and a project saved by another installation finds this
// one's; a conversion is taken from the cache once it is finished. A
// converted file without its ".finished" marker was cut short: it is never
// used (it would play a part of the media as if it were all of it).
// False when the track needs more (a conversion, its source found).
bool ProjectTracks::loadAtHand(MediaTrack &track, const QSet<QString> &cache, const QString &silenceFile,
                               const MediaTrack::LoadContext &context)
{
    const QString fileName = track.getName();
    if (ResourceManager::isSilenceName(fileName)) {
        qDebug() << "Loading the silence file" << silenceFile;
        track.loadFromFile(silenceFile, track.getTrackIndex(), silenceFile, context);
        return track.isLoaded();
    }
    const QString cachedName = QDir::cleanPath(QDir::fromNativeSeparators(fileName));
    if (fileName.isEmpty() || !cache.contains(cachedName) || !cache.contains(cachedName + ".finished"))
        return false;
    qDebug() << "Loading from cache.";
    track.loadFromFile(fileName, track.getTrackIndex(), track.getOrigName(), context);
    return track.isLoaded();
}

} // namespace TW
