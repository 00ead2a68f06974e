/*
 * Maps media tracks to files in the temporary folder and makes those files on demand.
 * getResourcePath builds a name from hashes of a path's folder and file parts, and cacheName adds
 * the track index and a suffix. tryExtractAudioSamples and getAudioWave fill the .wav and .png of
 * that name, and skip the work when a usable file is already there. A track whose sound is read in
 * place (a cache conversion or the program's own silence file) gets no extracted copy. clearCached
 * removes every such file made for one path.
 */
#include "io/ResourceManager.h"

#include "core/Logger.h"
#include "core/Options.h"
#include "core/ProgressMonitor.h"
#include "core/Singleton.h"
#include "core/Util.h"
#include "io/AudioDataExtractor.h"
#include "io/AudioRenderer.h"
#include "model/MediaTrack.h"
#include "playback/SoundSource.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QReadWriteLock>
#include <QRegularExpression>
#include <QSaveFile>

namespace TW {

namespace {

const char SilenceFileName[] = "silence_1_hour.avi";

// Without an Options instance the default temporary path is used, so names can still be made early
// or late.
QString tempFolder()
{
    const Options *options = Options::instance();
    return options ? options->getPath(TempFolder) : Options::defaultPath(TempFolder);
}

QString trackFileName(const QSharedPointer<MediaTrack> &track) { return track ? track->getName() : QString(); }

int trackIndex(const QSharedPointer<MediaTrack> &track) { return track ? track->getTrackIndex() : 0; }

// For track index 2 and suffix ".wav" this gives <folderHash>.<fileHash>_2.wav in the temporary
// folder; a null track gives an empty name and index 0.
QString cacheName(const QSharedPointer<MediaTrack> &track, const char *suffix)
{
    return ResourceManager::getResourcePath(trackFileName(track)) + QLatin1Char('_') +
           QString::number(trackIndex(track)) + QLatin1String(suffix);
}

// Whether the track's sound is read from its own file (a converted file of
// the cache, or the program's silence media) instead of an extracted copy.
bool soundInPlace(const QSharedPointer<MediaTrack> &track)
{
    if (!track)
        return false;
    const QString file = track->getName();
    // A file with the silence name is read in place only when it is the program's own copy; one
    // found elsewhere gets an extracted copy like any other track.
    if (ResourceManager::isSilenceName(file))
        return ResourceManager::isSilenceFile(file) && SoundSource::inPlace(file);
    return SoundSource::inPlace(file);
}

// One extraction at a time: two callers asking for the same track (the
// fragment players may be set up on pool threads) must not write the same
// temporary file; the second finds the first one's result.
QMutex &extractionMutex()
{
    static QMutex mutex;
    return mutex;
}

// A zero-length file counts as absent, so an extraction that wrote nothing is tried again.
bool nonEmptyFile(const QString &fileName)
{
    const QFileInfo info(fileName);
    return info.isFile() && info.size() > 0;
}

} // namespace

// The value depends only on the text's UTF-8 bytes, each xored in and then multiplied, so a path
// gives the same cache name in every run of the program.
quint32 ResourceManager::stableHash(const QString &text)
{
    quint32 h = 2166136261u;
    const QByteArray bytes = text.toUtf8();
    for (const char c : bytes) {
        h ^= quint8(c);
        h *= 16777619u;
    }
    return h;
}

bool ResourceManager::isSilenceFile(const QString &path)
{
    const QFileInfo info(path);
    if (info.fileName() != QLatin1String(SilenceFileName))
        return false;
    // canonicalPath is empty when the folder does not exist, which rejects the file.
    const QString dir = info.absoluteDir().canonicalPath();
    if (dir.isEmpty())
        return false;
    // The file must sit in the executable's folder or in Util::getAppDirPath, compared after
    // symbolic links are resolved.
    const QStringList homes{QCoreApplication::applicationDirPath(), Util::getAppDirPath()};
    for (const QString &home : homes) {
        if (QDir(home).canonicalPath() == dir)
            return true;
    }
    return false;
}

bool ResourceManager::isSilenceName(const QString &path)
{
    // Only the last part of the path is compared, after backslashes become slashes, so a name
    // saved on another system or in any folder matches.
    return QFileInfo(QDir::fromNativeSeparators(path)).fileName() == QLatin1String(SilenceFileName);
}

QString ResourceManager::silenceFilePath()
{
    // The copy beside the executable wins; the other folder's path is returned without checking
    // that its file exists.
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(SilenceFileName));
    if (QFileInfo(beside).isFile())
        return beside;
    return QDir(Util::getAppDirPath()).filePath(QLatin1String(SilenceFileName));
}

QString ResourceManager::getResourcePath(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    const int i = native.lastIndexOf(QDir::separator());
    // Without a separator the whole path is both parts.
    const QString folderPart = i < 0 ? native : native.left(i);
    // mid keeps the separator: on Windows, C:\media\a.avi splits into C:\media and \a.avi, while a
    // bare a.avi hashes the same text twice.
    const QString filePart = i < 0 ? native : native.mid(i);
    const quint32 folderHash = stableHash(folderPart);
    const quint32 fileHash = stableHash(filePart);
    const QString result =
        tempFolder() + QDir::separator() + QString::number(folderHash) + QLatin1Char('.') + QString::number(fileHash);
    // Asked once per fragment player: the line is made only while logging is on.
    if (Logger::keepsDebugLines()) {
        // Each value in double quotes, as QDebug writes a string.
        qDebug() << "ResourceManager::getResourcePath" << path << native << folderPart << QString::number(folderHash)
                 << filePart << QString::number(fileHash) << result;
    }
    return result;
}

