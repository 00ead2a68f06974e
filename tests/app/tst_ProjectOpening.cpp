// The open of a project as one step the user sees and can end: a menu or a
// dialog opened meanwhile does not hold it, its media are found beside the
// window, what has to wait is answered on screen (one rule for every
// command), also what comes as it ends, an edit dialog accepted after it
// changes nothing in the project it brought, Cancel and closing the window
// give it up and leave the open project as it was, and the program told to
// end during it exits cleanly.
#include "HeldProbe.h"
#include "KernelHeldFile.h"
#include "ModalAnswerer.h"
#include "ProgramEnd.h"
#include "ProjectFiles.h"
#include "TestEnv.h"
#include "TestMedia.h"

#include "app/Application.h"
#include "app/MainController.h"
#include "app/WindowActions.h"
#include "core/Options.h"
#include "core/VideoInputStorage.h"
#include "io/InputKind.h"
#include "io/ProjectRead.h"
#include "io/ResourceManager.h"
#include "model/Media.h"
#include "model/MediaTimeLine.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"
#include "model/Project.h"
#include "model/VideoLoop.h"
#include "playback/MediaPlayer.h"
#include "ui/EditVideoWidget.h"
#include "ui/MainWindow.h"
#include "ui/OpeningBar.h"
#include "ui/TimeAreaWidget.h"
#include "ui/TopToolbarWidget.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace TW;
using test::HeldProbe;
using test::ModalAnswerer;
using test::TestMedia;

namespace {

// Enough that the read of the project takes a good part of a second; the
// program told to end reads one four times as large.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int Fragments = 1000;
#else
constexpr int Fragments = 5000;
#endif

// Calls a function when a widget becomes enabled.
class OnEnabled : public QObject
{
public:
    OnEnabled(QWidget *widget, std::function<void()> call) : m_widget(widget), m_call(std::move(call))
    {
        widget->installEventFilter(this);
    }
    ~OnEnabled() override
    {
        if (m_widget)
            m_widget->removeEventFilter(this);
    }
    bool called() const { return m_called; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::EnabledChange && m_widget->isEnabled() && !m_called) {
            m_called = true;
            m_call();
        }
        return false;
    }

private:
    QPointer<QWidget> m_widget;
    std::function<void()> m_call;
    bool m_called = false;
};

} // namespace

class tst_ProjectOpening : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void menuOrDialogDoesNotHoldTheOpen_data();
    void menuOrDialogDoesNotHoldTheOpen();
    void refusalsAreSaidOnScreen();
    void mediaAreFoundBesideTheWindow();
    void oneRuleDecidesWhatIsTaken();
    void askedAsTheOpenEnds();
    void loopDialogAfterAnotherProjectChangesNothing();
    void cancelLeavesTheProjectAsItWas_data();
    void cancelLeavesTheProjectAsItWas();
    void terminationEndsCleanly_data();
    void terminationEndsCleanly();
    void namedPipeIsRefusedAtOnce();
    void readHeldInTheKernelDoesNotHoldTheEnd_data();
    void readHeldInTheKernelDoesNotHoldTheEnd();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Opens the small clip and waits for the open to end.
    void openTheClip();
    // Shows a loop from frame 10 to 30 on the open project, with the play
    // position at frame 20 inside it, the undo stack clean.
    void showALoop();
    // The clip's project with a second of inserted silence after the clip,
    // written at path (empty on failure): its silence file is probed when
    // it opens.
    QString writeWithSilence(const QString &name);

    MainController *m_controller = nullptr;
    MainWindow *m_window = nullptr;
    std::unique_ptr<ModalAnswerer> m_answers;
    QTemporaryDir m_dir;
    QString m_clip;
    QString m_large;
    QString m_silenced;
    // A clip of its own content, opened once so that the cache holds its
    // conversion, as a finished download's file would.
    QString m_download;
};

