/*
 * Draws one ruler handle as a child marker label, plus a caption label above it for the bookmark
 * and loop kinds, and turns mouse input on those labels into signals. A private implementation
 * holds the kind, the labels, the buttons of the current press, the press point and the visual
 * state. A table of style sheets, shared by every handle and built when the first handle is
 * constructed, gives the sheet for each kind and state. setType deletes the labels and the layout
 * and rebuilds them through init, and refresh then applies the sheet. Each mouse, enter and leave
 * handler sets the state before calling refresh, and hit-testing against the labels decides which
 * presses the handle takes and which it passes on to the parent.
 */
#include "ui/SliderHandle.h"

#include <QCursor>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>

namespace TW {

namespace {

// Rule for the caption label: a transparent background and white text. It is put in front of the
// marker rule of captioned kinds only.
const char *const kTextRule = "TW--SliderHandle > #textWgt { background: rgba(0,0,0,0); color: white; }";

// The one sheet of the Plain kind, used for all four states, so a plain handle looks the same
// whatever its state.
const char *const kPlainRule = "TW--SliderHandle > #markerWgt{border: 1px solid white;background-color: "
                               "qlineargradient(x1: 0.5, y1: 0, x2: 0.5, y2: 1, stop: 0 #d0d0d0, stop: 1 #505050);}";

// Marker size of the captioned kinds. The handle's height is this marker height plus one font
// line.
const int kMarkerWidth = 10;
const int kMarkerHeight = 13;
// Narrowest a captioned handle gets. It equals the marker width, so an empty or short caption
// still leaves room for the marker.
const int kMinCaptionWidth = 10;

// The marker rule for an image of the resource collection; the rules of
// the position and selection handles are written with a blank after the
// colon.
QString imageRule(const char *image, bool spaced)
{
    // %1 is a blank or nothing, and %2 is the picture name. For example, imageRule("bookmark-U",
    // false) yields "TW--SliderHandle > #markerWgt { border-image:url(:/gui/bookmark-U); }".
    return QStringLiteral("TW--SliderHandle > #markerWgt { border-image:%1url(:/gui/%2); }")
        .arg(spaced ? QStringLiteral(" ") : QString(), QLatin1String(image));
}

} // namespace

// Per-handle state behind the d pointer. owner is the widget whose children and size it manages.
class SliderHandle::SliderHandleImpl
{
public:
    explicit SliderHandleImpl(SliderHandle *owner) : owner(owner) {}

    SliderHandle *owner;
    HandleType::Type type = HandleType::Plain;
    // Both labels become children of owner through the layout. setType deletes them explicitly
    // before it builds new ones, and text stays null for kinds without a caption.
    QLabel *marker = nullptr;
    QLabel *text = nullptr;
    // Buttons held at the last press that hit the handle. NoButton means the handle is not
    // pressed, and isPressed reads exactly this.
    Qt::MouseButtons buttons = Qt::NoButton;
    // Handle-local point of the left press. Each drag step moves the widget by the pointer's x
    // offset from this point.
    QPoint pressPos;
    State state = Normal;

    using StyleTable = QHash<int, QHash<int, QString>>;
    // Keyed by kind, then by State value. A missing pair gives an empty sheet through value().
    static StyleTable m_styles;

    static void fillStyles();
    // Only these three kinds carry a caption. The same test decides both the caption rule prefix
    // and the unspaced picture rule.
    static bool hasCaption(HandleType::Type type)
    {
        return type == HandleType::Bookmark || type == HandleType::LoopStart || type == HandleType::LoopEnd;
    }

