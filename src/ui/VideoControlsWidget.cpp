/*
 * Builds the transport bar under the video from four groups: play, pause and stop, the zoom
 * slider, the step buttons, and the time read-out. The constructor creates a rounded frame holding
 * two row layouts and places all four groups in the first row. resizeEvent then moves the zoom and
 * read-out groups between the rows as the width crosses the one-row width, and changes the fixed
 * height to match. Buttons emit the widget's own signals directly, and the slider's value is
 * forwarded as zoomChanged. setDuration stores the duration and frame rate that setCurrentTime and
 * setCurrentFrame rely on, so setCurrentFrame does nothing until setDuration has given a non-zero
 * rate.
 */
#include "ui/VideoControlsWidget.h"

#include "ui/ScreenRules.h"
#include "ui/ImageStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <initializer_list>

namespace TW {

namespace {

// Height of the bar in one row; resizeEvent adds the second row's height and the rows' spacing to
// it.
constexpr int kBarHeight = 55;

// The handle takes a different resource image per state; the part left of the handle is a blue
// gradient and the part right of it grey.
const char *const kZoomSliderStyle =
    "QSlider{padding: 5; margin: 5;}"
    "QSlider::groove:horizontal{height: 4px; margin: 6px 0; border: none; border-radius: 2px;}"
    "QSlider::handle:horizontal{width: 19px; margin: -6px 0;}"
    "QSlider::handle:horizontal:enabled{border-image: url(:/gui/mainprogress-pointer-U);}"
    "QSlider::handle:horizontal:hover{border-image: url(:/gui/mainprogress-pointer-F);}"
    "QSlider::handle:horizontal:pressed{border-image: url(:/gui/mainprogress-pointer-D);}"
    "QSlider::handle:horizontal:disabled{border-image: url(:/gui/mainprogress-pointer-X);}"
    "QSlider::add-page:horizontal{margin: 6px 0; border-radius: 2px;"
    "background: qlineargradient(x1:0.5, y1:0, x2:0.5, y2:1, stop:0 darkGray, stop:0.5 darkGray, stop:1 gray);}"
    "QSlider::sub-page:horizontal{margin: 6px 0; border-radius: 2px;"
    "background: qlineargradient(x1:0.5, y1:0, x2:0.5, y2:1, stop:0 #1010f0, stop:1 #1010a0);}";

} // namespace

// State shared by the builders, resizeEvent and the setters. The pointers refer to widgets and
// layouts owned through Qt's parent chain, not by this struct.
struct VideoControlsWidget::Impl
{
    VideoControlsWidget *owner = nullptr;
    QString timeFormat = QStringLiteral("HH:mm:ss.zzz");
    // Null until setDuration; while null, setCurrentTime leaves the duration label alone.
    QTime duration;
    // Zero until setDuration; setCurrentFrame returns early while it is zero, which also avoids
    // dividing by it.
    double fps = 0.0;
    QSlider *zoomSlider = nullptr;
    QLabel *timeLabelCurrent = nullptr;
    QLabel *timeLabelDuration = nullptr;
    // First row: a stretch at each end with the groups between them.
    QHBoxLayout *frameLayout = nullptr;
    // In a window too narrow for one row the zoom slider and the read-out
    // go to a second row under the buttons.
    QVBoxLayout *rows = nullptr;
    // Holds only its two stretches until resizeEvent moves the zoom and read-out groups between
    // them.
    QHBoxLayout *secondRow = nullptr;
    QFrame *transportGroup = nullptr;
    QFrame *zoomGroup = nullptr;
    QFrame *stepGroup = nullptr;
    QFrame *readoutGroup = nullptr;
    // Which row holds the zoom and read-out groups. It starts false because the constructor puts
    // every group in the first row.
    bool twoRows = false;

