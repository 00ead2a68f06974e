/*
 * Builds the main window's widget tree: setupUi makes a scrolled body holding one vertical column
 * and fills it from top to bottom through the build helpers (toolbar section, separator, side
 * panel beside the video and its position slider, transport controls, timeline section), then adds
 * the status bar. The toolbar and the timeline each sit in a container whose stacked layout holds
 * the section and a thin placeholder; toggleSection swaps the two and fixes the container's height
 * to whichever one shows. The toolbar strip scrolls sideways with no bars, and fitToolbarHeight,
 * run on every change of that scroll range, shows a "more" button whose menu is refilled from
 * toolbarButtonsOutOfView each time it opens.
 */
#include "ui/MainWindowForm.h"

#include "core/ProgressMonitor.h"
#include "ui/OpeningBar.h"
#include "core/Singleton.h"
#include "ui/EditVideoWidget.h"
#include "ui/ImageStyle.h"
#include "ui/MainWindow.h"
#include "ui/ScreenRules.h"
#include "ui/TimeAreaWidget.h"
#include "ui/TimelineViewportWidget.h"
#include "ui/TimelineWidget.h"
#include "ui/TopToolbarWidget.h"
#include "ui/VideoControlsWidget.h"
#include "ui/VideoWidget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QMainWindow>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStackedLayout>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace TW {

namespace {

// The groove is drawn as two gradient pages, the part before the handle and the part after it, and
// the handle image is picked by state (enabled, disabled, hover, pressed); buildMiddleRow applies
// it to the position slider.
const char *const kMasterSliderStyle =
    "QSlider:horizontal{padding: 5;}"
    "QSlider::groove:horizontal{height: 6px;margin: 5px 0;border: 1px solid gray;border-bottom: 1px solid white;"
    "border-radius: 4px;}"
    "QSlider::handle:horizontal{width: 19px;margin: -5px -5px;background-position: center center;}"
    "QSlider::handle:horizontal:enabled{background-image: url(:/gui/mainprogress-pointer-U);}"
    "QSlider::handle:horizontal:disabled{background-image: url(:/gui/mainprogress-pointer-X);}"
    "QSlider::handle:horizontal:hover{background-image: url(:/gui/mainprogress-pointer-F);}"
    "QSlider::handle:horizontal:pressed{background-image: url(:/gui/mainprogress-pointer-D);}"
    "QSlider::add-page:horizontal{margin: 5px 0;background: qlineargradient(x1:0.5, y1:0, x2:0.5, y2:1, "
    "stop:0 #a0a0a0, stop: 1 #505050);border: 1px solid gray;border-bottom: 1px solid white;border-radius: 4px;}"
    "QSlider::sub-page:horizontal{margin: 5px 0;background: qlineargradient(x1:0.5, y1:0, x2:0.5, y2:1, "
    "stop:0 #3030f0, stop: 1 #3030a0);border: 1px solid gray;border-bottom: 1px solid white;border-radius: 4px;}";

} // namespace

