#include "app/ProjectSession.h"

#include "app/ControllerContext.h"
#include "app/PlaybackScreenSaver.h"
#include "app/MainController.h"
#include "app/SaveLeftovers.h"
#include "core/Options.h"
#include "core/OptionsHolder.h"
#include "core/ProgressMonitor.h"
#include "core/RawFileName.h"
#include "core/Singleton.h"
#include "core/Termination.h"
#include "core/Util.h"
#include "core/VideoInputStorage.h"
#include "io/CacheCleaner.h"
#include "io/InputController.h"
#include "io/MediaOpen.h"
#include "io/ProjectMediaOpen.h"
#include "io/ProjectRead.h"
#include "io/ProjectWrite.h"
#include "io/ResourceManager.h"
#include "model/Media.h"
#include "model/MediaTimeLine.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"
#include "model/Project.h"
#include "model/ProjectWriter.h"
#include "model/VideoLoop.h"
#include "model/VideoMarker.h"
#include "playback/MediaPlayer.h"
#include "ui/EditVideoWidget.h"
#include "ui/MainWindow.h"
#include "ui/OpeningBar.h"
#include "ui/TimeAreaWidget.h"
#include "ui/TimelineViewportWidget.h"
#include "ui/TimelineWidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUndoStack>

#include <algorithm>