    // Sums each group's minimum width, one frameLayout spacing between neighbours, and the rows'
    // left and right margins. Stretches add nothing. For example, two groups 100 and 200 wide give
    // 10 + 10 + 6 + 300 = 326. Callers always pass at least two groups.
    int rowWidth(std::initializer_list<const QFrame *> groups) const
    {
        const QMargins m = rows->contentsMargins();
        int width = m.left() + m.right() + frameLayout->spacing() * int(groups.size() - 1);
        for (const QFrame *g : groups)
            width += g->minimumSizeHint().width();
        return width;
    }
    int oneRowWidth() const { return rowWidth({transportGroup, zoomGroup, stepGroup, readoutGroup}); }
    // Two rows need the wider of the two: transport with step buttons on top, zoom with read-out
    // below.
    int twoRowsWidth() const
    {
        return qMax(rowWidth({transportGroup, stepGroup}), rowWidth({zoomGroup, readoutGroup}));
    }
};

VideoControlsWidget::VideoControlsWidget(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), d(std::make_unique<Impl>())
{
    d->owner = this;
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("VideoControlsWidgetClass"));
    setWindowTitle(QStringLiteral("Form"));
    // Only the width is a starting value; the height is pinned here, and resizeEvent is the only
    // place that changes it later.
    resize(1092, kBarHeight);
    setFixedHeight(kBarHeight);
    // The rule cascades to every child, so each step QToolButton is pinned at 33 by 23 with no
    // border.
    setStyleSheet(QStringLiteral("*{border: 0;}"
                                 "QToolButton{min-width: 33px; max-width: 33px; min-height: 23px; max-height: 23px;"
                                 "padding: 0; border: 0;}"
                                 "QPushButton{padding: 0; border: 0;}"));

    // buildFrame must run first: it installs the outer layout and creates frameLayout, which the
    // loop below fills in the one-row order.
    QFrame *frame = buildFrame();
    d->transportGroup = buildTransportButtons(frame);
    d->zoomGroup = buildZoomSlider(frame);
    d->stepGroup = buildStepButtons(frame);
    d->readoutGroup = buildReadout(frame);
    for (QFrame *group : {d->transportGroup, d->zoomGroup, d->stepGroup, d->readoutGroup})
        d->frameLayout->addWidget(group);
    d->frameLayout->addStretch();

    // Connected only after buildZoomSlider has set the starting value of 1, so that value emits no
    // zoomChanged.
    connect(d->zoomSlider, &QSlider::valueChanged, this, &VideoControlsWidget::zoomChanged);

    // Low-resolution screens get thinner top and bottom margins; the side margins stay at 10 and
    // still count in rowWidth.
    if (ScreenRules::isLowResolutionScreen())
        d->rows->setContentsMargins(10, 2, 10, 2);
    // The bar may be as narrow as its two rows need; how wide it is decides
    // whether it shows one row or two.
    ensurePolished();
    // Polishing first applies the style sheets, so the size hints measured here reflect them.
    setMinimumWidth(d->twoRowsWidth());
}

void VideoControlsWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Because the minimum width is twoRowsWidth, the bar only ever switches between these two
    // layouts.
    const bool twoRows = width() < d->oneRowWidth();
    // Widgets move only when the mode changes; resizes within one mode cost just the measurement.
    if (twoRows == d->twoRows)
        return;
    d->twoRows = twoRows;
    QHBoxLayout *from = twoRows ? d->frameLayout : d->secondRow;
    QHBoxLayout *to = twoRows ? d->secondRow : d->frameLayout;
    // removeWidget only detaches the groups from the layout; they keep their parent and stay
    // alive.
    from->removeWidget(d->zoomGroup);
    from->removeWidget(d->readoutGroup);
    // Between the stretches at both ends, in the order of the single row.
    to->insertWidget(twoRows ? 1 : 2, d->zoomGroup);
    // With two rows, secondRow is [stretch, stretch]; zoom at 1 and read-out at 2 give [stretch,
    // zoom, read-out, stretch]. Going back, the first row is [stretch, transport, step, stretch];
    // zoom at 2 gives [stretch, transport, zoom, step, stretch], then read-out at 4 puts it before
    // the last stretch.
    to->insertWidget(twoRows ? 2 : 4, d->readoutGroup);
    const int second = qMax(d->zoomGroup->minimumSizeHint().height(), d->readoutGroup->minimumSizeHint().height());
    // For example, if the taller of the second-row groups is 50 high, two rows give 55 + 4 + 50 =
    // 109.
    setFixedHeight(twoRows ? kBarHeight + d->rows->spacing() + second : kBarHeight);
}