void tst_ProjectOpening::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_controller = Application::instance()->getMainController();
    m_controller->exec();
    m_window = m_controller->getMainWindow();
    m_answers = std::make_unique<ModalAnswerer>();
    m_clip = TestMedia::make(TestMedia::VideoStereo, m_dir.path(), 2.0);
    QVERIFY(!m_clip.isEmpty());
    m_large = test::writeManyFragments(m_controller, m_clip, Fragments, false, path("large.twp"));
    QVERIFY(!m_large.isEmpty());
    m_silenced = writeWithSilence(QStringLiteral("silenced.twp"));
    QVERIFY(!m_silenced.isEmpty());
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("downloads")));
    m_download = TestMedia::make(TestMedia::VideoStereo, path(QStringLiteral("downloads")), 1.0);
    QVERIFY(test::openQuietly(m_controller, m_download));
}

QString tst_ProjectOpening::writeWithSilence(const QString &name)
{
    if (!test::openQuietly(m_controller, m_clip))
        return QString();
    QDomDocument document;
    if (!document.setContent(test::projectText(m_controller)))
        return QString();
    QDomElement tracks = document.elementsByTagName(QStringLiteral("tracks")).at(0).toElement();
    const QDomElement clip = tracks.firstChildElement();
    const qint64 clipEnd =
        clip.firstChildElement(QStringLiteral("end")).attribute(QStringLiteral("units")).toLongLong();
    QDomElement silence = clip.cloneNode(true).toElement();
    silence.firstChildElement(QStringLiteral("start")).setAttribute(QStringLiteral("units"), 0);
    silence.firstChildElement(QStringLiteral("end")).setAttribute(QStringLiteral("units"), 1000000);
    silence.firstChildElement(QStringLiteral("position")).setAttribute(QStringLiteral("units"), clipEnd);
    QDomElement track = silence.firstChildElement(QStringLiteral("track"));
    track.setAttribute(QStringLiteral("name"), ResourceManager::silenceFilePath());
    track.setAttribute(QStringLiteral("orig_name"), ResourceManager::silenceFilePath());
    tracks.appendChild(silence);
    document.elementsByTagName(QStringLiteral("duration"))
        .at(0)
        .toElement()
        .setAttribute(QStringLiteral("units"), clipEnd + 1000000);
    QFile file(path(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(document.toByteArray(1)) < 0)
        return QString();
    return file.fileName();
}

void tst_ProjectOpening::cleanupTestCase() { m_answers.reset(); }

void tst_ProjectOpening::openTheClip()
{
    m_controller->getUndoStack()->setClean();
    QVERIFY(test::openAndWait(m_controller, m_clip));
    QVERIFY2(m_controller->getMedia()->getTrackFragments().size() == 1,
             qPrintable(QString::number(m_controller->getMedia()->getTrackFragments().size())));
}

void tst_ProjectOpening::showALoop()
{
    auto *actions = m_controller->findChild<WindowActions *>();
    QVERIFY(actions);
    const QSharedPointer<VideoLoop> loop = m_controller->getMedia()->getTimeline()->allocLoop(10, 30);
    QVERIFY(loop);
    m_controller->onExecute(actions->addLoopCommand(loop));
    QCOMPARE(m_window->getTimeArea()->getLoops().size(), 1);
    m_controller->getUndoStack()->setClean();
    m_window->setCurrentFrame(20);
    QCOMPARE(m_window->getCurLoop(), loop);
}

void tst_ProjectOpening::menuOrDialogDoesNotHoldTheOpen_data()
{
    QTest::addColumn<bool>("dialog");
    QTest::newRow("a menu") << false;
    QTest::newRow("a modal dialog") << true;
}

// A menu or a modal dialog opened right after the open began runs an event
// loop of its own: the open goes on under it and ends while it is up.
void tst_ProjectOpening::menuOrDialogDoesNotHoldTheOpen()
{
    QFETCH(bool, dialog);
    openTheClip();
    QMenu menu(m_window);
    menu.addAction(QStringLiteral("Export"));
    QFileDialog files(m_window, QStringLiteral("Open"));
    files.setOption(QFileDialog::DontUseNativeDialog);
    m_controller->openFile(m_large);
    QVERIFY(m_controller->isOpening());
    QVERIFY(m_window->isOpening());
    QVERIFY(m_window->getOpeningBar()->isVisible());
    QVERIFY(m_window->getOpeningBar()->text().contains(QLatin1String("large.twp")));
    QVERIFY(m_window->getOpeningBar()->isCancellable());

    bool openingWhenShown = false;
    bool endedWhileUp = false;
    QWidget *up = dialog ? static_cast<QWidget *>(&files) : static_cast<QWidget *>(&menu);
    // The file dialog stays up until this test closes it.
    m_answers.reset();
    QTimer watch;
    QElapsedTimer shown;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (!up->isVisible())
            return;
        if (!shown.isValid()) {
            shown.start();
            openingWhenShown = m_controller->isOpening();
        }
        if (!m_controller->isOpening() || shown.elapsed() > 120000) {
            endedWhileUp = !m_controller->isOpening();
            up->close();
        }
    });
    watch.start(10);
    if (dialog)
        files.exec();
    else
        menu.exec(m_window->mapToGlobal(QPoint(10, 10)));
    watch.stop();
    m_answers = std::make_unique<ModalAnswerer>();
    QVERIFY2(openingWhenShown, "the open had ended before the menu or dialog showed");
    QVERIFY2(endedWhileUp, "the open did not end while the menu or dialog was up");
    QCOMPARE(int(m_controller->getMedia()->getTrackFragments().size()), Fragments);
    QVERIFY(!m_window->getOpeningBar()->isVisible());
    QVERIFY(m_window->getEditVideoWidget()->isEnabled());
}

