/*
 * Builds the timeline strip: a scroll area holding the zoomable viewport, placed by hand to the
 * right of a laid-out column of header labels and per-track playable and lock buttons. The private
 * struct owns the child pointers and the four track flags; each setter changes one flag and calls
 * showFlags, and each click slot toggles through its setter and then emits the new value.
 * Scrolling is done by setting the scroll area's horizontal bar from code: track drags shift it, a
 * zoom records an anchor on start and restores it on each update, and an event filter on the
 * scroll area's viewport keeps the left-edge share when the visible width changes. resizeEvent
 * sizes the scroll area and keeps the viewport at least as wide as the visible part.
 */
#include "ui/TimelineWidget.h"

#include "ui/ImageStyle.h"
#include "ui/MediaTrackWidget.h"
#include "ui/TimeAreaWidget.h"
#include "ui/TimelineViewportWidget.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOption>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace TW {

namespace {
// Used on all four sides of the layout, and again to place and size the scroll area: it starts 13
// pixels down and is 2 x 13 = 26 pixels shorter than this widget.
const int kLayoutMargin = 13;
// With the margins this leaves the scroll area 153 - 26 = 127 pixels tall.
const int kFixedHeight = 153;

QString lockIcon(bool locked) { return locked ? QStringLiteral(":/gui/locked") : QStringLiteral(":/gui/unlocked"); }

QString playableIcon(bool playable)
{
    return playable ? QStringLiteral(":/gui/checkbox-checked") : QStringLiteral(":/gui/checkbox-unchecked");
}

// A black bar whose non-positive dimension is left to the layout: (0, 1) gives a 1-pixel rule as
// wide as the column, (1, 0) a 1-pixel rule as tall as the row.
QLabel *separator(QWidget *parent, int width, int height)
{
    auto *label = new QLabel(parent);
    label->setStyleSheet(QStringLiteral("background-color: black;"));
    if (width > 0)
        label->setFixedWidth(width);
    if (height > 0)
        label->setFixedHeight(height);
    return label;
}
} // namespace

// Holds every child widget and the four flags; its constructor builds the whole strip, so it must
// run once the owner exists as a QWidget.
struct TimelineWidget::TimelineWidgetImpl
{
    explicit TimelineWidgetImpl(TimelineWidget *owner);

    // Drawn from the SVG, sharp at any scale.
    void setIcon(QToolButton *button, const QString &path) { button->setIcon(ImageStyle::imageIcon(path)); }
    // Redraws all four buttons from all four flags on every call, so a setter only needs to change
    // its flag and call this.
    void showFlags()
    {
        setIcon(videoPlayableButton, playableIcon(videoPlayable));
        setIcon(audioPlayableButton, playableIcon(audioPlayable));
        setIcon(videoLockButton, lockIcon(videoLocked));
        setIcon(audioLockButton, lockIcon(audioLocked));
        videoPlayableButton->setToolTip(videoPlayable
                                            ? TimelineWidget::tr("The picture plays; click to switch it off")
                                            : TimelineWidget::tr("The picture is switched off; click to play it"));
        audioPlayableButton->setToolTip(audioPlayable
                                            ? TimelineWidget::tr("The sound plays; click to switch it off")
                                            : TimelineWidget::tr("The sound is switched off; click to play it"));
        videoLockButton->setToolTip(
            videoLocked ? TimelineWidget::tr("The picture is locked: edits leave it alone; click to unlock")
                        : TimelineWidget::tr("Click to lock the picture, so that edits leave it alone"));
        audioLockButton->setToolTip(
            audioLocked ? TimelineWidget::tr("The sound is locked: edits leave it alone; click to unlock")
                        : TimelineWidget::tr("Click to lock the sound, so that edits leave it alone"));
    }

