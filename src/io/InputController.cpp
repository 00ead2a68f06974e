#include "io/InputController.h"

#include "core/ConversionRecord.h"
#include "core/FileKind.h"
#include "core/Options.h"
#include "core/OptionsHolder.h"
#include "io/MissingFileDialog.h"
#include "io/ImportConversion.h"
#include "io/InputKind.h"
#include "io/OldProjectForm.h"
#include "io/ProjectMediaValues.h"
#include "io/ProjectTracks.h"
#include "io/ResourceManager.h"
#include "model/VideoLoop.h"
#include "model/MediaTimeLine.h"
#include "core/Singleton.h"
#include "core/SystemFileSystem.h"
#include "core/Termination.h"
#include "core/Util.h"
#include "core/VideoFileParser.h"
#include "core/VlcMedia.h"
#include "model/Media.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFactory.h"
#include "model/MediaTrackFragment.h"
#include "model/ProjectFileCheck.h"
#include "model/ProjectReader.h"

#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace TW {

namespace {

InputController::Interaction &installedInteraction()
{
    static InputController::Interaction interaction;
    return interaction;
}

bool g_busy = false;

// Marks an import as running for as long as it lives.
class BusyMark
{
public:
    BusyMark() { g_busy = true; }
    ~BusyMark() { g_busy = false; }
    BusyMark(const BusyMark &) = delete;
    BusyMark &operator=(const BusyMark &) = delete;
};

// The track index of a file without audio.
const int NoAudioTrackId = 1;

QWidget *dialogParent()
{
    const auto &hook = installedInteraction().dialogParent;
    return hook ? hook() : nullptr;
}

void inform(const QString &title, const QString &text)
{
    const auto &hook = installedInteraction().inform;
    if (hook)
        hook(title, text);
    else
        QMessageBox::information(dialogParent(), title, text, QMessageBox::Ok);
}

void warn(const QString &title, const QString &text)
{
    const InputController::Interaction &hooks = installedInteraction();
    if (hooks.warn)
        hooks.warn(title, text);
    else if (hooks.inform)
        hooks.inform(title, text);
    else
        QMessageBox::warning(dialogParent(), title, text, QMessageBox::Ok);
}

QString askForMissingFile(const QString &missingSource, const QString &projectPath)
{
    const auto &hook = installedInteraction().findMissingFile;
    if (hook)
        return hook(missingSource);
    return MissingFileDialog::ask(missingSource, projectPath, dialogParent());
}

QString displayName(const QString &path) { return QDir::toNativeSeparators(path); }

// Asks for a file in place of a source until the user gives one that can be
// read as media, or none; each unusable one is refused with what it is.
QString askForUsableFile(const QString &missingSource, const QString &projectPath)
{
    for (;;) {
        const QString given = askForMissingFile(missingSource, projectPath);
        QString why = given.isEmpty() ? QString() : FileKind::whyUnusable(given);
        // Even one missing from a system folder: nothing of it is read.
        if (!given.isEmpty() && why.isEmpty() && SystemFileSystem::contains(given))
            why = QObject::tr("lies in a folder of the system");
        if (why.isEmpty())
            return given;
        warn(QObject::tr("Open Project"), QObject::tr("\"%1\" %2, not a media file.").arg(displayName(given), why));
    }
}

} // namespace

class InputController::InputControllerImpl
{
public:
    InputControllerImpl(InputController *owner, const QString &path, QSharedPointer<Media> media,
                        OptionsHolder &settings)
        : owner(owner), media(std::move(media)), settings(settings), path(path)
    {
    }

    bool exec(MediaTrackFactory *factory, bool projectsOnly, bool checkMediaFiles);

    bool loadTwpFileV1(MediaTrackFactory *factory);
    bool loadTwpFileV2(bool checkMediaFiles);
    bool adoptRead(const OptionsHolder &readSettings, const QStringList &absent, bool checkMediaFiles);
    bool checkMedia();
    int getAudioChannelIndex(const QString &file);
    static int convertedAudioTrackId(const QString &convertedFile);
    static int audioStreamOfConvertedName(const QString &convertedFile);
    bool loadVideoFile(MediaTrackFactory *factory, int audioStream);
    bool convertInputFile(const QString &source, int audioStream);