namespace TW {

struct ProjectSession::MarksToShow
{
    QVector<QSharedPointer<VideoMarker>> bookmarks;
    QVector<QSharedPointer<VideoLoop>> loops;
    qsizetype next = 0;
    bool rulerUpdates = true;
    // The progress counts the loops (it counted the bookmarks).
    bool countingLoops = false;
};

ProjectSession::ProjectSession(ControllerContext &context) : c(context)
{
    m_readProgress.setInterval(100);
    QObject::connect(&m_readProgress, &QTimer::timeout, [this] {
        if (m_media)
            showOpenStep();
        if (!m_read || !c.mainWindow)
            return;
        if (m_read->step() == ProjectRead::Reading)
            c.mainWindow->getOpeningBar()->setStep(MainController::tr("reading the project"), m_read->permille());
        else
            c.mainWindow->getOpeningBar()->setStep(MainController::tr("finding its media"), -1);
    });
    m_saveProgress.setInterval(100);
    QObject::connect(&m_saveProgress, &QTimer::timeout, [this] {
        if (!m_write)
            return;
        Singleton<ProgressMonitor>::instance()->updateProgress(m_write->permille());
        // Saved before another file is opened: the open's first step.
        if (isOpening() && !m_read && c.mainWindow && c.mainWindow->isOpening())
            c.mainWindow->getOpeningBar()->setStep(MainController::tr("saving the open project"), m_write->permille());
    });
    m_marksTimer.setInterval(0);
    m_marksTimer.setSingleShot(true);
    QObject::connect(&m_marksTimer, &QTimer::timeout, [this] { showNextMarks(); });
    m_leftovers = std::make_unique<SaveLeftovers>();
}

// A read, a write or a look for leftovers still running is stopped and
// waited for a bounded time (milliseconds, unless the kernel holds it): a
// read must not outlive the program's objects it logs to.
ProjectSession::~ProjectSession() = default;

bool ProjectSession::isOpening() const { return !c.openingName.isEmpty(); }

void ProjectSession::beginOpening(const QString &fileName, bool cancellable)
{
    c.openingName = fileName;
    if (!c.mainWindow)
        return;
    c.mainWindow->setOpening(true);
    OpeningBar *bar = c.mainWindow->getOpeningBar();
    bar->begin(fileName);
    bar->setCancellable(cancellable);
}

void ProjectSession::endOpening()
{
    m_readProgress.stop();
    m_marksTimer.stop();
    m_marks.reset();
    m_playWhenOpen = false;
    c.openingName.clear();
    if (c.mainWindow) {
        c.mainWindow->getOpeningBar()->end();
        c.mainWindow->setOpening(false);
    }
    c.openingEnded();
}

bool ProjectSession::cancelOpen()
{
    if (!isOpening())
        return true;
    if (!m_read && !m_media && !m_find)
        return false; // the project is being replaced: that goes to its end
    qDebug() << "The open of" << c.openingName << "is cancelled; the project stays as it was.";
    const QString name = QFileInfo(c.openingName).fileName();
    // The read ends by itself within milliseconds; nothing waits for it
    // here (the controller, its owner now, does when it goes, for a bounded
    // time), and what it read is dropped. A conversion running is ended at
    // once and leaves nothing of its output.
    if (m_read)
        m_read.release()->letGo(c.owner);
    if (m_media)
        m_media.release()->letGo(c.owner);
    if (m_find)
        m_find.release()->letGo(c.owner);
    endOpening();
    c.showStatus(MainController::tr("The open of \"%1\" was cancelled.").arg(name));
    return true;
}

void ProjectSession::setWindowTitle()
{
    if (!c.mainWindow)
        return;
    OptionsHolder *o = Singleton<OptionsHolder>::instance();
    const QString fileName = QFileInfo(c.media()->getFilePath()).fileName();
    const QString size = Util::getSizeString(Util::getTotalSize(c.media()->getTrackFragments()));
    c.mainWindow->setWindowTitle(MainController::makeWindowTitle(
        QCoreApplication::applicationName(), fileName, size, o->m_videoWidth, o->m_videoHeight, o->m_originalfps,
        o->m_originalvideoBitRate, o->m_originalaudioSampleRate));
}

void ProjectSession::resetWindowView()
{
    c.mainWindow->getTimeline()->getViewport()->resetZoom();
    c.mainWindow->setCurrentFrame(0);
    c.mainWindow->clearSelection();
    c.mainWindow->updateTempoPitch();
    c.mainWindow->setZoom(0.0f);
}

void ProjectSession::copyTrackFlags()
{
    const QSharedPointer<MediaTimeLine> timeline = c.media()->getTimeline();
    if (!timeline)
        return;
    c.mainWindow->setVideoLocked(timeline->isVideoLocked());
    c.mainWindow->setAudioLocked(timeline->isAudioLocked());
    c.mainWindow->setVideoPlayable(timeline->isVideoPlayable());
    c.mainWindow->setAudioPlayable(timeline->isAudioPlayable());
}

void ProjectSession::openSucceeded(const QString &fileName)
{
    qDebug() << "Input controller executed.";
    c.player->seek(0, true, true);
    c.player->openMedia(c.media());
    qDebug() << "Updating timeline";
    c.owner->updateTimeline();
    qDebug() << "Updating main window";
    resetWindowView();
    copyTrackFlags();
    if (const QSharedPointer<MediaTimeLine> timeline = c.media()->getTimeline()) {
        c.player->setVideoEnabled(timeline->isVideoPlayable());
        c.player->setAudioEnabled(timeline->isAudioPlayable());
    }
    // The project's volume is what the volume slider was left at.
    const float volume = qBound(0.0f, c.project->settings().getProjectVolume(), 100.0f);
    c.project->setVolume(volume);
    c.mainWindow->getEditVideoWidget()->setVolume(volume);
    setWindowTitle();
    Options::instance()->addOpenedFile(fileName);
    c.mainWindow->setOpenedFiles(Options::instance()->getOpenedFiles());
    c.clearUndoStack();
    OptionsHolder *o = Singleton<OptionsHolder>::instance();
    c.mainWindow->setSizeOriginal(QSize(o->m_originalvideoWidth, o->m_originalvideoHeight));

    ProgressMonitor *progress = Singleton<ProgressMonitor>::instance();
    progress->startProgress(0, 1, 0, MainController::tr("Processing project..."));
    // The ruler is painted once with all its handles, not at each step
    // the progress bar shows (thousands of handles take long to paint).
    // They are added in slices from the event loop, which goes on answering
    // the user between them.
    m_marks = std::make_unique<MarksToShow>();
    TimeAreaWidget *ruler = c.mainWindow->getTimeArea();
    m_marks->rulerUpdates = ruler->updatesEnabled();
    ruler->setUpdatesEnabled(false);
    qDebug() << "Updating bookmarks";
    c.mainWindow->clearBookmarks();
    c.mainWindow->clearLoops();
    c.mainWindow->clearTmpLoops();
    if (const QSharedPointer<MediaTimeLine> timeline = c.media()->getTimeline()) {
        m_marks->bookmarks = timeline->getMarkers();
        m_marks->loops = timeline->getLoops();
    }
    // The range becomes 0 .. the number of bookmarks (it started as 0 .. 1).
    progress->updateProgress(0, int(m_marks->bookmarks.size()) - 1, 0);
    if (c.mainWindow->isOpening()) {
        OpeningBar *bar = c.mainWindow->getOpeningBar();
        bar->setStep(MainController::tr("showing its bookmarks and loops"), 0);
        bar->setNotCancellable(MainController::tr("The project is open; its bookmarks and loops are being shown."));
    }
    showNextMarks();
}

// One slice of the opened project's bookmarks, then of its loops; the
// last slice ends the open.
void ProjectSession::showNextMarks()
{
    if (!m_marks)
        return;
    // A slice is short enough that a click waits for it unnoticed.
    constexpr qint64 SliceMilliseconds = 12;
    QElapsedTimer slice;
    slice.start();
    ProgressMonitor *progress = Singleton<ProgressMonitor>::instance();
    MarksToShow &marks = *m_marks;
    const qsizetype bookmarks = marks.bookmarks.size();
    const qsizetype all = bookmarks + marks.loops.size();
    while (marks.next < all) {
        if (marks.next >= bookmarks && !marks.countingLoops) {
            qDebug() << "Updating loops";
            progress->updateProgress(int(bookmarks));
            progress->updateProgress(0, int(marks.loops.size()) - int(bookmarks), -int(bookmarks));
            marks.countingLoops = true;
        }
        // Once the program is ending the rest is not shown.
        if (Termination::requested()) {
            qDebug() << "The program is ending:" << all - marks.next << "bookmarks and loops are not shown.";
            marks.next = all;
            break;
        }
        if (marks.next < bookmarks)
            c.mainWindow->addBookmark(marks.bookmarks.at(marks.next));
        else
            c.mainWindow->addLoop(marks.loops.at(marks.next - bookmarks));
        ++marks.next;
        if (marks.next % 256 == 0 && slice.elapsed() >= SliceMilliseconds)
            break;
    }
    if (marks.next < all) {
        progress->updateProgress(int(marks.next < bookmarks ? marks.next : marks.next - bookmarks));
        if (c.mainWindow->isOpening())
            c.mainWindow->getOpeningBar()->setStep(MainController::tr("showing its bookmarks and loops"),
                                                   int(1000 * marks.next / all));
        m_marksTimer.start();
        return;
    }
    progress->updateProgress(int(marks.countingLoops ? marks.loops.size() : bookmarks));
    c.mainWindow->getTimeArea()->setUpdatesEnabled(marks.rulerUpdates);
    progress->stopProgress();
    const bool play = m_playWhenOpen;
    endOpening();
    if (play)
        c.owner->onPlayVideo();
}

void ProjectSession::openFailed()
{
    c.project->setMedia(QSharedPointer<Media>(new Media));
    // The old player lets go of what it played and goes; the replacement
    // draws into the same view and reports its position to the window
    // like the first one.
    c.player->openMedia(c.media());
    c.player = QSharedPointer<MediaPlayer>(new MediaPlayer);
    c.player->setRenderingWidget(c.mainWindow->getRenderingWidget());
    c.connectPlayer();
    if (c.screenSaver)
        c.screenSaver->followPlayer();
    c.player->setPlaybackSettings(c.project->playbackSettings());
    c.owner->updateTimeline();
    resetWindowView();
    c.mainWindow->setDuration(QTime(0, 0), 0.0);
    TimelineViewportWidget *viewport = c.mainWindow->getTimeline()->getViewport();
    viewport->resize(1, viewport->height());
    copyTrackFlags();
    c.mainWindow->setWindowTitle(QCoreApplication::applicationName());
    c.clearUndoStack();
    OptionsHolder *o = Singleton<OptionsHolder>::instance();
    c.mainWindow->setSizeOriginal(QSize(o->m_originalvideoWidth, o->m_originalvideoHeight));
    c.mainWindow->clearBookmarks();
    c.mainWindow->clearLoops();
    c.mainWindow->clearTmpLoops();
}

// Starts writing the project to path beside the window; then, when given,
// follows with whether the file was written. The file is replaced only by a
// finished write, so a failure leaves the previous file as it was, and the
// project keeps its former path; a save the writer refuses (more than a
// project may hold) says why and writes nothing.
void ProjectSession::saveProject(const QString &path, const std::function<void(bool)> &then)
{
    qDebug() << "Saving project to" << path;
    // What is written is the project as it is now: the write reads its copy
    // of the values while the window goes on (and nothing that would change
    // them is taken meanwhile).
    std::shared_ptr<const ProjectWriter::Snapshot> snapshot =
        ProjectWriter::snapshot(*c.media(), *Singleton<OptionsHolder>::instance(), path);
    const QString refused = ProjectWriter::limitProblem(*snapshot);
    if (!refused.isEmpty()) {
        tellNotSaved(path, refused);
        if (then)
            then(false);
        return;
    }
    c.savingName = path;
    m_afterSave = then;
    m_write = std::make_unique<ProjectWrite>(std::move(snapshot), path);
    QObject::connect(m_write.get(), &ProjectWrite::finished, c.owner, [this](bool written) { saveFinished(written); });
    // The progress shows before the write starts: its start may let pending
    // events through, and the write's end must not be among them.
    Singleton<ProgressMonitor>::instance()->startProgress(0, 1000, 0, MainController::tr("Saving project..."));
    m_saveProgress.start();
    m_write->start();
}

void ProjectSession::saveFinished(bool written)
{
    m_saveProgress.stop();
    const std::unique_ptr<ProjectWrite> done = std::move(m_write);
    const std::function<void(bool)> then = std::move(m_afterSave);
    m_afterSave = nullptr;
    c.savingName.clear();
    Singleton<ProgressMonitor>::instance()->stopProgress();
    const QString path = done->path();
    if (written) {
        c.media()->setFilePath(path);
        setWindowTitle();
        c.undoStack->setClean();
        qDebug() << "Project file is saved.";
        m_leftovers->removeBeside(path);
    } else {
        tellNotSaved(path, done->errorString());
    }
    if (then)
        then(written);
}

void ProjectSession::tellNotSaved(const QString &path, const QString &problem)
{
    qWarning() << "Failed to save the project:" << problem;
    QMessageBox::warning(
        c.mainWindow, MainController::tr("Save project"),
        MainController::tr("The project could not be saved to \"%1\": %2").arg(QDir::toNativeSeparators(path), problem),
        QMessageBox::Ok);
}

bool ProjectSession::isSaving() const { return m_write != nullptr; }

void ProjectSession::giveUpSave()
{
    if (!m_write)
        return;
    qDebug() << "The save to" << m_write->path() << "is given up; the file stays as it was.";
    m_saveProgress.stop();
    // Not waited for: its file is given up within milliseconds, unless the
    // file system holds it; then the controller's end waits for it a
    // bounded time.
    m_write.release()->letGo(c.owner);
    c.savingName.clear();
    Singleton<ProgressMonitor>::instance()->stopProgress();
    const std::function<void(bool)> then = std::move(m_afterSave);
    m_afterSave = nullptr;
    if (then)
        then(false);
}

// Asks for a project file name; empty when none was given (or the project
// is empty).
QString ProjectSession::askSavePath()
{
    if (c.projectEmpty())
        return QString();
    Options *options = Options::instance();
    QFileDialog dialog(c.mainWindow, QString(), QString(), QString());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowTitle(MainController::tr("Save project"));
    dialog.setNameFilter(QStringLiteral("Tarnwell Project (*.twp)"));
    if (options->getAlwaysOnTop())
        dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowStaysOnTopHint);
    const QString lastFolder = options->getLastPath(SaveProjectFolder);
    dialog.setDirectory(lastFolder.isEmpty() ? options->getPath(SaveProjectFolder) : lastFolder);

