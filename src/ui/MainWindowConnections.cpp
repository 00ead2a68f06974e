/*
 * Wires the signals of every child the window builds to its slots, to the actions, or to the
 * status bar, so that each gesture reaches the application through the window. connectChildren
 * runs four groups in turn (toolbar, side panel, transport with the video view and position
 * slider, and ruler with timeline) and then keeps the opening bar's last answer visible. Every
 * connection has the window as its context object, so Qt drops it when the window is destroyed.
 * The children must already exist when connectChildren runs, because timeArea and timelineWidget
 * are dereferenced here, not only passed to connect.
 */
#include "ui/MainWindowImpl.h"

#include "ui/AbstractThumbnail.h"
#include "ui/EditVideoWidget.h"
#include "ui/MainWindowActions.h"
#include "ui/MediaTrackWidget.h"
#include "ui/OpeningBar.h"
#include "ui/TimeAreaWidget.h"
#include "ui/TimelineViewportWidget.h"
#include "ui/TimelineWidget.h"
#include "ui/TopToolbarWidget.h"
#include "ui/VideoControlsWidget.h"
#include "ui/VideoWidget.h"

#include <QSlider>
#include <QStatusBar>
#include <QToolButton>
#include <QUndoCommand>

namespace TW {

// Makes each connection once; calling it again would duplicate every connection, and each slot
// would then run twice per signal.
void MainWindow::MainWindowImpl::connectChildren()
{
    connectToolbar();
    connectSidePanel();
    connectTransport();
    connectTimeline();
    // An answer the opening bar gave as the open ended stays in sight, in
    // the status bar, when the bar goes.
    MainWindow *w = self;
    // showMessage replaces whatever the status bar shows and clears it after 6000 ms, six seconds,
    // unless a later message replaces it first.
    QObject::connect(openingBar, &OpeningBar::answerLeft, w,
                     [w](const QString &text) { w->statusBar()->showMessage(text, 6000); });
}

void MainWindow::MainWindowImpl::connectToolbar()
{
    MainWindow *w = self;
    // Each toolbar signal maps one-to-one to the window slot of the matching name, with the
    // signal's arguments, such as the file path of openFileClicked, passed through unchanged.
    QObject::connect(topToolbar, &TopToolbarWidget::openButtonClicked, w, &MainWindow::onOpenButtonClicked);
    QObject::connect(topToolbar, &TopToolbarWidget::saveButtonClicked, w, &MainWindow::onSaveButtonClicked);
    QObject::connect(topToolbar, &TopToolbarWidget::exportButtonClicked, w, &MainWindow::onExportButtonClicked);
    QObject::connect(topToolbar, &TopToolbarWidget::ripButtonClicked, w, &MainWindow::onRipButtonClicked);
    QObject::connect(topToolbar, &TopToolbarWidget::aspectResizeButtonClicked, w,
                     &MainWindow::onAspectResizeButtonClicked);
    QObject::connect(topToolbar, &TopToolbarWidget::snifferButtonClicked, w, &MainWindow::onSnifferButtonClicked);
    QObject::connect(topToolbar, &TopToolbarWidget::snifferYoutubeButtonClicked, w,
                     &MainWindow::onSnifferYoutubeButtonClicked);
    QObject::connect(topToolbar, &TopToolbarWidget::snifferBackgroundClicked, w,
                     &MainWindow::onSnifferBackgroundClicked);
    QObject::connect(topToolbar, &TopToolbarWidget::optionButtonClicked, w, &MainWindow::onOptionButtonClicked);
    QObject::connect(topToolbar, &TopToolbarWidget::helpButtonClicked, w, &MainWindow::onHelpButtonClicked);
    QObject::connect(topToolbar, &TopToolbarWidget::printerButtonClicked, w, &MainWindow::onPrinterButtonClicked);
    QObject::connect(topToolbar, &TopToolbarWidget::exportEntireVideoClicked, w,
                     &MainWindow::onExportEntireVideoClicked);
    QObject::connect(topToolbar, &TopToolbarWidget::exportCurrentLoopClicked, w,
                     &MainWindow::onExportCurrentLoopClicked);
    QObject::connect(topToolbar, &TopToolbarWidget::exportAllLoopsClicked, w, &MainWindow::onExportAllLoopsClicked);
    QObject::connect(topToolbar, &TopToolbarWidget::undoButtonClicked, w, &MainWindow::onUndo);
    QObject::connect(topToolbar, &TopToolbarWidget::redoButtonClicked, w, &MainWindow::onRedo);
    QObject::connect(topToolbar, &TopToolbarWidget::markerButtonClicked, w, &MainWindow::onMarkerButtonClicked);
    QObject::connect(topToolbar, &TopToolbarWidget::openFileClicked, w, &MainWindow::onOpenFileClicked);
    QObject::connect(topToolbar, &TopToolbarWidget::sizeCustomClicked, w, &MainWindow::onSizeCustomClicked);
    QObject::connect(topToolbar, &TopToolbarWidget::sizeMostRecentClicked, w, &MainWindow::onSizeMostRecentClicked);
    QObject::connect(topToolbar, &TopToolbarWidget::sizeOriginalClicked, w, &MainWindow::onSizeOriginalClicked);
    // sizeClicked carries the chosen frame size as a QSize, which onSizeClicked receives as it
    // stands.
    QObject::connect(topToolbar, &TopToolbarWidget::sizeClicked, w, &MainWindow::onSizeClicked);
    // The help entries go straight to the actions.
    QObject::connect(topToolbar, &TopToolbarWidget::helpUserGuideClicked, w, [this] { actions->showUserGuide(); });
    // The lambdas capture the impl, so actions is read when the signal fires, not when the
    // connection is made.
    QObject::connect(topToolbar, &TopToolbarWidget::helpQuickStartGuideClicked, w,
                     [this] { actions->showQuickStartGuide(); });
    QObject::connect(topToolbar, &TopToolbarWidget::helpTrainingVideosClicked, w,
                     [this] { actions->showTrainingVideos(); });
    QObject::connect(topToolbar, &TopToolbarWidget::helpHelpDeskClicked, w, [this] { actions->showHelpDesk(); });
    QObject::connect(topToolbar, &TopToolbarWidget::helpAboutClicked, w, [this] { actions->showAbout(); });
    // The toolbar's entry and the separate newInstanceButton share one slot, so both behave the
    // same way.
    QObject::connect(topToolbar, &TopToolbarWidget::newInstanceClicked, w, &MainWindow::onNewInstanceButtonClicked);
    QObject::connect(newInstanceButton, &QToolButton::clicked, w, &MainWindow::onNewInstanceButtonClicked);
    // The two toggle buttons collapse or expand their sections; isToolbarCollapsed and
    // isTimelineCollapsed report the result.
    QObject::connect(toolbarToggleButton, &QToolButton::clicked, w, &MainWindow::onToggleTopToolbarClicked);
    QObject::connect(timelineToggleButton, &QToolButton::clicked, w, &MainWindow::onToggleTimelineClicked);
}

void MainWindow::MainWindowImpl::connectSidePanel()
{
    MainWindow *w = self;
    // Tempo and pitch arrive as floats, while volume arrives as an int; the slots keep those
    // types.
    QObject::connect(editVideoWidget, &EditVideoWidget::tempoValueChanged, w, &MainWindow::onTempoChanged);
    QObject::connect(editVideoWidget, &EditVideoWidget::pitchValueChanged, w, &MainWindow::onPitchChanged);
    QObject::connect(editVideoWidget, &EditVideoWidget::volumeChanged, w, &MainWindow::onVoumeChanged);
    // The edit buttons act on the selection that onSelectionChanged last reported from the ruler.
    QObject::connect(editVideoWidget, &EditVideoWidget::deletePressed, w, &MainWindow::onDelete);
    QObject::connect(editVideoWidget, &EditVideoWidget::cutPressed, w, &MainWindow::onCut);
    QObject::connect(editVideoWidget, &EditVideoWidget::copyPressed, w, &MainWindow::onCopy);
    QObject::connect(editVideoWidget, &EditVideoWidget::pastePressed, w, &MainWindow::onPaste);
    QObject::connect(editVideoWidget, &EditVideoWidget::volumePressed, w, &MainWindow::onVolume);
    QObject::connect(editVideoWidget, &EditVideoWidget::insertSilencePressed, w, &MainWindow::onInsertSilence);
    QObject::connect(editVideoWidget, &EditVideoWidget::silenceSectionPressed, w, &MainWindow::onSilenceSection);
    // The loop and bookmark buttons go through window slots. The header says the actions build
    // undo commands for these gestures, and the window sends those commands on execute.
    QObject::connect(editVideoWidget, &EditVideoWidget::startLoopPressed, w, &MainWindow::onStartLoop);
    QObject::connect(editVideoWidget, &EditVideoWidget::endLoopPressed, w, &MainWindow::onEndLoop);
    QObject::connect(editVideoWidget, &EditVideoWidget::editLoopPressed, w, &MainWindow::onEditLoop);
    QObject::connect(editVideoWidget, &EditVideoWidget::deleteLoopPressed, w, &MainWindow::onDeleteLoop);
    QObject::connect(editVideoWidget, &EditVideoWidget::previousLoopPressed, w, &MainWindow::onPreviousLoop);
    QObject::connect(editVideoWidget, &EditVideoWidget::nextLoopPressed, w, &MainWindow::onNextLoop);
    QObject::connect(editVideoWidget, &EditVideoWidget::previousMarkerPressed, w, &MainWindow::onPreviousMarker);
    QObject::connect(editVideoWidget, &EditVideoWidget::nextMarkerPressed, w, &MainWindow::onNextMarker);
}

void MainWindow::MainWindowImpl::connectTransport()
{
    MainWindow *w = self;
    // Each step button has its own slot, so the length of the step (a second, a tenth, a quarter
    // or one frame) is fixed by which signal fires, not by an argument.
    QObject::connect(videoControls, &VideoControlsWidget::advanceByOneSec, w, &MainWindow::onAdvanceByOneSec);
    QObject::connect(videoControls, &VideoControlsWidget::advanceByTenthSec, w, &MainWindow::onAdvanceByTenthSec);
    QObject::connect(videoControls, &VideoControlsWidget::advanceByQuarterSec, w, &MainWindow::onAdvanceByQuarterSec);
    QObject::connect(videoControls, &VideoControlsWidget::advanceByFrame, w, &MainWindow::onAdvanceByFrame);
    QObject::connect(videoControls, &VideoControlsWidget::rewindByOneSec, w, &MainWindow::onRewindByOneSec);
    QObject::connect(videoControls, &VideoControlsWidget::rewindByTenthSec, w, &MainWindow::onRewindByTenthSec);
    QObject::connect(videoControls, &VideoControlsWidget::rewindByQuarterSec, w, &MainWindow::onRewindByQuarterSec);
    QObject::connect(videoControls, &VideoControlsWidget::rewindByFrame, w, &MainWindow::onRewindByFrame);
    QObject::connect(videoControls, &VideoControlsWidget::stopVideo, w, &MainWindow::onStopVideo);
    QObject::connect(videoControls, &VideoControlsWidget::playVideo, w, &MainWindow::onPlayVideo);
    QObject::connect(videoControls, &VideoControlsWidget::pauseVideo, w, &MainWindow::onPauseVideo);
    // The transport's zoom slider reports an int position, which onZoomSliderChanged receives.
    QObject::connect(videoControls, &VideoControlsWidget::zoomChanged, w, &MainWindow::onZoomSliderChanged);

    // The video view zooms in or out by steps, or to a rectangle the user marks out, which arrives
    // as a QRectF in the view's coordinates.
    QObject::connect(videoWidget, &VideoWidget::zoomIn, w, &MainWindow::onVideoZoomIn);
    QObject::connect(videoWidget, &VideoWidget::zoomOut, w, &MainWindow::onVideoZoomOut);
    QObject::connect(videoWidget, &VideoWidget::zoom, w, &MainWindow::onVideoZoom);

    // valueChanged has two receivers. Qt calls them in the order they were connected, so
    // onPlaybackFrameChanged has run for a value before the lambda connected last decides whether
    // that value seeks.
    QObject::connect(masterSlider, &QSlider::valueChanged, w, &MainWindow::onPlaybackFrameChanged);
    // QSlider emits sliderMoved only while the handle is held down, so this slot sees drags alone
    // and never programmatic setValue calls.
    QObject::connect(masterSlider, &QSlider::sliderMoved, w, &MainWindow::onMasterTimelineValueChanged);
    // Pressed and released bracket a drag; the same two slots also serve the ruler below.
    QObject::connect(masterSlider, &QSlider::sliderPressed, w, &MainWindow::onSliderPressed);
    QObject::connect(masterSlider, &QSlider::sliderReleased, w, &MainWindow::onSliderReleased);
    // A drag seeks through sliderMoved and its release. Every other move the
    // user makes (a page step by a press in the groove or a key, Home, End,
    // the wheel, Left and Right, which the window's key filter steps) is
    // shown through valueChanged above and then seeks; the window's own
    // moves of the slider seek nothing.
    QObject::connect(masterSlider, &QSlider::valueChanged, w, [this](int frame) { onMasterSliderValueChanged(frame); });
}

void MainWindow::MainWindowImpl::connectTimeline()
{
    MainWindow *w = self;
    // The ruler's press and release share the master slider's slots, so a drag on either control
    // is bracketed the same way.
    QObject::connect(timeArea, &TimeAreaWidget::sliderPressed, w, &MainWindow::onSliderPressed);
    QObject::connect(timeArea, &TimeAreaWidget::sliderReleased, w, &MainWindow::onSliderReleased);
    // The ruler reports a position both as a time and as a frame, and each goes to its own slot.
    QObject::connect(timeArea, &TimeAreaWidget::timeChanged, w, &MainWindow::onPlaybackTimeChanged);
    QObject::connect(timeArea, &TimeAreaWidget::frameChanged, w, &MainWindow::onTimelineValueChanged);
    // A selection is a PairInt. The window's onSelectionChanged handles it, and clearSelection
    // resets it.
    QObject::connect(timeArea, &TimeAreaWidget::selectionChanged, w, &MainWindow::onSelectionChanged);
    // The ruler builds the undo commands of its loop and bookmark gestures
    // with the window's actions and sends them on; the window relays them
    // on its own execute signal, the queued road to the controller.
    timeArea->setCommands(actions);
    // A signal-to-signal connection: each command the ruler emits is emitted again, unchanged, on
    // the window's execute signal. Ownership passes to whoever receives it.
    QObject::connect(timeArea, &TimeAreaWidget::execute, w, &MainWindow::execute);
    // The ruler's notices stay for 8000 ms and replace any message already in the status bar,
    // including the opening bar's answer.
    QObject::connect(timeArea, &TimeAreaWidget::told, w,
                     [w](const QString &text) { w->statusBar()->showMessage(text, 8000); });
    // The timeline's lock and playable switches each go to their own slot, with the new state as a
    // bool.
    QObject::connect(timelineWidget, &TimelineWidget::videoPlayableChanged, w, &MainWindow::onVideoPlayableChanged);
    QObject::connect(timelineWidget, &TimelineWidget::audioPlayableChanged, w, &MainWindow::onAudioPlayableChanged);
    QObject::connect(timelineWidget, &TimelineWidget::videoLockChanged, w, &MainWindow::onVideoLockChanged);
    QObject::connect(timelineWidget, &TimelineWidget::audioLockChanged, w, &MainWindow::onAudioLockChanged);
    // The viewport and its two track widgets are fetched once, here, so the connections are tied
    // to the track objects that exist at this moment.
    TimelineViewportWidget *viewport = timelineWidget->getViewport();
    QObject::connect(viewport->getAudioTrack(), &MediaTrackWidget::thumbnailClicked, w,
                     &MainWindow::onThumbnailClicked);
    // Both rows send clicks to one slot, which receives the clicked AbstractThumbnail whichever
    // row it sits on.
    QObject::connect(viewport->getVideoTrack(), &MediaTrackWidget::thumbnailClicked, w,
                     &MainWindow::onThumbnailClicked);
}

} // namespace TW
