/*
 * Receives every user command from the window and hands it to a part: ProjectSession for opening
 * and saving, EditController for edits, TransportController for playback and zoom,
 * TimelinePictures for the timeline's images, with dialogs, help, export and printing handled
 * here. Impl owns the project and one ControllerContext that all these parts share by reference;
 * its fields are filled in the Impl constructor's body, after the parts were built with it. exec
 * builds the window, wires it, reads the command line, shows the window and queues the launch
 * file's open. release runs next and ends jobs, saves, opens and playback before the destructor
 * takes the rest down.
 */
#include "app/MainController.h"

#include "app/AspectRatioCommand.h"
#include "app/ControllerContext.h"
#include "app/EditController.h"
#include "app/ExportController.h"
#include "app/PlaybackScreenSaver.h"
#include "app/ProjectSession.h"
#include "app/ProjectSubscriptions.h"
#include "app/SnifferController.h"
#include "app/TimelinePictures.h"
#include "app/TransportController.h"
#include "app/WindowActions.h"
#include "core/Logger.h"
#include "core/Options.h"
#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "core/Time.h"
#include "core/Util.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/ConvertProgressDialog.h"
#include "dialogs/PrintDialog.h"
#include "dialogs/SizeCustomDialog.h"
#include "dialogs/TrackSelectionDialog.h"
#include "io/SnaphotExtractor.h"
#include "model/Media.h"
#include "model/MediaTimeLine.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"
#include "model/Project.h"
#include "model/VideoLoop.h"
#include "playback/MediaPlayer.h"
#include "ui/MainWindow.h"
#include "ui/OpeningBar.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QProcess>
#include <QScreen>
#include <QThreadPool>
#include <QUndoCommand>
#include <QUndoStack>
#include <QUrl>

namespace TW {

namespace {

// Callers check the result for null before use.
Logger *logger() { return Singleton<Logger>::instance(); }

} // namespace

struct MainController::Impl
{
    // Members are built in declaration order, so ctx already exists when session, edits, pictures
    // and transport receive it; its pointers are set only in the body below.
    explicit Impl(MainController *owner)
        : session(ctx), edits(ctx), pictures(std::make_unique<TimelinePictures>(ctx)), transport(ctx)
    {
        ctx.owner = owner;
        ctx.project = &project;
        ctx.player = QSharedPointer<MediaPlayer>(new MediaPlayer);
        ctx.player->setPlaybackSettings(project.playbackSettings());
        // The stack has no Qt parent; the Impl destructor clears and deletes it.
        ctx.undoStack = new QUndoStack;
        // Commands built without a project, such as PasteSegmentCommand's two-argument
        // constructor, take this one through Project::current().
        Project::setCurrent(&project);
        // The edits obey the window's lock switches.
        project.setLockSource([this] {
            // Read anew at each edit; before exec has made the window, both locks read as off.
            return Project::TrackLocks{ctx.mainWindow && ctx.mainWindow->isVideoLocked(),
                                       ctx.mainWindow && ctx.mainWindow->isAudioLocked()};
        });
        subscribeToProject(ctx);
        // Built after the project's subscriptions, and published through ctx so the other parts
        // can reach it.
        screenSaver = std::make_unique<PlaybackScreenSaver>(ctx);
        ctx.screenSaver = screenSaver.get();
    }

    ~Impl()
    {
        // The screen saver is let go first: the program is ending.
        ctx.screenSaver = nullptr;
        screenSaver.reset();
        // Picture jobs may still run; their results have nowhere to go.
        pictures.reset();
        // The window goes before the undo stack; the stack is emptied first, which deletes the
        // commands it holds.
        delete ctx.mainWindow;
        ctx.mainWindow = nullptr;
        ctx.undoStack->clear();
        delete ctx.undoStack;
        ctx.undoStack = nullptr;
    }

