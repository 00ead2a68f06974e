#include "app/ControllerContext.h"

#include "app/MainController.h"
#include "io/InputController.h"
#include "model/Media.h"
#include "model/Project.h"
#include "playback/MediaPlayer.h"
#include "ui/MainWindow.h"
#include "ui/OpeningBar.h"

#include <QFileInfo>
#include <QStatusBar>
#include <QUndoStack>

namespace TW {

QSharedPointer<Media> ControllerContext::media() const { return project->media(); }

bool ControllerContext::projectEmpty() const { return project->isEmpty(); }

void ControllerContext::markChanged() { undoStack->resetClean(); }

void ControllerContext::clearUndoStack()
{
    undoStack->clear();
    undoStack->setClean();
}

void ControllerContext::showStatus(const QString &text, int milliseconds)
{
    if (mainWindow && mainWindow->statusBar())
        mainWindow->statusBar()->showMessage(text, milliseconds);
}

void ControllerContext::connectPlayer()
{
    QObject::connect(player.data(), &MediaPlayer::timeChanged, mainWindow, &MainWindow::setCurrentFrame);
    const QString noSound = MainController::tr("No sound device: the picture plays without sound.");
    QObject::connect(player.data(), &MediaPlayer::soundDeviceMissing, mainWindow,
                     [this, noSound] { showStatus(noSound, 0); });
    QObject::connect(player.data(), &MediaPlayer::soundDeviceBack, mainWindow, [this, noSound] {
        if (mainWindow->statusBar() && mainWindow->statusBar()->currentMessage() == noSound)
            mainWindow->statusBar()->clearMessage();
    });
}

bool ControllerContext::opening() const { return !openingName.isEmpty() || InputController::isBusy(); }

void ControllerContext::tellWhileOpening(const QString &text)
{
    qDebug().noquote() << text;
    if (mainWindow && mainWindow->getOpeningBar() && mainWindow->isOpening())
        mainWindow->getOpeningBar()->tell(text);
    else
        showStatus(text, 8000);
}

bool ControllerContext::refusedWhileOpening()
{
    if (!opening())
        return false;
    tellWhileOpening(openingName.isEmpty() ? MainController::tr("A file is being opened; try again when it is open.")
                                           : MainController::tr("\"%1\" is being opened; try again when it is open.")
                                                 .arg(QFileInfo(openingName).fileName()));
    return true;
}

} // namespace TW