    void finishConversion();

    InputController *owner;
    QSharedPointer<Media> media;
    // Where the load puts the settings it reads.
    OptionsHolder &settings;
    QString path;
    QString convertedPath;
    // The record of the last finished conversion (made now or found in the
    // cache).
    VideoInputFile conversion;
    // The audio streams of the sources probed (or found recorded) during
    // this load, by absolute path.
    QHash<QString, QVector<AudioTrackInfo>> sourceAudio;
    // The conversion running, while convertInputFile waits for it.
    ImportConversion *running = nullptr;
    bool done = false;
    bool cancelled = false;
    // Beside the two flags above: the running conversion failed, and a
    // conversion is running at all (slots that arrive outside one are stale).
    bool failed = false;
    bool converting = false;
    std::unique_ptr<QDialog> progressDialog;
    QEventLoop *waitLoop = nullptr;
    QString error;
};

bool InputController::InputControllerImpl::exec(MediaTrackFactory *factory, bool projectsOnly, bool checkMediaFiles)
{
    qDebug() << "Begin executing input controller with" << path;

    media->clear();
    media->setFilePath(path);

    // Only regular files are read: a device, a pipe or a folder (also via a
    // link) would block, never end (/dev/zero) or make no sense, and so may
    // a file the kernel makes up as it is read (/proc/kmsg).
    const InputKind input = InputKind::of(path);
    switch (input.kind) {
    case InputKind::Refused:
        qDebug() << "Not opened:" << path << input.error;
        error = input.error;
        return false;
    case InputKind::OldProject:
        if (projectsOnly) {
            error = QObject::tr("\"%1\" is a project of the old text form.").arg(displayName(path));
            return false;
        }
        return loadTwpFileV1(factory);
    case InputKind::XmlProject:
        return loadTwpFileV2(checkMediaFiles);
    case InputKind::Media:
        break;
    }
    if (projectsOnly) {
        error = QObject::tr("\"%1\" is not a project file.").arg(displayName(path));
        return false;
    }
    const int audioTrackId = getAudioChannelIndex(path);
    return loadVideoFile(factory, audioTrackId);
}

bool InputController::InputControllerImpl::loadTwpFileV1(MediaTrackFactory *factory)
{
    qDebug() << "Loading TWP file, version 1.";
    OldProjectForm form;
    if (!InputKind::readOldProject(path, &form, &error)) {
        qWarning() << "Failed to initialize project params." << error;
        return false;
    }
    qDebug() << "Params initialized" << form.mediaPath << form.pitch << form.tempo << form.loopStart << form.loopEnd;
    // From here the media file, not the project file, is what is read.
    path = form.mediaPath;
    const int audioTrackId = getAudioChannelIndex(path);
    if (!loadVideoFile(factory, audioTrackId))
        return false;
    qDebug() << "Video is loaded";
    form.applyTo(*media, settings);
    return true;
}

bool InputController::InputControllerImpl::loadTwpFileV2(bool checkMediaFiles)
{
    qDebug() << "Loading TWP file, version 2.";
    OptionsHolder localOptions;
    QStringList absent;
    qint64 bytes = -1;
    const bool read = readProject(path, *media, localOptions, absent, error, nullptr, nullptr, &bytes);
    logRead(path, bytes, read ? *media : Media());
    if (!read)
        return false;
    return adoptRead(localOptions, absent, checkMediaFiles);
}

bool InputController::InputControllerImpl::adoptRead(const OptionsHolder &readSettings, const QStringList &absent,
                                                     bool checkMediaFiles)
{
    // The project is the file just read, wherever it was saved from: saving
    // it must not write over the place a copied or moved project came from.
    media->setFilePath(path);
    ProjectTracks::resolveRelativeSources(*media, path, nullptr);
    settings = readSettings;
    if (!checkMediaFiles)
        return true;
    if (!checkMedia())
        return false;
    ProjectMediaValues::fillAbsent(settings, *media, absent);
    return true;
}