// While the project is read, what has to wait for it says so in the
// opening bar, which shows meanwhile: a save, playing, an undo, and another
// file to open. Nothing of it is done.
void tst_ProjectOpening::refusalsAreSaidOnScreen()
{
    openTheClip();
    const QSharedPointer<Media> before = m_controller->getMedia();
    m_controller->openFile(m_large);
    QVERIFY(m_controller->isOpening());
    OpeningBar *bar = m_window->getOpeningBar();
    const QString waiting = QStringLiteral("\"large.twp\" is being opened; try again when it is open.");
    struct Case
    {
        const char *what;
        std::function<void()> ask;
        QString told;
    };
    const QList<Case> cases{
        {"save", [this] { m_controller->saveCurrentProject(); },
         QStringLiteral("A file is being opened; the project is not saved now.")},
        {"play", [this] { m_controller->onPlayVideo(); }, waiting},
        {"undo", [this] { m_controller->onUndo(); }, waiting},
        {"tempo", [this] { m_controller->onTempoChanged(80.0f); }, waiting},
        {"another file", [this] { m_controller->openFile(m_clip); },
         QStringLiteral("\"large.twp\" is being opened; cancel that to open \"%1\".")
             .arg(QFileInfo(m_clip).fileName())},
    };
    for (const Case &c : cases) {
        bar->tell(QString());
        c.ask();
        QVERIFY2(m_controller->isOpening(), c.what);
        QCOMPARE(bar->answer(), c.told);
    }
    // The project is not yet replaced; nothing asked for changed it.
    QCOMPARE(m_controller->getMedia(), before);
    QVERIFY(test::waitForOpen(m_controller));
    QCOMPARE(int(m_controller->getMedia()->getTrackFragments().size()), Fragments);
    QVERIFY(m_controller->getUndoStack()->isClean());
    QVERIFY(!m_window->isOpening());
}

// The project's media are probed beside the window: while the probe of its
// silence is held, the window's event loop goes on, the bar names the file
// and the step and offers Cancel; released, the open ends with every track
// loaded.
void tst_ProjectOpening::mediaAreFoundBesideTheWindow()
{
    openTheClip();
    HeldProbe probe(QStringLiteral("silence_1_hour.avi"));
    QVERIFY(probe.isValid());
    m_controller->openFile(m_silenced);
    QVERIFY(m_controller->isOpening());
    QTRY_VERIFY_WITH_TIMEOUT(probe.startedProcess() > 0, 60000);
    // The window's own timers keep firing while the probe runs.
    int turns = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&turns] { ++turns; });
    tick.start(10);
    QTRY_VERIFY_WITH_TIMEOUT(turns >= 20, 60000);
    QVERIFY(m_controller->isOpening());
    OpeningBar *bar = m_window->getOpeningBar();
    QTRY_VERIFY(bar->text().contains(QLatin1String("finding its media")));
    QVERIFY(bar->text().contains(QLatin1String("silenced.twp")));
    QVERIFY(bar->isCancellable());
    probe.release();
    QVERIFY(test::waitForOpen(m_controller));
    const QSharedPointer<Media> opened = m_controller->getMedia();
    QCOMPARE(int(opened->getTrackFragments().size()), 2);
    QVERIFY(test::allTracksLoaded(*opened));
    QVERIFY(ResourceManager::isSilenceName(opened->getTrackFragments().at(1)->track->getName()));
}

