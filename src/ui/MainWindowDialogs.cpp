#include "ui/MainWindow.h"

#include "core/Options.h"
#include "dialogs/EditLoopDialog.h"
#include "dialogs/ExportDialog.h"
#include "dialogs/OptionsDialog.h"
#include "dialogs/RipDialog.h"
#include "io/ExportTarget.h"
#include "model/Media.h"
#include "model/VideoLoop.h"
#include "ui/MainWindowActions.h"
#include "ui/MainWindowImpl.h"
#include "ui/TimeAreaWidget.h"

#include <QStatusBar>

// The main window's slots that run a dialog of their own: each asks the
// application first whether it takes that kind of command now.
namespace TW {

void MainWindow::onRipButtonClicked()
{
    if (d->refused(WindowCommand::Rip))
        return;
    RipDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QPair<QStringList, QStringList> rip = dialog.getRipInfo();
    d->actions->ripFiles(rip.first, rip.second);
}

void MainWindow::onOptionButtonClicked()
{
    // The open of a project reads these settings.
    if (d->refused(WindowCommand::Options))
        return;
    const bool wasOnTop = Options::instance()->getAlwaysOnTop();
    {
        OptionsDialog dialog(this);
        dialog.exec();
    }
    const bool onTop = Options::instance()->getAlwaysOnTop();
    if (onTop == wasOnTop)
        return;
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    // Changing the flags hides the window.
    show();
}

namespace {

// Runs the export dialog for a project that is not empty; true, with the
// options filled, when the user pressed OK and the project is still the one
// the dialog was shown for (another may have been opened meanwhile, by a
// download say: its export was never asked for).
bool askExportOptions(MainWindow *window, MainWindowActions *actions, ExportOptions *options)
{
    const QSharedPointer<Media> media = actions ? actions->media() : nullptr;
    if (!media || media->isEmpty() || actions->refuses(WindowCommand::Export))
        return false;
    ExportDialog dialog(window);
    dialog.setProjectFiles(ExportTarget::filesOfProject(*media));
    if (!dialog.exec() || actions->refuses(WindowCommand::Export))
        return false;
    if (actions->media() != media) {
        window->statusBar()->showMessage(MainWindow::tr("Another project was opened meanwhile; nothing was exported."),
                                         8000);
        return false;
    }
    *options = dialog.getExportOptions();
    return true;
}

} // namespace

void MainWindow::onExportEntireVideoClicked()
{
    ExportOptions options;
    if (askExportOptions(this, d->actions, &options))
        d->actions->exportAll(options);
}

void MainWindow::onExportCurrentLoopClicked()
{
    ExportOptions options;
    if (askExportOptions(this, d->actions, &options))
        d->actions->exportCurrentLoop(options);
}

void MainWindow::onExportAllLoopsClicked()
{
    ExportOptions options;
    if (askExportOptions(this, d->actions, &options))
        d->actions->exportAllLoops(options);
}

void MainWindow::onEditLoop()
{
    const QSharedPointer<VideoLoop> loop = d->timeArea->getCurLoop();
    if (!loop || d->refused(WindowCommand::Edit))
        return;
    // Another project may be opened while the dialog is up (a download, say):
    // the loop shown is then none of its loops.
    const QSharedPointer<Media> shown = d->actions->media();
    EditLoopDialog dialog(loop, d->timeArea->getFrameCount(), d->timeArea->getLoops(), d->timeArea->getFps(), this);
    if (dialog.exec() != 1 || d->refused(WindowCommand::Edit))
        return;
    if (d->actions->media() != shown) {
        statusBar()->showMessage(TimeAreaWidget::projectReplacedText(false), 8000);
        return;
    }
    d->execute(
        d->actions->editLoopCommand(QSharedPointer<VideoLoop>(new VideoLoop(*loop)), loop, dialog.getUpdatedLoop()));
}

} // namespace TW
