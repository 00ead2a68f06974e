#include "ui/MainWindowImpl.h"

#include "model/Media.h"
#include "model/MediaTimeLine.h"
#include "model/VideoLoop.h"
#include "ui/MainWindowActions.h"
#include "ui/TimeAreaWidget.h"
#include "ui/VideoControlsWidget.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTextEdit>

namespace TW {

namespace {

// Widgets that take typed text: keys typed there belong to them.
bool isTextField(const QWidget *w)
{
    if (!w)
        return false;
    if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
        qobject_cast<const QTextEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w))
        return true;
    const auto *combo = qobject_cast<const QComboBox *>(w);
    return combo && combo->isEditable();
}

bool focusInsideDialog()
{
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<QDialog *>(w))
            return true;
    }
    return false;
}

} // namespace

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // While a file opens, its own dialogs (a conversion's progress, a
    // missing file's search) hold the keys, and the window's Open key does
    // nothing there: it is answered all the same, at once.
    if (event->type() == QEvent::KeyPress && d->opening && QApplication::activeModalWidget() &&
        static_cast<QKeyEvent *>(event)->matches(QKeySequence::Open)) {
        d->openRefused();
        return true;
    }
    if (focusInsideDialog())
        return false;
    // A press on the position slider gives it the focus, so that the arrows
    // step it; the press itself goes on to the slider.
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == d->masterSlider && QApplication::focusWidget() != d->masterSlider)
            d->masterSlider->setFocus(Qt::MouseFocusReason);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    // Only key presses on this window's widgets count; text fields, menus
    // and the menu bar keep the keys they use.
    auto *target = qobject_cast<QWidget *>(watched);
    if (!target || target->window() != this || qobject_cast<QMenuBar *>(target) ||
        isTextField(QApplication::focusWidget()))
        return false;
    // A press that the focus widget leaves is offered to its parents in
    // turn, and each offer passes this filter again: the press acts once,
    // where it was first sent.
    QWidget *focus = QApplication::focusWidget();
    if (target != (focus ? focus : this) && target != d->masterSlider)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Space: {
        if (d->actions->isPlaying())
            d->actions->pause();
        else
            d->actions->play();
        return true;
    }
    case Qt::Key_Up:
        d->actions->zoomIn();
        break;
    case Qt::Key_Down:
        d->actions->zoomOut();
        break;
    default:
        break;
    }
    // Up and Down zoom only: on the position slider they would also step
    // it, and it stays where playback is.
    if (target == d->masterSlider && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down))
        return true;
    if (key->key() != Qt::Key_Left && key->key() != Qt::Key_Right)
        return false;
    // The arrows step the position only on the position slider, one single
    // step a press, and playback follows (through the slider's
    // valueChanged); the slider's own handling of the press is left out,
    // so that it does not step again. No other slider moves by them;
    // elsewhere they go on as any key.
    if (target == d->masterSlider) {
        d->masterSlider->triggerAction(key->key() == Qt::Key_Right ? QAbstractSlider::SliderSingleStepAdd
                                                                   : QAbstractSlider::SliderSingleStepSub);
        return true;
    }
    return qobject_cast<QSlider *>(focus) != nullptr;
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    QMainWindow::keyPressEvent(event);
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    qDebug() << "Key pressed" << event->key() << "Ctrl:" << ctrl << "Alt:" << alt
             << "Shift:" << bool(mods & Qt::ShiftModifier);
    switch (event->key()) {
    case Qt::Key_Delete:
        if (ctrl)
            d->execute(d->actions->removeAllLoopsCommand());
        break;
    case Qt::Key_Comma:
    case Qt::Key_Period: {
        // Asked first: a seek refused leaves the view where playback is.
        if (d->refused(WindowCommand::Transport))
            break;
        const QSharedPointer<Media> media = d->actions->media();
        const QSharedPointer<MediaTimeLine> timeline = media ? media->getTimeline() : nullptr;
        const QSharedPointer<VideoLoop> loop =
            timeline ? timeline->getLoopByFrame(d->timeArea->getCurFrame()) : nullptr;
        if (loop) {
            const int frame = event->key() == Qt::Key_Comma ? loop->getStartFrame() : loop->getEndFrame();
            setCurrentFrame(frame);
            d->actions->seekToFrame(static_cast<quint32>(qMax(0, frame)));
        }
        break;
    }
    case Qt::Key_B:
    case Qt::Key_E:
        // The keys of the side panel's loop start and end: a press reaches
        // the window only while those buttons are disabled (a file opens,
        // say). It is asked about all the same, so that a refusal is said.
        if (!(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            d->refused(WindowCommand::Edit);
        break;
    case Qt::Key_H:
        if (d->refused(WindowCommand::Transport))
            break;
        setCurrentFrame(0);
        d->actions->seekToFrame(0);
        break;
    case Qt::Key_L:
        if (ctrl && alt) {
            d->actions->toggleLogger();
        }
        break;
    case Qt::Key_O:
        d->videoControls->setZoom(0);
        d->actions->setZoom(0.0f);
        break;
    case Qt::Key_S:
        if (event->matches(QKeySequence::Save))
            d->actions->saveProject();
        break;
    default:
        break;
    }
}

} // namespace TW