// While a project opens, one rule decides what is taken: every command that
// would act on the project or its player is refused with the same word,
// whether it comes as an action of the window, a key or through a dialog
// the window would show (none shows), and nothing of the project or the
// view changes; a refused track switch goes back. A finished download is
// kept where it was saved, and what the cache holds of it goes once the
// open has ended. The view's zoom is taken.
void tst_ProjectOpening::oneRuleDecidesWhatIsTaken()
{
    openTheClip();
    showALoop();
    const QSharedPointer<Media> before = m_controller->getMedia();
    const QSharedPointer<MediaTimeLine> timeline = before->getTimeline();
    const bool videoLocked = timeline->isVideoLocked();
    const bool audioPlayable = timeline->isAudioPlayable();
    const bool inBackground = Options::instance()->getRunSnifferInBackground();
    const QString converted = VideoInputStorage::getTempFilename(m_download);
    QVERIFY2(QFile::exists(converted), qPrintable(converted));
    auto *actions = m_controller->findChild<WindowActions *>();
    QVERIFY(actions);
    HeldProbe probe(QStringLiteral("silence_1_hour.avi"));
    QVERIFY(probe.isValid());
    m_controller->openFile(m_silenced);
    QTRY_VERIFY_WITH_TIMEOUT(probe.startedProcess() > 0, 60000);
    OpeningBar *bar = m_window->getOpeningBar();
    const QString waiting = QStringLiteral("\"silenced.twp\" is being opened; try again when it is open.");
    auto window = [this](const char *slot) { return [this, slot] { QMetaObject::invokeMethod(m_window, slot); }; };
    auto key = [this](Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
        return [this, k, modifiers] { QTest::keyClick(m_window, k, modifiers); };
    };
    // A dialog of the open's own (a conversion's progress, say) holds the
    // keys meanwhile.
    auto inADialog = [this](Qt::Key k, Qt::KeyboardModifiers modifiers) {
        return [this, k, modifiers] {
            QDialog dialog(m_window);
            dialog.setWindowModality(Qt::ApplicationModal);
            dialog.show();
            QTest::keyClick(&dialog, k, modifiers);
        };
    };
    struct Case
    {
        const char *what;
        std::function<void()> ask;
        QString told = QString(); // when not the common word
    };
    const QList<Case> refused{
        {"play", [actions] { actions->play(); }},
        {"seek", [actions] { actions->seekToFrame(10); }},
        {"tempo", [actions] { actions->setTempo(80.0f); }},
        {"volume", [actions] { actions->setVolume(50); }},
        {"delete", [actions] { actions->deleteSelection(); }},
        {"insert silence", [actions] { actions->insertSilence(); }},
        {"undo", [actions] { actions->undo(); }},
        {"export", [actions] { actions->exportAll(ExportOptions()); }},
        {"print", [actions] { actions->print(); }},
        {"frame size", [actions] { actions->useOriginalSize(); }},
        {"rip", [actions] { actions->ripFiles({QStringLiteral("/a.vob")}, {QStringLiteral("/a.mp4")}); }},
        {"video lock", [actions, videoLocked] { actions->setVideoLocked(!videoLocked); }},
        {"sound switch", [actions, audioPlayable] { actions->setAudioPlayable(!audioPlayable); }},
        {"options dialog", window("onOptionButtonClicked")},
        {"rip dialog", window("onRipButtonClicked")},
        {"export dialog", window("onExportEntireVideoClicked")},
        {"open dialog", window("onOpenButtonClicked")},
        {"sniff in background", window("onSnifferBackgroundClicked")},
        {"bookmark", window("onMarkerButtonClicked")},
        {"loop start", window("onStartLoop")},
        {"loop edit dialog", window("onEditLoop")},
        {"H key", key(Qt::Key_H)},
        {"comma key", key(Qt::Key_Comma)},
        {"period key", key(Qt::Key_Period)},
        {"loop start key", key(Qt::Key_B)},
        {"loop end key", key(Qt::Key_E)},
        {"Open key", key(Qt::Key_O, Qt::ControlModifier)},
        {"Open key in a dialog", inADialog(Qt::Key_O, Qt::ControlModifier)},
        {"download to play", [actions, this] { actions->openDownload(m_download); },
         QStringLiteral("\"%1\" is downloaded to %2; it is not played while \"silenced.twp\" is being opened.")
             .arg(QFileInfo(m_download).fileName(), QDir::toNativeSeparators(path(QStringLiteral("downloads"))))},
    };
    // The window's keys are the active window's.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    m_answers->clear();
    for (const Case &c : refused) {
        bar->tell(QString());
        c.ask();
        QVERIFY2(m_controller->isOpening(), c.what);
        const QString told = c.told.isEmpty() ? waiting : c.told;
        QVERIFY2(bar->answer() == told, qPrintable(QStringLiteral("%1: \"%2\"").arg(c.what, bar->answer())));
        // The view stays where playback is.
        QVERIFY2(m_window->getCurFrame() == 20,
                 qPrintable(QStringLiteral("%1: frame %2").arg(c.what).arg(m_window->getCurFrame())));
        QVERIFY2(m_window->getMasterSlider()->value() == 20, c.what);
    }
    // The switches on screen went back too.
    bar->tell(QString());
    QMetaObject::invokeMethod(m_window, "onVideoLockChanged", Q_ARG(bool, !videoLocked));
    QCOMPARE(bar->answer(), waiting);
    QCOMPARE(m_window->isVideoLocked(), videoLocked);
    QCOMPARE(Options::instance()->getRunSnifferInBackground(), inBackground);
    for (QAction *entry : m_window->getTopToolbar()->getSnifferMenu()->actions()) {
        if (entry->text() == QLatin1String("Sniff in Background"))
            QCOMPARE(entry->isChecked(), inBackground);
    }
    // The view's zoom is no command on the project.
    bar->tell(QString());
    actions->zoomIn();
    QCOMPARE(bar->answer(), QString());
    QVERIFY2(m_answers->seen().isEmpty(), "a dialog or box was shown while the project opened");
    QCOMPARE(m_controller->getMedia(), before);
    QCOMPARE(timeline->isVideoLocked(), videoLocked);
    QCOMPARE(timeline->isAudioPlayable(), audioPlayable);
    QCOMPARE(timeline->getLoops().size(), 1);
    QVERIFY(timeline->getMarkers().isEmpty());
    QVERIFY(m_controller->getUndoStack()->isClean());
    // The download and what the cache made of it are kept while the open
    // may use them.
    QVERIFY(QFile::exists(m_download));
    QVERIFY(QFile::exists(converted));

    probe.release();
    QVERIFY(test::waitForOpen(m_controller));
    QCOMPARE(int(m_controller->getMedia()->getTrackFragments().size()), 2);
    QVERIFY(!m_controller->getMediaPlayer()->isPlaying());
    // The open has ended: the cache's conversion of the download is gone,
    // the download itself stays.
    QVERIFY(!QFile::exists(converted));
    QVERIFY(QFile::exists(m_download));
}

