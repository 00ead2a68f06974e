/*
 * Stands between the main window and its MainController: each window command is forwarded to a
 * controller slot, most after one call to refuses() with the command's kind, so that edits,
 * transport, settings, exports, printing, frame sizes and track switches can be turned away in one
 * place. Edits go through edit(), which calls a MainController member by pointer, and transport
 * through transport(), which runs a captured call, so each kind's check is written once. Undo
 * commands for bookmarks and loops are built on the controller's project and handed back, not run.
 * Help, logger and new-instance actions go to the application's controller when there is one.
 */
#include "app/WindowActions.h"

#include "app/AddBookmarkCommand.h"
#include "app/AddLoopCommand.h"
#include "app/Application.h"
#include "app/EditBookmarkCommand.h"
#include "app/EditLoopCommand.h"
#include "app/MainController.h"
#include "app/RemoveAllLoopsCommand.h"
#include "app/RemoveBookmarkCommand.h"
#include "app/RemoveLoopCommand.h"
#include "app/SnifferController.h"
#include "model/Media.h"
#include "model/MediaTimeLine.h"
#include "playback/MediaPlayer.h"

#include <functional>

namespace TW {

// Parented to the controller, so the Qt object tree deletes it along with the controller it
// forwards to; m_controller is set only here.
WindowActions::WindowActions(MainController *controller) : QObject(controller), m_controller(controller) {}

WindowActions::~WindowActions() = default;

MainController *WindowActions::applicationController() const
{
    // The application's controller when an application object exists, else this window's own; it
    // need not be m_controller.
    return Application::instance() ? Application::instance()->getMainController() : m_controller;
}

QSharedPointer<Media> WindowActions::media() const { return m_controller->getMedia(); }
QSharedPointer<MediaTimeLine> WindowActions::timeline() const
{
    const QSharedPointer<Media> open = m_controller->getMedia();
    // Null when no media is open, rather than calling through a null pointer.
    return open ? open->getTimeline() : nullptr;
}
const Project *WindowActions::project() const { return m_controller->getProject(); }

bool WindowActions::isPlaying() const
{
    const QSharedPointer<MediaPlayer> player = m_controller->getMediaPlayer();
    // False when the controller has no player.
    return player && player->isPlaying();
}

bool WindowActions::refuses(WindowCommand command) { return m_controller->refuses(command); }

// Every action but those whose slots ask themselves (an open names the file
// asked for, a download its folder, a save its own reason) passes the one
// refusal first.
void WindowActions::openFile(const QString &path) { m_controller->openFile(path); }
void WindowActions::saveProject() { m_controller->saveCurrentProject(); }
void WindowActions::saveProjectAs() { m_controller->saveCurrentProjectAs(); }

void WindowActions::ripFiles(const QStringList &sources, const QStringList &destinations)
{
    // Ripping, each export and printing check their own command kind, so each can be refused on
    // its own.
    if (!refuses(WindowCommand::Rip))
        m_controller->ripFiles(sources, destinations);
}

void WindowActions::exportAll(const ExportOptions &options)
{
    if (!refuses(WindowCommand::Export))
        m_controller->exportAll(options);
}
void WindowActions::exportCurrentLoop(const ExportOptions &options)
{
    if (!refuses(WindowCommand::Export))
        m_controller->exportCurrentLoop(options);
}
void WindowActions::exportAllLoops(const ExportOptions &options)
{
    if (!refuses(WindowCommand::Export))
        m_controller->exportAllLoops(options);
}
void WindowActions::print()
{
    if (!refuses(WindowCommand::Print))
        m_controller->onPrint();
}
bool WindowActions::openDownload(const QString &path) { return m_controller->openDownload(path); }
bool WindowActions::confirmClose() { return m_controller->confirmClose(); }
void WindowActions::openVideoDownloader()
{
    // The downloader counts as a Window command, not as an edit or a transport one.
    if (!refuses(WindowCommand::Window))
        m_controller->getSnifferController()->exec();
}

void WindowActions::setTempo(float tempo)
{
    if (!refuses(WindowCommand::Settings))
        m_controller->onTempoChanged(tempo);
}
void WindowActions::setPitch(float pitch)
{
    if (!refuses(WindowCommand::Settings))
        m_controller->onPitchChanged(pitch);
}
// The slider's int passes on unchanged; the controller turns it into a float for the project.
void WindowActions::setVolume(int volume)
{
    if (!refuses(WindowCommand::Settings))
        m_controller->onVoumeChanged(volume);
}

// Takes a MainController member slot with no arguments, so each edit action below is one line and
// all share the one Edit refusal; a slot with arguments would need transport()'s form instead.
void WindowActions::edit(void (MainController::*slot)())
{
    if (!refuses(WindowCommand::Edit))
        (m_controller->*slot)();
}
void WindowActions::deleteSelection() { edit(&MainController::onDelete); }
void WindowActions::cutSelection() { edit(&MainController::onCut); }
void WindowActions::copySelection() { edit(&MainController::onCopy); }
void WindowActions::paste() { edit(&MainController::onPaste); }
void WindowActions::changeSelectionVolume() { edit(&MainController::onVolume); }
void WindowActions::insertSilence() { edit(&MainController::onInsertSilence); }
void WindowActions::silenceSelection() { edit(&MainController::onSilenceSection); }
void WindowActions::undo() { edit(&MainController::onUndo); }
void WindowActions::redo() { edit(&MainController::onRedo); }

void WindowActions::transport(const std::function<void()> &command)
{
    // Takes a ready call rather than a member pointer, so seeks can carry their frame or time in
    // the lambda's capture; the check runs before the call, so a refused command has no effect at
    // all.
    if (!refuses(WindowCommand::Transport))
        command();
}
void WindowActions::play()
{
    transport([this] { m_controller->onPlayVideo(); });
}
void WindowActions::pause()
{
    transport([this] { m_controller->onPauseVideo(); });
}
void WindowActions::stop()
{
    transport([this] { m_controller->onStopVideo(); });
}
void WindowActions::seekToFrame(quint32 frame)
{
    transport([this, frame] { m_controller->onPlaybackFrameChanged(frame); });
}
void WindowActions::seekToTime(QTime time)
{
    transport([this, time] { m_controller->onPlaybackTimeChanged(time); });
}
void WindowActions::positionSliderPressed()
{
    transport([this] { m_controller->onTimeSliderPressed(); });
}
void WindowActions::positionSliderReleased()
{
    transport([this] { m_controller->onTimeSliderReleased(); });
}
// The window's own record of the selection, which the program also sets
// while a project opens: never refused.
void WindowActions::selectionChanged(PairInt selection) { m_controller->onSelectionChanged(selection); }

// The view's zoom changes nothing of the project; it is taken while one
// opens (the open sets it too).
void WindowActions::zoomIn() { m_controller->onVideoZoomIn(); }
void WindowActions::zoomOut() { m_controller->onVideoZoomOut(); }
void WindowActions::zoomToArea(QRectF area) { m_controller->onVideoZoom(area); }
void WindowActions::setZoom(float value) { m_controller->onVideoZoom(value); }
void WindowActions::useCustomSize()
{
    if (!refuses(WindowCommand::FrameSize))
        m_controller->onSizeCustomClicked();
}
void WindowActions::useMostRecentSize()
{
    if (!refuses(WindowCommand::FrameSize))
        m_controller->onSizeMostRecentClicked();
}
void WindowActions::useOriginalSize()
{
    if (!refuses(WindowCommand::FrameSize))
        m_controller->onSizeOriginalClicked();
}
void WindowActions::useSize(QSize size)
{
    if (!refuses(WindowCommand::FrameSize))
        m_controller->onSizeClicked(size);
}

// A refused switch is put back by the window, which asked first.
void WindowActions::setVideoPlayable(bool playable)
{
    // A switch refused here leaves the project's flag as it was.
    if (!refuses(WindowCommand::TrackSwitch))
        m_controller->onVideoPlayableChanged(playable);
}
void WindowActions::setAudioPlayable(bool playable)
{
    if (!refuses(WindowCommand::TrackSwitch))
        m_controller->onAudioPlayableChanged(playable);
}
void WindowActions::setVideoLocked(bool locked)
{
    if (!refuses(WindowCommand::TrackSwitch))
        m_controller->onVideoLockChanged(locked);
}
void WindowActions::setAudioLocked(bool locked)
{
    if (!refuses(WindowCommand::TrackSwitch))
        m_controller->onAudioLockChanged(locked);
}

QUndoCommand *WindowActions::addBookmarkCommand(const QSharedPointer<VideoMarker> &bookmark)
{
    // Ownership of the new command passes to the caller, which decides when it runs; an open
    // project is needed, since getProject() is dereferenced.
    return new AddBookmarkCommand(*m_controller->getProject(), bookmark);
}

QUndoCommand *WindowActions::editBookmarkCommand(const QSharedPointer<VideoMarker> &before,
                                                 const QSharedPointer<VideoMarker> &bookmark,
                                                 const QSharedPointer<VideoMarker> &after)
{
    return new EditBookmarkCommand(*m_controller->getProject(), before, bookmark, after);
}

QUndoCommand *WindowActions::removeBookmarkCommand(const QSharedPointer<VideoMarker> &bookmark)
{
    return new RemoveBookmarkCommand(*m_controller->getProject(), bookmark);
}

QUndoCommand *WindowActions::addLoopCommand(const QSharedPointer<VideoLoop> &loop)
{
    return new AddLoopCommand(*m_controller->getProject(), loop);
}

QUndoCommand *WindowActions::editLoopCommand(const QSharedPointer<VideoLoop> &before,
                                             const QSharedPointer<VideoLoop> &loop,
                                             const QSharedPointer<VideoLoop> &after)
{
    return new EditLoopCommand(*m_controller->getProject(), before, loop, after);
}

QUndoCommand *WindowActions::removeLoopCommand(const QSharedPointer<VideoLoop> &loop)
{
    return new RemoveLoopCommand(*m_controller->getProject(), loop);
}

// Like the other factories, a new command not yet run, owned by the caller and made on the
// project, which must be open.
QUndoCommand *WindowActions::removeAllLoopsCommand() { return new RemoveAllLoopsCommand(*m_controller->getProject()); }

// Help actions take no refusal and go to applicationController(), so they work whatever this
// window's project state.
void WindowActions::showUserGuide() { applicationController()->onHelpUserGuideClicked(); }
void WindowActions::showQuickStartGuide() { applicationController()->onHelpQuickStartGuideClicked(); }
void WindowActions::showTrainingVideos() { applicationController()->onHelpTrainingVideosClicked(); }
void WindowActions::showHelpDesk() { applicationController()->onHelpHelpDeskClicked(); }
void WindowActions::showAbout() { applicationController()->onHelpAboutClicked(); }
void WindowActions::openNewInstance() { applicationController()->openNewInstance(); }
void WindowActions::toggleLogger() { applicationController()->toggleLogger(); }

} // namespace TW