// The rounded bar that holds the groups, in a row between two stretches.
QFrame *VideoControlsWidget::buildFrame()
{
    // The outer layout has no margins, so the rounded frame fills the whole bar.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    // A fixed left-to-right direction keeps the groups in the order given, which the insert
    // indices in resizeEvent rely on, even under a right-to-left application layout.
    frame->setLayoutDirection(Qt::LeftToRight);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    frame->setStyleSheet(QStringLiteral("#frame{border-bottom-left-radius: 10px; border-bottom-right-radius: 10px;"
                                        "background: qlineargradient(x1:0.5, y1:0, x2:0.5, y2:1, stop:0 #808080, "
                                        "stop:0.5 #606060, stop:1 #505050);}"));
    outer->addWidget(frame);
    // Its spacing of 4 is the gap resizeEvent adds to the height, and its side margins count in
    // rowWidth.
    d->rows = new QVBoxLayout(frame);
    d->rows->setSpacing(4);
    d->rows->setContentsMargins(10, 5, 10, 5);
    // Only the leading stretch is added here; the constructor adds the groups and then the
    // trailing stretch.
    d->frameLayout = new QHBoxLayout;
    d->frameLayout->setSpacing(6);
    d->frameLayout->setContentsMargins(0, 0, 0, 0);
    d->frameLayout->addStretch();
    d->rows->addLayout(d->frameLayout);
    d->secondRow = new QHBoxLayout;
    d->secondRow->setSpacing(6);
    d->secondRow->setContentsMargins(0, 0, 0, 0);
    d->secondRow->addStretch();
    d->secondRow->addStretch();
    d->rows->addLayout(d->secondRow);
    return frame;
}

// Play, pause and stop.
QFrame *VideoControlsWidget::buildTransportButtons(QFrame *frame)
{
    // This group, like the step group, never leaves the first row.
    auto *mainButtonsFrame = new QFrame(frame);
    mainButtonsFrame->setObjectName(QStringLiteral("mainButtonsFrame"));
    mainButtonsFrame->setFrameShape(QFrame::StyledPanel);
    mainButtonsFrame->setFrameShadow(QFrame::Sunken);
    mainButtonsFrame->setStyleSheet(QStringLiteral("#mainButtonsFrame{background-image: url(:/gui/container);"
                                                   "background-position: center; background-repeat: no-repeat;"
                                                   "margin: 0; padding: 0 7 0 7;}"));
    auto *mainRow = new QHBoxLayout(mainButtonsFrame);
    mainRow->setSpacing(2);
    mainRow->setContentsMargins(7, 0, 7, 0);
    // One entry per button: object name, image base name, fixed size, and the signal the click
    // emits.
    struct Transport
    {
        const char *name;
        const char *image;
        QSize size;
        void (VideoControlsWidget::*signal)();
        QString accessibleName;
        QString toolTip;
    };
    const Transport transport[] = {
        {"playPushButton", "play", QSize(31, 26), &VideoControlsWidget::playVideo, tr("Play"), tr("Play (Space)")},
        {"pausePushButton", "pause", QSize(40, 33), &VideoControlsWidget::pauseVideo, tr("Pause"), tr("Pause (Space)")},
        {"stopPushButton", "stop", QSize(31, 26), &VideoControlsWidget::stopVideo, tr("Stop"),
         tr("Stop and go back to the start")},
    };
    for (const Transport &t : transport) {
        auto *b = new QPushButton(mainButtonsFrame);
        b->setObjectName(QString::fromLatin1(t.name));
        b->setFixedSize(t.size);
        // ImageStyle builds the per-state rules from the image's base name.
        QString style = ImageStyle::stateImages(QStringLiteral("QPushButton"), QString::fromLatin1(t.image),
                                                QStringLiteral("border-image"), QStringLiteral("-P"));
        // The width test picks out the pause button, the only entry 40 wide, for its extra
        // padding.
        if (t.size.width() == 40)
            style += QStringLiteral("QPushButton{margin: 0; padding: 1;}");
        b->setStyleSheet(style);
        ImageStyle::drawStateImages(b, QString::fromLatin1(t.image), ImageStyle::ImageFit::Stretch,
                                    QStringLiteral("-P"));
        b->setAccessibleName(t.accessibleName);
        b->setToolTip(t.toolTip);
        // Connects the click straight to the widget's own signal, so no slot sits in between.
        connect(b, &QPushButton::clicked, this, t.signal);
        mainRow->addWidget(b);
    }
    return mainButtonsFrame;
}