// What is asked for as the open ends is answered where the user sees it:
// play asked as the project replaces the open one is refused, and said on
// in the status bar once the opening bar has gone; the Open command taken
// as the window comes back (input sent while the open held the window's
// thread, a key pressed then, arrives only now) shows no dialog by itself
// and says why; asked for again, it shows its dialog.
void tst_ProjectOpening::askedAsTheOpenEnds()
{
    openTheClip();
    auto *actions = m_controller->findChild<WindowActions *>();
    QVERIFY(actions);
    HeldProbe probe(QStringLiteral("silence_1_hour.avi"));
    QVERIFY(probe.isValid());
    m_controller->openFile(m_silenced);
    QTRY_VERIFY_WITH_TIMEOUT(probe.startedProcess() > 0, 60000);
    OpeningBar *bar = m_window->getOpeningBar();
    const QString waiting = QStringLiteral("\"silenced.twp\" is being opened; try again when it is open.");
    QSignalSpy messages(m_window->statusBar(), &QStatusBar::messageChanged);
    bool askedAsItEnds = false;
    const QMetaObject::Connection asItEnds = connect(m_controller->getProject(), &Project::mediaReplaced, this, [&] {
        bar->tell(QString());
        actions->play();
        askedAsItEnds = m_controller->isOpening() && bar->answer() == waiting;
    });
    OnEnabled asTheWindowComesBack(m_window->getEditVideoWidget(),
                                   [this] { QMetaObject::invokeMethod(m_window, "onOpenButtonClicked"); });
    m_answers->clear();
    probe.release();
    QVERIFY(test::waitForOpen(m_controller));
    disconnect(asItEnds);
    QVERIFY(askedAsItEnds);
    QVERIFY(asTheWindowComesBack.called());
    QVERIFY(!bar->isVisible());
    QStringList said;
    for (const QList<QVariant> &message : std::as_const(messages))
        said << message.at(0).toString();
    QVERIFY2(said.contains(waiting), qPrintable(said.join(QLatin1Char('|'))));
    QCOMPARE(said.last(),
             QStringLiteral("Open was asked for while \"silenced.twp\" was being opened; it is open now: ask again."));
    QVERIFY2(m_answers->seen().isEmpty(), "a dialog showed by itself after the open");
    QVERIFY(!m_controller->getMediaPlayer()->isPlaying());
    auto opensItsDialog = [this] {
        if (m_answers->answersLeft() == 0)
            m_answers->answerFile(QString());
        QMetaObject::invokeMethod(m_window, "onOpenButtonClicked");
        return !m_answers->seen().isEmpty();
    };
    QTRY_VERIFY(opensItsDialog());
    QVERIFY(m_answers->unexpected().isEmpty());
}

