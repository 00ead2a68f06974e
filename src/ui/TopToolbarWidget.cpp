/*
 * Builds the top toolbar: a fixed-width strip of image buttons described by the kButtons table,
 * with dividers between them and sidings at both ends, plus the help, export, output size, sniffer
 * and recent-files menus. The private struct creates the menus first; buildButtonRow then creates
 * each button and stores it in a hash by object name, and the constructor and every later method
 * reach buttons only through that hash, so the row must be built before any lookup. connectSignals
 * relays button clicks and menu actions as this widget's own signals. A button's keys live in a
 * window-wide action that clicks it, and its tooltip lists them. Recent-file entries and size
 * presets report through sender-based slots that emit the entry's text or stored size.
 */
#include "ui/TopToolbarWidget.h"

#include "ui/ImageStyle.h"
#include "ui/OpenButton.h"

#include <QAbstractButton>
#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace TW {

namespace {

// One toolbar button: name is both its object name and its key in the buttons hash, image the base
// name of its pictures.
struct ToolbarButton
{
    const char *name;
    const char *image;
    // The platform's keys for the command, if it has any, and the toolbar's
    // own key, which works on every platform.
    QKeySequence::StandardKey standardKey;
    const char *shortcut;
    const char *accessibleName; // what the image shows, for screen readers
    // accessibleName and toolTip are only marked for translation here, in the TW::TopToolbarWidget
    // context, and translated where used with TopToolbarWidget::tr.
    const char *toolTip;
};

// The order here is the left-to-right order of the strip and of buttons(): twelve buttons of 59
// pixels, eleven 8-pixel dividers and two 11-pixel sidings come to 818 pixels.
const ToolbarButton kButtons[] = {
    {"openBtn", "open", QKeySequence::Open, "Ctrl+O", QT_TRANSLATE_NOOP("TW::TopToolbarWidget", "Open"),
     QT_TRANSLATE_NOOP("TW::TopToolbarWidget",
                       "Open a media file or project; right-click for recent files and a new window")},
    {"saveBtn", "save", QKeySequence::SaveAs, "Ctrl+Shift+S", QT_TRANSLATE_NOOP("TW::TopToolbarWidget", "Save As"),
     QT_TRANSLATE_NOOP("TW::TopToolbarWidget", "Save the project under a new name")},
    {"exportBtn", "export", QKeySequence::UnknownKey, nullptr, QT_TRANSLATE_NOOP("TW::TopToolbarWidget", "Export"),
     QT_TRANSLATE_NOOP("TW::TopToolbarWidget",
                       "Export the whole recording, the current loop or every loop as a video or audio file")},
    {"ripBtn", "rip", QKeySequence::UnknownKey, nullptr, QT_TRANSLATE_NOOP("TW::TopToolbarWidget", "Rip DVD"),
     QT_TRANSLATE_NOOP("TW::TopToolbarWidget", "Convert the video files of a DVD")},
    {"aspectSizeBtn", "aspect_resize", QKeySequence::UnknownKey, nullptr,
     QT_TRANSLATE_NOOP("TW::TopToolbarWidget", "Output size"),
     QT_TRANSLATE_NOOP("TW::TopToolbarWidget", "Choose the frame size of the video picture")},
    {"snifferBtn", "sniffer", QKeySequence::UnknownKey, nullptr, QT_TRANSLATE_NOOP("TW::TopToolbarWidget", "Sniffer"),
     QT_TRANSLATE_NOOP("TW::TopToolbarWidget", "Capture videos from the network, or download them from YouTube")},
    {"undoBtn", "undo", QKeySequence::Undo, "Ctrl+Z", QT_TRANSLATE_NOOP("TW::TopToolbarWidget", "Undo"),
     QT_TRANSLATE_NOOP("TW::TopToolbarWidget", "Undo the last edit")},
    {"redoBtn", "redo", QKeySequence::Redo, "Ctrl+Y", QT_TRANSLATE_NOOP("TW::TopToolbarWidget", "Redo"),
     QT_TRANSLATE_NOOP("TW::TopToolbarWidget", "Redo the edit last undone")},
    {"markerBtn", "marker", QKeySequence::UnknownKey, "M", QT_TRANSLATE_NOOP("TW::TopToolbarWidget", "Bookmark"),
     QT_TRANSLATE_NOOP("TW::TopToolbarWidget", "Put a bookmark at the play position")},
    {"optionBtn", "Option", QKeySequence::UnknownKey, nullptr, QT_TRANSLATE_NOOP("TW::TopToolbarWidget", "Options"),
     QT_TRANSLATE_NOOP("TW::TopToolbarWidget",
                       "Settings: the default aspect ratio, always on top, folders and the cache")},
    {"helpBtn", "help", QKeySequence::UnknownKey, nullptr, QT_TRANSLATE_NOOP("TW::TopToolbarWidget", "Help"),
     QT_TRANSLATE_NOOP("TW::TopToolbarWidget", "The user guide and information about Tarnwell")},
    {"printerBtn", "printer", QKeySequence::UnknownKey, nullptr, QT_TRANSLATE_NOOP("TW::TopToolbarWidget", "Print"),
     QT_TRANSLATE_NOOP("TW::TopToolbarWidget", "Print a sheet of pictures from the recording")},
};

// The platform's keys for the command, then the toolbar's own key where the
// platform lacks it: Qt's table of standard keys gives some commands a key
// on one desktop only (Save As has none outside GNOME). Redo takes both
// Ctrl+Shift+Z and Ctrl+Y on every platform.
QList<QKeySequence> buttonKeys(const ToolbarButton &button)
{
    QList<QKeySequence> keys;
    // UnknownKey stands for no platform keys, so such a button starts with an empty list.
    if (button.standardKey != QKeySequence::UnknownKey)
        keys = QKeySequence::keyBindings(button.standardKey);
    QList<QKeySequence> own;
    // Worked example: for Redo, own becomes Ctrl+Shift+Z then Ctrl+Y; Export has neither, so its
    // list stays empty and no key action is made for it.
    if (button.standardKey == QKeySequence::Redo)
        own << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
    if (button.shortcut)
        own << QKeySequence(QString::fromLatin1(button.shortcut));
    // A key the platform already lists is not added again, so it appears once in the action and
    // once in the tooltip; platform keys stay first, and QAction treats the first as the primary
    // one.
    for (const QKeySequence &k : own) {
        if (!keys.contains(k))
            keys << k;
    }
    return keys;
}

// A fixed 63-pixel-tall picture from the resources, 11 pixels wide for a siding and 8 for a
// divider; the size is pinned both in its style sheet and with setFixedSize.
QLabel *piece(QWidget *parent, const QString &name, const QString &image, int width)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setStyleSheet(QStringLiteral("min-width: %1px; max-width: %1px; min-height: 63px; max-height: 63px;"
                                    "padding: 0; border: 0; background-image: url(:/gui/%2);")
                         .arg(width)
                         .arg(image));
    l->setFixedSize(width, 63);
    l->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    return l;
}

} // namespace

