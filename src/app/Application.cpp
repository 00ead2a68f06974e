/*
 * The program's QApplication. Its constructor sets up process-wide state in a fixed order: heap
 * settings, names, plugin path, thread pool, options, style sheet, and the audio extraction hook
 * for fragment players. Only then does it make the one MainController, which the destructor clears
 * the clipboard of and deletes. A file-static pointer hands the instance to others. Its event
 * handler moves the main window back onto the primary screen on activation, and sends file-open
 * requests to the controller either at once or, while the window is not shown, to be opened after
 * launch.
 */
#include "app/Application.h"

#include "app/MainController.h"
#include "core/Options.h"
#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "core/Util.h"
#include "io/ResourceManager.h"
#include "playback/MediaTrackFragmentPlayer.h"
#include "ui/DialogTitleWidth.h"
#include "ui/MainWindow.h"
#include "ui/ScreenRules.h"

#include <QFile>
#include <QFileOpenEvent>
#include <QScreen>
#include <QThread>
#include <QThreadPool>

namespace TW {

namespace {
// Set by the constructor and cleared in the destructor, so instance() is null before and after the
// application's life.
Application *s_instance = nullptr;
}

struct Application::ApplicationImpl
{
    MainController *controller = nullptr;
    bool opening = false;
};

Application::Application(int &argc, char **argv) : QApplication(argc, argv), d(std::make_unique<ApplicationImpl>())
{
    s_instance = this;
    Util::keepLargeBlocksApart();
    Util::shareHeaps();
    setOrganizationName(QStringLiteral("Orvane Inc"));
    setApplicationName(QStringLiteral("Tarnwell"));
    setApplicationVersion(QStringLiteral("2"));
    addPluginFolder();
    // qMax keeps the pool at one thread at least, whatever idealThreadCount reports.
    QThreadPool::globalInstance()->setMaxThreadCount(qMax(1, QThread::idealThreadCount()));

    Options::instance()->loadFromFile(true);
    setStyleSheet(readStyleSheet(QStringLiteral(":/MainWindow/style.qss")));
    // Narrow dialogs would show their titles cut short.
    DialogTitleWidth::install(this);
    Singleton<OptionsHolder>::instance();
    // The playback layer sits below the one that extracts audio: hand it the
    // extraction here, before any fragment player is made.
    MediaTrackFragmentPlayer::setAudioSamplesFunction(&ResourceManager::extractAudioSamples);

    d->controller = new MainController;
}

Application::~Application()
{
    if (d) {
        if (d->controller) {
            d->controller->clearClipboard();
            delete d->controller;
            // Nulled before d goes, so getMainController returns null rather than a deleted
            // controller while teardown runs.
            d->controller = nullptr;
        }
        d.reset();
    }
    s_instance = nullptr;
}

Application *Application::instance() { return s_instance; }

MainController *Application::getMainController() const { return d ? d->controller : nullptr; }

QString Application::pluginFolder() { return QCoreApplication::applicationDirPath() + QStringLiteral("/Plugins"); }

void Application::addPluginFolder()
{
    // A relative "Plugins" would be looked up in the working folder, where a
    // downloaded file could be loaded as a plugin.
    QCoreApplication::addLibraryPath(pluginFolder());
}

bool Application::isLowResolutionHeight(int screenHeight) { return ScreenRules::isLowResolutionHeight(screenHeight); }

bool Application::isLowResolutionScreen() { return ScreenRules::isLowResolutionScreen(); }

bool Application::isLowResolution() const { return isLowResolutionScreen(); }

QString Application::readStyleSheet(const QString &resource)
{
    QFile file(resource);
    // A resource that cannot be opened gives an empty style sheet.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = file.readAll();
    // Only the bytes before the first NUL are kept; they are read as Latin-1, so each byte becomes
    // one character.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromLatin1(bytes);
}

bool Application::bringBackOnScreen(QWidget *window, const QRect &available)
{
    if (!window)
        return false;
    const QPoint pos = window->pos();
    // Only a window whose top-left lies right of or below the area is moved; one off to the left
    // or top stays. E.g. with an area of (0,0) 1920x1080, right() is 1919, so pos (1920, 50) moves
    // to (100, 100) and returns true.
    if (pos.x() > available.right() || pos.y() > available.bottom()) {
        window->move(100, 100);
        return true;
    }
    return false;
}

bool Application::event(QEvent *e)
{
    MainWindow *window = d && d->controller ? d->controller->getMainWindow() : nullptr;
    if (e->type() == QEvent::ApplicationActivate) {
        if (window && primaryScreen())
            bringBackOnScreen(window, primaryScreen()->availableGeometry());
    } else if (e->type() == QEvent::FileOpen && d && d->controller) {
        const QString file = static_cast<QFileOpenEvent *>(e)->file();
        if (window && window->isVisible()) {
            // The flag guards against a nested FileOpen arriving while openFile runs; that second
            // file is dropped, not queued.
            if (!d->opening) {
                d->opening = true;
                d->controller->openFile(file);
                d->opening = false;
            }
        } else {
            // While the window is not shown, the controller keeps the file to open after launch.
            d->controller->setFileToOpenAfterLaunch(file);
        }
    }
    // Every event, handled here or not, still goes on to QApplication.
    return QApplication::event(e);
}

} // namespace TW