    void init();
    void refresh();
    bool hit(const QPoint &pos) const;
    void applyText(const QString &caption);
    void relayout();
};

SliderHandle::SliderHandleImpl::StyleTable SliderHandle::SliderHandleImpl::m_styles;

// Each row names its pictures in State order (Normal, Hover, Pressed, Disabled), because the state
// value indexes the array directly. The selection kinds repeat one picture, so their look never
// changes with state.
void SliderHandle::SliderHandleImpl::fillStyles()
{
    struct Images
    {
        HandleType::Type type;
        const char *states[4];
    };
    const Images images[] = {
        {HandleType::Bookmark, {"bookmark-U", "bookmark-F", "bookmark-D", "bookmark-X"}},
        {HandleType::LoopStart, {"beginPointer-U", "beginPointer-F", "beginPointer-D", "beginPointer-X"}},
        {HandleType::LoopEnd, {"endPointer-U", "endPointer-F", "endPointer-D", "endPointer-X"}},
        {HandleType::PositionIndicator, {"bluePointer-U", "bluePointer-F", "bluePointer-D", "bluePointer-X"}},
        {HandleType::SelectionStart,
         {"Left-graypointer-U", "Left-graypointer-U", "Left-graypointer-U", "Left-graypointer-U"}},
        {HandleType::SelectionEnd,
         {"Right-graypointer-U", "Right-graypointer-U", "Right-graypointer-U", "Right-graypointer-U"}},
    };

    // Relies on Normal through Disabled being the consecutive values 0 to 3.
    for (int s = Normal; s <= Disabled; ++s)
        m_styles[HandleType::Plain][s] = QLatin1String(kPlainRule);
    for (const Images &entry : images) {
        const QString prefix = hasCaption(entry.type) ? QLatin1String(kTextRule) : QString();
        for (int s = Normal; s <= Disabled; ++s)
            m_styles[entry.type][s] = prefix + imageRule(entry.states[s], !hasCaption(entry.type));
    }
}

// Builds the labels and layout for the current type. It must run only after the previous labels
// and layout are gone, which setType ensures.
void SliderHandle::SliderHandleImpl::init()
{
    auto *layout = new QVBoxLayout;
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    // Labels ignore the mouse, so every event reaches the handle itself, and hit() decides whether
    // it counts. The object names are the selectors used by the style rules.
    auto makeLabel = [](const char *name) {
        auto *label = new QLabel;
        label->setObjectName(QLatin1String(name));
        label->setAutoFillBackground(true);
        label->setMinimumSize(0, 0);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        return label;
    };

    marker = makeLabel("markerWgt");
    switch (type) {
    case HandleType::Bookmark:
    case HandleType::LoopStart:
    case HandleType::LoopEnd: {
        text = makeLabel("textWgt");
        text->setAlignment(Qt::AlignCenter);
        // For example, with a 16 px font line the caption is 16 high and the handle 29 (13 + 16).
        const int textHeight = QFontMetrics(text->font()).height();
        text->setFixedHeight(textHeight);
        marker->setFixedSize(kMarkerWidth, kMarkerHeight);
        layout->addWidget(text, 0, Qt::AlignHCenter);
        layout->addWidget(marker, 0, Qt::AlignHCenter);
        // Captioned kinds keep a fixed height but a free width, which applyText sets from the
        // caption.
        owner->setMinimumWidth(kMinCaptionWidth);
        owner->setMaximumWidth(QWIDGETSIZE_MAX);
        owner->setFixedHeight(kMarkerHeight + textHeight);
        owner->resize(kMinCaptionWidth, kMarkerHeight + textHeight);
        break;
    }
    case HandleType::PositionIndicator:
        // The other kinds have a fixed size, with the marker filling the whole widget, so the
        // whole widget counts as a hit.
        layout->addWidget(marker);
        owner->setFixedSize(18, 21);
        break;
    case HandleType::SelectionStart:
    case HandleType::SelectionEnd:
        layout->addWidget(marker);
        owner->setFixedSize(22, 18);
        break;
    case HandleType::Plain:
    default:
        layout->addWidget(marker);
        owner->setFixedSize(15, 15);
        break;
    }
    // A widget accepts a layout only while it has none, which is why setType deletes the old
    // layout first.
    owner->setLayout(layout);
    relayout();
}

// The labels are placed by the layout; it is run at once so that the hit
// area is right even before the handle has been shown.
void SliderHandle::SliderHandleImpl::relayout()
{
    // invalidate plus activate computes the label geometry now instead of on a later event.
    if (QLayout *layout = owner->layout()) {
        layout->invalidate();
        layout->activate();
    }
}

// Called after every state or kind change. The sheet is set only when it differs, so an unchanged
// state does not re-apply the sheet.
void SliderHandle::SliderHandleImpl::refresh()
{
    const QString sheet = m_styles.value(type).value(state);
    if (owner->styleSheet() != sheet)
        owner->setStyleSheet(sheet);
}

// pos is in handle coordinates. On a wide captioned handle, the space beside the narrow centred
// marker is no hit.
bool SliderHandle::SliderHandleImpl::hit(const QPoint &pos) const
{
    for (const QLabel *label : {text, marker}) {
        if (!label)
            continue;
        const QRect geometry = label->geometry();
        if (!geometry.isNull() && geometry.contains(pos))
            return true;
    }
    return false;
}

// No-op for kinds without a caption. The width is the text advance with a floor of 10: a 4 px
// caption gives 10, a 60 px caption gives 60. resize keeps the left edge, so the centre moves, and
// callers that need a fixed centre place the handle again.
void SliderHandle::SliderHandleImpl::applyText(const QString &caption)
{
    if (!text)
        return;
    text->setText(caption);
    const int width = QFontMetrics(text->font()).horizontalAdvance(caption);
    owner->resize(qMax(kMinCaptionWidth, width), owner->height());
    relayout();
}

// The shared table is filled only when it is still empty. Mouse tracking lets moves without a
// button reach mouseMoveEvent for hover, and show() is needed because a child added to a visible
// parent is not shown by itself.
SliderHandle::SliderHandle(QWidget *parent, HandleType::Type type)
    : QWidget(parent), d(std::make_unique<SliderHandleImpl>(this))
{
    if (SliderHandleImpl::m_styles.isEmpty())
        SliderHandleImpl::fillStyles();
    setType(type);
    setAttribute(Qt::WA_MouseTracking);
    show();
}

SliderHandle::~SliderHandle() = default;

HandleType::Type SliderHandle::getType() const { return d->type; }

QString SliderHandle::getText() const { return d->text ? d->text->text() : QString(); }

bool SliderHandle::isPressed() const { return d->buttons != Qt::NoButton; }

// The caption is read before its label is deleted and reapplied afterwards. Switching between
// captioned kinds keeps it; switching to another kind drops it, since applyText ignores kinds
// without a caption.
void SliderHandle::setType(HandleType::Type type)
{
    const QString caption = d->text ? d->text->text() : QString();

    delete d->text;
    d->text = nullptr;
    delete d->marker;
    d->marker = nullptr;
    d->type = HandleType::Plain;
    delete layout();

    // Undo the size constraints of the previous kind before the new shape.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);

    d->type = type;
    d->init();
    d->refresh();

    if (!caption.isEmpty())
        d->applyText(caption);
}

void SliderHandle::setText(const QString &text) { d->applyText(text); }

// On re-enabling, the state returns to Pressed while a press still holds buttons, otherwise to
// Normal. Hover comes back only with the next move.
void SliderHandle::setEnabled(bool enabled)
{
    QWidget::setEnabled(enabled);
    if (!enabled)
        d->state = Disabled;
    else
        d->state = isPressed() ? Pressed : Normal;
    d->refresh();
}

// A press outside both labels is ignored, so it propagates to the parent. buttons records every
// button held, not only the new one. Only a left press sets the drag origin, while pressed reports
// the button that caused the event.
void SliderHandle::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (d->hit(pos)) {
        d->buttons = event->buttons();
        d->state = Pressed;
        if (d->buttons & Qt::LeftButton) {
            d->pressPos = pos;
            event->accept();
        }
        emit pressed(event->button());
    } else {
        event->ignore();
    }
    d->refresh();
}