void MainWindowForm::setupUi(QMainWindow *w)
{
    // Set before any build helper runs: buildTimelineSection parents the timeline's collapse
    // button to the window, and buildStatusBar installs the status bar on it.
    window = w;
    // On a low-resolution screen the gaps between sections shrink from 5 px to 2 px, and the
    // status bar loses its margins and is capped at 20 px high.
    const bool lowRes = ScreenRules::isLowResolutionScreen();
    // The frame is put in place first and every widget made under the
    // parent it keeps: a widget moved to another parent later has its style
    // worked out again, with all its children's, which took a third of the
    // window's making.
    auto *scroll = new QScrollArea(window);
    scroll->setObjectName(QStringLiteral("centralScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The body stretches to fill the viewport and scrolls only when its minimum size is larger
    // than the window's central area.
    scroll->setWidgetResizable(true);
    body = new QWidget;
    scroll->setWidget(body);
    window->setCentralWidget(scroll);
    auto *outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(5, 5, 5, 5);
    column->setSpacing(1);
    outer->addLayout(column);

    buildToolbarSection(column);
    auto *line = new QFrame(body);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);
    column->addSpacing(lowRes ? 2 : 5);

    buildMiddleRow(column, lowRes);
    videoControls = new VideoControlsWidget(body);
    column->addWidget(videoControls);

    buildTimelineSection(column);
    buildStatusBar(lowRes);
    // Runs last because it reads whether the toolbar and the timeline are hidden and styles both
    // collapse buttons, and all of these are made by the helpers above.
    updateToggleButtons();
}

void MainWindowForm::buildToolbarSection(QVBoxLayout *column)
{
    toolbarContainer = new QWidget(body);
    toolbarContainer->setObjectName(QStringLiteral("toolbarContainer"));
    auto *toolbarRow = new QHBoxLayout(toolbarContainer);
    toolbarRow->setSpacing(0);
    toolbarRow->setContentsMargins(0, 0, 0, 0);
    // In a window narrower than the toolbar the toolbar shows its left part
    // and a "more" button at its right end lists the buttons out of view, so
    // that the picture, the transport and the timeline below keep to the
    // window's width rather than the whole window scrolling.
    toolbarScroll = new QScrollArea(toolbarContainer);
    toolbarScroll->setObjectName(QStringLiteral("toolbarScrollArea"));
    toolbarScroll->setFrameShape(QFrame::NoFrame);
    // With both bars off, content past the right edge is reached through the "more" button's menu
    // rather than through a scroll bar.
    toolbarScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    toolbarScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    toolbarScroll->setWidgetResizable(true);
    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("toolbarStrip"));
    toolbarScroll->setWidget(strip);
    toolbarScroll->viewport()->setAutoFillBackground(false);
    strip->setAutoFillBackground(false);

    topToolbar = new TopToolbarWidget(strip);
    toolbarPlaceholder = new QWidget(strip);
    // Shows either the toolbar or its placeholder; toggleSection switches between them.
    toolbarStack = new QStackedLayout;
    toolbarStack->setSpacing(0);
    toolbarStack->setContentsMargins(0, 0, 0, 0);
    toolbarStack->addWidget(topToolbar);
    toolbarStack->addWidget(toolbarPlaceholder);
    toolbarStack->setCurrentWidget(topToolbar);
    auto *stripRow = new QHBoxLayout(strip);
    stripRow->setSpacing(0);
    stripRow->setContentsMargins(0, 0, 0, 0);
    // The stretches on both sides center the toolbar when the window is wider than the toolbar.
    stripRow->addStretch();
    stripRow->addLayout(toolbarStack);
    stripRow->addStretch();
    // Laid out at the size it asks for, as the scroll area does with a
    // widget it is given: the toolbar takes its laid-out height.
    strip->resize(strip->sizeHint());
    // Lays out the strip at once, so the toolbar's height and width read at the end of this method
    // are real laid-out sizes rather than defaults.
    stripRow->activate();
    // The range changes whenever the strip grows wider than the viewport or shrinks back, so the
    // "more" button follows the window's width; toolbarScroll is the receiver, so the connection
    // ends when that scroll area is destroyed.
    QObject::connect(toolbarScroll->horizontalScrollBar(), &QScrollBar::rangeChanged, toolbarScroll,
                     [this]() { fitToolbarHeight(); });

    newInstanceButton = new QToolButton(toolbarContainer);
    newInstanceButton->setObjectName(QStringLiteral("newInstanceButton"));
    newInstanceButton->setFixedSize(13, 13);
    newInstanceButton->setStyleSheet(QStringLiteral(":enabled{border-image: url(:/gui/plusButton-U);}"
                                                    ":pressed{border-image: url(:/gui/plusButton-D);}"));
    ImageStyle::drawStateImages(newInstanceButton, QStringLiteral("plusButton"), ImageStyle::ImageFit::Stretch);
    newInstanceButton->setAccessibleName(MainWindow::tr("New window"));
    newInstanceButton->setToolTip(MainWindow::tr("Open another Tarnwell window"));
    auto *plusColumn = new QVBoxLayout;
    plusColumn->setSpacing(0);
    plusColumn->setContentsMargins(0, 0, 0, 0);
    plusColumn->addWidget(newInstanceButton);
    plusColumn->addStretch();
    // Its image and tooltip are set by updateToggleButtons, according to whether the toolbar is
    // hidden.
    toolbarToggleButton = new QToolButton(toolbarContainer);
    toolbarToggleButton->setObjectName(QStringLiteral("toolbarToggleButton"));
    toolbarToggleButton->setFixedSize(19, 12);
    toolbarToggleButton->setAccessibleName(MainWindow::tr("Show or hide the toolbar"));
    auto *toggleColumn = new QVBoxLayout;
    toggleColumn->setSpacing(0);
    toggleColumn->setContentsMargins(0, 0, 0, 0);
    toggleColumn->addWidget(toolbarToggleButton);
    toggleColumn->addStretch();

    buildToolbarMoreButton();

    toolbarRow->addLayout(plusColumn);
    toolbarRow->addWidget(toolbarScroll, 1);
    toolbarRow->addWidget(toolbarMoreButton);
    toolbarRow->addLayout(toggleColumn);
    // The container starts at the toolbar's height. The placeholder keeps the toolbar's width, so
    // the strip's scroll range stays the same when the toolbar collapses, and it is 13 px high, as
    // tall as the new-window button.
    toolbarContainer->setFixedHeight(topToolbar->height());
    toolbarPlaceholder->setFixedSize(topToolbar->width(), 13);
    column->addWidget(toolbarContainer);
}