// Another project may be opened while the loop's edit dialog is up (a
// download to play, say): the dialog accepted then changes nothing in the
// new project, and says so.
void tst_ProjectOpening::loopDialogAfterAnotherProjectChangesNothing()
{
    openTheClip();
    showALoop();
    bool asked = false;
    bool accepted = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->inherits("TW::EditLoopDialog"))
            return;
        if (!asked) {
            asked = true;
            m_controller->openFile(m_silenced);
            return;
        }
        if (m_controller->isOpening())
            return;
        watch.stop();
        dialog->findChild<QPushButton *>(QStringLiteral("okButton"))->click();
        accepted = true;
    });
    watch.start(10);
    QSignalSpy messages(m_window->statusBar(), &QStatusBar::messageChanged);
    QMetaObject::invokeMethod(m_window, "onEditLoop");
    QCoreApplication::processEvents();
    QVERIFY(accepted);
    const QString told = QStringLiteral("Another project was opened meanwhile; the loop was not changed.");
    QVERIFY(!messages.isEmpty());
    QCOMPARE(messages.last().at(0).toString(), told);
    const QSharedPointer<Media> opened = m_controller->getMedia();
    QCOMPARE(int(opened->getTrackFragments().size()), 2);
    QVERIFY(opened->getTimeline()->getLoops().isEmpty());
    QVERIFY(m_window->getTimeArea()->getLoops().isEmpty());
    QVERIFY(m_controller->getUndoStack()->isClean());
    QCOMPARE(m_controller->getUndoStack()->count(), 0);
}

void tst_ProjectOpening::cancelLeavesTheProjectAsItWas_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("whileProbing");
    QTest::newRow("Cancel, reading") << QStringLiteral("cancel") << false;
    QTest::newRow("Escape, reading") << QStringLiteral("escape") << false;
    QTest::newRow("closing the window, reading") << QStringLiteral("close") << false;
    QTest::newRow("Cancel, finding its media") << QStringLiteral("cancel") << true;
    QTest::newRow("closing the window, finding its media") << QStringLiteral("close") << true;
}