// Owns the menus, their actions, the buttons hash and the key actions; every action and menu
// except the sniffer menu is a child of the toolbar and goes with it.
struct TopToolbarWidget::TopToolbarWidgetImpl
{
    explicit TopToolbarWidgetImpl(TopToolbarWidget *owner) : q(owner)
    {
        // Help menu.
        helpUserGuide = new QAction(TopToolbarWidget::tr("User Guide"), q);
        helpQuickStart = new QAction(TopToolbarWidget::tr("Quick Start Guide"), q);
        helpTraining = new QAction(TopToolbarWidget::tr("Training Videos"), q);
        helpDesk = new QAction(TopToolbarWidget::tr("Help Desk"), q);
        helpAbout = new QAction(TopToolbarWidget::tr("About"), q);
        helpMenu = new QMenu(q);
        helpMenu->addAction(helpUserGuide);
        helpMenu->addAction(helpQuickStart);
        helpMenu->addAction(helpTraining);
        helpMenu->addAction(helpDesk);
        helpMenu->addSeparator();
        helpMenu->addAction(helpAbout);

        // Export menu.
        exportEntire = new QAction(TopToolbarWidget::tr("Export Entire Video"), q);
        exportCurrent = new QAction(TopToolbarWidget::tr("Export Current Loop"), q);
        exportAll = new QAction(TopToolbarWidget::tr("Export All Loops"), q);
        exportMenu = new QMenu(q);
        exportMenu->addAction(exportEntire);
        exportMenu->addAction(exportCurrent);
        exportMenu->addAction(exportAll);

        // Size menu: three variable rows, then three groups of presets.
        sizeMenu = new QMenu(q);
        // Placeholder texts: setSizeMostRecent, setSizeCustom and setSizeOriginal rewrite them,
        // and each has its own slot instead of a stored size.
        sizeMostRecent = new QAction(TopToolbarWidget::tr("640 x 360\tMost recent"), q);
        sizeCustom = new QAction(TopToolbarWidget::tr("640 x 360\tCustom"), q);
        sizeOriginal = new QAction(TopToolbarWidget::tr("640 x 360\tOriginal"), q);
        sizeMenu->addAction(sizeMostRecent);
        sizeMenu->addAction(sizeCustom);
        sizeMenu->addAction(sizeOriginal);
        addHeader(QStringLiteral("Widescreen (16:9)"));
        addPreset(TopToolbarWidget::tr("640 x 360\tBlog, Web"), QSize(640, 360));
        addPreset(TopToolbarWidget::tr("800 x 450\tVimeo"), QSize(800, 450));
        addPreset(TopToolbarWidget::tr("1280 x 720\tYouTube & HD"), QSize(1280, 720));
        addHeader(QStringLiteral("Standard (4:3)"));
        addPreset(TopToolbarWidget::tr("480 x 360\tBlackberry"), QSize(480, 360));
        addPreset(TopToolbarWidget::tr("640 x 480\tWeb"), QSize(640, 480));
        addPreset(TopToolbarWidget::tr("800 x 600\tFull screen viewing"), QSize(800, 600));
        addHeader(QStringLiteral("Other"));
        addPreset(TopToolbarWidget::tr("480 x 320(3:2)\tiPhone/iPad Touch"), QSize(480, 320));
        addPreset(TopToolbarWidget::tr("720 x 480(3:2)\tDVD-Ready(NTSC)"), QSize(720, 480));
        addPreset(TopToolbarWidget::tr("720 x 576(5:4)\tDVD-Ready(PAL)"), QSize(720, 576));

        // Stays empty until setOpenedFiles fills it; while it is empty a right-click on Open shows
        // nothing.
        recentMenu = new QMenu(q);

        // The sniffer menu owns its actions and has no parent widget.
        snifferMenu = new QMenu;
        snifferMain = new QAction(TopToolbarWidget::tr("Main Sniffer"), snifferMenu);
        snifferYoutube = new QAction(TopToolbarWidget::tr("YouTube Sniffer"), snifferMenu);
        snifferMenu->addAction(snifferMain);
        snifferMenu->addAction(snifferYoutube);
        // Whether the main sniffer keeps capturing while its window is closed.
        snifferBackground = new QAction(TopToolbarWidget::tr("Sniff in Background"), snifferMenu);
        snifferBackground->setCheckable(true);
        snifferMenu->addSeparator();
        snifferMenu->addAction(snifferBackground);
    }