QString ResourceManager::getExtractedAudioFileForTrack(QSharedPointer<MediaTrack> track)
{
    // Only names the file; nothing here checks that it exists or makes it.
    return soundInPlace(track) ? track->getName() : cacheName(track, ".wav");
}

bool ResourceManager::tryExtractAudioSamples(const QSharedPointer<MediaTrack> &track, QString *fileName,
                                             const std::atomic<bool> *stop)
{
    const QString name = cacheName(track, ".wav");
    if (soundInPlace(track)) {
        if (fileName)
            *fileName = track->getName();
        // A copy an earlier version extracted is of no use any more.
        for (const QString &stale : {name, name + QStringLiteral(".part")}) {
            if (QFileInfo::exists(stale) && QFile::remove(stale))
                qDebug() << "ResourceManager: removed the extracted copy" << stale;
        }
        return true;
    }
    if (fileName)
        *fileName = name;
    if (nonEmptyFile(name))
        return true;
    if (!track)
        return false;

    // The file is checked once without the lock and again under it, so a caller that waited behind
    // an extraction of the same track takes that result instead of writing the file again.
    QMutexLocker locker(&extractionMutex());
    if (nonEmptyFile(name))
        return true;
    QDir().mkpath(QFileInfo(name).absolutePath());

    ProgressMonitor *progress = Singleton<ProgressMonitor>::instance();
    if (progress)
        progress->startProgress(0, 0, 0, tr("Processing audio..."));
    AudioDataExtractor *extractor = Singleton<AudioDataExtractor>::instance();
    // A missing extractor counts as a failure; stop is passed on so the export can be called off.
    const bool ok = extractor && extractor->exportToFile(track.data(), name, stop);
    if (progress)
        progress->stopProgress();
    if (!ok)
        qWarning() << "ResourceManager: the audio of" << track->getName()
                   << "could not be extracted:" << (extractor ? extractor->lastError() : QString());
    // fileName is set even on failure, so only the return value tells whether the file is there.
    return ok && nonEmptyFile(name);
}

QString ResourceManager::extractAudioSamples(QSharedPointer<MediaTrack> track)
{
    QString name;
    // The result is ignored: the name is returned whether or not its file exists.
    tryExtractAudioSamples(track, &name);
    return name;
}

QImage ResourceManager::getAudioWave(QSharedPointer<MediaTrack> track, int width, int height,
                                     const std::atomic<bool> *stop)
{
    const auto stopped = [stop] { return stop && stop->load(); };
    // A track without sound gets a black image of the asked size, or a null image when either size
    // is not positive.
    if (!track || !track->hasAudioTrack()) {
        if (width <= 0 || height <= 0)
            return QImage();
        QImage black(width, height, QImage::Format_RGB32);
        black.fill(QColor(QStringLiteral("black")));
        return black;
    }

    const QString imageName = cacheName(track, ".png");
    // A stored image is returned as it was saved, whatever width and height are asked for now.
    if (QFileInfo::exists(imageName)) {
        const QImage stored(imageName);
        if (!stored.isNull())
            return stored;
        // A damaged image (an interrupted save of an older run) is drawn again.
        qWarning() << "ResourceManager: unreadable waveform" << imageName << "is rendered again";
        QFile::remove(imageName);
    }

    QString audioName;
    tryExtractAudioSamples(track, &audioName, stop);
    // A stop during extraction returns a null image and stores nothing.
    if (stopped())
        return QImage();
    const std::unique_ptr<QIODevice> file = SoundSource::open(audioName);
    // Without a readable sound file nothing is drawn or stored.
    if (!file)
        return QImage();
    QReadWriteLock lock;

    ProgressMonitor *progress = Singleton<ProgressMonitor>::instance();
    if (progress)
        progress->startProgress(0, 0, 0, tr("Rendering audio wave..."));
    QImage image;
    {
        AudioRenderer renderer;
        renderer.setStop(stop);
        image = renderer.render(file.get(), &lock, width, height);
    }
    if (progress)
        progress->stopProgress();
    file->close();

    // QSaveFile replaces the .png only on commit, so a failed save leaves no partial image; a null
    // render, as after a stop, is not stored.
    if (!image.isNull()) {
        QSaveFile out(imageName);
        if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "PNG") || !out.commit())
            qWarning() << "ResourceManager: cannot store the waveform" << imageName;
    }
    return image;
}

void ResourceManager::clearCached(const QString &path)
{
    qDebug() << "ResourceManager::clearCached" << path;
    const QString base = getResourcePath(path);
    const QString baseName = QFileInfo(base).fileName();
    const QString folder = tempFolder();

    // Only this path's names: the base, "_", the track index, ".wav" or
    // ".png", or the temporary name of an unfinished extraction. A longer
    // hash that merely begins with the same digits does not match.
    const QRegularExpression own(
        QStringLiteral("^%1_\\d+\\.(wav|png)(\\.part)?$").arg(QRegularExpression::escape(baseName)));
    // The pattern only narrows the listing to names that begin with the base and an underscore.
    // The expression then keeps the index, suffix and .part forms, so <base>_3.wav.part is removed
    // but <base>_3.txt stays.
    const QStringList entries =
        QDir(folder).entryList({baseName + QStringLiteral("_*")}, QDir::Files | QDir::Hidden, QDir::Unsorted);
    QStringList removed;
    for (const QString &entry : entries) {
        if (own.match(entry).hasMatch())
            removed << entry;
    }
    // The list is logged before anything is removed; a removal that fails is not reported.
    qDebug() << "ResourceManager::clearCached" << base << removed;
    for (const QString &entry : std::as_const(removed))
        QFile::remove(QDir::fromNativeSeparators(folder + QDir::separator() + entry));
}

} // namespace TW