    TimelineWidget *owner;
    QLabel *markerAreaLabel = nullptr;
    QLabel *selectionToolLabel = nullptr;
    QLabel *loopingAreaLabel = nullptr;
    QLabel *videoIconLabel = nullptr;
    QLabel *audioIconLabel = nullptr;
    QToolButton *videoPlayableButton = nullptr;
    QToolButton *audioPlayableButton = nullptr;
    QToolButton *videoLockButton = nullptr;
    QToolButton *audioLockButton = nullptr;
    // Not in the layout: moved by the constructor and sized by resizeEvent, so the layout's
    // stretch leaves the room it covers.
    QScrollArea *scrollArea = nullptr;
    TimelineViewportWidget *viewport = nullptr;
    bool videoLocked = false;
    bool audioLocked = false;
    bool videoPlayable = true;
    bool audioPlayable = true;
    // Room kept on the left for the header column: the scroll area starts at x 63 - 13 = 50 and is
    // width() - 63 wide, so its right edge sits at the right margin.
    int padlockAreaWidth = 63;
    // Set by onZoomStarted and read by onZoomUpdated: the pointer's x in the viewport divided by
    // the viewport's width, 0 when that width is 0.
    double zoomAnchorRatio = 0.0;
    // The pointer's x in this widget's coordinates when the zoom started.
    int zoomAnchorX = 0;
};

TimelineWidget::TimelineWidgetImpl::TimelineWidgetImpl(TimelineWidget *owner) : owner(owner)
{
    auto *layout = new QHBoxLayout(owner);
    layout->setSpacing(0);
    layout->setContentsMargins(kLayoutMargin, kLayoutMargin, kLayoutMargin, kLayoutMargin);

    scrollArea = new QScrollArea(owner);
    // Created without a parent; setWidget hands it to the scroll area, which then owns it.
    viewport = new TimelineViewportWidget;
    scrollArea->setWidget(viewport);
    // With both bars off, the view moves through the horizontal bar's value set by drags, zooms
    // and resizes in this file.
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setContentsMargins(0, 0, 0, 0);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    viewport->setObjectName(QStringLiteral("scrollViewport"));
    // Places the scroll area at x 63 - 13 = 50, y 13.
    scrollArea->move(padlockAreaWidth - kLayoutMargin, kLayoutMargin);

    auto makeButton = [owner]() {
        auto *button = new QToolButton(owner);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setAutoRaise(true);
        return button;
    };
    auto makeIcon = [owner](const QString &path) {
        auto *label = new QLabel(owner);
        label->setPixmap(QPixmap(path));
        label->setAlignment(Qt::AlignCenter);
        return label;
    };
    markerAreaLabel = new QLabel(owner);
    selectionToolLabel = new QLabel(owner);
    loopingAreaLabel = new QLabel(owner);
    videoIconLabel = makeIcon(QStringLiteral(":/gui/video-icon"));
    audioIconLabel = makeIcon(QStringLiteral(":/gui/audio-icon"));
    videoPlayableButton = makeButton();
    videoLockButton = makeButton();
    audioPlayableButton = makeButton();
    audioLockButton = makeButton();
    // The accessible names stay fixed while showFlags changes the icons and tooltips with the
    // state.
    videoPlayableButton->setAccessibleName(TimelineWidget::tr("Play the picture"));
    audioPlayableButton->setAccessibleName(TimelineWidget::tr("Play the sound"));
    videoLockButton->setAccessibleName(TimelineWidget::tr("Lock the picture"));
    audioLockButton->setAccessibleName(TimelineWidget::tr("Lock the sound"));

    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    column->addWidget(markerAreaLabel);
    column->addWidget(selectionToolLabel);
    column->addWidget(loopingAreaLabel);
    column->addWidget(separator(owner, 0, 1));
    auto *videoRow = new QHBoxLayout;
    videoRow->setSpacing(0);
    videoRow->addWidget(videoIconLabel);
    videoRow->addWidget(videoPlayableButton);
    videoRow->addWidget(videoLockButton);
    column->addLayout(videoRow);
    column->addWidget(separator(owner, 0, 2));
    auto *audioRow = new QHBoxLayout;
    audioRow->setSpacing(0);
    audioRow->addWidget(audioIconLabel);
    audioRow->addWidget(audioPlayableButton);
    audioRow->addWidget(audioLockButton);
    column->addLayout(audioRow);
    layout->addLayout(column);
    // The vertical rule between the header column and the stretch that the scroll area covers.
    layout->addWidget(separator(owner, 1, 0));
    layout->addStretch();

    markerAreaLabel->setStyleSheet(QStringLiteral("border-image:url(:/gui/MarkerArea-label);"));
    selectionToolLabel->setStyleSheet(QStringLiteral("border-image:url(:/gui/SelectionTool-Label);"));
    loopingAreaLabel->setStyleSheet(QStringLiteral("border-image:url(:/gui/LoopingArea-label);"));
    // Shows the defaults: both tracks playable and unlocked.
    showFlags();

    QObject::connect(videoLockButton, &QToolButton::clicked, owner, &TimelineWidget::onVideoLockClicked);
    QObject::connect(audioLockButton, &QToolButton::clicked, owner, &TimelineWidget::onAudioLockClicked);
    QObject::connect(videoPlayableButton, &QToolButton::clicked, owner, &TimelineWidget::onVideoPlayableClicked);
    QObject::connect(audioPlayableButton, &QToolButton::clicked, owner, &TimelineWidget::onAudioPlayableClicked);
    QObject::connect(viewport->getTimeline(), &TimeAreaWidget::frameChanged, owner, &TimelineWidget::onSliderMoved);
    QObject::connect(viewport->getVideoTrack(), &MediaTrackWidget::dragged, owner, &TimelineWidget::onViewportDragged);
    QObject::connect(viewport->getAudioTrack(), &MediaTrackWidget::dragged, owner, &TimelineWidget::onViewportDragged);
    QObject::connect(viewport, &TimelineViewportWidget::zoomStarted, owner, &TimelineWidget::onZoomStarted);
    QObject::connect(viewport, &TimelineViewportWidget::zoomUpdated, owner, &TimelineWidget::onZoomUpdated);

    // The selector matches the object name that the TimelineWidget constructor gives this widget.
    owner->setStyleSheet(QStringLiteral("#timelineWidget{background: black;border: 12px solid #505050;}"));
    const QString controlStyle =
        QStringLiteral("background: qlineargradient(x1:0.5, y1:0, x2:0.5, y2:1, stop:0 lightgray, stop: 1 gray);"
                       "width: 17;height: 25;padding: 2;margin: 0;");
    for (QWidget *w : std::initializer_list<QWidget *>{videoIconLabel, audioIconLabel, videoPlayableButton,
                                                       audioPlayableButton, videoLockButton, audioLockButton})
        w->setStyleSheet(controlStyle);
    // Set on the scroll area so it cascades to the viewport and the tracks inside; in Qt style
    // sheets a namespaced class is written with "--" in place of "::".
    scrollArea->setStyleSheet(QStringLiteral("TW--TimelineViewportWidget,TW--MediaTrackWidget{background: transparent;}"
                                             "TW--AbstractThumbnail{background: transparent;border: 1px solid gray;}"
                                             "TW--AbstractThumbnail:enabled{background: transparent;}"
                                             "TW--AbstractThumbnail:disabled{background: rgb(50,50,50);}"
                                             "#scrollArea{background: transparent;border: 0px solid green;}"
                                             "TW--MediaTrackWidget{border: 1px solid gray;}"));
}

