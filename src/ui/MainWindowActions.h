#pragma once

#include "io/ExportOptions.h"
#include "ui/PairInt.h"
#include "ui/TimelineCommands.h"

#include <QRectF>
#include <QSharedPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTime>

class QUndoCommand;
class QWidget;

namespace TW {

class Media;
class MediaTimeLine;
class Project;
class VideoLoop;
class VideoMarker;

// The kinds of what the window asks for, as an open in progress sees them:
// whether one is taken meanwhile is decided in one place (refuses).
enum class WindowCommand {
    OpenFile,
    // A finished download to open and play.
    OpenDownload,
    Save,
    Export,
    Print,
    Rip,
    Options,
    // Forgetting what was made of a file before (a download replaced it).
    ClearCache,
    // Edits of the selection, loops and bookmarks, undo and redo.
    Edit,
    // Play, pause, stop and seeks.
    Transport,
    // Tempo, pitch and volume.
    Settings,
    FrameSize,
    // The tracks' lock and playable switches.
    TrackSwitch,
    // The video view's zoom: the view only, not the project.
    ViewZoom,
    // Help, about, another program window, the log, the capture windows.
    Window,
};

// What the main window asks of the application. The window holds one of
// these (not owned) from the moment it is made and reaches the rest of the
// program through it alone; the application's side implements it by
// forwarding to its controller, a test by recording the calls.
class MainWindowActions : public TimelineCommands
{
public:
    ~MainWindowActions() override = default;

    // The open project, read by the window to show it; null while there is
    // none.
    virtual QSharedPointer<Media> media() const = 0;
    // Where new loops and bookmarks are allocated: the open project's
    // timeline, null while there is none.
    virtual QSharedPointer<MediaTimeLine> timeline() const = 0;
    // The owner of the open project's state, which answers the tempo and
    // pitch in force at a frame; null while there is none.
    virtual const Project *project() const = 0;
    virtual bool isPlaying() const = 0;
    // True, said on screen, when the application does not take a command of
    // that kind now (while a project opens most are refused). The window
    // asks before it shows a dialog for one and again once the dialog is
    // accepted; each action below is asked about too. A stand-in refuses
    // nothing.
    virtual bool refuses(WindowCommand) { return false; }

    // Files, export, printing.
    virtual void openFile(const QString &path) = 0;
    virtual void saveProject() = 0;
    virtual void saveProjectAs() = 0;
    virtual void ripFiles(const QStringList &sources, const QStringList &destinations) = 0;
    virtual void exportAll(const ExportOptions &options) = 0;
    virtual void exportCurrentLoop(const ExportOptions &options) = 0;
    virtual void exportAllLoops(const ExportOptions &options) = 0;
    virtual void print() = 0;
    // A download has ended into path: what was made of a file there before
    // is forgotten, and the file is opened and played. True when its open
    // began (a download is not opened while another file opens).
    virtual bool openDownload(const QString &path) = 0;
    // Asked before the window closes: true when it may close.
    virtual bool confirmClose() = 0;
    // The video download window.
    virtual void openVideoDownloader() = 0;

    // The values of the play position's part of the project.
    virtual void setTempo(float tempo) = 0;
    virtual void setPitch(float pitch) = 0;
    virtual void setVolume(int volume) = 0;

    // Edits of the selection; undo and redo.
    virtual void deleteSelection() = 0;
    virtual void cutSelection() = 0;
    virtual void copySelection() = 0;
    virtual void paste() = 0;
    virtual void changeSelectionVolume() = 0;
    virtual void insertSilence() = 0;
    virtual void silenceSelection() = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;

    // Transport.
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void seekToFrame(quint32 frame) = 0;
    virtual void seekToTime(QTime time) = 0;
    virtual void positionSliderPressed() = 0;
    virtual void positionSliderReleased() = 0;
    virtual void selectionChanged(PairInt selection) = 0;

    // The video view's zoom and the picture's size.
    virtual void zoomIn() = 0;
    virtual void zoomOut() = 0;
    virtual void zoomToArea(QRectF area) = 0;
    virtual void setZoom(float value) = 0;
    virtual void useCustomSize() = 0;
    virtual void useMostRecentSize() = 0;
    virtual void useOriginalSize() = 0;
    virtual void useSize(QSize size) = 0;

    // The tracks' switches on the timeline.
    virtual void setVideoPlayable(bool playable) = 0;
    virtual void setAudioPlayable(bool playable) = 0;
    virtual void setVideoLocked(bool locked) = 0;
    virtual void setAudioLocked(bool locked) = 0;

    // Loops and bookmarks change through undo commands, which the window
    // and its ruler build through the TimelineCommands side of the actions.

    // Help, another program window, the log window.
    virtual void showUserGuide() = 0;
    virtual void showQuickStartGuide() = 0;
    virtual void showTrainingVideos() = 0;
    virtual void showHelpDesk() = 0;
    virtual void showAbout() = 0;
    virtual void openNewInstance() = 0;
    virtual void toggleLogger() = 0;
};

} // namespace TW