    // Deleting the parentless sniffer menu also deletes the three actions made as its children.
    ~TopToolbarWidgetImpl() { delete snifferMenu; }

    // A header row in the size menu, shown as a widget rather than a clickable entry; the action
    // takes the widget through setDefaultWidget.
    void addHeader(const QString &title)
    {
        auto *action = new QWidgetAction(q);
        auto *w = new QWidget;
        w->setStyleSheet(QStringLiteral("QWidget{background: #a6a6a6;}QLabel{border: 1px outset gray;}"));
        auto *h = new QHBoxLayout(w);
        h->setSpacing(0);
        h->setContentsMargins(1, 1, 1, 1);
        auto *t = new QLabel(title, w);
        t->setFixedHeight(20);
        auto *r = new QLabel(QStringLiteral("Recommendeded for"), w);
        r->setFixedHeight(20);
        h->addWidget(t);
        h->addSpacing(1);
        h->addWidget(r);
        action->setDefaultWidget(w);
        sizeMenu->addAction(action);
    }

    void addPreset(const QString &text, QSize size)
    {
        // An '&' in a menu entry marks a shortcut letter: doubled, it shows.
        auto *action = new QAction(QString(text).replace(QLatin1Char('&'), QLatin1String("&&")), q);
        // sizeActionTriggered reads this size back from the sender, so each preset needs no slot
        // of its own.
        action->setData(QVariant::fromValue(size));
        QObject::connect(action, &QAction::triggered, q, &TopToolbarWidget::sizeActionTriggered);
        sizeMenu->addAction(action);
    }