TimelineWidget::TimelineWidget(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), d(std::make_unique<TimelineWidgetImpl>(this))
{
    setFixedHeight(kFixedHeight);
    setObjectName(QStringLiteral("timelineWidget"));
    d->viewport->show();
    d->scrollArea->show();
    // The visible part's width changes with the window's: the zoom follows.
    d->scrollArea->viewport()->installEventFilter(this);
}

TimelineWidget::~TimelineWidget()
{
    // The scroll area goes with this widget's children, after the private part.
    d->scrollArea->viewport()->removeEventFilter(this);
}

// The timeline asks for the viewport's size.
QSize TimelineWidget::sizeHint() const { return d->viewport->sizeHint(); }

TimelineViewportWidget *TimelineWidget::getViewport() const { return d->viewport; }
QScrollArea *TimelineWidget::getScrollArea() const { return d->scrollArea; }

bool TimelineWidget::isVideoPlayable() const { return d->videoPlayable; }
bool TimelineWidget::isAudioPlayable() const { return d->audioPlayable; }
bool TimelineWidget::isVideoLocked() const { return d->videoLocked; }
bool TimelineWidget::isAudioLocked() const { return d->audioLocked; }

// The setters emit nothing; only the click slots report changes, so a caller can set a flag
// without hearing it back.
void TimelineWidget::setVideoLocked(bool locked)
{
    d->videoLocked = locked;
    d->showFlags();
}

