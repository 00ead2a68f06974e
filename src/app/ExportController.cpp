/*
 * Runs one export of a media through a MediaExporter behind a modal progress dialog, and blocks
 * the caller until the job has finished, failed or been cancelled. The exporter's progress, finish
 * and failure signals and the dialog's cancel signal land in handlers that settle the outcome; the
 * first to settle it wins and the rest are ignored. Once an export method returns, outcome() and
 * errorMessage() hold the result, and a failure or cancel has already been told in a message box.
 */
#include "app/ExportController.h"

#include "app/Application.h"
#include "app/MainController.h"
#include "core/Options.h"
#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "core/Termination.h"
#include "dialogs/ProgressDialog.h"
#include "io/MediaExporter.h"
#include "model/Media.h"
#include "ui/MainWindow.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QtDebug>

namespace TW {

struct ExportController::Impl
{
    QSharedPointer<Media> media;
    ExportOptions options;
    MediaExporter exporter;
    ProgressDialog dialog;
    // Stays Running until one handler, or the shut-down path in run(), settles it.
    Outcome outcome = Running;
    QString error;
    QPointer<QWidget> messageParent;
};

ExportController::ExportController(const ExportOptions &options, QSharedPointer<Media> media, QWidget *messageParent)
    : d(std::make_unique<Impl>())
{
    d->media = media;
    d->options = options;
    d->messageParent = messageParent;
    // With origQuality, bitrates, sample rate and channel count come from the OptionsHolder
    // singleton, stereo meaning more than one channel; with no singleton the handed-in values
    // stay.
    if (d->options.origQuality) {
        if (const OptionsHolder *o = Singleton<OptionsHolder>::instance()) {
            d->options.audioBitrate = o->m_audioBitRate;
            d->options.freq = o->m_audioSampleRate;
            d->options.stereo = o->m_numChannels > 1;
            d->options.videoBitrate = o->m_videoBitRate;
        }
    }
    connect(&d->exporter, &MediaExporter::progressChanged, this, &ExportController::onExportProgressChanged);
    connect(&d->exporter, &MediaExporter::processingFinished, this, &ExportController::onExportFinished);
    connect(&d->exporter, &MediaExporter::processingFailed, this, &ExportController::onExportFailed);
    connect(&d->dialog, &ProgressDialog::cancelled, this, &ExportController::onExportCancelled);
}

ExportController::~ExportController()
{
    // The job must not outlive the exporter it reports to.
    d->exporter.stop();
    d->exporter.wait();
}

ExportOptions ExportController::getOptions() const { return d->options; }

ExportController::Outcome ExportController::outcome() const { return d->outcome; }

QString ExportController::errorMessage() const { return d->error; }

ProgressDialog *ExportController::progressDialog() const { return &d->dialog; }

void ExportController::exportAll()
{
    d->exporter.setMedia(d->media);
    d->exporter.exportEntireMediaAsync(d->options);
    run();
}

void ExportController::exportLoop(VideoLoop *loop)
{
    d->exporter.setMedia(d->media);
    d->exporter.exportLoopAsync(loop, d->options);
    run();
}

void ExportController::exportAllLoops()
{
    d->exporter.setMedia(d->media);
    d->exporter.exportAllLoopsAsync(d->options);
    run();
}

void ExportController::run()
{
    d->dialog.setMessage(d->options.audioOnly ? tr("Exporting audio") : tr("Exporting video"));
    d->dialog.setProgress(0);
    const Options *options = Options::instance();
    // Without an Options instance the dialog is not kept on top.
    const bool onTop = options && options->getAlwaysOnTop();
    d->dialog.setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    // The exporter's signals arrive queued; one may already be waiting.
    QCoreApplication::processEvents();
    // exec is skipped when a signal handled just above already settled the outcome.
    if (d->outcome == Running)
        d->dialog.exec();
    // The program is ending: the export stops as on a cancel, with no word
    // to the user, and the program goes on to its shut-down.
    if (d->outcome == Running && Termination::requested()) {
        qDebug() << "The program is ending: the export is stopped.";
        d->outcome = Cancelled;
        d->exporter.stop();
        d->dialog.hide();
    }
    // When the dialog is gone but no handler has settled the outcome yet, waits in rounds of up to
    // 50 ms for the exporter's signals.
    while (d->outcome == Running)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // A cancelled job may still be ending its current step.
    d->exporter.wait();
    // Delivers signals queued while waiting; the handlers drop them since the outcome is settled.
    QCoreApplication::processEvents();
}

void ExportController::onExportProgressChanged(int percent)
{
    // Late progress after a finish, failure or cancel leaves the bar as it is.
    if (d->outcome == Running)
        d->dialog.setProgress(percent);
}

void ExportController::onExportFinished()
{
    if (d->outcome != Running)
        return;
    d->outcome = Finished;
    d->dialog.setProgress(100);
    d->dialog.hide();
}

void ExportController::onExportFailed(const QString &message)
{
    if (d->outcome != Running)
        return;
    d->outcome = Failed;
    d->error = message;
    d->dialog.hide();
    // Lets the dialog's hiding take effect before the modal warning opens.
    QCoreApplication::processEvents();
    const bool audio = d->options.audioOnly;
    QMessageBox::warning(messageParent(), audio ? tr("Audio Export") : tr("Video Export"),
                         (audio ? tr("The audio export failed.") : tr("The video export failed.")) + QLatin1Char('\n') +
                             message,
                         QMessageBox::Ok);
}

void ExportController::onExportCancelled()
{
    if (d->outcome != Running)
        return;
    d->outcome = Cancelled;
    // Only asks the job to stop; run() waits for it to end.
    d->exporter.stop();
    d->dialog.hide();
    QCoreApplication::processEvents();
    const bool audio = d->options.audioOnly;
    QMessageBox::information(messageParent(), audio ? tr("Audio Export") : tr("Video Export"),
                             audio ? tr("Audio Export Canceled.") : tr("Video Export Canceled."), QMessageBox::Ok);
}

QWidget *ExportController::messageParent() const
{
    // Falls back to the main window; with no application or controller the box gets no parent.
    if (d->messageParent)
        return d->messageParent;
    Application *app = Application::instance();
    MainController *controller = app ? app->getMainController() : nullptr;
    return controller ? controller->getMainWindow() : nullptr;
}

} // namespace TW