    // The strip: sidings at both ends, the buttons with dividers between.
    void buildButtonRow()
    {
        auto *outer = new QHBoxLayout(q);
        outer->setSpacing(0);
        outer->setContentsMargins(0, 0, 0, 0);
        auto *mainFrame = new QFrame(q);
        mainFrame->setObjectName(QStringLiteral("mainFrame"));
        mainFrame->setFrameShape(QFrame::StyledPanel);
        mainFrame->setFrameShadow(QFrame::Raised);
        outer->addWidget(mainFrame);
        auto *v = new QVBoxLayout(mainFrame);
        v->setSpacing(0);
        v->setContentsMargins(0, 0, 0, 0);
        auto *h = new QHBoxLayout;
        h->setSpacing(0);
        h->setContentsMargins(0, 0, 0, 0);
        v->addLayout(h);
        auto *frame = new QFrame(mainFrame);
        frame->setObjectName(QStringLiteral("frame"));
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setFrameShadow(QFrame::Raised);
        frame->setAttribute(Qt::WA_LayoutUsesWidgetRect);
        h->addWidget(frame);
        auto *row = new QHBoxLayout(frame);
        row->setSpacing(0);
        row->setContentsMargins(0, 0, 0, 0);

        row->addWidget(piece(frame, QStringLiteral("label_13"), QStringLiteral("left-menubar-siding"), 11));
        // Counts dividers for their names: the first is "label", the next ones "label_3",
        // "label_4" and on, since the test increments before arg reads the count.
        int divider = 0;
        for (const ToolbarButton &button : kButtons) {
            const QString name = QString::fromLatin1(button.name);
            // No divider before the first button, so dividers fall only between buttons.
            if (name != QLatin1String("openBtn"))
                row->addWidget(
                    piece(frame, divider++ == 0 ? QStringLiteral("label") : QStringLiteral("label_%1").arg(divider + 1),
                          QStringLiteral("menubar-div"), 8));
            QPushButton *b = makeButton(frame, button);
            row->addWidget(b);
            // Each button is stored under its table name; the constructor, connectSignals and the
            // accessors all look it up here.
            buttons.insert(name, b);
        }
        row->addWidget(piece(frame, QStringLiteral("label_14"), QStringLiteral("right-menubar-siding"), 11));
        row->itemAt(row->count() - 1)->widget()->setAttribute(Qt::WA_LayoutUsesWidgetRect, false);
    }

