/*
 * Opens a user-chosen file in a fixed order of steps. A worker task reads the first bytes and
 * probes the sound tracks. The caller's thread then has the user pick a track and runs the
 * conversion, and a second worker task builds the track from the converted file. Everything the
 * workers read or write sits in a MediaOpenWork held by both the object and each task, so a task
 * may outlive the object. The one future watcher's finished signal goes to inspected or loaded
 * depending on the step stored when the task ended, and stop() sets flags that both threads check.
 */
#include "io/MediaOpen.h"

#include "core/AudioTrackInfo.h"
#include "core/Options.h"
#include "core/OptionsHolder.h"
#include "core/Termination.h"
#include "io/ImportConversion.h"
#include "io/InputController.h"
#include "io/InputKind.h"
#include "io/OldProjectForm.h"
#include "model/Media.h"
#include "model/MediaTrack.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent>

#include <atomic>

namespace TW {

namespace {

// Paths shown to the user in messages use the platform's separators.
QString displayName(const QString &path) { return QDir::toNativeSeparators(path); }

} // namespace

// What the work on the thread reads and makes; shared with it, so that it
// may end after the open has gone.
struct MediaOpenWork
{
    QString path;
    QString cacheFolder;
    // Read by the worker between its steps and passed to the probes, so a given-up open ends
    // early.
    std::atomic<bool> stop{false};
    // Atomic because the worker stores Probing while the caller's thread reads and sets the other
    // steps.
    std::atomic<int> step{MediaOpen::Inspecting};
    // The first step's findings.
    InputKind kind;
    OldProjectForm form;
    bool oldProject = false;
    QString mediaPath;
    QVector<AudioTrackInfo> audio;
    // The last step's.
    QString converted;
    double projectRate = 0.0;
    float sourceRate = 0.0f;
    QSharedPointer<MediaTrack> track;
};

struct MediaOpen::Impl
{
    // The tasks capture copies of this pointer, so the work stays alive after Impl has gone.
    std::shared_ptr<MediaOpenWork> work = std::make_shared<MediaOpenWork>();
    QSharedPointer<Media> media{new Media};
    // Made here, on the caller's thread: its defaults read the program's
    // settings.
    OptionsHolder settings;
    std::unique_ptr<ImportConversion> conversion;
    // Stays -1 until convert stores 0.
    std::atomic<int> permille{-1};
    QString error;
    // Once true, the watcher's handler and converted return without sending anything more.
    bool stopped = false;
    bool running = false; // the work on the thread
};

MediaOpen::MediaOpen(const QString &path, QObject *parent) : QObject(parent), d(std::make_unique<Impl>())
{
    d->work->path = path;
    d->work->cacheFolder = Options::instance()->getPath(CacheFolder);
    d->media->setFilePath(path);
    // Both worker runs finish here. converted stores Loading before the second run, so any other
    // step means the first run has ended.
    connect(&m_work, &QFutureWatcher<void>::finished, this, [this] {
        d->running = false;
        if (d->stopped)
            return;
        if (step() == Loading)
            loaded();
        else
            inspected();
    });
}

MediaOpen::~MediaOpen()
{
    // Raising the stop flag first lets a running probe end sooner, and disconnecting keeps a late
    // finished from reaching this half-destroyed object.
    stop();
    m_work.disconnect(this);
}

void MediaOpen::start()
{
    // A second call, or a call after the first run has moved on, does nothing.
    if (d->running || step() != Inspecting)
        return;
    qDebug() << "Looking at the first bytes of" << d->work->path;
    d->running = true;
    const std::shared_ptr<MediaOpenWork> work = d->work;
    m_work.setFuture(QtConcurrent::run(m_thread.pool(), [work] {
        // The file may be held in the kernel (a stalled mount): once the
        // open is given up, nothing more is done, nor logged.
        work->kind = InputKind::of(work->path);
        // Checked after the read, which may block for a long time.
        if (work->stop.load())
            return;
        work->mediaPath = work->path;
        if (work->kind.kind == InputKind::OldProject) {
            // Its media file is what is opened, with the project's values.
            QString error;
            if (!InputKind::readOldProject(work->path, &work->form, &error)) {
                // A failed read of the old project is turned into Refused, so inspected reports it
                // with the reader's error like any other refusal.
                work->kind = InputKind{InputKind::Refused, error};
                return;
            }
            work->oldProject = true;
            work->mediaPath = work->form.mediaPath;
        } else if (work->kind.kind != InputKind::Media) {
            return;
        }
        if (work->stop.load())
            return;
        // Only the atomic is stored here; stepChanged is not emitted from the worker.
        work->step.store(Probing);
        work->audio = InputController::audioTracksOf(work->mediaPath, work->cacheFolder, &work->stop);
    }));
}

void MediaOpen::inspected()
{
    const MediaOpenWork &work = *d->work;
    switch (work.kind.kind) {
    case InputKind::Refused:
        finish(false, work.kind.error);
        return;
    case InputKind::XmlProject:
        setStep(Ended);
        emit isXmlProject();
        return;
    case InputKind::OldProject:
    case InputKind::Media:
        break;
    }
    if (work.oldProject)
        qDebug() << "Project of the old form" << work.path << "names" << work.mediaPath << work.form.pitch
                 << work.form.tempo << work.form.loopStart << work.form.loopEnd;
    qDebug() << "Sound tracks of" << work.mediaPath << ":" << work.audio.size();
    setStep(Choosing);
    // The choice may be a dialog, whose own loop runs meanwhile: the open
    // may be given up, or this object let go, before it returns.
    const QPointer<MediaOpen> self(this);
    const int stream = InputController::chooseAudioTrack(work.audio, d->settings);
    // The QPointer notices deletion during the dialog, and stopped notices a stop; either ends the
    // open silently.
    if (!self || d->stopped)
        return;
    if (Termination::requested()) {
        qDebug() << "The program is ending: no conversion of" << work.mediaPath;
        stop();
        return;
    }
    convert(stream);
}

void MediaOpen::convert(int audioStream)
{
    const MediaOpenWork &work = *d->work;
    qDebug() << "Loading video file at" << work.mediaPath;
    setStep(Converting);
    d->permille.store(0);
    d->conversion = std::make_unique<ImportConversion>(work.mediaPath, audioStream);
    d->conversion->setProbedAudio(work.audio);
    connect(d->conversion.get(), &ImportConversion::progress, this, [this](int percent) {
        // The percent is clamped and scaled by ten: 37 becomes 370, and 150 becomes 1000.
        d->permille.store(qBound(0, percent, 100) * 10);
        emit stepChanged();
    });
    connect(d->conversion.get(), &ImportConversion::finished, this, &MediaOpen::converted);
    d->conversion->start();
}

void MediaOpen::converted(bool ok)
{
    if (d->stopped)
        return;
    if (!ok) {
        // Told here as an import's failure is told; the caller has nothing
        // more to say.
        InputController::warnUser(tr("Video Import"), d->conversion->failure());
        // The error is left empty because the user has already been warned.
        finish(false);
        return;
    }
    const VideoInputFile conversion = d->conversion->result();
    InputController::takeConversion(conversion, d->settings);
    setStep(Loading);
    MediaOpenWork &work = *d->work;
    work.converted = conversion.outputPath;
    // Read only after takeConversion has been given the settings.
    work.projectRate = double(d->settings.m_fps);
    work.sourceRate = conversion.fps;
    // Marks the second worker run, which the watcher's handler clears when it ends.
    d->running = true;
    const std::shared_ptr<MediaOpenWork> shared = d->work;
    m_work.setFuture(QtConcurrent::run(m_thread.pool(), [shared] {
        shared->track = InputController::trackOfConversion(shared->converted, shared->projectRate, shared->sourceRate,
                                                           &shared->stop);
    }));
}

void MediaOpen::loaded()
{
    const MediaOpenWork &work = *d->work;
    const QSharedPointer<MediaTrack> track = work.track;
    // A missing or unloaded track, or one with no length, fails the open.
    if (!track || !track->isLoaded() || track->getDuration() <= Time(0)) {
        finish(false, tr("\"%1\" holds nothing that can be played.").arg(displayName(work.mediaPath)));
        return;
    }
    d->media->addTrack(track);
    // The track's source is the absolute path of the file opened (for an old project, the media it
    // names), not the converted file.
    track->setSource(track->getName(), track->getTrackIndex(), QFileInfo(work.mediaPath).absoluteFilePath());
    if (work.oldProject)
        work.form.applyTo(*d->media, d->settings);
    finish(true);
}

void MediaOpen::finish(bool opened, const QString &error)
{
    d->error = error;
    setStep(Ended);
    emit finished(opened);
}

void MediaOpen::setStep(Step step)
{
    d->work->step.store(step);
    emit stepChanged();
}

void MediaOpen::stop()
{
    // Repeated calls do nothing.
    if (d->stopped)
        return;
    d->stopped = true;
    d->work->stop.store(true);
    // ffmpeg is killed and its unfinished output removed at once.
    if (d->conversion)
        d->conversion->cancel();
}

void MediaOpen::letGo(QObject *owner)
{
    stop();
    // Hands the object to owner without waiting for the worker.
    OwnThread::handOver(this, owner, m_work);
}

QString MediaOpen::path() const { return d->work->path; }

MediaOpen::Step MediaOpen::step() const { return Step(d->work->step.load()); }

int MediaOpen::permille() const { return d->permille.load(); }

QSharedPointer<Media> MediaOpen::media() const { return d->media; }

const OptionsHolder &MediaOpen::settings() const { return d->settings; }

QString MediaOpen::errorString() const { return d->error; }

} // namespace TW