// Cancel, Escape or closing the window while the project is read, or while
// its media are probed, gives the open up at once: the project open before
// stays, with its title and its changes, the file is not touched, a probe
// running is ended, and the window is usable again.
void tst_ProjectOpening::cancelLeavesTheProjectAsItWas()
{
    QFETCH(QString, how);
    QFETCH(bool, whileProbing);
    openTheClip();
    const QSharedPointer<Media> before = m_controller->getMedia();
    const QString title = m_window->windowTitle();
    const QString project = whileProbing ? m_silenced : m_large;
    const QByteArray file = test::readFile(project);
    std::unique_ptr<HeldProbe> probe;
    if (whileProbing) {
        probe = std::make_unique<HeldProbe>(QStringLiteral("silence_1_hour.avi"));
        QVERIFY(probe->isValid());
    }
    m_controller->openFile(project);
    QVERIFY(m_controller->isOpening());
    if (probe)
        QTRY_VERIFY_WITH_TIMEOUT(probe->startedProcess() > 0, 60000);
    OpeningBar *bar = m_window->getOpeningBar();
    QVERIFY(bar->isCancellable());
    QElapsedTimer took;
    took.start();
    test::giveUpOpen(m_controller, how);
    if (QTest::currentTestFailed())
        return;
    qInfo("given up after %lld ms", took.elapsed());
    QVERIFY(!m_controller->isOpening());
    QVERIFY(!bar->isVisible());
    QVERIFY(m_window->getEditVideoWidget()->isEnabled());
    QCOMPARE(m_controller->getMedia(), before);
    QCOMPARE(m_window->windowTitle(), title);
    QCOMPARE(test::readFile(project), file);
    if (probe)
        QTRY_VERIFY_WITH_TIMEOUT(HeldProbe::hasEnded(probe->startedProcess()), 10000);
    // Nothing of the read arrives later.
    QTest::qWait(300);
    QCOMPARE(m_controller->getMedia(), before);
    probe.reset();
    // And a new open goes through.
    QVERIFY(test::openAndWait(m_controller, project));
    QCOMPARE(int(m_controller->getMedia()->getTrackFragments().size()), whileProbing ? 2 : Fragments);
}

void tst_ProjectOpening::terminationEndsCleanly_data()
{
    QTest::addColumn<bool>("whileProbing");
    QTest::newRow("reading") << false;
    QTest::newRow("finding its media") << true;
}

// The program itself, sent a termination signal while it reads a large
// project or while it probes the project's media, ends through its event
// loop at once: exit status 0, the window's settings written, the
// project file as it was, and no probe left running. The signal is sent at
// that step, told by the program's log (the read) or by the probe held
// there, and the log shows afterwards that the open had not gone further.
void tst_ProjectOpening::terminationEndsCleanly()
{
    QFETCH(bool, whileProbing);
    const QString program = test::binDir() + QStringLiteral("/tarnwell");
    if (!QFile::exists(program))
        QSKIP("the program is not built in this build folder");
    const QString project =
        whileProbing ? m_silenced
                     : test::writeManyFragments(m_controller, m_clip, 4 * Fragments, false, path("larger.twp"));
    QVERIFY(!project.isEmpty());
    const QByteArray file = test::readFile(project);
    HeldProbe probe(whileProbing ? QStringLiteral("silence_1_hour.avi") : QStringLiteral("held by no file"));
    QVERIFY(probe.isValid());
    QProcess process;
    const QDateTime start = QDateTime::currentDateTime().addSecs(-1);
    QVERIFY(test::startProgram(process, project, probe.pathVariable()));
    auto childLog = [&start]() { return test::programLog(start); };
    if (whileProbing)
        QTRY_VERIFY_WITH_TIMEOUT(probe.startedProcess() > 0 || process.state() != QProcess::Running, 60000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(childLog().contains(QLatin1String("Loading TWP file, version 2.")) ||
                                     process.state() != QProcess::Running,
                                 60000);
    test::verifyEndsOnTermination(process);
    if (QTest::currentTestFailed())
        return;
    // The signal reached the open at the step meant: nothing of it was
    // shown yet.
    QVERIFY2(!childLog().contains(QLatin1String("Begin adopting")), "the open had gone past the step meant");
    if (whileProbing)
        QTRY_VERIFY_WITH_TIMEOUT(HeldProbe::hasEnded(probe.startedProcess()), 10000);
    QCOMPARE(test::readFile(project), file);
}

// A named pipe is never read: opened (it has no writer, so a read would
// wait for good), it is refused at once with what it is, whether it is the
// file chosen or what a project's own read finds where the project was.
void tst_ProjectOpening::namedPipeIsRefusedAtOnce()
{
    const QString pipe = path(QStringLiteral("project.twp"));
    QFile::remove(pipe);
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString said = QStringLiteral("is a named pipe");

    const InputKind kind = InputKind::of(pipe);
    QCOMPARE(int(kind.kind), int(InputKind::Refused));
    QVERIFY2(kind.error.contains(said), qPrintable(kind.error));

    // The read's own open, past any look at the path.
    ProjectRead read(pipe);
    QSignalSpy finished(&read, &ProjectRead::finished);
    read.start();
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY2(read.errorString().contains(said), qPrintable(read.errorString()));

    // Through the window: the user is told, the open ends.
    openTheClip();
    m_answers->clear();
    m_answers->answerBox(QMessageBox::Ok);
    QVERIFY(test::openAndWait(m_controller, pipe, 10000));
    QCOMPARE(m_answers->answersLeft(), 0);
    QVERIFY2(m_answers->boxes().join(QLatin1Char('|')).contains(said), qPrintable(m_answers->boxes().join('|')));
    QFile::remove(pipe);
}

void tst_ProjectOpening::readHeldInTheKernelDoesNotHoldTheEnd_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("its open held") << QStringLiteral("open");
    QTest::newRow("its read held") << QStringLiteral("read");
    QTest::newRow("a named pipe") << QStringLiteral("pipe");
    QTest::newRow("a leftover's open held") << QStringLiteral("leftover-open");
    QTest::newRow("a leftover's read held") << QStringLiteral("leftover-read");
}

