#include "io/InputController.h"

#include "core/ConversionRecord.h"
#include "core/FileKind.h"
#include "core/Options.h"
#include "core/OptionsHolder.h"
#include "io/MissingFileDialog.h"
#include "io/ImportConversion.h"
#include "io/InputKind.h"
#include "io/OldProjectForm.h"
#include "io/ProjectMediaOpen.h"
#include "io/ProjectMediaValues.h"
#include "io/ProjectTracks.h"
#include "io/ResourceManager.h"
#include "model/VideoLoop.h"
#include "model/MediaTimeLine.h"
#include "core/Singleton.h"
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

QString askForFile(const QString &missingSource, const QString &projectPath)
{
    const auto &hook = installedInteraction().findMissingFile;
    if (hook)
        return hook(missingSource);
    return MissingFileDialog::ask(missingSource, projectPath, dialogParent());
}

QString displayName(const QString &path) { return QDir::toNativeSeparators(path); }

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
    // What a load of a project does with the media it read: nothing, find
    // the tracks not at hand and check them all, or check them only (they
    // were found beside the window).
    enum class MediaCheck { Skip, Find, Verify };
    bool adoptRead(const OptionsHolder &readSettings, const QStringList &absent, MediaCheck check);
    bool findMedia();
    bool verifyMedia();
    int getAudioChannelIndex(const QString &file);
    QDialog *makeProgressDialog();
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
    // The conversion running, while convertInputFile waits for it, and the
    // search for a project's media, while findMedia waits for it.
    ImportConversion *running = nullptr;
    ProjectMediaOpen *finding = nullptr;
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
    return adoptRead(localOptions, absent, checkMediaFiles ? MediaCheck::Find : MediaCheck::Skip);
}

bool InputController::InputControllerImpl::adoptRead(const OptionsHolder &readSettings, const QStringList &absent,
                                                     MediaCheck check)
{
    // The project is the file just read, wherever it was saved from: saving
    // it must not write over the place a copied or moved project came from.
    media->setFilePath(path);
    ProjectTracks::resolveRelativeSources(*media, path, nullptr);
    settings = readSettings;
    if (check == MediaCheck::Skip)
        return true;
    if (check == MediaCheck::Find && ProjectMediaOpen::needed(*media) && !findMedia())
        return false;
    if (!verifyMedia())
        return false;
    ProjectMediaValues::fillAbsent(settings, *media, absent);
    return true;
}

// The tracks not at hand are found as the window's open finds them
// (ProjectMediaOpen), waited for here: exec's callers take the load whole
// when it returns. A conversion shows its progress in the import's dialog,
// whose Cancel gives the load up.
bool InputController::InputControllerImpl::findMedia()
{
    if (Termination::requested()) {
        qDebug() << "The program is ending: the media of" << path << "are not looked for.";
        cancelled = true;
        return false;
    }
    ProjectMediaOpen find(path, media, settings);
    QEventLoop loop;
    bool ended = false;
    bool found = false;
    QObject::connect(&find, &ProjectMediaOpen::finished, &loop, [&](bool ok) {
        ended = true;
        found = ok;
        loop.quit();
    });
    QObject::connect(&find, &ProjectMediaOpen::converting, &loop, [this] {
        progressDialog.reset(makeProgressDialog());
        if (progressDialog) {
            progressDialog->setWindowModality(Qt::ApplicationModal);
            progressDialog->show();
        }
    });
    QObject::connect(&find, &ProjectMediaOpen::stepChanged, &loop, [this, &find] {
        if (progressDialog && find.step() == ProjectMediaOpen::Converting)
            QMetaObject::invokeMethod(progressDialog.get(), "setProgress", Q_ARG(int, find.permille() / 10));
        else if (progressDialog)
            progressDialog->hide();
    });
    finding = &find;
    waitLoop = &loop;
    find.start();
    if (!ended)
        loop.exec();
    finding = nullptr;
    waitLoop = nullptr;
    progressDialog.reset();
    // The wait ends before the search only when its conversion was
    // cancelled or the program is ending (its event loops were told to
    // exit): it is given up, and nothing unfinished is taken for done.
    if (!ended) {
        cancelled = true;
        find.stop();
        return false;
    }
    if (!found) {
        cancelled = find.wasCancelled();
        return false;
    }
    settings = find.settings();
    return true;
}

// Whatever the search could not load must not reach the player, nor a span
// that its file does not hold (a paste refuses the same). Looks at no file.
bool InputController::InputControllerImpl::verifyMedia()
{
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

    if (!done) {
        progressDialog.reset(makeProgressDialog());
        if (progressDialog && !done)
            progressDialog->exec();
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

// The installed progress dialog of an import, told what it shows and tied
// to the Cancel of the conversion running; null when none is installed.
QDialog *InputController::InputControllerImpl::makeProgressDialog()
{
    const auto &makeDialog = installedInteraction().makeProgressDialog;
    QDialog *dialog = makeDialog ? makeDialog() : nullptr;
    if (!dialog)
        return nullptr;
    QObject::connect(dialog, SIGNAL(cancelled()), owner, SLOT(handleVideoConversionCancelled()));
    QMetaObject::invokeMethod(dialog, "setMessage", Q_ARG(QString, QObject::tr("Importing video")));
    Qt::WindowFlags flags = dialog->windowFlags();
    if (Options::instance()->getAlwaysOnTop())
        flags |= Qt::WindowStaysOnTopHint;
    else
        flags &= ~Qt::WindowStaysOnTopHint;
    dialog->setWindowFlags(flags);
    return dialog;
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
    using Check = InputControllerImpl::MediaCheck;
    return runLoad([&] { return d->adoptRead(readSettings, absent, checkMedia ? Check::Find : Check::Skip); });
}

bool InputController::adoptFound(const OptionsHolder &settings, const QStringList &absent)
{
    qDebug() << "Begin adopting the project read from" << d->path << "with its media found";
    return runLoad([&] { return d->adoptRead(settings, absent, InputControllerImpl::MediaCheck::Verify); });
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

void InputController::informUser(const QString &title, const QString &text) { inform(title, text); }

QString InputController::askForMissingFile(const QString &missingSource, const QString &projectPath)
{
    return askForFile(missingSource, projectPath);
}

void InputController::handleVideoConversionCancelled()
{
    if (d->finding) {
        // A project's media: the search is given up with its conversion,
        // which leaves nothing of its output.
        if (d->finding->step() != ProjectMediaOpen::Converting)
            return;
        d->cancelled = true;
        d->finding->stop();
        if (d->progressDialog)
            d->progressDialog->hide();
        if (d->waitLoop)
            d->waitLoop->quit();
        d->error.clear();
        inform(tr("Video Import"), tr("Video Import Cancelled."));
        return;
    }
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