bool InputController::InputControllerImpl::checkMedia()
{
    qDebug() << "Checking project media.";
    const auto fragments = media->getTrackFragments();
    const bool allLoaded = std::all_of(fragments.cbegin(), fragments.cend(), [](const auto &fragment) {
        return !fragment->track || fragment->track->isLoaded();
    });

    QSet<QString> cache;
    const ProjectTracks::Places places = ProjectTracks::places();
    if (!allLoaded) {
        cache = ProjectTracks::cacheContents(places.cacheFolder);
        qDebug() << "Cache contents:" << cache;
    }

    // A track without pictures plays at the rate of the project read.
    const MediaTrack::LoadContext context{double(settings.m_fps), nullptr};
    QList<QSharedPointer<MediaTrack>> setAside;
    for (const auto &fragment : fragments) {
        if (allLoaded)
            break;
        const QSharedPointer<MediaTrack> track = fragment->track;
        if (!track || track->isLoaded())
            continue;
        qDebug() << "Track is invalid.";
        const QString fileName = track->getName();
        const QString source = track->getOrigName();
        if (ProjectTracks::loadAtHand(*track, cache, places.silenceFile, context))
            continue;
        // A device, a pipe, a folder or a file of /proc, /sys or /dev is
        // never a source: the user is told what it is and asked for the
        // file, as for a missing one.
        const QString unusable = FileKind::whyUnusable(source);
        const bool sourceExists =
            !source.isEmpty() && QFileInfo(source).isFile() && !SystemFileSystem::contains(source);
        qDebug() << "Cache does not contain this video. Looking for the original" << source;
        if (sourceExists) {
            qDebug() << "Original file exists. Converting...";
            // A cancelled or failed conversion has told the user already;
            // the open stops rather than leave the track unloaded.
            if (!convertInputFile(source, audioStreamOfConvertedName(fileName)))
                return false;
            qDebug() << "Converted.";
            track->loadFromFile(convertedPath, convertedAudioTrackId(convertedPath), source, context);
            cache.insert(QDir::cleanPath(convertedPath));
            continue;
        }
        qDebug() << "Original file does not exists." << QFileInfo(source).absoluteFilePath() << unusable;
        if (!unusable.isEmpty())
            warn(QObject::tr("Open Project"), QObject::tr("The project's media \"%1\" %2, not a media file. Choose the "
                                                          "file to use in its place.")
                                                  .arg(displayName(source), unusable));
        const QString replacement = askForUsableFile(source, path);
        if (replacement.isEmpty()) {
            qDebug() << "Cancel track selection.";
            cancelled = true;
            inform(QObject::tr("Open Project"), QObject::tr("Open project has been cancelled"));
            return false;
        }
        qDebug() << "Replace track with new file:" << replacement;
        const int audioStream = getAudioChannelIndex(replacement);
        track->setSource(track->getName(), track->getTrackIndex(), replacement);
        if (!convertInputFile(replacement, audioStream))
            return false;
        qDebug() << "New file converted." << convertedPath;
        track->loadFromFile(convertedPath, convertedAudioTrackId(convertedPath), replacement, context);
        if (!track->isLoaded())
            setAside.append(track);
    }
    qDebug() << "New cache contents:" << cache;
    for (const auto &track : setAside)
        media->removeTrack(track);

    // Whatever the walk above could not load must not reach the player, nor
    // a span that its file does not hold (a paste refuses the same).
    const auto read = media->getTrackFragments();
    for (int i = 0; i < read.size(); ++i) {
        const auto &fragment = read.at(i);
        if (!fragment->track || !fragment->track->isLoaded()) {
            const QString source = fragment->track ? fragment->track->getOrigName() : QString();
            error = QObject::tr("The media \"%1\" of the project could not be loaded.").arg(displayName(source));
            return false;
        }
        if (const QString beyond = fragment->beyondFileProblem(); !beyond.isEmpty()) {
            error = QObject::tr("The project \"%1\" could not be opened: %2 has the setting %3.")
                        .arg(displayName(path), Media::fragmentName(i, *fragment), beyond);
            return false;
        }
    }
    return true;
}

int InputController::InputControllerImpl::getAudioChannelIndex(const QString &file)
{
    qDebug() << "Obtaining audio track index.";
    const QVector<AudioTrackInfo> tracks = audioTracksOf(file, Options::instance()->getPath(CacheFolder), nullptr);
    sourceAudio.insert(QFileInfo(file).absoluteFilePath(), tracks);
    return chooseAudioTrack(tracks, settings);
}