// The zoom slider with its captions.
QFrame *VideoControlsWidget::buildZoomSlider(QFrame *frame)
{
    auto *sliderFrame = new QFrame(frame);
    sliderFrame->setObjectName(QStringLiteral("sliderFrame"));
    // The fixed width of 200 is the width rowWidth reads for this group.
    sliderFrame->setFixedWidth(200);
    auto *sliderColumn = new QVBoxLayout(sliderFrame);
    sliderColumn->setSpacing(0);
    sliderColumn->setContentsMargins(0, 5, 0, 0);
    // The stretches at top and bottom centre the slider and its captions vertically.
    sliderColumn->addStretch();
    auto *slider_frame = new QFrame(sliderFrame);
    slider_frame->setObjectName(QStringLiteral("slider_frame"));
    slider_frame->setFixedSize(200, 25);
    slider_frame->setStyleSheet(
        QStringLiteral("#slider_frame{border: 2px solid #202020; border-top-color: #000000;"
                       "border-bottom-color: #404040; border-radius: 10px; background: #272727;}"));
    auto *sliderRow = new QHBoxLayout(slider_frame);
    sliderRow->setContentsMargins(0, 0, 0, 0);
    // Range 0 to 100 with a page step of 10; it starts at 1.
    d->zoomSlider = new QSlider(Qt::Horizontal, slider_frame);
    d->zoomSlider->setObjectName(QStringLiteral("zoomSlider"));
    d->zoomSlider->setRange(0, 100);
    d->zoomSlider->setPageStep(10);
    d->zoomSlider->setValue(1);
    d->zoomSlider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    d->zoomSlider->setStyleSheet(QString::fromLatin1(kZoomSliderStyle));
    sliderRow->addWidget(d->zoomSlider);
    sliderColumn->addWidget(slider_frame);
    auto *captions = new QHBoxLayout;
    captions->setContentsMargins(10, 0, 10, 0);
    auto *zoomOut = new QLabel(tr("Zoom (-)"), sliderFrame);
    zoomOut->setObjectName(QStringLiteral("label_3"));
    zoomOut->setStyleSheet(QStringLiteral("color: white;"));
    auto *zoomIn = new QLabel(tr("Zoom (+)"), sliderFrame);
    zoomIn->setObjectName(QStringLiteral("label_2"));
    zoomIn->setStyleSheet(QStringLiteral("color: white;"));
    captions->addWidget(zoomOut);
    captions->addStretch();
    captions->addWidget(zoomIn);
    sliderColumn->addLayout(captions);
    sliderColumn->addStretch();
    return sliderFrame;
}

