/*
 * Implements the shared context's helpers: status messages, the undo stack's clean state, wiring
 * the player to the window, and the gate for commands while a file opens. refuses, runOrHold and
 * openingEnded form one path: a command is refused with a message, run at once, or queued in
 * m_held until openingEnded replays it.
 */
#include "app/ControllerContext.h"

#include "app/MainController.h"
#include "io/InputController.h"
#include "model/Media.h"
#include "model/Project.h"
#include "playback/MediaPlayer.h"
#include "ui/MainWindow.h"
#include "ui/OpeningBar.h"

#include <QDir>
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
    // A timeout of 0 keeps the no-sound message until another message replaces it or the handler
    // below clears it.
    QObject::connect(player.data(), &MediaPlayer::soundDeviceMissing, mainWindow,
                     [this, noSound] { showStatus(noSound, 0); });
    QObject::connect(player.data(), &MediaPlayer::soundDeviceBack, mainWindow, [this, noSound] {
        // Clears only its own message, so a newer status text that replaced it stays.
        if (mainWindow->statusBar() && mainWindow->statusBar()->currentMessage() == noSound)
            mainWindow->statusBar()->clearMessage();
    });
}

bool ControllerContext::opening() const { return !openingName.isEmpty() || InputController::isBusy(); }

void ControllerContext::tellWhileOpening(const QString &text)
{
    qDebug().noquote() << text;
    // The bar takes the text only while the window reports an open in progress; otherwise the text
    // stays on the status bar for eight seconds.
    if (mainWindow && mainWindow->getOpeningBar() && mainWindow->isOpening())
        mainWindow->getOpeningBar()->tell(text);
    else
        showStatus(text, 8000);
}

ControllerContext::WhileOpening ControllerContext::whileOpening(WindowCommand command)
{
    // Only ViewZoom and Window are taken and only ClearCache is held; every other listed kind
    // breaks out to Refuse.
    switch (command) {
    case WindowCommand::ViewZoom:
    case WindowCommand::Window:
        return WhileOpening::Take;
    case WindowCommand::ClearCache:
        return WhileOpening::Hold;
    case WindowCommand::OpenFile:
    case WindowCommand::OpenDownload:
    case WindowCommand::Save:
    case WindowCommand::Export:
    case WindowCommand::Print:
    case WindowCommand::Rip:
    case WindowCommand::Options:
    case WindowCommand::Edit:
    case WindowCommand::Transport:
    case WindowCommand::Settings:
    case WindowCommand::FrameSize:
    case WindowCommand::TrackSwitch:
        break;
    }
    return WhileOpening::Refuse;
}

bool ControllerContext::refuses(WindowCommand command, const QString &file)
{
    // Outside an open, or for a kind that is taken or held, nothing is refused and no message is
    // shown.
    if (!opening() || whileOpening(command) != WhileOpening::Refuse)
        return false;
    const QString opened = QFileInfo(openingName).fileName();
    const QString named = QFileInfo(file).fileName();
    QString text;
    // With openingName "/a/song.twp" and an OpenFile for "/b/take.mp4", the text reads that
    // "song.twp" is being opened and to cancel that to open "take.mp4". Only file names are shown,
    // except the folder of a download.
    if (command == WindowCommand::OpenDownload && !file.isEmpty())
        text = MainController::tr("\"%1\" is downloaded to %2; it is not played while %3 is being opened.")
                   .arg(named, QDir::toNativeSeparators(QFileInfo(file).absolutePath()),
                        opened.isEmpty() ? MainController::tr("another file") : QStringLiteral("\"%1\"").arg(opened));
    else if (command == WindowCommand::OpenFile && !file.isEmpty())
        text = opened.isEmpty()
                   ? MainController::tr("A file is being opened; \"%1\" is not opened.").arg(named)
                   : MainController::tr("\"%1\" is being opened; cancel that to open \"%2\".").arg(opened, named);
    else if (command == WindowCommand::Save)
        text = MainController::tr("A file is being opened; the project is not saved now.");
    else if (opened.isEmpty())
        text = MainController::tr("A file is being opened; try again when it is open.");
    else
        text = MainController::tr("\"%1\" is being opened; try again when it is open.").arg(opened);
    tellWhileOpening(text);
    return true;
}

void ControllerContext::runOrHold(WindowCommand command, const std::function<void()> &work)
{
    // Held work keeps its command kind, so when it is replayed it passes through this gate again.
    if (opening() && whileOpening(command) == WhileOpening::Hold) {
        m_held.push_back({command, work});
        return;
    }
    // Reached for taken kinds during an open and for every kind otherwise; refuses returns false
    // there and the work runs now.
    if (!refuses(command))
        work();
}

void ControllerContext::openingEnded()
{
    // Whatever a held work starts (another open, say) holds its own.
    std::vector<Held> held;
    // Swapped out before the loop, so work that is held again appends to a fresh m_held rather
    // than to the vector being walked.
    held.swap(m_held);
    for (const Held &h : held)
        runOrHold(h.command, h.work);
}

} // namespace TW
