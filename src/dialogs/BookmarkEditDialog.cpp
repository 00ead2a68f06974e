/*
 * Edits a bookmark's name and frame, with a time field kept in step with the frame field through
 * the project frame rate. The frame can go up to lastFrame; the time range ends at the length
 * given by the optional duration source, or else at the time of the last frame. OK rejects an
 * empty name or one another marker already has, then builds a new marker that the caller reads
 * with getUpdatedMarker; the marker passed in is never changed.
 */
#include "dialogs/BookmarkEditDialog.h"

#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "core/TextLimits.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimeEdit>
#include <QToolTip>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

namespace TW {

namespace {

// 86,399,999 ms, the last time QTime holds within one day; times are clamped to it rather than
// wrapping past midnight.
const qint64 kLastMsecOfDay = 24LL * 60 * 60 * 1000 - 1;

// Shared by every dialog and empty until setDurationSource; its value is taken as microseconds.
BookmarkEditDialog::DurationSource &durationSource()
{
    static BookmarkEditDialog::DurationSource source;
    return source;
}

// The project frame rate; one that cannot divide (0, negative, not a
// number) counts as 25 frames a second.
float projectFps()
{
    const OptionsHolder *options = Singleton<OptionsHolder>::instance();
    const float fps = options ? options->m_originalfps : 0.0f;
    return (std::isfinite(fps) && fps > 0.0f) ? fps : 25.0f;
}

// Clamping before the int cast maps a negative time to 00:00 and anything past a day to
// 23:59:59.999.
QTime timeOfMsecs(qint64 msecs) { return QTime(0, 0).addMSecs(int(qBound<qint64>(0, msecs, kLastMsecOfDay))); }

} // namespace

class BookmarkEditDialog::BookmarkEditDialogImpl
{
public:
    BookmarkEditDialog *owner = nullptr;
    VideoMarkerPtr marker;
    VideoMarkerPtr updatedMarker;
    QVector<VideoMarkerPtr> markers;
    QLineEdit *nameField = nullptr;
    QSpinBox *frameField = nullptr;
    QTimeEdit *timeField = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;

    static QTime frameToTime(int frame)
    {
        const float fps = projectFps();
        // Frame 50 at 25 fps: 50 / 25 * 1000 = 2000 ms, shown as 00:00:02.000; the fraction of a
        // millisecond is truncated.
        return timeOfMsecs(qint64(float(frame) / fps * 1000.0f));
    }
    static int timeToFrame(const QTime &time)
    {
        const double seconds = QTime(0, 0).msecsTo(time) / 1000.0;
        // Truncates toward zero: 1.999 s at 25 fps is 49.975, giving frame 49.
        return int(std::trunc(double(projectFps()) * seconds));
    }
};

void BookmarkEditDialog::setDurationSource(DurationSource source) { durationSource() = std::move(source); }

BookmarkEditDialog::BookmarkEditDialog(QWidget *parent, VideoMarkerPtr marker, int lastFrame,
                                       QVector<VideoMarkerPtr> markers)
    : QDialog(parent), d(std::make_unique<BookmarkEditDialogImpl>())
{
    d->owner = this;
    d->marker = marker;
    d->markers = markers;

    d->nameField = new QLineEdit;
    // Qt's own limit, said here: a project's bookmark names are read back
    // within it.
    d->nameField->setMaxLength(TextLimits::MaxName);
    d->frameField = new QSpinBox;
    d->timeField = new QTimeEdit;
    d->okButton = new QPushButton(tr("OK"));
    d->cancelButton = new QPushButton(tr("Cancel"));

    auto *layout = new QVBoxLayout(this);
    auto addRow = [layout](const QString &text, QWidget *field) {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(text));
        row->addWidget(field);
        layout->addLayout(row);
    };
    addRow(tr("Name:"), d->nameField);
    addRow(tr("Frame:"), d->frameField);
    addRow(tr("Time:"), d->timeField);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(d->okButton);
    buttons->addWidget(d->cancelButton);
    buttons->addStretch();
    layout->addLayout(buttons);

    // A negative lastFrame becomes 0, leaving frame 0 as the only choice.
    const int last = qMax(0, lastFrame);
    d->frameField->setMaximum(last);
    if (marker) {
        d->nameField->setText(marker->getName());
        // The frame is clamped to INT_MAX before the cast; the spin box then clamps it further to
        // its maximum.
        d->frameField->setValue(int(qMin<quint64>(marker->getFrame(), quint64(INT_MAX))));
    }
    d->timeField->setDisplayFormat(QStringLiteral("HH:mm:ss.zzz"));
    QTime end;
    if (durationSource())
        end = timeOfMsecs(qint64(std::trunc(durationSource()() / 1000000.0 * 1000.0)));
    else
        end = BookmarkEditDialogImpl::frameToTime(last);
    d->timeField->setTimeRange(QTime(0, 0), end);
    // Set after the range so the range does not clip it; the handlers are connected only below, so
    // this does not fire onTimeChanged.
    d->timeField->setTime(BookmarkEditDialogImpl::frameToTime(d->frameField->value()));

    connect(d->okButton, &QPushButton::clicked, this, &BookmarkEditDialog::onOkClicked);
    connect(d->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(d->frameField, qOverload<int>(&QSpinBox::valueChanged), this, &BookmarkEditDialog::onFrameValueChanged);
    connect(d->timeField, &QTimeEdit::timeChanged, this, &BookmarkEditDialog::onTimeChanged);

    setSizeGripEnabled(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

BookmarkEditDialog::~BookmarkEditDialog() = default;

VideoMarkerPtr BookmarkEditDialog::getUpdatedMarker() const { return d->updatedMarker; }

void BookmarkEditDialog::onFrameValueChanged(int frame)
{
    // Without the blocker the time change would call onTimeChanged, which truncates back to a
    // frame and could move the spin box away from what was typed.
    const QSignalBlocker blocker(d->timeField);
    d->timeField->setTime(BookmarkEditDialogImpl::frameToTime(frame));
}

void BookmarkEditDialog::onTimeChanged(const QTime &time)
{
    const QSignalBlocker blocker(d->frameField);
    // setValue clamps to the spin box range; the blocker keeps onFrameValueChanged from rewriting
    // the time the user is editing.
    d->frameField->setValue(BookmarkEditDialogImpl::timeToFrame(time));
}

void BookmarkEditDialog::onOkClicked()
{
    const QString name = d->nameField->text();
    const QPoint at = d->nameField->mapToGlobal(QPoint(0, 0));
    if (name.isEmpty()) {
        QToolTip::showText(at, tr("Please enter the name."), this);
        return;
    }
    for (const VideoMarkerPtr &other : d->markers) {
        // The marker being edited is skipped by pointer, so keeping its own name passes; null
        // entries are ignored.
        if (other && other != d->marker && other->getName() == name) {
            QToolTip::showText(at, tr("Marker with this name already exists."), this);
            return;
        }
    }
    // A new marker holds the result; getUpdatedMarker stays null if the dialog was cancelled.
    d->updatedMarker = VideoMarkerPtr::create();
    d->updatedMarker->setName(name);
    d->updatedMarker->setFrame(static_cast<unsigned long>(d->frameField->value()));
    accept();
}

} // namespace TW