// The step buttons around the centre piece.
QFrame *VideoControlsWidget::buildStepButtons(QFrame *frame)
{
    auto *ffFrame = new QFrame(frame);
    ffFrame->setObjectName(QStringLiteral("ffFrame"));
    ffFrame->setStyleSheet(QStringLiteral("#ffFrame{border: 2px solid #202020; border-top-color: #404040;"
                                          "border-bottom-color: #000000; border-radius: 15px; background: #272727;}"));
    auto *ffRow = new QHBoxLayout(ffFrame);
    ffRow->setContentsMargins(6, 0, 6, 0);
    // An entry with a null name marks the decorative centre piece rather than a button.
    struct Step
    {
        const char *name;
        const char *image;
        void (VideoControlsWidget::*signal)();
        QString accessibleName;
        QString toolTip;
    };
    // The images read "1s", "¼s", "0.1s" and "F" (one frame), with a minus
    // sign for the steps back.
    const Step steps[] = {
        {"ffm1ToolButton", "-1", &VideoControlsWidget::rewindByOneSec, tr("Back 1 second"), tr("Back 1 second")},
        {"ffmp25ToolButton", "-025", &VideoControlsWidget::rewindByQuarterSec, tr("Back a quarter second"),
         tr("Back a quarter of a second")},
        {"ffmp1ToolButton", "-01", &VideoControlsWidget::rewindByTenthSec, tr("Back a tenth of a second"),
         tr("Back a tenth of a second")},
        {"ffmFToolButton", "-f", &VideoControlsWidget::rewindByFrame, tr("Back one frame"),
         tr("Back one frame (F: frame)")},
        {nullptr, nullptr, nullptr, QString(), QString()},
        {"ffFToolButton", "f", &VideoControlsWidget::advanceByFrame, tr("Forward one frame"),
         tr("Forward one frame (F: frame)")},
        {"ffp1ToolButton", "01", &VideoControlsWidget::advanceByTenthSec, tr("Forward a tenth of a second"),
         tr("Forward a tenth of a second")},
        {"ffp25ToolButton", "025", &VideoControlsWidget::advanceByQuarterSec, tr("Forward a quarter second"),
         tr("Forward a quarter of a second")},
        {"ff1ToolButton", "1", &VideoControlsWidget::advanceByOneSec, tr("Forward 1 second"), tr("Forward 1 second")},
    };
    for (const Step &s : steps) {
        // The all-null entry places the 53 by 41 centre image between the back and forward steps
        // and skips button creation.
        if (!s.name) {
            auto *centre = new QWidget(ffFrame);
            centre->setObjectName(QStringLiteral("widget"));
            centre->setFixedSize(53, 41);
            // A plain QWidget paints its style-sheet border image only with this attribute set.
            centre->setAttribute(Qt::WA_StyledBackground);
            centre->setStyleSheet(QStringLiteral("#widget{border-image: url(:/gui/FF); padding: 0; border: 0;}"));
            ffRow->addWidget(centre);
            continue;
        }
        auto *b = new QToolButton(ffFrame);
        b->setObjectName(QString::fromLatin1(s.name));
        // The button's size comes from the QToolButton rule the constructor set.
        b->setStyleSheet(ImageStyle::stateImages(QStringLiteral("QToolButton"), QString::fromLatin1(s.image),
                                                 QStringLiteral("background-image")));
        ImageStyle::drawStateImages(b, QString::fromLatin1(s.image), ImageStyle::ImageFit::Natural);
        b->setAccessibleName(s.accessibleName);
        b->setToolTip(s.toolTip);
        connect(b, &QToolButton::clicked, this, s.signal);
        ffRow->addWidget(b);
    }
    return ffFrame;
}