// The program started on a project whose open or read the kernel holds for
// good (a network mount that stopped answering), or on a named pipe that
// no one writes, ends at once when told to: the read is waited for a
// bounded time and then left to the process. So does one started on a
// project beside which an interrupted save left a copy held so: the look
// for such copies after the open, on a thread of its own, is held.
void tst_ProjectOpening::readHeldInTheKernelDoesNotHoldTheEnd()
{
    QFETCH(QString, how);
    const QString file = path(QStringLiteral("held-%1.twp").arg(how));
    const QString leftover = file + QStringLiteral(".Ab12Cd");
    QFile::remove(file);
    QFile::remove(leftover);
    std::unique_ptr<test::KernelHeldFile> held;
    if (how == QLatin1String("pipe")) {
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    } else {
        const bool ofLeftover = how.startsWith(QLatin1String("leftover"));
        if (ofLeftover) {
            // The clip's own project: the program opens it whole, and ends
            // it with nothing else under way.
            QVERIFY(test::openQuietly(m_controller, m_clip));
            const QByteArray text = test::projectText(m_controller);
            QVERIFY(!test::writeFile(file, text).isEmpty());
            QVERIFY(!test::writeFile(leftover, text).isEmpty());
        } else {
            QVERIFY(QFile::copy(m_silenced, file));
        }
        held = std::make_unique<test::KernelHeldFile>(ofLeftover ? leftover : file, how.endsWith(QLatin1String("open"))
                                                                                        ? test::KernelHeldFile::Open
                                                                                        : test::KernelHeldFile::Read);
        if (!held->isValid())
            QSKIP(qPrintable(held->problem()));
    }
    QProcess process;
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    if (!test::startProgram(process, file))
        QSKIP("the program is not built in this build folder");
    if (held) {
        qint64 pid = 0;
        QVERIFY2(held->waitForHeld(60000, &pid), "the program never reached the file");
        QCOMPARE(pid, process.processId());
        // The look is held for good: the end is asked once the project is
        // shown.
        if (how.startsWith(QLatin1String("leftover")))
            QTRY_VERIFY_WITH_TIMEOUT(
                test::programLog(started).contains(QLatin1String("Timeline shows every fragment in view")), 60000);
    } else {
        // Refused, and said so (in a box, which stays up).
        QTRY_VERIFY_WITH_TIMEOUT(test::programLog(started).contains(QLatin1String("is a named pipe")) ||
                                     process.state() != QProcess::Running,
                                 60000);
    }
    test::verifyEndsOnTermination(process);
    held.reset();
    QFile::remove(file);
    QFile::remove(leftover);
}

int main(int argc, char **argv)
{
    test::isolateHome();
    Q_INIT_RESOURCE(resources);
    Application app(test::applicationArgc(), argv);
    tst_ProjectOpening tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_ProjectOpening.moc"