// Once pressed, the state stays Pressed even off the handle. Example: pressed at local x 5,
// pointer now at local 12: the widget moves 7 px right, putting the pointer back at local 5. y
// never changes, and moved carries the position before the step.
void SliderHandle::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (d->buttons != Qt::NoButton) {
        d->state = Pressed;
        if ((event->buttons() & Qt::LeftButton) && (d->buttons & Qt::LeftButton)) {
            const int dx = pos.x() - d->pressPos.x();
            const QPoint oldPos = this->pos();
            move(x() + dx, y());
            emit moved(oldPos);
        }
    } else if (d->hit(pos)) {
        d->state = Hover;
        event->accept();
    } else {
        d->state = Normal;
        event->ignore();
    }
    d->refresh();
}

void SliderHandle::mouseReleaseEvent(QMouseEvent *event)
{
    // Slots of the ruler may remove this handle while it still handles the
    // event; deletion is always deferred, so the handle itself stays valid.
    emit released(event->button());

    // A click needs the released button to have been held at the press. Releasing the right button
    // after a left-only press is therefore no click.
    const QPoint pos = event->position().toPoint();
    const bool onHandle = d->hit(pos);
    if (onHandle && (d->buttons & event->button())) {
        event->accept();
        emit mouseClicked(event->button(), pos, event->globalPosition().toPoint());
    } else if (!onHandle) {
        event->ignore();
    }

    // The state settles on Hover or Normal only once every button is up.
    d->buttons = event->buttons();
    if (d->buttons == Qt::NoButton)
        d->state = onHandle ? Hover : Normal;
    d->refresh();
}

void SliderHandle::enterEvent(QEnterEvent *event)
{
    // Enter fires at the widget's rectangle, but only a cursor over a label changes the state.
    // Entering the empty side of a wide handle leaves the state as it was.
    if (d->hit(mapFromGlobal(QCursor::pos()))) {
        d->state = isPressed() ? Pressed : Hover;
        event->accept();
        d->refresh();
    } else {
        event->ignore();
    }
}

void SliderHandle::leaveEvent(QEvent *event)
{
    // Always Normal, even during a press. The next move with buttons held sets Pressed again.
    d->state = Normal;
    event->accept();
    d->refresh();
}

void SliderHandle::paintEvent(QPaintEvent *)
{
    // Has the style paint the widget's own background, as style sheets require of a plain QWidget
    // subclass. The labels paint themselves.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

} // namespace TW