    // One button with its images, tip and name; its keys are an action of
    // the toolbar that clicks it.
    QPushButton *makeButton(QFrame *frame, const ToolbarButton &button)
    {
        const QString name = QString::fromLatin1(button.name);
        // Open needs the OpenButton type because connectSignals casts it to reach its rightClicked
        // signal.
        QPushButton *b = name == QLatin1String("openBtn") ? new OpenButton(frame) : new QPushButton(frame);
        b->setObjectName(name);
        b->setFixedSize(59, 63);
        QString style = ImageStyle::stateImages(QStringLiteral("QPushButton"), QString::fromLatin1(button.image),
                                                QStringLiteral("background-image"));
        // These four are the buttons the constructor gives menus; their drop-down arrow is hidden,
        // and a button that gains a menu needs its name here too.
        if (name == QLatin1String("exportBtn") || name == QLatin1String("aspectSizeBtn") ||
            name == QLatin1String("snifferBtn") || name == QLatin1String("helpBtn"))
            style += QStringLiteral("QPushButton::menu-indicator{image: none; width: 0px;}");
        b->setStyleSheet(style);
        ImageStyle::drawStateImages(b, QString::fromLatin1(button.image), ImageStyle::ImageFit::Natural);
        const QList<QKeySequence> keys = buttonKeys(button);
        if (!keys.isEmpty()) {
            // The keys click the button; they live in an action rather than
            // on the button, whose shortcut dies while the toolbar is hidden.
            auto *action = new QAction(TopToolbarWidget::tr(button.accessibleName), q);
            action->setObjectName(name + QStringLiteral("Keys"));
            action->setShortcuts(keys);
            // WindowShortcut makes the keys work anywhere in the toolbar's window, not only when
            // the toolbar has focus.
            action->setShortcutContext(Qt::WindowShortcut);
            QObject::connect(action, &QAction::triggered, b, &QAbstractButton::click);
            // The action must belong to a widget in the window for its keys to fire.
            q->addAction(action);
            shortcutActions << action;
        }
        b->setAccessibleName(TopToolbarWidget::tr(button.accessibleName));
        QStringList keyTexts;
        for (const QKeySequence &k : keys)
            keyTexts << k.toString(QKeySequence::NativeText);
        const QString tip = TopToolbarWidget::tr(button.toolTip);
        // Worked example: Bookmark's only key is M, so its tip reads "Put a bookmark at the play
        // position (M)"; several keys are joined with " or " in the platform's own spelling.
        b->setToolTip(keys.isEmpty()
                          ? tip
                          : TopToolbarWidget::tr("%1 (%2)").arg(tip, keyTexts.join(TopToolbarWidget::tr(" or "))));
        b->setAttribute(Qt::WA_LayoutUsesWidgetRect);
        return b;
    }

    TopToolbarWidget *q;
    QAction *helpUserGuide, *helpQuickStart, *helpTraining, *helpDesk, *helpAbout;
    QAction *exportEntire, *exportCurrent, *exportAll;
    QMenu *helpMenu, *exportMenu;
    QAction *sizeMostRecent, *sizeCustom, *sizeOriginal;
    QMenu *sizeMenu;
    QMenu *recentMenu;
    QMenu *snifferMenu;
    QAction *snifferMain, *snifferYoutube, *snifferBackground;
    // Filled by buildButtonRow; value() returns null for a name that is not in the table.
    QHash<QString, QPushButton *> buttons;
    // Every key action made by makeButton, in table order, as returned by shortcutActions().
    QList<QAction *> shortcutActions;
};

TopToolbarWidget::TopToolbarWidget(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), d(std::make_unique<TopToolbarWidgetImpl>(this))
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TopToolbarWidgetClass"));
    setWindowTitle(QStringLiteral("Form"));
    // Minimum and maximum width are both 826, so the width is fixed; the height may grow from 70.
    resize(826, 71);
    setMinimumSize(826, 70);
    setMaximumWidth(826);
    // Pins every push button in the toolbar to 59 x 63 with no padding, margin or border.
    setStyleSheet(QStringLiteral("QPushButton{min-width: 59px; max-width: 59px; min-height: 63px; max-height: 63px;"
                                 "padding: 0; margin: 0; border: 0;}"));

    // Must come before the lookups below, which need the hash filled.
    d->buildButtonRow();
    // Undo and Redo start disabled until setCanUndo and setCanRedo enable them.
    d->buttons.value(QStringLiteral("undoBtn"))->setEnabled(false);
    d->buttons.value(QStringLiteral("redoBtn"))->setEnabled(false);
    d->buttons.value(QStringLiteral("helpBtn"))->setMenu(d->helpMenu);
    d->buttons.value(QStringLiteral("exportBtn"))->setMenu(d->exportMenu);
    d->buttons.value(QStringLiteral("aspectSizeBtn"))->setMenu(d->sizeMenu);
    // The sniffer button reports only through its menu's actions: connectSignals wires no click
    // for it.
    d->buttons.value(QStringLiteral("snifferBtn"))->setMenu(d->snifferMenu);
    connectSignals();
}