QVector<AudioTrackInfo> InputController::audioTracksOf(const QString &source, const QString &cacheFolder,
                                                       const std::atomic<bool> *stop)
{
    // A source whose conversion is in the cache, unchanged since, was probed
    // then: its record tells its streams.
    ConversionRecord::KnownSource known;
    if (ConversionRecord::findSource(cacheFolder, ConversionRecord::SourceKey::of(source), &known) &&
        known.audioKnown) {
        qDebug() << "Audio tracks as recorded in the cache.";
        return known.audioTracks;
    }
    VideoFileParser parser;
    parser.setStopFlag(stop);
    parser.parseFile(source);
    return parser.getAudioTracks();
}

int InputController::chooseAudioTrack(const QVector<AudioTrackInfo> &tracks, OptionsHolder &settings)
{
    int choice = -1;
    if (tracks.size() == 1) {
        choice = 0;
    } else if (tracks.size() > 1) {
        const auto &chooser = installedInteraction().chooseAudioTrack;
        choice = chooser ? chooser(tracks) : 0;
        // The choice is an index into the list; anything else takes the row
        // the chooser shows first.
        if (choice < 0 || choice >= tracks.size())
            choice = 0;
    }
    if (choice < 0)
        return -1;
    // At most two channels are played; a probe that reports no channel count
    // must not leave the project without any.
    settings.m_numChannels = qBound(1, tracks[choice].channels, 2);
    if (tracks[choice].channels > 0)
        settings.m_originalnumChannels = tracks[choice].channels;
    // The first track is the default one: its conversion keeps the plain
    // content name, which projects and caches made elsewhere look for.
    return choice == 0 ? -1 : tracks[choice].trackId;
}

int InputController::InputControllerImpl::convertedAudioTrackId(const QString &convertedFile)
{
    return InputController::convertedAudioTrackId(convertedFile, nullptr);
}

int InputController::convertedAudioTrackId(const QString &convertedFile, const std::atomic<bool> *stop)
{
    // The conversion keeps only the chosen audio stream, so the converted
    // file is addressed by its own track id, not by the source's.
    VideoFileParser parser;
    parser.setStopFlag(stop);
    parser.parseFile(convertedFile);
    const QVector<AudioTrackInfo> tracks = parser.getAudioTracks();
    return tracks.isEmpty() ? NoAudioTrackId : tracks.first().trackId;
}

void InputController::takeConversion(const VideoInputFile &converted, OptionsHolder &settings)
{
    settings.m_originalfps = converted.fps;
    settings.m_videoBitRate = converted.bitrate;
    settings.m_originalvideoBitRate = converted.bitrate;
    settings.m_audioBitRate = converted.audioBitrate;
    settings.m_videoHeight = converted.height;
    settings.m_originalvideoHeight = converted.height;
    settings.m_videoWidth = converted.width;
    settings.m_originalvideoWidth = converted.width;
    settings.m_originalaudioSampleRate = converted.sampleRate;
    settings.m_aspectRatio = converted.aspectRatio;
}

QSharedPointer<MediaTrack> InputController::trackOfConversion(const QString &convertedPath, double projectRate,
                                                              float sourceRate, const std::atomic<bool> *stop)
{
    const int audioTrack = convertedAudioTrackId(convertedPath, stop);
    if (stop && stop->load())
        return nullptr;
    qDebug() << "Factoring media track from file" << convertedPath << "at #" << audioTrack;
    QSharedPointer<MediaTrack> track(new MediaTrack);
    track->loadFromFile(convertedPath, audioTrack, convertedPath, MediaTrack::LoadContext{projectRate, stop});
    if (stop && stop->load())
        return nullptr;
    // The source's rate replaces whatever libvlc reported.
    if (track->getMedia())
        track->getMedia()->setFrameRate(sourceRate);
    return track;
}

