#include "io/ProjectMediaOpen.h"

#include "core/AudioTrackInfo.h"
#include "core/FileKind.h"
#include "core/OptionsHolder.h"
#include "core/SystemFileSystem.h"
#include "core/Termination.h"
#include "io/ImportConversion.h"
#include "io/InputController.h"
#include "io/ProjectTracks.h"
#include "model/Media.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>

namespace TW {

namespace {

QString displayName(const QString &path) { return QDir::toNativeSeparators(path); }

// Why a file given in place of a missing source cannot be read as media, as
// a phrase that follows its name; empty when it can. Looks at the file's
// status only.
QString whyNotMedia(const QString &given)
{
    const QString why = FileKind::whyUnusable(given);
    // Even one missing from a system folder: nothing of it is read.
    if (why.isEmpty() && SystemFileSystem::contains(given))
        return ProjectMediaOpen::tr("lies in a folder of the system");
    return why;
}

} // namespace

// What the work on the thread reads and makes; shared with it, so that it
// may end after the open has gone. One job at a time: the window's side
// sets the job's fields before it starts and reads the findings after it
// has ended.
struct ProjectMediaWork
{
    std::atomic<bool> stop{false};
    ProjectTracks::Places places;
    double frameRate = 0.0;
    // The cache's files, listed at the first look and kept up with what is
    // converted since.
    bool cacheListed = false;
    QSet<QString> cache;
    // The job: the track and, for a load, the converted file and its
    // source; for a look at a file given, that file.
    QSharedPointer<MediaTrack> track;
    QString file;
    QString source;
    // What it found.
    bool atHand = false;
    bool sourceThere = false;
    QString unusable;
    QVector<AudioTrackInfo> audio;
};

struct ProjectMediaOpen::Impl
{
    explicit Impl(const OptionsHolder &read) : settings(read) {}

