#include "ui/DialogTitleWidth.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QMessageBox>
#include <QScreen>

namespace TW::DialogTitleWidth {

namespace {

// Widens a dialog that is narrower than its title needs, keeping it centred
// where it was placed.
void widen(QDialog *dialog)
{
    const int width = needed(dialog);
    if (dialog->width() >= width)
        return;
    if (dialog->maximumWidth() < width)
        dialog->setMaximumWidth(width);
    if (dialog->minimumWidth() < width)
        dialog->setMinimumWidth(width);
    const int grown = width - dialog->width();
    const QPoint at = dialog->pos();
    dialog->resize(width, dialog->height());
    dialog->move(at.x() - grown / 2, at.y());
}

class TitleWidthFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::WindowTitleChange && type != QEvent::Resize)
            return false;
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (!dialog || !dialog->isWindow() || qobject_cast<QMessageBox *>(dialog))
            return false;
        // A dialog that sizes itself anew while it shows (one of several
        // pages, say) is widened again.
        if (type != QEvent::Show && !dialog->isVisible())
            return false;
        widen(dialog);
        return false;
    }
};

} // namespace

int needed(const QWidget *window)
{
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics metrics(font);
    // The window icon, the minimize, maximize and close buttons and the
    // padding around them and the label: under openbox about a hundred
    // pixels beside a title bar font of the usual size.
    const int decorations = 8 * metrics.height();
    const int width = metrics.horizontalAdvance(window->windowTitle()) + decorations;
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? qMin(width, screen->availableGeometry().width()) : width;
}

void install(QObject *application)
{
    if (!application)
        return;
    application->installEventFilter(new TitleWidthFilter(application));
}

} // namespace TW::DialogTitleWidth