    // Needs ctx.mainWindow, so it is called from exec only after the window exists.
    void connectSignals()
    {
        if (ctx.player)
            ctx.connectPlayer();
        // The window's Undo and Redo enablement follows the stack from now on.
        QObject::connect(ctx.undoStack, &QUndoStack::canRedoChanged, ctx.mainWindow, &MainWindow::setCanRedo);
        QObject::connect(ctx.undoStack, &QUndoStack::canUndoChanged, ctx.mainWindow, &MainWindow::setCanUndo);
        // Commands travel queued, so their pointer type must be known to the meta system.
        qRegisterMetaType<QUndoCommand *>("QUndoCommand*");
        // Queued: a command the window emits runs on a later turn of the event loop, after the
        // emitting code has returned.
        QObject::connect(ctx.mainWindow, &MainWindow::execute, ctx.owner, &MainController::onExecute,
                         Qt::QueuedConnection);
    }

    // Three kinds of argument: "-p x y" places the window, "-log" toggles logging, and any other
    // argument after the program name becomes the file to open, the last one winning. For "prog -p
    // 100 200 a.mp4" the window goes to (100, 200) and a.mp4 opens.
    void parseCmdArgs()
    {
        const QStringList args = QCoreApplication::arguments();
        qDebug() << "Parsing application arguments.";
        for (int i = 0; i < args.size(); ++i) {
            const QString &arg = args.at(i);
            qDebug() << "Argument #" << i << ":" << arg;
            if (arg == QLatin1String("-p")) {
                // Two values must follow "-p". With "prog -p 10", 1 + 2 < 3 fails, so "-p" is
                // skipped and "10" is then taken as the file to open.
                if (i + 2 < args.size()) {
                    const QString xText = args.at(++i);
                    qDebug() << "X pos:" << xText;
                    bool xOk = false;
                    const int x = wholeNumber(xText, &xOk);
                    // A bad x consumes only itself; the y text is then read by the loop as an
                    // ordinary argument.
                    if (!xOk)
                        continue;
                    const QString yText = args.at(++i);
                    qDebug() << "Y pos:" << yText;
                    bool yOk = false;
                    const int y = wholeNumber(yText, &yOk);
                    if (yOk)
                        setWndPos(QPoint(x, y));
                    continue;
                }
                // Too few arguments follow: "-p" is ignored.
                continue;
            }
            // exec toggles logging once before and once after this parse, which together change
            // nothing; "-log" adds a third toggle, so logging ends flipped from its state before
            // exec.
            if (arg == QLatin1String("-log")) {
                if (Logger *l = logger())
                    l->toggleEnabled();
                continue;
            }
            if (i > 0)
                fileToOpen = arg;
        }
    }

    // Base 10 only, so "0x10" or "1.5" set ok to false.
    static int wholeNumber(const QString &text, bool *ok) { return text.toInt(ok, 10); }

    void setWndPos(const QPoint &p)
    {
        qDebug() << "Set window position:" << p;
        // Without a window or with a maximized one the position is ignored.
        if (!ctx.mainWindow || ctx.mainWindow->isMaximized())
            return;
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QRect available = screen->availableGeometry();
        qDebug() << "Desktop size:" << available;
        // The primary screen's area is used whichever screen the window is on.
        const QPoint target = windowTarget(p, available);
        qDebug() << "Move window to" << target;
        ctx.mainWindow->move(target);
    }

    void openFileOnLaunch()
    {
        // Queued, so the open starts once the event loop runs, after the window has shown;
        // invokeMethod finds openFile by name because it is a slot.
        if (!fileToOpen.isEmpty())
            QMetaObject::invokeMethod(ctx.owner, "openFile", Qt::QueuedConnection, Q_ARG(QString, fileToOpen));
    }

    // The command goes straight to onExecute, not through the window's queued connection.
    void pushSize(const QSize &size) { ctx.owner->onExecute(new AspectRatioCommand(project, size)); }