    std::shared_ptr<ProjectMediaWork> work = std::make_shared<ProjectMediaWork>();
    QString projectPath;
    QSharedPointer<Media> media;
    OptionsHolder settings;
    // The tracks to find, each once, in the order of their first fragments.
    QList<QSharedPointer<MediaTrack>> tracks;
    qsizetype nextTrack = 0;
    QSharedPointer<MediaTrack> track;
    std::unique_ptr<ImportConversion> conversion;
    Step step = Looking;
    int permille = -1;
    QString file;
    bool started = false;
    bool stopped = false;
    bool cancelled = false;
};

ProjectMediaOpen::ProjectMediaOpen(const QString &projectPath, QSharedPointer<Media> media,
                                   const OptionsHolder &settings, QObject *parent)
    : QObject(parent), d(std::make_unique<Impl>(settings))
{
    d->projectPath = projectPath;
    d->media = std::move(media);
    d->work->places = ProjectTracks::places();
    // A track without pictures plays at the rate of the project read.
    d->work->frameRate = double(settings.m_fps);
    connect(&m_work, &QFutureWatcher<void>::finished, this, [this] {
        if (d->stopped)
            return;
        switch (d->step) {
        case Looking:
            looked();
            break;
        case Probing:
            probed();
            break;
        case Loading:
            loaded();
            break;
        default:
            break;
        }
    });
}

ProjectMediaOpen::~ProjectMediaOpen()
{
    stop();
    m_work.disconnect(this);
}

bool ProjectMediaOpen::needed(const Media &media)
{
    const auto fragments = media.getTrackFragments();
    return std::any_of(fragments.cbegin(), fragments.cend(),
                       [](const auto &fragment) { return fragment->track && !fragment->track->isLoaded(); });
}

void ProjectMediaOpen::start()
{
    if (d->started)
        return;
    d->started = true;
    QSet<const MediaTrack *> met;
    for (const auto &fragment : d->media->getTrackFragments()) {
        const QSharedPointer<MediaTrack> &track = fragment->track;
        if (track && !track->isLoaded() && !met.contains(track.data())) {
            met.insert(track.data());
            d->tracks << track;
        }
    }
    qDebug() << "Checking project media:" << d->tracks.size() << "not at hand.";
    next();
}

// The next track still unloaded is looked for; after the last, the media
// are found.
void ProjectMediaOpen::next()
{
    while (d->nextTrack < d->tracks.size()) {
        d->track = d->tracks.at(d->nextTrack++);
        if (d->track->isLoaded())
            continue;
        d->file = d->track->getOrigName();
        qDebug() << "Track is invalid:" << d->track->getName() << "Looking for it, or for the original" << d->file;
        const std::shared_ptr<ProjectMediaWork> work = d->work;
        work->track = d->track;
        run(Looking, [work] {
            if (!work->cacheListed) {
                work->cache = ProjectTracks::cacheContents(work->places.cacheFolder);
                work->cacheListed = true;
            }
            // Found in the cache, it is probed and described here.
            const MediaTrack::LoadContext context{work->frameRate, &work->stop};
            work->atHand = ProjectTracks::loadAtHand(*work->track, work->cache, work->places.silenceFile, context);
            if (work->atHand || work->stop.load())
                return;
            // A device, a pipe, a folder or a file of /proc, /sys or /dev is
            // never a source: the user is told what it is and asked for the
            // file, as for a missing one.
            const QString source = work->track->getOrigName();
            work->unusable = FileKind::whyUnusable(source);
            work->sourceThere = !source.isEmpty() && QFileInfo(source).isFile() && !SystemFileSystem::contains(source);
        });
        return;
    }
    finish(true);
}

void ProjectMediaOpen::looked()
{
    const ProjectMediaWork &work = *d->work;
    if (work.atHand) {
        next();
        return;
    }
    const QString source = d->track->getOrigName();
    if (work.sourceThere) {
        qDebug() << "Original file exists. Converting..." << source;
        convert(source, ProjectTracks::audioStreamOfConvertedName(d->track->getName()), false);
        return;
    }
    qDebug() << "Original file does not exists." << QFileInfo(source).absoluteFilePath() << work.unusable;
    ask(work.unusable);
}

// Asks for a file in place of the track's source (after saying why the
// source is no media file, when it is there); the answer is looked at on
// the thread. No answer ends the open as cancelled.
void ProjectMediaOpen::ask(const QString &unusable)
{
    const QString source = d->track->getOrigName();
    d->file = source;
    setStep(Asking);
    // The dialogs run their own loops: the open may be given up, or this
    // object let go, before they return, and the program may be ending.
    const QPointer<ProjectMediaOpen> self(this);
    const auto goesOn = [this, &self] {
        if (self && !d->stopped && Termination::requested())
            stop();
        return self && !d->stopped;
    };
    if (!unusable.isEmpty())
        InputController::warnUser(tr("Open Project"),
                                  tr("The project's media \"%1\" %2, not a media file. Choose the file to use in its "
                                     "place.")
                                      .arg(displayName(source), unusable));
    if (!goesOn())
        return;
    const QString given = InputController::askForMissingFile(source, d->projectPath);
    if (!goesOn())
        return;
    if (given.isEmpty()) {
        qDebug() << "Cancel track selection.";
        d->cancelled = true;
        InputController::informUser(tr("Open Project"), tr("Open project has been cancelled"));
        if (self && !d->stopped)
            finish(false);
        return;
    }
    qDebug() << "Replace track with new file:" << given;
    d->file = given;
    const std::shared_ptr<ProjectMediaWork> work = d->work;
    work->file = given;
    run(Probing, [work] {
        work->unusable = whyNotMedia(work->file);
        if (work->unusable.isEmpty() && !work->stop.load())
            work->audio = InputController::audioTracksOf(work->file, work->places.cacheFolder, &work->stop);
    });
}

void ProjectMediaOpen::probed()
{
    const ProjectMediaWork &work = *d->work;
    const QPointer<ProjectMediaOpen> self(this);
    const auto goesOn = [this, &self] {
        if (self && !d->stopped && Termination::requested())
            stop();
        return self && !d->stopped;
    };
    if (!work.unusable.isEmpty()) {
        // Refused with what it is, and asked for again.
        InputController::warnUser(tr("Open Project"),
                                  tr("\"%1\" %2, not a media file.").arg(displayName(work.file), work.unusable));
        if (goesOn())
            ask(QString());
        return;
    }
    qDebug() << "Sound tracks of" << work.file << ":" << work.audio.size();
    setStep(Choosing);
    const int stream = InputController::chooseAudioTrack(work.audio, d->settings);
    if (!goesOn())
        return;
    d->track->setSource(d->track->getName(), d->track->getTrackIndex(), work.file);
    convert(work.file, stream, true);
}

void ProjectMediaOpen::convert(const QString &source, int audioStream, bool probedAudio)
{
    d->file = source;
    d->permille = 0;
    setStep(Converting);
    d->conversion = std::make_unique<ImportConversion>(source, audioStream);
    if (probedAudio)
        d->conversion->setProbedAudio(d->work->audio);
    connect(d->conversion.get(), &ImportConversion::converting, this, &ProjectMediaOpen::converting);
    connect(d->conversion.get(), &ImportConversion::progress, this, [this](int percent) {
        d->permille = qBound(0, percent, 100) * 10;
        emit stepChanged();
    });
    connect(d->conversion.get(), &ImportConversion::finished, this, &ProjectMediaOpen::converted);
    d->conversion->start();
}

void ProjectMediaOpen::converted(bool ok)
{
    if (d->stopped)
        return;
    d->permille = -1;
    if (!ok) {
        // Told as an import's failure is told; the caller has nothing more
        // to say.
        const QPointer<ProjectMediaOpen> self(this);
        InputController::warnUser(tr("Video Import"), d->conversion->failure());
        if (self && !d->stopped)
            finish(false);
        return;
    }
    const std::shared_ptr<ProjectMediaWork> work = d->work;
    work->track = d->track;
    work->file = d->conversion->convertedPath();
    work->source = d->file;
    qDebug() << "Converted." << work->file;
    run(Loading, [work] {
        // Another track that names this conversion finds it in the cache.
        const QString converted = QDir::cleanPath(work->file);
        work->cache << converted << converted + QStringLiteral(".finished");
        const int audio = InputController::convertedAudioTrackId(work->file, &work->stop);
        if (work->stop.load())
            return;
        work->track->loadFromFile(work->file, audio, work->source,
                                  MediaTrack::LoadContext{work->frameRate, &work->stop});
    });
}

void ProjectMediaOpen::loaded()
{
    if (!d->track->isLoaded())
        qWarning() << "The conversion of" << d->file << "did not load.";
    next();
}

void ProjectMediaOpen::run(Step step, const std::function<void()> &work)
{
    setStep(step);
    m_work.setFuture(QtConcurrent::run(m_thread.pool(), work));
}

void ProjectMediaOpen::setStep(Step step)
{
    d->step = step;
    emit stepChanged();
}

void ProjectMediaOpen::finish(bool found)
{
    setStep(Ended);
    emit finished(found);
}

void ProjectMediaOpen::stop()
{
    if (d->stopped)
        return;
    d->stopped = true;
    d->work->stop.store(true);
    // ffmpeg is killed and its unfinished output removed at once.
    if (d->conversion)
        d->conversion->cancel();
}

void ProjectMediaOpen::letGo(QObject *owner)
{
    stop();
    OwnThread::handOver(this, owner, m_work);
}

ProjectMediaOpen::Step ProjectMediaOpen::step() const { return d->step; }

int ProjectMediaOpen::permille() const { return d->permille; }

QString ProjectMediaOpen::file() const { return d->file; }

QSharedPointer<Media> ProjectMediaOpen::media() const { return d->media; }

const OptionsHolder &ProjectMediaOpen::settings() const { return d->settings; }

bool ProjectMediaOpen::wasCancelled() const { return d->cancelled; }

} // namespace TW
