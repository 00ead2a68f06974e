// The open of a file: what it is, the open of a media file (or of an old
// text project's media file) beside the window, and the search for a
// project's media its read could not load. Part of ProjectSession.
#include "app/ProjectSession.h"

#include "app/ControllerContext.h"
#include "app/MainController.h"
#include "core/OptionsHolder.h"
#include "core/Util.h"
#include "io/InputController.h"
#include "io/MediaOpen.h"
#include "io/ProjectMediaOpen.h"
#include "model/Media.h"
#include "model/Project.h"
#include "playback/MediaPlayer.h"
#include "ui/MainWindow.h"
#include "ui/OpeningBar.h"

#include <QDebug>
#include <QFileInfo>

namespace TW {

void ProjectSession::startOpen(const QString &fileName)
{
    m_media = std::make_unique<MediaOpen>(fileName);
    MediaOpen *open = m_media.get();
    // A project of the XML form is read as one; anything else goes on here.
    QObject::connect(open, &MediaOpen::isXmlProject, c.owner, [this, fileName] {
        m_media.release()->deleteLater();
        startRead(fileName);
    });
    QObject::connect(open, &MediaOpen::stepChanged, c.owner, [this] { showOpenStep(); });
    QObject::connect(open, &MediaOpen::finished, c.owner, [this](bool opened) { mediaOpened(opened); });
    m_readProgress.start();
    open->start();
}

void ProjectSession::showOpenStep()
{
    if (!c.mainWindow)
        return;
    OpeningBar *bar = c.mainWindow->getOpeningBar();
    if (m_find) {
        showFindStep();
        return;
    }
    if (!m_media)
        return;
    switch (m_media->step()) {
    case MediaOpen::Inspecting:
        bar->setStep(MainController::tr("reading"), -1);
        break;
    case MediaOpen::Probing:
        bar->setStep(MainController::tr("finding its sound tracks"), -1);
        break;
    case MediaOpen::Choosing:
        bar->setStep(MainController::tr("choosing its sound track"), -1);
        break;
    case MediaOpen::Converting:
        bar->setStep(MainController::tr("converting it"), m_media->permille());
        break;
    case MediaOpen::Loading:
        bar->setStep(MainController::tr("loading its conversion"), -1);
        break;
    case MediaOpen::Ended:
        break;
    }
}

// The file is open beside the window: the open project is replaced by it
// now, and only now; a file that did not open leaves a fresh empty project.
void ProjectSession::mediaOpened(bool opened)
{
    m_readProgress.stop();
    // Sent by the open itself: it goes once this has returned.
    MediaOpen *open = m_media.release();
    open->deleteLater();
    const QString fileName = open->path();
    if (!opened) {
        failAndTell(fileName, open->errorString());
        return;
    }
    if (c.mainWindow) {
        OpeningBar *bar = c.mainWindow->getOpeningBar();
        bar->setStep(MainController::tr("showing it"), -1);
        bar->setNotCancellable(MainController::tr("The file is being shown; it can no longer be cancelled."));
    }
    c.player->resetMedia();
    c.project->settingsForLoading() = open->settings();
    c.project->setMedia(open->media());
    openSucceeded(fileName);
    // The project before it and its players are gone by now.
    Util::releaseFreeMemory();
}

// The media of the project read that are not at hand are found beside the
// window, the steps in the opening bar, whose Cancel gives the open up at
// any of them.
void ProjectSession::findMedia(const QString &fileName, const QSharedPointer<Media> &loaded,
                               const OptionsHolder &settings, const QStringList &absent)
{
    m_find = std::make_unique<ProjectMediaOpen>(fileName, loaded, settings);
    ProjectMediaOpen *find = m_find.get();
    QObject::connect(find, &ProjectMediaOpen::stepChanged, c.owner, [this] { showOpenStep(); });
    QObject::connect(find, &ProjectMediaOpen::finished, c.owner,
                     [this, fileName, absent](bool found) { mediaFound(fileName, found, absent); });
    if (c.mainWindow)
        c.mainWindow->getOpeningBar()->setCancellable(true);
    find->start();
}

void ProjectSession::showFindStep()
{
    OpeningBar *bar = c.mainWindow->getOpeningBar();
    const QString file = QFileInfo(m_find->file()).fileName();
    switch (m_find->step()) {
    case ProjectMediaOpen::Looking:
        bar->setStep(MainController::tr("finding its media"), -1);
        break;
    case ProjectMediaOpen::Asking:
        bar->setStep(MainController::tr("asking for \"%1\"").arg(file), -1);
        break;
    case ProjectMediaOpen::Probing:
        bar->setStep(MainController::tr("finding the sound tracks of \"%1\"").arg(file), -1);
        break;
    case ProjectMediaOpen::Choosing:
        bar->setStep(MainController::tr("choosing a sound track of \"%1\"").arg(file), -1);
        break;
    case ProjectMediaOpen::Converting:
        bar->setStep(MainController::tr("importing video \"%1\"").arg(file), m_find->permille());
        break;
    case ProjectMediaOpen::Loading:
        bar->setStep(MainController::tr("loading the conversion of \"%1\"").arg(file), -1);
        break;
    case ProjectMediaOpen::Ended:
        break;
    }
}

// The project's media are found: the open project is replaced by it now, and
// only now. No file given for a missing one leaves the open project as it
// was; a failed conversion (said already) leaves a fresh empty project.
void ProjectSession::mediaFound(const QString &fileName, bool found, const QStringList &absent)
{
    // Sent by the search itself: it goes once this has returned.
    ProjectMediaOpen *find = m_find.release();
    find->deleteLater();
    if (!found) {
        if (find->wasCancelled())
            keepAfterCancel(fileName);
        else
            failAndTell(fileName, QString());
        return;
    }
    if (c.mainWindow) {
        OpeningBar *bar = c.mainWindow->getOpeningBar();
        bar->setStep(MainController::tr("showing it"), -1);
        bar->setNotCancellable(MainController::tr("The project is being shown; it can no longer be cancelled."));
    }
    replaceProject(fileName, find->media(),
                   [&](InputController &input) { return input.adoptFound(find->settings(), absent); });
}

// No file given for a project's missing media leaves the open project as it
// was, as the opening bar's Cancel does.
void ProjectSession::keepAfterCancel(const QString &fileName)
{
    qDebug() << "The open of" << fileName << "was cancelled; the project stays as it was.";
    endOpening();
    c.showStatus(MainController::tr("The open of \"%1\" was cancelled.").arg(QFileInfo(fileName).fileName()));
}

} // namespace TW