void TopToolbarWidget::connectSignals()
{
    auto button = [this](const char *n) { return d->buttons.value(QString::fromLatin1(n)); };
    connect(button("openBtn"), &QPushButton::clicked, this, &TopToolbarWidget::openButtonClicked);
    // The cast holds because makeButton creates an OpenButton for exactly this name.
    connect(static_cast<OpenButton *>(button("openBtn")), &OpenButton::rightClicked, this,
            &TopToolbarWidget::openBtnRightClicked);
    connect(button("saveBtn"), &QPushButton::clicked, this, &TopToolbarWidget::saveButtonClicked);
    connect(button("exportBtn"), &QPushButton::clicked, this, &TopToolbarWidget::exportButtonClicked);
    connect(button("ripBtn"), &QPushButton::clicked, this, &TopToolbarWidget::ripButtonClicked);
    connect(button("aspectSizeBtn"), &QPushButton::clicked, this, &TopToolbarWidget::aspectResizeButtonClicked);
    connect(button("optionBtn"), &QPushButton::clicked, this, &TopToolbarWidget::optionButtonClicked);
    connect(button("helpBtn"), &QPushButton::clicked, this, &TopToolbarWidget::helpButtonClicked);
    connect(button("printerBtn"), &QPushButton::clicked, this, &TopToolbarWidget::printerButtonClicked);
    connect(button("undoBtn"), &QPushButton::clicked, this, &TopToolbarWidget::undoButtonClicked);
    connect(button("redoBtn"), &QPushButton::clicked, this, &TopToolbarWidget::redoButtonClicked);
    connect(button("markerBtn"), &QPushButton::clicked, this, &TopToolbarWidget::markerButtonClicked);
    connect(d->snifferMain, &QAction::triggered, this, &TopToolbarWidget::snifferButtonClicked);
    connect(d->snifferYoutube, &QAction::triggered, this, &TopToolbarWidget::snifferYoutubeButtonClicked);
    connect(d->snifferBackground, &QAction::triggered, this, &TopToolbarWidget::snifferBackgroundClicked);
    connect(d->helpUserGuide, &QAction::triggered, this, &TopToolbarWidget::helpUserGuideClicked);
    connect(d->helpQuickStart, &QAction::triggered, this, &TopToolbarWidget::helpQuickStartGuideClicked);
    connect(d->helpTraining, &QAction::triggered, this, &TopToolbarWidget::helpTrainingVideosClicked);
    connect(d->helpDesk, &QAction::triggered, this, &TopToolbarWidget::helpHelpDeskClicked);
    connect(d->helpAbout, &QAction::triggered, this, &TopToolbarWidget::helpAboutClicked);
    connect(d->exportEntire, &QAction::triggered, this, &TopToolbarWidget::exportEntireVideoClicked);
    connect(d->exportCurrent, &QAction::triggered, this, &TopToolbarWidget::exportCurrentLoopClicked);
    connect(d->exportAll, &QAction::triggered, this, &TopToolbarWidget::exportAllLoopsClicked);
    connect(d->sizeMostRecent, &QAction::triggered, this, &TopToolbarWidget::sizeMostRecentClicked);
    connect(d->sizeCustom, &QAction::triggered, this, &TopToolbarWidget::sizeCustomClicked);
    connect(d->sizeOriginal, &QAction::triggered, this, &TopToolbarWidget::sizeOriginalClicked);
}

TopToolbarWidget::~TopToolbarWidget() = default;

QMenu *TopToolbarWidget::getExportMenu() const { return d->exportMenu; }
// Returns a copy of the list; the actions themselves belong to the toolbar.
QList<QAction *> TopToolbarWidget::shortcutActions() const { return d->shortcutActions; }
QMenu *TopToolbarWidget::getAspectResizeMenu() const { return d->sizeMenu; }
QMenu *TopToolbarWidget::getSnifferMenu() const { return d->snifferMenu; }
QMenu *TopToolbarWidget::getHelpMenu() const { return d->helpMenu; }
// setChecked does not fire triggered, so this does not come back through snifferBackgroundClicked.
void TopToolbarWidget::setSnifferInBackground(bool on) { d->snifferBackground->setChecked(on); }
QMenu *TopToolbarWidget::getOpenedFilesMenu() const { return d->recentMenu; }
QPushButton *TopToolbarWidget::button(const QString &objectName) const { return d->buttons.value(objectName); }