    QString path;
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        path = dialog.selectedFiles().first();
        if (!path.endsWith(QLatin1String(ProjectSuffix)))
            path += QLatin1String(ProjectSuffix);
    }
    options->setLastPath(SaveProjectFolder, dialog.directory().absolutePath());
    return path;
}

// Asks for a project file name and saves there; then follows as for
// saveProject (false when no name was given).
void ProjectSession::saveProjectAs(const std::function<void(bool)> &then)
{
    const QString path = askSavePath();
    if (!path.isEmpty())
        saveProject(path, then);
    else if (then)
        then(false);
}

// The conversions the open project plays, once it is saved as a project; a
// media file opened as it is, or a project never saved, leaves nothing that
// names them after the program ends.
QSet<QString> ProjectSession::filesOfOpenProject() const
{
    QSet<QString> files;
    const QString path = c.media()->getFilePath();
    if (!path.endsWith(QLatin1String(ProjectSuffix), Qt::CaseInsensitive) || !QFileInfo(path).isFile())
        return files;
    for (const auto &fragment : c.media()->getTrackFragments())
        if (fragment->track)
            files.insert(CacheCleaner::normalized(fragment->track->getName()));
    return files;
}

// Removes the conversions that no project uses: those saved in the
// project folder, those in the recent files (a project saved elsewhere)
// and the open one, if it is saved.
void ProjectSession::clearVideoCache()
{
    qDebug() << "Clearing video cache.";
    Options *options = Options::instance();
    QStringList projects = Util::getFiles(options->getPath(SaveProjectFolder), {QStringLiteral("*.twp")}, true);
    for (const QString &recent : options->getOpenedFiles())
        if (recent.endsWith(QLatin1String(ProjectSuffix), Qt::CaseInsensitive) && QFileInfo(recent).isFile())
            projects << recent;
    projects.removeDuplicates();
    qDebug() << "Found projects:" << projects;
    qDebug() << "Cached videos:"
             << QDir(options->getPath(CacheFolder)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    const QSet<QString> used = CacheCleaner::filesUsedBy(projects) + filesOfOpenProject();
    const QString cache = options->getPath(CacheFolder);
    const QStringList removed = CacheCleaner::clearUnused(cache, used);
    qDebug() << "Removed from the cache:" << removed;
    // What the temporary folder holds for a conversion (its waveform, an
    // extracted sound) goes with it.
    for (const QString &name : removed)
        if (name.endsWith(QLatin1String(".avi")))
            ResourceManager::clearCached(cache + QDir::separator() + name);
}

bool ProjectSession::confirmClose()
{
    // Closing gives a save under way up: the file stays as it was, and the
    // changes count as not saved.
    giveUpSave();
    // Closing while a project opens gives the open up: what was open was
    // given up (or saved) when the open began.
    if (isOpening() && cancelOpen())
        return true;
    if (c.projectEmpty() || c.undoStack->isClean())
        return true;
    const QMessageBox::StandardButton answer = QMessageBox::question(
        c.mainWindow, MainController::tr("Close project"),
        MainController::tr("The project has changes that are not saved. Do you want to save them before closing?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Discard)
        return true;
    if (answer != QMessageBox::Save || c.refuses(WindowCommand::Save))
        return false;
    // The window closes once the changes are written; until then it stays.
    const auto closeWhenSaved = [this](bool saved) {
        if (saved && c.mainWindow)
            c.mainWindow->close();
    };
    const QString path = c.media()->getFilePath();
    if (!path.isEmpty() && path.endsWith(QLatin1String(ProjectSuffix)))
        saveProject(path, closeWhenSaved);
    else
        saveProjectAs(closeWhenSaved);
    return false;
}

void ProjectSession::openFile(const QString &name, bool play)
{
    qDebug() << "MainController::openFile" << name;
    qDebug() << "Opening file" << name;
    if (name.isEmpty()) {
        qDebug() << "Empty filename";
        return;
    }
    // Projects, recent files and sources keep absolute paths: they must
    // not depend on the folder the program was started in.
    QString fileName = QFileInfo(name).absoluteFilePath();
    // A name that is not valid UTF-8 reaches us decoded with replacement
    // characters: the file is opened through a link with a valid name.
    if (!QFileInfo::exists(fileName)) {
        const QString openable = RawFileName::openablePath(fileName);
        if (!openable.isEmpty())
            fileName = openable;
    }
    if (!QFileInfo::exists(fileName)) {
        qWarning() << "File does not exist:" << fileName;
        QMessageBox::warning(
            c.mainWindow, MainController::tr("Open file"),
            MainController::tr("The file \"%1\" does not exist.").arg(QDir::toNativeSeparators(fileName)),
            QMessageBox::Ok);
        return;
    }
    // One open at a time: another asked for meanwhile (the toolbar, a
    // recent file, a drop) is answered on screen.
    if (c.refuses(WindowCommand::OpenFile, fileName)) {
        qDebug() << "Another file is being opened; refused:" << fileName;
        return;
    }
    if (!c.projectEmpty() && !c.undoStack->isClean()) {
        if (QMessageBox::question(c.mainWindow, MainController::tr("Open new file"),
                                  MainController::tr("Do you want to close current project?"),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
            return;
        if (QMessageBox::question(c.mainWindow, MainController::tr("Save project"),
                                  MainController::tr("Do you want to save current project before closing?"),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes) {
            saveThenOpen(fileName, play);
            return;
        }
    }
    openNow(fileName, play);
}

// The user wants the edits kept: the open begins with the save, and without
// a saved copy the project stays open.
void ProjectSession::saveThenOpen(const QString &fileName, bool play)
{
    const QString path = askSavePath();
    if (path.isEmpty()) {
        qDebug() << "The project was not saved; the open is abandoned.";
        return;
    }
    beginOpening(fileName, false);
    if (c.mainWindow) {
        OpeningBar *bar = c.mainWindow->getOpeningBar();
        bar->setStep(MainController::tr("saving the open project"), 0);
        bar->setNotCancellable(MainController::tr("The open project is being saved; the open follows."));
    }
    saveProject(path, [this, fileName, play](bool saved) {
        if (saved) {
            openNow(fileName, play);
            return;
        }
        qDebug() << "The project was not saved; the open is abandoned.";
        endOpening();
    });
}

void ProjectSession::openNow(const QString &fileName, bool play)
{
    // Opened beside the window; the open project stays as it is until the
    // new one is taken. Nothing of it plays meanwhile.
    beginOpening(fileName, true);
    m_playWhenOpen = play;
    if (c.player && !c.projectEmpty())
        c.player->pause();
    startOpen(fileName);
}

void ProjectSession::startRead(const QString &fileName)
{
    m_read = std::make_unique<ProjectRead>(fileName);
    QObject::connect(m_read.get(), &ProjectRead::finished, c.owner, [this](bool read) { readFinished(read); });
    m_readProgress.start();
    m_read->start();
}

// The project's file has been read: the open project is replaced by it once
// its media are found again (converted anew or asked for when missing,
// beside the window: findMedia).
void ProjectSession::readFinished(bool read)
{
    m_readProgress.stop();
    const std::unique_ptr<ProjectRead> done = std::move(m_read);
    const QString fileName = done->path();
    if (!read) {
        failAndTell(fileName, done->errorString());
        return;
    }
    const QSharedPointer<Media> loaded = done->media();
    if (ProjectMediaOpen::needed(*loaded)) {
        findMedia(fileName, loaded, done->settings(), done->absentSettings());
        return;
    }
    if (c.mainWindow) {
        OpeningBar *bar = c.mainWindow->getOpeningBar();
        bar->setStep(MainController::tr("showing it"), -1);
        bar->setNotCancellable(MainController::tr("The project is being shown; it can no longer be cancelled."));
    }
    replaceProject(fileName, loaded, [&](InputController &input) {
        return input.adoptRead(done->settings(), done->absentSettings(), true);
    });
}

// The project's media are found again (converted anew or asked for when
// missing) into loaded and settings of its own; only then does the player
// let go of the open project, whose settings are replaced. A file that does
// not open leaves a fresh empty project; a Cancel (of a conversion, of the
// search for a missing file) leaves the open project as it was.
void ProjectSession::replaceProject(const QString &fileName, const QSharedPointer<Media> &loaded,
                                    const std::function<bool(InputController &)> &load)
{
    OptionsHolder settings;
    bool opened = false;
    bool cancelled = false;
    QString problem;
    {
        InputController input(fileName, loaded, settings);
        opened = load(input);
        if (!opened) {
            problem = input.errorString();
            cancelled = input.wasCancelled();
        }
    }
    if (cancelled) {
        keepAfterCancel(fileName);
        return;
    }
    if (!opened) {
        failAndTell(fileName, problem);
        return;
    }
    c.player->resetMedia();
    c.project->settingsForLoading() = settings;
    c.project->setMedia(loaded);
    if (loaded->getFilePath() == fileName && fileName.endsWith(QLatin1String(ProjectSuffix)))
        m_leftovers->removeBeside(fileName);
    openSucceeded(fileName);
    // The project before it and its players are gone by now.
    Util::releaseFreeMemory();
}

void ProjectSession::failAndTell(const QString &fileName, const QString &problem)
{
    qWarning() << "Failed to open file" << fileName;
    // Whatever a read that stopped half way set is dropped with it.
    c.player->resetMedia();
    c.project->settingsForLoading().reset();
    openFailed();
    endOpening();
    Util::releaseFreeMemory();
    // The reason is told here unless the import told it already (its
    // cancellations and failed conversions have their own boxes).
    if (!problem.isEmpty()) {
        qDebug() << problem;
        QMessageBox::warning(c.mainWindow, MainController::tr("Open file"), problem, QMessageBox::Ok);
    }
}

void ProjectSession::saveCurrentProject()
{
    logSlot("saveCurrentProject");
    // Saving writes what the project holds; while a file opens, it is
    // about to be replaced or holds half of something.
    if (c.refuses(WindowCommand::Save))
        return;
    const QString path = c.media()->getFilePath();
    // A project opened from a media file carries the media file's path.
    if (!path.isEmpty() && path.endsWith(QLatin1String(ProjectSuffix)))
        saveProject(path, {});
    else
        saveProjectAs({});
}

void ProjectSession::saveCurrentProjectAs()
{
    logSlot("saveCurrentProjectAs");
    if (c.refuses(WindowCommand::Save))
        return;
    saveProjectAs({});
}

void ProjectSession::clearCachedData(const QString &path)
{
    qDebug() << "MainController::clearCachedData" << path;
    // The open project's conversion stays, whatever file it came from.
    const QString name = VideoInputStorage::contentName(path);
    if (name.isEmpty())
        return;
    const QSet<QString> open = filesOfOpenProject();
    for (const QString &file : open) {
        if (QFileInfo(file).fileName().startsWith(name)) {
            qWarning() << "The open project uses the conversion of" << path << "; it is kept.";
            return;
        }
    }
    const QString converted = VideoInputStorage::deleteCached(path);
    qDebug() << converted;
    ResourceManager::clearCached(converted);
}
} // namespace TW