void MainWindowForm::fitToolbarHeight()
{
    // If the stack has no current widget, the height falls to 0.
    const QWidget *shown = toolbarStack->currentWidget();
    toolbarContainer->setFixedHeight(shown ? shown->height() : 0);
    const QScrollBar *bar = toolbarScroll->horizontalScrollBar();
    // A maximum above the minimum means the strip is wider than the viewport. For example, a 900
    // px strip in a 700 px viewport gives a range of 0..200, so the button shows; in a 1000 px
    // viewport the range is 0..0 and it hides. While the placeholder is shown, the button stays
    // hidden even though the range is unchanged.
    toolbarMoreButton->setVisible(shown == topToolbar && bar->maximum() > bar->minimum());
}

void MainWindowForm::buildToolbarMoreButton()
{
    toolbarMoreButton = new QToolButton(toolbarContainer);
    toolbarMoreButton->setObjectName(QStringLiteral("toolbarMoreButton"));
    toolbarMoreButton->setText(QStringLiteral("\u00bb"));
    toolbarMoreButton->setStyleSheet(
        QStringLiteral("QToolButton{color: white; font-size: 20px; font-weight: bold; border: 1px solid #808080;"
                       "border-radius: 4px; background: qlineargradient(x1:0.5, y1:0, x2:0.5, y2:1,"
                       "stop:0 #707070, stop:1 #303030);}"
                       "QToolButton:hover{border-color: white;}"
                       "QToolButton::menu-indicator{image: none; width: 0px;}"));
    toolbarMoreButton->setFixedWidth(22);
    // The width is fixed at 22 px, and the button expands vertically to span the toolbar's height.
    toolbarMoreButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // A click opens the menu directly; the button has no action of its own.
    toolbarMoreButton->setPopupMode(QToolButton::InstantPopup);
    toolbarMoreButton->setAccessibleName(MainWindow::tr("More toolbar buttons"));
    toolbarMoreButton->setToolTip(MainWindow::tr("The toolbar buttons that the window is too narrow to show"));
    auto *menu = new QMenu(toolbarMoreButton);
    menu->setObjectName(QStringLiteral("toolbarMoreMenu"));
    toolbarMoreButton->setMenu(menu);
    // The menu is refilled just before each opening, so it lists the buttons hidden at the current
    // width, with their current enabled state.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu]() { fillToolbarMoreMenu(menu); });
    // Stays hidden until fitToolbarHeight finds that the strip overflows.
    toolbarMoreButton->hide();
}

QList<QPushButton *> MainWindowForm::toolbarButtonsOutOfView() const
{
    QList<QPushButton *> out;
    // The viewport's rect is in its own coordinates, so each button's top-left corner is mapped
    // into them. A button counts as out of view unless it lies wholly inside: in a 700 px
    // viewport, a 40 px button at x 680 spans 680..719 and is listed, even though half of it
    // shows.
    const QRect shown = toolbarScroll->viewport()->rect();
    for (QPushButton *button : topToolbar->buttons()) {
        const QRect at(button->mapTo(toolbarScroll->viewport(), QPoint(0, 0)), button->size());
        if (!shown.contains(at))
            out << button;
    }
    return out;
}

// One entry a button out of view, as the button would act: a click, or its
// drop-down menu.
void MainWindowForm::fillToolbarMoreMenu(QMenu *menu)
{
    // clear deletes the entries this menu made itself; the buttons' own menus, added with addMenu,
    // are only taken off the list.
    menu->clear();
    for (QPushButton *button : toolbarButtonsOutOfView()) {
        if (QMenu *own = button->menu()) {
            menu->addMenu(own);
            continue;
        }
        // The entry's text is the button's accessible name; a button without one gives an entry
        // with no text.
        QAction *action = menu->addAction(button->accessibleName());
        action->setToolTip(button->toolTip());
        action->setEnabled(button->isEnabled());
        // The action goes through the button's click, so the button emits its usual signals;
        // clicking a disabled button does nothing.
        QObject::connect(action, &QAction::triggered, button, &QAbstractButton::click);
    }
}