    // Made before and destroyed after the rest of this part.
    SnifferController snifferController;
    Project project;
    // Declared before the parts that hold a reference to it, so it is destroyed after all of them.
    ControllerContext ctx;
    ProjectSession session;
    EditController edits;
    // A unique_ptr so that the destructor can end it early, and the accessors below test it for
    // null.
    std::unique_ptr<TimelinePictures> pictures;
    TransportController transport;
    std::unique_ptr<PlaybackScreenSaver> screenSaver;
    // Set by the command line or setFileToOpenAfterLaunch; read once, in openFileAndPlay's sibling
    // openFileOnLaunch.
    QString fileToOpen;
};

// No Qt parent: the controller's lifetime is the unique owner's, not an object tree's.
MainController::MainController() : QObject(nullptr), d(std::make_unique<Impl>(this)) {}

MainController::~MainController() = default;

void MainController::exec()
{
    // The window's actions are the controller's child: they outlive the
    // window, which this part deletes first.
    d->ctx.mainWindow = new MainWindow(new WindowActions(this), nullptr, Qt::Window);
    // The player draws into the window's widget, which exists only from here on.
    if (d->ctx.player)
        d->ctx.player->setRenderingWidget(d->ctx.mainWindow->getRenderingWidget());
    // The dialogs ask for their parent when they open, getting null once d is gone.
    TrackSelectionDialog::installImportDialogs([this]() -> QWidget * { return d ? d->ctx.mainWindow : nullptr; });
    Options *options = Options::instance();
    // The recent files and the two size menu entries come back from the saved options.
    d->ctx.mainWindow->setOpenedFiles(options->getOpenedFiles());
    d->ctx.mainWindow->setSizeCustom(options->getSizeCustom());
    d->ctx.mainWindow->setSizeMostRecent(options->getSizeMostRecent());
    d->connectSignals();
    // The opening bar's Cancel goes through cancelOpen, like any other cancel.
    connect(d->ctx.mainWindow->getOpeningBar(), &OpeningBar::cancelRequested, this, [this] { cancelOpen(); });

    // Paired with the toggle at the end of exec, so the start-up lines below are logged while the
    // logger's state is flipped.
    if (Logger *l = logger())
        l->toggleEnabled();
    d->parseCmdArgs();
    d->ctx.mainWindow->show();
    // After show, so the window is visible while the file opens.
    d->openFileOnLaunch();
    qDebug() << QString(60, QLatin1Char('='));
    qDebug() << "Application start." << QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd/HH:mm:ss"));
    qDebug() << "Threads:" << QThreadPool::globalInstance()->maxThreadCount();
    if (Logger *l = logger())
        l->toggleEnabled();
}

void MainController::release()
{
    qDebug() << "Release controller resources.";
    // The timeline's picture jobs end while the rest is let go.
    d->pictures->callOff();
    // A save under way is given up (the file stays as it was), and a
    // project still being read is let go; the open project stays.
    d->session.giveUpSave();
    d->session.cancelOpen();
    // Options::instance() is checked first because the cache choice lives there.
    if (Options::instance() && Options::instance()->getClearCacheOnExit())
        d->session.clearVideoCache();
    // Playback ends now; what the player holds of a large project goes
    // with the process, the player too: its end would undo, one by one, the
    // connections of every fragment player left on standby (200,000 of
    // them take a tenth of a second or more).
    if (d->ctx.player) {
        d->ctx.player->endWithProgram();
        // A static that is never freed: it keeps one reference to the player past the Impl's end,
        // so the player is not destroyed before the process exits.
        static auto *leftToTheEnd = new QSharedPointer<MediaPlayer>;
        *leftToTheEnd = d->ctx.player;
    }
}

MainWindow *MainController::getMainWindow() const { return d->ctx.mainWindow; }
QSharedPointer<Media> MainController::getMedia() const { return d->project.media(); }
Project *MainController::getProject() const { return &d->project; }
QSharedPointer<MediaPlayer> MainController::getMediaPlayer() const { return d->ctx.player; }
SnifferController *MainController::getSnifferController() const { return &d->snifferController; }
QUndoStack *MainController::getUndoStack() const { return d->ctx.undoStack; }

void MainController::setFileToOpenAfterLaunch(const QString &path) { d->fileToOpen = path; }
QString MainController::getFileToOpenAfterLaunch() const { return d->fileToOpen; }

void MainController::updateTimeline() { d->pictures->updateTimeline(); }

// False once pictures was reset by the destructor.
bool MainController::isFillingTimeline() const { return d->pictures && d->pictures->isFilling(); }

// Zero when there are no timeline pictures.
int MainController::pendingTimelinePictures() const { return d->pictures ? d->pictures->pendingFrameJobs() : 0; }

const TimelinePictures *MainController::timelinePictures() const { return d->pictures.get(); }

QPoint MainController::windowTarget(const QPoint &p, const QRect &available)
{
    // Only the right and bottom edges are checked. On an area with right 1919 and bottom 1039, p =
    // (1900, 500) gives 19 < 50, so (0, 0); p = (100, 200) is kept.
    if (available.right() - p.x() < 50 || available.bottom() - p.y() < 50)
        return QPoint(0, 0);
    return p;
}

bool MainController::refuses(WindowCommand command, const QString &file) { return d->ctx.refuses(command, file); }

bool MainController::isOpening() const { return d->session.isOpening(); }

bool MainController::cancelOpen() { return d->session.cancelOpen(); }

bool MainController::isSaving() const { return d->session.isSaving(); }

QString MainController::makeWindowTitle(const QString &appName, const QString &fileName, const QString &size, int width,
                                        int height, double fps, int videoBitrate, int sampleRate)
{
    // Sound alone has no picture size, and its frame rate is only the one
    // the timeline counts in; a picture alone has no sample rate. What the
    // media lacks is not shown.
    QStringList values{size};
    // A zero width or height drops both the size and the frame rate.
    if (width > 0 && height > 0)
        values << QStringLiteral("%1x%2").arg(width).arg(height) << QStringLiteral("%1 fps").arg(fps);
    // The bit rate is always shown, even when it is 0.
    values << QStringLiteral("%1 kbps").arg(videoBitrate);
    if (sampleRate > 0)
        values << QStringLiteral("%1 Hz").arg(sampleRate);
    // For example "App - a.mp4, 12 MB, 1920x1080, 25 fps, 4000 kbps, 48000 Hz".
    return QStringLiteral("%1 - %2, %3").arg(appName, fileName, values.join(QStringLiteral(", ")));
}

QStringList MainController::newInstanceArguments(const QPoint &pos)
{
    const int titleBar = 22;
    // The new window is offset down and right by 22 pixels: from (100, 50) the arguments are "-p
    // 122 72", which parseCmdArgs reads in the new process.
    return {QStringLiteral("-p"), QString::number(pos.x() + titleBar), QString::number(pos.y() + titleBar)};
}

bool MainController::confirmClose() { return d->session.confirmClose(); }

void MainController::openFile(const QString &name) { d->session.openFile(name); }

void MainController::openFileAndPlay(const QString &name) { d->session.openFile(name, true); }

void MainController::saveCurrentProject() { d->session.saveCurrentProject(); }

void MainController::saveCurrentProjectAs() { d->session.saveCurrentProjectAs(); }

void MainController::ripFiles(const QStringList &sources, const QStringList &destinations)
{
    qDebug() << "Rip files:" << sources << "to" << destinations;
    // The written files are read only after process has returned.
    ConvertProgressDialog dialog(d->ctx.mainWindow);
    dialog.process(sources, destinations);
    const QStringList written = dialog.getWrittenFiles();
    if (!written.isEmpty()) {
        // The folder is the first written file's, even when several were written.
        const QString folder = QDir::toNativeSeparators(QFileInfo(written.constFirst()).absolutePath());
        d->ctx.showStatus(written.size() == 1
                              ? tr("DVD conversion finished: %1").arg(QDir::toNativeSeparators(written.constFirst()))
                              : tr("DVD conversion finished: %1 files in %2").arg(written.size()).arg(folder),
                          30000);
    }
}

void MainController::clearCachedData(const QString &path)
{
    // Either runs now or waits until the open under way has ended.
    d->ctx.runOrHold(WindowCommand::ClearCache, [this, path] { d->session.clearCachedData(path); });
}

bool MainController::openDownload(const QString &path)
{
    // The cache is cleared even when the open below is refused.
    clearCachedData(path);
    if (d->ctx.refuses(WindowCommand::OpenDownload, path))
        return false;
    // It plays once it is open; an open that fails or is given up plays
    // nothing.
    openFileAndPlay(path);
    return true;
}

void MainController::onTempoChanged(float tempo) { d->transport.onTempoChanged(tempo); }

void MainController::onPitchChanged(float pitch) { d->transport.onPitchChanged(pitch); }

void MainController::onDelete() { d->edits.onDelete(); }

void MainController::onCut() { d->edits.onCut(); }

void MainController::onCopy() { d->edits.onCopy(); }

void MainController::onPaste() { d->edits.onPaste(); }

void MainController::onVolume() { d->edits.onVolume(); }

void MainController::onInsertSilence() { d->edits.onInsertSilence(); }

void MainController::onSilenceSection() { d->edits.onSilenceSection(); }

void MainController::onUndo() { d->edits.onUndo(); }

void MainController::onRedo() { d->edits.onRedo(); }

void MainController::onLoopDeleted(QSharedPointer<VideoLoop> loop) { d->transport.onLoopDeleted(loop); }

void MainController::onVoumeChanged(int volume) { d->transport.onVoumeChanged(volume); }

void MainController::onStopVideo() { d->transport.onStopVideo(); }

void MainController::onPlayVideo() { d->transport.onPlayVideo(); }

void MainController::onPauseVideo() { d->transport.onPauseVideo(); }

void MainController::onPlaybackTimeChanged(QTime time) { d->transport.onPlaybackTimeChanged(time); }

void MainController::onPlaybackFrameChanged(quint32 frame) { d->transport.onPlaybackFrameChanged(frame); }

void MainController::onLoopAdded(QSharedPointer<VideoLoop> loop) { d->transport.onLoopAdded(loop); }

void MainController::onSelectionChanged(PairInt selection)
{
    // Only logged; nothing else follows from a selection change here.
    qDebug() << "MainController::onSelectionChanged" << selection.first << selection.second;
}

void MainController::onTimeSliderReleased() { d->transport.onTimeSliderReleased(); }

void MainController::onTimeSliderPressed() { d->transport.onTimeSliderPressed(); }

void MainController::onExecute(QUndoCommand *command) { d->edits.onExecute(command); }

void MainController::onVideoZoomIn() { d->transport.onVideoZoomIn(); }

void MainController::onVideoZoomOut() { d->transport.onVideoZoomOut(); }

void MainController::onVideoZoom(QRectF area) { d->transport.onVideoZoom(area); }

void MainController::onVideoZoom(float value) { d->transport.onVideoZoom(value); }

void MainController::onSizeCustomClicked()
{
    logSlot("onSizeCustomClicked");
    SizeCustomDialog dialog(d->ctx.mainWindow);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QSize size = dialog.getSize();
    // Saved in the options and shown in the window's menu before the size command is pushed.
    Options::instance()->setSizeCustom(size);
    if (d->ctx.mainWindow)
        d->ctx.mainWindow->setSizeCustom(size);
    d->pushSize(size);
}

void MainController::onSizeMostRecentClicked()
{
    logSlot("onSizeMostRecentClicked");
    d->pushSize(Options::instance()->getSizeMostRecent());
}

void MainController::onSizeOriginalClicked()
{
    logSlot("onSizeOriginalClicked");
    const OptionsHolder *o = Singleton<OptionsHolder>::instance();
    // The original size is the one OptionsHolder holds, not one read from the media.
    d->pushSize(QSize(o->m_originalvideoWidth, o->m_originalvideoHeight));
}

void MainController::onSizeClicked(QSize size)
{
    qDebug() << "MainController::onSizeClicked" << size;
    d->pushSize(size);
}

void MainController::onVideoPlayableChanged(bool playable) { d->transport.onVideoPlayableChanged(playable); }

void MainController::onAudioPlayableChanged(bool playable) { d->transport.onAudioPlayableChanged(playable); }

void MainController::onVideoLockChanged(bool locked) { d->transport.onVideoLockChanged(locked); }

void MainController::onAudioLockChanged(bool locked) { d->transport.onAudioLockChanged(locked); }

void MainController::clearClipboard() { d->edits.clearClipboard(); }

void MainController::onPrint()
{
    logSlot("onPrint");
    qDebug() << "Begin printing.";
    // Nothing to print without media or a player.
    if (!d->ctx.media() || d->ctx.media()->isEmpty() || !d->ctx.player)
        return;
    const bool wasPlaying = d->ctx.player->isPlaying();
    if (wasPlaying)
        d->ctx.player->pause();

    // A negative play time counts as the start.
    const Time now(qMax<qint64>(0, d->ctx.player->getCurrentMediaTime().unitCount));
    if (const QSharedPointer<MediaTrackFragment> fragment =
            d->ctx.media()->getTrackForPosition(static_cast<unsigned long long>(now.unitCount))) {
        // The picture the user sees: the place in the fragment's source that
        // the play position shows.
        const Time inSource = fragment->startPosition + (now - fragment->timelinePosition);
        QImage image = Util::getSnapshot(fragment->track ? fragment->track->getName() : QString(),
                                         SnaphotExtractor::clockTime(inSource));
        const QRectF crop = d->ctx.player->getGeneralCropArea();
        // The crop is in fractions of the picture: with a width of 1920, x 0.25 and width 0.5, the
        // copy starts at 480 and is 960 wide.
        image = image.copy(int(image.width() * crop.x()), int(image.height() * crop.y()),
                           int(image.width() * crop.width()), int(image.height() * crop.height()));
        PrintDialog dialog(d->ctx.mainWindow);
        dialog.setCurScreen(image);
        dialog.exec();
    }
    // exec ran its own event loop, so the media is tested again before playback resumes.
    if (wasPlaying && d->ctx.media() && !d->ctx.media()->isEmpty())
        d->ctx.player->play();
}

namespace {

// The user guide installed with the program (in the build tree: beside the
// executable), at one of its sections.
QUrl userGuidePage(const QString &section)
{
    const QString exeDir = QCoreApplication::applicationDirPath();
    const QStringList places{exeDir + QStringLiteral("/doc/user-guide.html"),
                             exeDir + QStringLiteral("/../share/doc/tarnwell/user-guide.html"),
                             QStringLiteral(TW_INSTALL_DATADIR "/../doc/tarnwell/user-guide.html")};
    // When no place holds the guide, the first is kept, so the warning below still names a path.
    QString file = places.constFirst();
    for (const QString &place : places) {
        if (QFileInfo(place).isFile()) {
            // The canonical path removes the "/.." of the second place.
            file = QFileInfo(place).canonicalFilePath();
            break;
        }
    }
    QUrl url = QUrl::fromLocalFile(file);
    // The section becomes the link's "#" part, such as "#quick-start".
    url.setFragment(section);
    return url;
}

// Opens the guide in the user's web browser; without one, says so and where
// the guide is, so that it can be opened by hand.
void openUserGuide(const QString &section, QWidget *parent)
{
    const QUrl url = userGuidePage(section);
    qDebug() << "Opening help page" << url;
    // openUrl returns false when no program could take the link.
    if (QDesktopServices::openUrl(url))
        return;
    qWarning() << "No program opened" << url;
    QMessageBox::warning(parent, MainController::tr("Help"),
                         MainController::tr("No web browser could be started to show the user guide.\n\n"
                                            "The guide is the file:\n%1\n\nOpen it in a web browser.")
                             .arg(QDir::toNativeSeparators(url.toLocalFile())));
}

} // namespace

void MainController::onHelpUserGuideClicked()
{
    logSlot("onHelpUserGuideClicked");
    openUserGuide(QStringLiteral("guide"), d->ctx.mainWindow);
}
void MainController::onHelpQuickStartGuideClicked()
{
    logSlot("onHelpQuickStartGuideClicked");
    openUserGuide(QStringLiteral("quick-start"), d->ctx.mainWindow);
}
void MainController::onHelpTrainingVideosClicked()
{
    logSlot("onHelpTrainingVideosClicked");
    openUserGuide(QStringLiteral("practising"), d->ctx.mainWindow);
}
void MainController::onHelpHelpDeskClicked()
{
    logSlot("onHelpHelpDeskClicked");
    openUserGuide(QStringLiteral("help"), d->ctx.mainWindow);
}

namespace {

// The crop area and aspect ratio every export carries.
void completeExportOptions(ExportOptions &options, const QSharedPointer<MediaPlayer> &player)
{
    // Without a player the whole picture is exported.
    options.cropArea = player ? player->getGeneralCropArea() : QRectF(0, 0, 1, 1);
    options.aspectRatio = Singleton<OptionsHolder>::instance()->m_aspectRatio;
}

} // namespace

void MainController::exportAll(ExportOptions options)
{
    if (d->ctx.player)
        d->ctx.player->pause();
    qDebug() << "Export all" << options;
    const OptionsHolder *holder = Singleton<OptionsHolder>::instance();
    // Only the full export takes the project's volume, pitch and tempo; the loop exports keep
    // those in the options they were given.
    options.volume = holder->getProjectVolume();
    options.pitch = holder->getProjectPitch();
    options.tempo = holder->getProjectTempo();
    completeExportOptions(options, d->ctx.player);
    // Lives on the stack: the export has ended when exportAll returns.
    ExportController controller(options, getMedia(), getMainWindow());
    controller.exportAll();
}

void MainController::exportCurrentLoop(ExportOptions options)
{
    if (d->ctx.player)
        d->ctx.player->pause();
    qDebug() << "Exporting loop" << options;
    // No window or no current loop both lead to the status message below.
    const QSharedPointer<VideoLoop> loop = getMainWindow() ? getMainWindow()->getCurLoop() : nullptr;
    if (!loop) {
        qDebug() << "No loop selected";
        // Nothing else would show that nothing was exported.
        d->ctx.showStatus(tr("No loop selected"));
        return;
    }
    completeExportOptions(options, d->ctx.player);
    ExportController controller(options, getMedia(), getMainWindow());
    controller.exportLoop(loop.data());
}

void MainController::exportAllLoops(ExportOptions options)
{
    if (d->ctx.player)
        d->ctx.player->pause();
    qDebug() << "Exporting all loops" << options;
    const QSharedPointer<Media> media = getMedia();
    const QSharedPointer<MediaTimeLine> timeline = media ? media->getTimeline() : nullptr;
    // A project without media or timeline is treated like one with no loops.
    if (!timeline || timeline->getLoopCount() == 0) {
        qDebug() << "Project does not contain loops";
        d->ctx.showStatus(tr("Project does not contain loops"));
        return;
    }
    completeExportOptions(options, d->ctx.player);
    ExportController controller(options, media, getMainWindow());
    controller.exportAllLoops();
}

void MainController::onHelpAboutClicked()
{
    logSlot("onHelpAboutClicked");
    // The links are set before the dialog is built, so it shows the installed guide's pages.
    AboutDialog::setLinks(userGuidePage(QStringLiteral("guide")), userGuidePage(QStringLiteral("help")));
    AboutDialog dialog(d->ctx.mainWindow);
    dialog.exec();
}

void MainController::openNewInstance()
{
    logSlot("openNewInstance");
    const QPoint pos = d->ctx.mainWindow ? d->ctx.mainWindow->pos() : QPoint();
    // The new process runs on its own and survives this one; a failed start is not reported.
    QProcess::startDetached(QCoreApplication::applicationFilePath(), newInstanceArguments(pos));
}

void MainController::toggleLogger()
{
    // Without a logger nothing is toggled and no box is shown.
    Logger *l = logger();
    if (!l)
        return;
    qDebug() << tr("Prepare to toggle logger. Current status:") << l->isEnabled();
    l->toggleEnabled();
    QMessageBox box(QMessageBox::Information, tr("Log"),
                    tr("Error Logging is %1").arg(l->isEnabled() ? tr("On") : tr("Off")), QMessageBox::Ok,
                    d->ctx.mainWindow);
    // The box blocks the window and takes its keys: it must come up in
    // front and with the focus, above a window kept on top too, or the keys
    // typed next (Space) would go to a box that nobody sees.
    if (d->ctx.mainWindow && d->ctx.mainWindow->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // The box is shown, raised and activated before exec, which then blocks until OK is pressed.
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();
    qDebug() << tr("Logger status switched. Current status:") << l->isEnabled();
}

} // namespace TW