// The read-out of position and duration.
QFrame *VideoControlsWidget::buildReadout(QFrame *frame)
{
    auto *frame_2 = new QFrame(frame);
    frame_2->setObjectName(QStringLiteral("frame_2"));
    frame_2->setStyleSheet(QStringLiteral("#frame_2{border: 2px solid #707070; border-top-color: #505050;"
                                          "border-bottom-color: #909090; border-radius: 15px;"
                                          "background: qlineargradient(x1:0.5, y1:0, x2:0.5, y2:1, stop:0 lightgray, "
                                          "stop:0.5 gray, stop:1 lightgray);}"));
    auto *timeRow = new QHBoxLayout(frame_2);
    timeRow->setSpacing(0);
    timeRow->setContentsMargins(10, 0, 10, 0);
    // A condensed face keeps both times inside the read-out's fixed width.
    QFont readout = ImageStyle::interfaceFont(10, true);
    // The first of these families found on the system is used; the later ones are fallbacks.
    readout.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow"),
                         QStringLiteral("DejaVu Sans")});
    // Builds a read-out label with a transparent background and the given colour; right aligns its
    // text to the right.
    auto makeLabel = [&](const QString &name, const QString &text, const QString &colour, bool right) {
        auto *l = new QLabel(text, frame_2);
        l->setObjectName(name);
        l->setFont(readout);
        l->setStyleSheet(QStringLiteral("background: transparent; color: %1;").arg(colour));
        if (right)
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    d->timeLabelCurrent =
        makeLabel(QStringLiteral("timeLabelCurrent"), QStringLiteral("00:00:00:000"), QStringLiteral("#202020"), false);
    timeRow->addWidget(d->timeLabelCurrent);
    QLabel *slash = makeLabel(QStringLiteral("label"), QStringLiteral("/"), QStringLiteral("#303030"), true);
    // A fixed horizontal policy keeps the slash narrow, so the two time labels share the rest of
    // the width.
    slash->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    timeRow->addWidget(slash);
    timeRow->addSpacing(3);
    d->timeLabelDuration =
        makeLabel(QStringLiteral("timeLabelDuration"), QStringLiteral("00:00:00:000"), QStringLiteral("#202020"), true);
    timeRow->addWidget(d->timeLabelDuration);
    // This fixed 210 by 31 is the size rowWidth and the second-row height read for this group.
    frame_2->setFixedSize(210, 31);
    return frame_2;
}

VideoControlsWidget::~VideoControlsWidget() = default;

QSlider *VideoControlsWidget::zoomSlider() const { return d->zoomSlider; }
QLabel *VideoControlsWidget::currentTimeLabel() const { return d->timeLabelCurrent; }
QLabel *VideoControlsWidget::durationLabel() const { return d->timeLabelDuration; }

// findChild searches all descendants by object name and returns null when none matches. Both the
// QPushButtons and the QToolButtons are QAbstractButtons.
QAbstractButton *VideoControlsWidget::button(const QString &objectName) const
{
    return findChild<QAbstractButton *>(objectName);
}

void VideoControlsWidget::setZoom(int value)
{
    // Blocking this widget rather than the slider lets the slider update, but the forwarded
    // zoomChanged is dropped. Restoring the previous state keeps an outer block in place.
    const bool old = blockSignals(true);
    d->zoomSlider->setValue(value);
    blockSignals(old);
}

// Stores the duration and frame rate for setCurrentTime and setCurrentFrame. An fps of 0 turns
// setCurrentFrame off.
void VideoControlsWidget::setDuration(QTime dur, double fps)
{
    d->duration = dur;
    d->fps = fps;
    d->timeLabelDuration->setText(dur.toString(d->timeFormat));
}

void VideoControlsWidget::setCurrentTime(QTime time)
{
    // A null time leaves the current-time label unchanged; the duration label is rewritten on
    // every call.
    if (!time.isNull())
        d->timeLabelCurrent->setText(time.toString(d->timeFormat));
    if (!d->duration.isNull())
        d->timeLabelDuration->setText(d->duration.toString(d->timeFormat));
}

void VideoControlsWidget::setCurrentFrame(int frame)
{
    if (d->fps == 0.0)
        return;
    // The time of day wraps past 24 hours; reduce first so that very long
    // positions never overflow the millisecond count.
    const double exact = static_cast<double>(frame) / d->fps * 1000.0;
    // Rejects infinite or NaN results, for example from a frame rate so small that the division
    // overflows.
    if (!std::isfinite(exact))
        return;
    const qint64 ms = static_cast<qint64>(exact);
    // Reducing modulo 86,400,000 ms (24 hours) wraps the time: 90,000,000 ms, which is 25 hours,
    // becomes 3,600,000 and shows 01:00:00.000.
    setCurrentTime(QTime(0, 0).addMSecs(static_cast<int>(ms % (24 * 3600 * 1000))));
}

} // namespace TW