void MainWindowForm::buildMiddleRow(QVBoxLayout *column, bool lowRes)
{
    auto *middle = new QHBoxLayout;
    middle->setSpacing(1);
    middle->setContentsMargins(0, 0, 0, 0);
    auto *sideColumn = new QVBoxLayout;
    // The 10 px right margin separates the side panel from the video.
    sideColumn->setContentsMargins(0, 0, 10, 0);
    // The side panel is the tallest part of the middle row: in a short
    // window it scrolls on its own, so the video controls and the
    // timeline below stay in view.
    auto *sideScroll = new QScrollArea(body);
    sideScroll->setObjectName(QStringLiteral("sidePanelScrollArea"));
    sideScroll->setFrameShape(QFrame::NoFrame);
    sideScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sideScroll->setWidgetResizable(true);
    auto *sidePanel = new QWidget;
    sidePanel->setObjectName(QStringLiteral("sidePanel"));
    sideScroll->setWidget(sidePanel);
    sideScroll->viewport()->setAutoFillBackground(false);
    sidePanel->setAutoFillBackground(false);
    editVideoWidget = new EditVideoWidget(sidePanel);
    auto *sideStack = new QVBoxLayout(sidePanel);
    sideStack->setContentsMargins(0, 0, 0, 0);
    // The stretches above and below center the panel vertically when the viewport is taller than
    // the panel.
    sideStack->addStretch();
    sideStack->addWidget(editVideoWidget);
    sideStack->addStretch();
    // The width is the panel's minimum width plus room for a vertical scroll bar plus 2 px, so the
    // panel never needs to scroll sideways when its own bar appears; for example, 240 + 16 + 2 =
    // 258 px.
    sideScroll->setFixedWidth(editVideoWidget->minimumSizeHint().width() +
                              sideScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2);
    sideScroll->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // Keeps the side panel at least 100 px high, however short the window.
    sideScroll->setMinimumHeight(100);
    sideColumn->addWidget(sideScroll);
    middle->addLayout(sideColumn);
    auto *videoColumn = new QVBoxLayout;
    videoColumn->setContentsMargins(0, 0, 0, 0);
    videoWidget = new VideoWidget(body);
    videoColumn->addWidget(videoWidget);
    videoColumn->addSpacing(5);
    masterSlider = new QSlider(Qt::Horizontal, body);
    masterSlider->setObjectName(QStringLiteral("masterSlider"));
    masterSlider->setFixedHeight(16);
    // With tracking on, valueChanged is emitted while the handle is dragged, not only when it is
    // released.
    masterSlider->setTracking(true);
    // The window filters the events of the whole application, this slider's
    // among them; filtering them here a second time would act on each key
    // twice.
    masterSlider->setStyleSheet(QString::fromLatin1(kMasterSliderStyle));
    videoColumn->addWidget(masterSlider);
    middle->addLayout(videoColumn);
    column->addLayout(middle);
    column->addSpacing(lowRes ? 2 : 5);
}

void MainWindowForm::buildTimelineSection(QVBoxLayout *column)
{
    timelineContainer = new QWidget(body);
    timelineContainer->setObjectName(QStringLiteral("timelineContainer"));
    timelineWidget = new TimelineWidget(timelineContainer);
    // The time ruler is reached through the timeline widget's viewport, so this must come after
    // timelineWidget is made.
    timeArea = timelineWidget->getViewport()->getTimeline();
    timelinePlaceholder = new QWidget(timelineContainer);
    timelineStack = new QStackedLayout;
    timelineStack->setSpacing(0);
    timelineStack->setContentsMargins(0, 0, 0, 0);
    timelineStack->addWidget(timelineWidget);
    timelineStack->addWidget(timelinePlaceholder);
    timelineStack->setCurrentWidget(timelineWidget);
    auto *timelineRow = new QHBoxLayout(timelineContainer);
    timelineRow->setSpacing(0);
    timelineRow->setContentsMargins(0, 0, 0, 0);
    timelineRow->addLayout(timelineStack);
    // The button is parented to the window rather than the container, so it floats over the
    // section's corner and stays visible when the section collapses; placeTimelineToggle positions
    // it.
    timelineToggleButton = new QToolButton(window);
    timelineToggleButton->setObjectName(QStringLiteral("timelineToggleButton"));
    timelineToggleButton->setFixedSize(19, 12);
    timelineToggleButton->setAccessibleName(MainWindow::tr("Show or hide the timeline"));
    timelineContainer->setFixedHeight(timelineWidget->height());
    // The collapsed section is exactly as tall as the 12 px toggle button that floats over it.
    timelinePlaceholder->setFixedHeight(timelineToggleButton->height());
    column->addWidget(timelineContainer);
}