// In table order, one entry per kButtons row, each looked up by name in the hash.
QList<QPushButton *> TopToolbarWidget::buttons() const
{
    QList<QPushButton *> inOrder;
    for (const ToolbarButton &button : kButtons)
        inOrder << d->buttons.value(QString::fromLatin1(button.name));
    return inOrder;
}

// The undo button's enabled state is the only record of whether undo is possible; setCanUndo
// writes it.
bool TopToolbarWidget::canUndo() const { return d->buttons.value(QStringLiteral("undoBtn"))->isEnabled(); }
bool TopToolbarWidget::canRedo() const { return d->buttons.value(QStringLiteral("redoBtn"))->isEnabled(); }

void TopToolbarWidget::setSizeMostRecent(int dx, int dy)
{
    // Worked example: (1920, 1080) gives "1920 x 1080\tMost recent"; the part after the tab shows
    // in the menu's right-hand column.
    d->sizeMostRecent->setText(QStringLiteral("%1 x %2\tMost recent").arg(dx).arg(dy));
}

void TopToolbarWidget::setSizeCustom(int dx, int dy)
{
    d->sizeCustom->setText(QStringLiteral("%1 x %2\tCustom").arg(dx).arg(dy));
}

void TopToolbarWidget::setSizeOriginal(int dx, int dy)
{
    d->sizeOriginal->setText(QStringLiteral("%1 x %2\tOriginal").arg(dx).arg(dy));
}

void TopToolbarWidget::setCanUndo(bool enabled) { d->buttons.value(QStringLiteral("undoBtn"))->setEnabled(enabled); }
void TopToolbarWidget::setCanRedo(bool enabled) { d->buttons.value(QStringLiteral("redoBtn"))->setEnabled(enabled); }

void TopToolbarWidget::setOpenedFiles(const QStringList &fileNames)
{
    // Entries of the earlier list are children of the menu: clear() deletes them.
    d->recentMenu->clear();
    // The new-window entry and separator are added even for an empty list, so after any call the
    // right-click menu has something to show.
    QAction *newWindow = new QAction(tr("Open New Window"), d->recentMenu);
    connect(newWindow, &QAction::triggered, this, &TopToolbarWidget::newInstanceActionTriggered);
    d->recentMenu->addAction(newWindow);
    d->recentMenu->addSeparator();
    for (const QString &name : fileNames) {
        // The entry's text is the file name that openActionTriggered emits.
        QAction *a = new QAction(name, d->recentMenu);
        connect(a, &QAction::triggered, this, &TopToolbarWidget::openActionTriggered);
        d->recentMenu->addAction(a);
    }
}

void TopToolbarWidget::openBtnRightClicked()
{
    // Nothing is shown before the first setOpenedFiles call.
    if (d->recentMenu->actions().isEmpty())
        return;
    QPushButton *open = d->buttons.value(QStringLiteral("openBtn"));
    // Shown under the button until an entry is chosen or the menu closes.
    d->recentMenu->exec(open->mapToGlobal(QPoint(0, open->height() - 1)));
}

void TopToolbarWidget::openActionTriggered()
{
    // sender() is null or not an action when the slot is called directly; then nothing is emitted.
    if (auto *action = qobject_cast<QAction *>(sender()))
        emit openFileClicked(action->text());
}

void TopToolbarWidget::sizeActionTriggered()
{
    // Presets carry a QSize in their data, set by addPreset.
    if (auto *action = qobject_cast<QAction *>(sender()))
        emit sizeClicked(action->data().toSize());
}

void TopToolbarWidget::newInstanceActionTriggered() { emit newInstanceClicked(); }

} // namespace TW