int InputController::InputControllerImpl::audioStreamOfConvertedName(const QString &convertedFile)
{
    // The cache names a conversion of a chosen stream "<digest>_<stream>.avi".
    static const QRegularExpression suffix("_(\\d+)\\.avi$");
    const QRegularExpressionMatch match = suffix.match(QFileInfo(convertedFile).fileName());
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

bool InputController::InputControllerImpl::loadVideoFile(MediaTrackFactory *, int audioStream)
{
    qDebug() << "Loading video file at" << path;
    if (!convertInputFile(path, audioStream))
        return false;

    takeConversion(conversion, settings);
    const QSharedPointer<MediaTrack> track =
        trackOfConversion(convertedPath, double(settings.m_fps), conversion.fps, nullptr);
    if (!track || !track->isLoaded() || track->getDuration() <= Time(0)) {
        error = QObject::tr("\"%1\" holds nothing that can be played.").arg(displayName(path));
        return false;
    }
    media->addTrack(track);
    track->setSource(track->getName(), track->getTrackIndex(), QFileInfo(path).absoluteFilePath());
    return true;
}

bool InputController::InputControllerImpl::convertInputFile(const QString &source, int audioStream)
{
    // The program is ending (perhaps while the track chooser was open): no
    // conversion is begun.
    if (Termination::requested()) {
        qDebug() << "The program is ending: no conversion of" << source;
        cancelled = true;
        return false;
    }
    done = false;
    cancelled = false;
    failed = false;
    converting = true;
    convertedPath.clear();
    conversion = VideoInputFile();

    ImportConversion job(source, audioStream);
    const auto audio = sourceAudio.constFind(QFileInfo(source).absoluteFilePath());
    if (audio != sourceAudio.constEnd())
        job.setProbedAudio(*audio);
    running = &job;
    QObject::connect(&job, &ImportConversion::progress, owner, [this](int percent) {
        if (!done && progressDialog)
            QMetaObject::invokeMethod(progressDialog.get(), "setProgress", Q_ARG(int, percent));
    });
    QObject::connect(&job, &ImportConversion::finished, owner, [this, &job](bool converted) {
        if (done)
            return;
        if (converted) {
            convertedPath = job.convertedPath();
            conversion = job.result();
            finishConversion();
            return;
        }
        failed = true;
        finishConversion();
        error.clear();
        warn(QObject::tr("Video Import"), job.failure());
    });
    job.start();
    // Until it is known that there is something to convert (a conversion
    // found in the cache is taken at once), no progress is shown.
    if (!done) {
        QEventLoop loop;
        waitLoop = &loop;
        QObject::connect(&job, &ImportConversion::converting, &loop, &QEventLoop::quit);
        loop.exec();
        waitLoop = nullptr;
    }

    const auto &makeDialog = installedInteraction().makeProgressDialog;
    if (!done && makeDialog) {
        progressDialog.reset(makeDialog());
        if (progressDialog) {
            QObject::connect(progressDialog.get(), SIGNAL(cancelled()), owner, SLOT(handleVideoConversionCancelled()));
            QMetaObject::invokeMethod(progressDialog.get(), "setMessage",
                                      Q_ARG(QString, QObject::tr("Importing video")));
            Qt::WindowFlags flags = progressDialog->windowFlags();
            if (Options::instance()->getAlwaysOnTop())
                flags |= Qt::WindowStaysOnTopHint;
            else
                flags &= ~Qt::WindowStaysOnTopHint;
            progressDialog->setWindowFlags(flags);
            if (!done)
                progressDialog->exec();
        }
    }
    if (!done) {
        QEventLoop loop;
        waitLoop = &loop;
        loop.exec();
        waitLoop = nullptr;
    }
    // The waits end before the conversion only when the program is ending
    // (its event loops were told to exit): the conversion is given up as on
    // a cancel, and nothing unfinished is taken for done.
    if (!done) {
        qDebug() << "The program is ending: the conversion of" << source << "is given up.";
        cancelled = true;
        job.cancel();
        finishConversion();
    }
    converting = false;
    running = nullptr;
    progressDialog.reset();
    return !cancelled && !failed;
}

// Ends the wait of convertInputFile, whichever way the conversion ended.
void InputController::InputControllerImpl::finishConversion()
{
    done = true;
    if (progressDialog)
        progressDialog->hide();
    if (waitLoop)
        waitLoop->quit();
}

bool InputController::readProject(const QString &path, Media &media, OptionsHolder &settings, QStringList &absent,
                                  QString &error, const std::atomic<bool> *stop, std::atomic<int> *permille,
                                  qint64 *bytes)
{
    if (bytes)
        *bytes = -1;
    // Nothing is logged here: the read may run on a thread of its own while
    // the program ends, and the log goes with it. The caller logs.
    // The file is the one looked at only if it is still a regular file
    // when opened: a named pipe put in its place would hold the read.
    QFile file;
    QString why;
    const FileKind::Kind kind = FileKind::openRegular(path, file, &why);
    if (kind != FileKind::Regular) {
        error = kind == FileKind::Missing ? tr("Unable to open \"%1\": %2").arg(displayName(path), why)
                                          : tr("\"%1\" %2, not a project.").arg(displayName(path), why);
        return false;
    }
    const qint64 size = file.size();
    if (bytes)
        *bytes = size;
    if (size > ProjectReader::MaxBytes) {
        error = ProjectReader::tooLarge(displayName(path), size);
        return false;
    }
    // A few megabytes at a time, the stop flag looked at in between (the
    // read of what came tells a stop); as far as the file goes.
    QByteArray content(size, Qt::Uninitialized);
    qint64 got = 0;
    for (qint64 n = 0; got < size && !(stop && stop->load(std::memory_order_relaxed)); got += n) {
        if ((n = file.read(content.data() + got, qMin<qint64>(4 << 20, size - got))) <= 0)
            break;
    }
    content.truncate(got);
    if (stop && stop->load()) {
        error = ProjectReader::wasStopped(displayName(path));
        return false;
    }
    return ProjectReader::read(content, displayName(path), media, settings, error, &absent, stop, permille);
}

void InputController::logRead(const QString &path, qint64 bytes, const Media &media)
{
    // The text itself is not repeated: a project may hold hundreds of
    // thousands of fragments. Its size and what it holds say what was read.
    if (bytes < 0) {
        qWarning() << "Failed to open project file" << path;
        return;
    }
    qDebug().nospace() << "File " << path << " is opened. Project: " << bytes << " bytes, "
                       << media.getTrackFragments().size() << " fragments, " << media.getTimeline()->getLoops().size()
                       << " loops, " << media.getTimeline()->getMarkers().size() << " bookmarks";
}

bool InputController::adoptRead(const OptionsHolder &readSettings, const QStringList &absent, bool checkMedia)
{
    qDebug() << "Begin adopting the project read from" << d->path;
    return runLoad([&] { return d->adoptRead(readSettings, absent, checkMedia); });
}

InputController::InputController(const QString &path, QSharedPointer<Media> media)
    : InputController(path, std::move(media), *Singleton<OptionsHolder>::instance())
{
}

InputController::InputController(const QString &path, QSharedPointer<Media> media, OptionsHolder &settings)
    : d(std::make_unique<InputControllerImpl>(this, path, std::move(media), settings))
{
}

InputController::~InputController() = default;

void InputController::setInteraction(const Interaction &interaction) { installedInteraction() = interaction; }

InputController::Interaction InputController::interaction() { return installedInteraction(); }

bool InputController::isBusy() { return g_busy; }

bool InputController::exec(MediaTrackFactory *factory, bool projectsOnly, bool checkMedia)
{
    return runLoad([&] { return d->exec(factory, projectsOnly, checkMedia); });
}

bool InputController::runLoad(const std::function<bool()> &load)
{
    d->error.clear();
    if (g_busy) {
        // Refused before the media is touched: it belongs to the load that
        // is running.
        qDebug() << "Refusing to open" << d->path << "while another file is being imported.";
        d->error = tr("Another file is being imported. Try again when it is finished.");
        return false;
    }
    BusyMark busy;
    const bool loaded = load();
    if (loaded)
        d->error.clear();
    return loaded;
}

QString InputController::errorString() const { return d->error; }

bool InputController::wasCancelled() const { return d->cancelled; }

void InputController::warnUser(const QString &title, const QString &text) { warn(title, text); }

void InputController::handleVideoConversionCancelled()
{
    if (!d->converting || d->done)
        return;
    d->cancelled = true;
    if (d->running)
        d->running->cancel();
    d->finishConversion();
    d->error.clear();
    inform(tr("Video Import"), tr("Video Import Cancelled."));
}

} // namespace TW