void TimelineWidget::setAudioLocked(bool locked)
{
    d->audioLocked = locked;
    d->showFlags();
}

void TimelineWidget::setVideoPlayable(bool playable)
{
    d->videoPlayable = playable;
    d->showFlags();
}

void TimelineWidget::setAudioPlayable(bool playable)
{
    d->audioPlayable = playable;
    d->showFlags();
}

void TimelineWidget::onVideoLockClicked()
{
    // Toggles through the setter so the icon and tooltip follow, then emits the flag's new value.
    setVideoLocked(!d->videoLocked);
    emit videoLockChanged(d->videoLocked);
}

void TimelineWidget::onAudioLockClicked()
{
    setAudioLocked(!d->audioLocked);
    emit audioLockChanged(d->audioLocked);
}

void TimelineWidget::onVideoPlayableClicked()
{
    setVideoPlayable(!d->videoPlayable);
    emit videoPlayableChanged(d->videoPlayable);
}

void TimelineWidget::onAudioPlayableClicked()
{
    setAudioPlayable(!d->audioPlayable);
    emit audioPlayableChanged(d->audioPlayable);
}

// A drag of 30 pixels to the right lowers the bar by 30, so the content moves with the pointer;
// the bar keeps the value inside its range.
void TimelineWidget::onViewportDragged(int distance)
{
    QScrollBar *bar = d->scrollArea->horizontalScrollBar();
    bar->setValue(bar->value() - distance);
}

void TimelineWidget::onZoomStarted(const QPoint globalPos)
{
    // The pointer's place in the frame, and in the media as a share of the
    // viewport's width: the zoom keeps that share of the media near it.
    d->zoomAnchorX = mapFromGlobal(globalPos).x();
    // A zero-wide viewport gives ratio 0, which anchors the left edge of the media.
    const int width = d->viewport->width();
    d->zoomAnchorRatio = width > 0 ? double(d->viewport->mapFromGlobal(globalPos).x()) / double(width) : 0.0;
}

void TimelineWidget::onZoomUpdated()
{
    // Worked example: viewport 2000 wide, ratio 0.25 gives content 500; with zoomAnchorX 150 the
    // bar is set to 350.
    const double content = std::trunc(double(d->viewport->width()) * d->zoomAnchorRatio);
    // Bounded to int before the conversion so a huge viewport width cannot overflow it.
    const double value = qBound(double(INT_MIN), content - d->zoomAnchorX, double(INT_MAX));
    d->scrollArea->horizontalScrollBar()->setValue(int(value));
}

void TimelineWidget::onSliderMoved(int) {}

// Draws PE_Widget so that the style sheet's background and border show on this plain QWidget
// subclass.
void TimelineWidget::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

bool TimelineWidget::eventFilter(QObject *watched, QEvent *event)
{
    // Acts only on resize events of the scroll area's viewport; every event still goes on to the
    // base filter.
    if (d && watched == d->scrollArea->viewport() && event->type() == QEvent::Resize) {
        const auto *resize = static_cast<QResizeEvent *>(event);
        const int oldVisible = resize->oldSize().width();
        const int newVisible = resize->size().width();
        // The first resize has no valid old width, and an unchanged width needs nothing, so both
        // are skipped.
        if (oldVisible > 0 && oldVisible != newVisible) {
            // The same share of the media stays at the left edge.
            QScrollBar *bar = d->scrollArea->horizontalScrollBar();
            const double oldWidth = d->viewport->width();
            // Worked example: bar 500 on a viewport 2000 wide gives share 0.25; if the viewport
            // follows to 3000, the bar is set to 750.
            const double share = oldWidth > 0 ? double(bar->value()) / oldWidth : 0.0;
            d->viewport->followVisibleWidth(oldVisible, newVisible);
            bar->setValue(int(std::lround(share * d->viewport->width())));
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TimelineWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Worked example: a 900 x 153 timeline gives a scroll area of 900 - 63 = 837 by 153 - 26 =
    // 127.
    d->scrollArea->resize(width() - d->padlockAreaWidth, height() - 2 * kLayoutMargin);
    const int visible = d->scrollArea->viewport()->width();
    // Only widens: a viewport already wider than the visible part keeps its zoom.
    if (d->viewport->width() < visible)
        d->viewport->resize(visible, d->viewport->height());
}

} // namespace TW