void MainWindowForm::buildStatusBar(bool lowRes)
{
    auto *status = new QStatusBar(window);
    window->setStatusBar(status);
    auto *progress = new QProgressBar(status);
    progress->setFixedHeight(15);
    progress->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *label = new QLabel(status);
    status->setSizeGripEnabled(true);
    // The progress bar takes the free width. The label keeps its own size, and the opening bar
    // shares the stretch on the right.
    status->addWidget(progress, 1);
    status->addPermanentWidget(label, 0);
    openingBar = new OpeningBar(status);
    status->addPermanentWidget(openingBar, 1);
    if (lowRes) {
        status->setContentsMargins(0, 0, 0, 0);
        status->setMaximumHeight(20);
    }
    // The monitor gets the progress bar, the label and the status bar only if its singleton
    // exists; both widgets start hidden, for the monitor to show them.
    if (ProgressMonitor *monitor = Singleton<ProgressMonitor>::instance())
        monitor->setWidgets(progress, label, status);
    progress->hide();
    label->hide();
}

void MainWindowForm::updateToggleButtons()
{
    // A down arrow marks a hidden section (a click shows it), and an up arrow marks a shown one.
    const QString down = QStringLiteral("QToolButton{border-image: url(:/gui/toggle-down);}");
    const QString up = QStringLiteral("QToolButton{border-image: url(:/gui/toggle-up);}");
    toolbarToggleButton->setStyleSheet(topToolbar->isHidden() ? down : up);
    timelineToggleButton->setStyleSheet(timelineWidget->isHidden() ? down : up);
    const auto arrow = [](bool hidden) { return hidden ? QStringLiteral("toggle-down") : QStringLiteral("toggle-up"); };
    ImageStyle::drawStateImages(toolbarToggleButton, arrow(topToolbar->isHidden()), ImageStyle::ImageFit::Stretch);
    ImageStyle::drawStateImages(timelineToggleButton, arrow(timelineWidget->isHidden()), ImageStyle::ImageFit::Stretch);
    toolbarToggleButton->setToolTip(topToolbar->isHidden() ? MainWindow::tr("Show the toolbar")
                                                           : MainWindow::tr("Hide the toolbar"));
    timelineToggleButton->setToolTip(timelineWidget->isHidden() ? MainWindow::tr("Show the timeline")
                                                                : MainWindow::tr("Hide the timeline"));
}

void MainWindowForm::placeTimelineToggle()
{
    // mapTo gives the container's top-left corner in window coordinates. The button's right edge
    // is placed on the container's right edge, 1 px below its top: for a container at (5, 400)
    // that is 800 px wide, the button goes to (786, 401).
    const QPoint corner = timelineContainer->mapTo(window, QPoint(0, 0));
    timelineToggleButton->move(corner.x() + timelineContainer->width() - timelineToggleButton->width(), corner.y() + 1);
    // Keeps the button stacked above the central scroll area, which covers the same spot.
    timelineToggleButton->raise();
}

void MainWindowForm::toggleSection(QStackedLayout *stack, QWidget *section, QWidget *placeholder, QWidget *container)
{
    // If the section is showing it is swapped for its placeholder, otherwise back; the container
    // is then fixed to the height of whichever widget now shows.
    if (stack->currentWidget() == section) {
        stack->setCurrentWidget(placeholder);
        container->setFixedHeight(placeholder->height());
    } else {
        stack->setCurrentWidget(section);
        container->setFixedHeight(section->height());
    }
    // The toolbar's placeholder is as wide as the toolbar, so swapping them changes no scroll
    // range and the rangeChanged connection does not fire; the height and the "more" button are
    // therefore refitted here directly.
    if (container == toolbarContainer)
        fitToolbarHeight();
    updateToggleButtons();
}

} // namespace TW
