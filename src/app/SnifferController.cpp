/*
 * Runs the sniffer window on demand and acts on its result. exec has the impl create the window,
 * connect its error and finish signals back to the controller and start it in the last folder
 * used. On finish, the window is closed and deleted later, the first returned path goes to the
 * main controller, and that path's folder is stored for the next run.
 */
#include "SnifferController.h"

#include "app/Application.h"
#include "app/MainController.h"
#include "core/Options.h"
#include "core/PathType.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace TW {

struct SnifferController::SnifferControllerImpl
{
    explicit SnifferControllerImpl(SnifferController *owner) : owner(owner) {}

    void startYtSniffer()
    {
        sniffer = new YTSniffer;
        QObject::connect(sniffer, &YTSniffer::error, owner, &SnifferController::onYtSnifferError);
        QObject::connect(sniffer, &YTSniffer::finish, owner, &SnifferController::onYtSnifferFinish);
        Options *options = Options::instance();
        QString folder = options->getLastPath(SnifferFolder);
        // An empty stored last path falls back to the configured folder for the sniffer.
        if (folder.isEmpty())
            folder = options->getPath(SnifferFolder);
        sniffer->getFile(YTSniffer::ChooseFormat, QDir::fromNativeSeparators(folder));
    }

    SnifferController *owner;
    // The window has no parent; it deletes itself after its result.
    QPointer<YTSniffer> sniffer;
};

SnifferController::SnifferController() : d(std::make_unique<SnifferControllerImpl>(this)) {}

// The QPointer reads null once the window has deleted itself, so this delete then does nothing; a
// window still open goes with the controller.
SnifferController::~SnifferController() { delete d->sniffer; }

void SnifferController::exec() { d->startYtSniffer(); }

YTSniffer *SnifferController::getSniffer() const { return d->sniffer; }

void SnifferController::onYtSnifferError(YTSniffer::errors error) { qDebug() << "onYtSnifferError" << int(error); }

void SnifferController::onYtSnifferFinish(YTSniffer::signalOnFinish status, QStringList data)
{
    if (auto *window = qobject_cast<YTSniffer *>(sender())) {
        window->close();
        window->deleteLater();
    }
    // Only the first path is used; an empty list gives an empty file, which skips both the
    // controller call and the folder update.
    const QString file = data.isEmpty() ? QString() : data.first();
    // With no application or no controller the file is not opened, but its folder is still
    // remembered below.
    MainController *controller = Application::instance() ? Application::instance()->getMainController() : nullptr;
    if (!file.isEmpty() && controller) {
        // While a file opens, the cache is cleared once it has ended, and a
        // download to play is only kept (said on screen).
        if (status == YTSniffer::DownloadOnly)
            controller->clearCachedData(file);
        else if (status == YTSniffer::DownloadAndPlay)
            controller->openDownload(file);
    }
    if (!file.isEmpty())
        Options::instance()->setLastPath(SnifferFolder, QFileInfo(file).absolutePath());
}

} // namespace TW
