// The main controller and the main window in one process: the routing of
// every control to its controller slot, the window's settings, menus and
// sections, and the controller's placement and title rules.
#include "TestEnv.h"

#include "ModalAnswerer.h"
#include "app/Application.h"
#include "app/MainController.h"
#include "model/VideoLoop.h"
#include "model/VideoMarker.h"
#include "ui/EditVideoWidget.h"
#include "ui/MainWindow.h"
#include "ui/TimeAreaWidget.h"
#include "ui/TopToolbarWidget.h"
#include "ui/VideoControlsWidget.h"
#include "ui/VideoWidget.h"

#include <QAbstractButton>
#include <QFileOpenEvent>
#include <QMenu>
#include <QMenuBar>
#include "LogCapture.h"
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryFile>
#include <QToolButton>
#include <QUndoCommand>
#include <QUndoStack>
#include <QDialog>
#include <QTimer>
#include <QtTest>

using namespace TW;

namespace {

// The controller slots that logged their name since the last clear.
QStringList slotsReached()
{
    QStringList out;
    for (const QString &m : TW::test::logLines()) {
        // mid(16) drops the 16 characters of "MainController::" and section keeps only the text
        // before the first space, so a logged line "MainController::onVideoZoom(float) 37" yields
        // "onVideoZoom(float)". Lines from other sources are skipped, and the order of the log is
        // kept.
        if (m.startsWith(QLatin1String("MainController::")))
            out << m.section(QLatin1Char(' '), 0, 0).mid(16);
    }
    return out;
}

// Returns the first action in the menu whose text matches exactly, or nullptr when there is none;
// submenus are not searched.
QAction *findAction(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

// Finds a top-level menu of the window's menu bar by its exact title text, so a title's spacing
// must match too (the Help menu is looked up as "Help "). Returns nullptr when no title matches.
QMenu *menuBarMenu(MainWindow *window, const QString &title)
{
    for (QAction *a : window->menuBar()->actions()) {
        if (a->text() == title)
            return a->menu();
    }
    return nullptr;
}

// A do-nothing undo command whose destructor counts into a caller's int, so a test can see whether
// and when the controller deleted a command it was given.
class CountingCommand : public QUndoCommand
{
public:
    explicit CountingCommand(int *deleted) : m_deleted(deleted) {}
    // The counter is not owned and must outlive the command; each destruction adds exactly one.
    ~CountingCommand() override { ++*m_deleted; }

private:
    int *m_deleted;
};

} // namespace

// Every test works on the one controller and window created in initTestCase, so a test that
// changes the window's state puts it back before it ends or before its last check.
class tst_MainController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void toolbarRouting_data();
    void toolbarRouting();
    void sidePanelRouting_data();
    void sidePanelRouting();
    void transportRouting_data();
    void transportRouting();
    void videoViewRouting();
    void rulerExecuteIsRelayed();
    void viewsEmitCommands_data();
    void viewsEmitCommands();
    void undoStackDrivesTheToolbar();
    void commandsRefusedWhileProjectEmpty();
    void windowKeys_data();
    void windowKeys();
    void seekStepsNeedAProject();
    void masterSliderStep_data();
    void masterSliderStep();
    void aspectResizeMenuIsRebuiltNotDoubled();
    void aboutStaysInTheHelpMenu();
    void sectionsCollapse();
    void audioLockDisablesSilence();
    void fileOpenEventBeforeTheWindowShows();
    void activationBringsTheWindowBack_data();
    void activationBringsTheWindowBack();
    void windowTarget_data();
    void windowTarget();
    void windowTitle_data();
    void windowTitle();
    void newInstanceArguments();
    void lowResolution_data();
    void lowResolution();
    void styleSheetStopsAtNul();

private:
    // Set once in initTestCase and not owned by the test object; both stay valid for the whole
    // run.
    MainController *m_controller = nullptr;
    MainWindow *m_window = nullptr;
};

// The controller's exec shows the window, which later tests use for focus, key and modal-dialog
// checks.
void tst_MainController::initTestCase()
{
    QVERIFY(Application::instance());
    m_controller = Application::instance()->getMainController();
    QVERIFY(m_controller);
    m_controller->exec();
    m_window = m_controller->getMainWindow();
    QVERIFY(m_window);
    QVERIFY(m_window->isVisible());
    // Capture starts only after exec, and init clears it before each row, so slotsReached sees
    // only what the current row caused.
    TW::test::installLogCapture();
}

// Undoes installLogCapture so nothing is captured after the last test.
void tst_MainController::cleanupTestCase() { TW::test::removeLogCapture(); }

// Runs before every test function and every data row.
void tst_MainController::init() { TW::test::clearLog(); }

// Each row names a toolbar signal and the controller slots it must reach, in order and
// comma-separated; an empty string means no slot at all.
void tst_MainController::toolbarRouting_data()
{
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QString>("slot");
    QTest::newRow("save") << QByteArray("saveButtonClicked") << "saveCurrentProjectAs";
    QTest::newRow("printer") << QByteArray("printerButtonClicked") << "onPrint";
    QTest::newRow("undo") << QByteArray("undoButtonClicked") << "onUndo";
    QTest::newRow("redo") << QByteArray("redoButtonClicked") << "onRedo";
    QTest::newRow("custom size") << QByteArray("sizeCustomClicked") << "onSizeCustomClicked";
    // A size becomes a command for the gate (refused on the empty project).
    QTest::newRow("most recent size") << QByteArray("sizeMostRecentClicked") << "onSizeMostRecentClicked,onExecute";
    QTest::newRow("original size") << QByteArray("sizeOriginalClicked") << "onSizeOriginalClicked,onExecute";
    QTest::newRow("user guide") << QByteArray("helpUserGuideClicked") << "onHelpUserGuideClicked";
    QTest::newRow("quick start") << QByteArray("helpQuickStartGuideClicked") << "onHelpQuickStartGuideClicked";
    QTest::newRow("training") << QByteArray("helpTrainingVideosClicked") << "onHelpTrainingVideosClicked";
    QTest::newRow("help desk") << QByteArray("helpHelpDeskClicked") << "onHelpHelpDeskClicked";
    QTest::newRow("about") << QByteArray("helpAboutClicked") << "onHelpAboutClicked";
    // Buttons that only open their menu reach nothing.
    QTest::newRow("export button") << QByteArray("exportButtonClicked") << QString();
    QTest::newRow("size button") << QByteArray("aspectResizeButtonClicked") << QString();
    QTest::newRow("help button") << QByteArray("helpButtonClicked") << QString();
}

// The signal is emitted by name on the toolbar, then the slots logged since init are compared with
// the row's list.
void tst_MainController::toolbarRouting()
{
    QFETCH(QByteArray, signal);
    QFETCH(QString, slot);
    // The custom size dialog is cancelled once it shows.
    QTimer closer;
    // The custom size dialog runs its own nested event loop, which would block invokeMethod;
    // polling every 20 ms from that loop rejects whatever modal dialog shows. Rows that open no
    // dialog just let the timer die with the test.
    closer.setInterval(20);
    // With the timer as context object, the connection ends when the timer is destroyed at the end
    // of the row.
    connect(&closer, &QTimer::timeout, &closer, [] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    closer.start();
    // invokeMethod returns false for an unknown name, so a misspelt signal fails here instead of
    // silently reaching nothing.
    QVERIFY(QMetaObject::invokeMethod(m_window->getTopToolbar(), signal.constData()));
    // SkipEmptyParts turns the empty string of the menu-only rows into an empty list, and
    // "onSizeMostRecentClicked,onExecute" into two entries in that order.
    QCOMPARE(slotsReached(), slot.split(QLatin1Char(','), Qt::SkipEmptyParts));
}

// Buttons are looked up by object name on the edit widget; each click must reach exactly one
// controller slot.
void tst_MainController::sidePanelRouting_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("slot");
    QTest::newRow("delete") << "deleteBtn"
                            << "onDelete";
    QTest::newRow("cut") << "cutBtn"
                         << "onCut";
    QTest::newRow("copy") << "copyBtn"
                          << "onCopy";
    QTest::newRow("paste") << "pasteBtn"
                           << "onPaste";
    QTest::newRow("volume") << "volBtn"
                            << "onVolume";
    QTest::newRow("tempo preset") << "tempo50Btn"
                                  << "onTempoChanged";
    QTest::newRow("tempo step") << "plusTempoBtn"
                                << "onTempoChanged";
    QTest::newRow("pitch interval") << "pitch4thBtn"
                                    << "onPitchChanged";
    QTest::newRow("pitch reset") << "resetPitchBtn"
                                 << "onPitchChanged";
    QTest::newRow("next loop") << "nextBtn"
                               << "onPlaybackFrameChanged";
    QTest::newRow("previous bookmark") << "prevBtn2"
                                       << "onPlaybackFrameChanged";
}

// Navigation rows need something to jump to, so they get a duration, a loop and a bookmark first;
// the other rows click on the empty project.
void tst_MainController::sidePanelRouting()
{
    QFETCH(QString, button);
    QFETCH(QString, slot);
    if (slot == QLatin1String("onPlaybackFrameChanged")) {
        // A loop ahead and a bookmark behind to go to (with nowhere to go
        // the jumps seek nothing).
        m_window->setDuration(QTime(0, 0, 10), 10.0);
        const auto loop = QSharedPointer<VideoLoop>::create();
        loop->setStartFrame(60);
        loop->setEndFrame(80);
        m_window->addLoop(loop);
        m_window->addBookmark(QSharedPointer<VideoMarker>::create(20));
        m_window->setCurrentFrame(40);
        // Clearing again drops anything the setup logged, so only the click's slots are compared.
        TW::test::clearLog();
    }
    m_window->getEditVideoWidget()->button(button)->click();
    // The result is taken before the cleanup and compared after it, because a failing QCOMPARE
    // returns at once and would otherwise leave the loop, bookmark and duration on the shared
    // window.
    const QStringList reached = slotsReached();
    // The window is shared by the tests: back to no project.
    m_window->clearLoops();
    m_window->clearBookmarks();
    m_window->setDuration(QTime(0, 0), 0.0);
    QCOMPARE(reached, QStringList{slot});
}

// The three transport buttons of the video controls and the single slot each must reach.
void tst_MainController::transportRouting_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("slot");
    QTest::newRow("play") << "playPushButton"
                          << "onPlayVideo";
    QTest::newRow("pause") << "pausePushButton"
                           << "onPauseVideo";
    QTest::newRow("stop") << "stopPushButton"
                          << "onStopVideo";
}

// The same click-then-compare pattern as the side panel, on the video controls widget.
void tst_MainController::transportRouting()
{
    QFETCH(QString, button);
    QFETCH(QString, slot);
    m_window->getVideoControls()->button(button)->click();
    QCOMPARE(slotsReached(), QStringList{slot});
}

// Signals are emitted straight from the views and widgets, so the expected list follows the
// emission order; the zoom slider goes through setValue, whose valueChanged reaches the float zoom
// slot.
void tst_MainController::videoViewRouting()
{
    VideoWidget *video = m_window->getVideoWidget();
    emit video->zoomIn();
    emit video->zoomOut();
    emit video->zoom(QRectF(0.1, 0.2, 0.3, 0.4));
    m_window->getVideoControls()->zoomSlider()->setValue(37);
    emit m_window->getEditVideoWidget()->volumeSlider()->valueChanged(64);
    QCOMPARE(slotsReached(), (QStringList{"onVideoZoomIn", "onVideoZoomOut", "onVideoZoom(QRectF)",
                                          "onVideoZoom(float)", "onVoumeChanged"}));
    // The slot's log line carries its argument, so finding "37" and "64" exactly once shows the
    // values arrive unchanged.
    QVERIFY(TW::test::logLines().filter(QStringLiteral("onVideoZoom(float) 37")).size() == 1);
    QVERIFY(TW::test::logLines().filter(QStringLiteral("onVoumeChanged 64")).size() == 1);
}

// The time area's command must come out of the window's execute signal as the same pointer and
// then reach the controller.
void tst_MainController::rulerExecuteIsRelayed()
{
    QList<QUndoCommand *> relayed;
    const QMetaObject::Connection c =
        connect(m_window, &MainWindow::execute, this, [&relayed](QUndoCommand *cmd) { relayed << cmd; });
    int deleted = 0;
    auto *command = new CountingCommand(&deleted);
    emit m_window->getTimeArea()->execute(command);
    disconnect(c);
    QCOMPARE(relayed, QList<QUndoCommand *>{command});
    // The controller takes it queued, after this handler has returned.
    QCOMPARE(deleted, 0);
    // QTRY_COMPARE keeps the event loop running until the queued call is delivered, or fails after
    // its timeout.
    QTRY_COMPARE(slotsReached(), QStringList{"onExecute"});
    QCOMPARE(deleted, 1); // refused: the project is empty
}

// Each row is an action on the window and how many commands it must emit; loop actions with no
// loop present emit none.
void tst_MainController::viewsEmitCommands_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("commands");
    QTest::newRow("marker button") << "marker" << 1;
    QTest::newRow("Ctrl+Delete removes all loops") << "ctrl+delete" << 1;
    QTest::newRow("delete loop without a loop") << "deleteLoop" << 0;
    QTest::newRow("edit loop without a loop") << "editLoop" << 0;
}

// Every execute emission of the window is counted while the row's action runs.
void tst_MainController::viewsEmitCommands()
{
    QFETCH(QString, action);
    QFETCH(int, commands);
    int emitted = 0;
    const QMetaObject::Connection c = connect(m_window, &MainWindow::execute, this, [&emitted] { ++emitted; });
    if (action == QLatin1String("marker")) {
        m_window->getTopToolbar()->button(QStringLiteral("markerBtn"))->click();
    } else if (action == QLatin1String("ctrl+delete")) {
        // Key events go to the focused widget of the active window, so the window is activated and
        // focused before Ctrl+Delete is sent.
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        m_window->setFocus();
        QTest::keyClick(m_window, Qt::Key_Delete, Qt::ControlModifier);
    } else {
        // The remaining rows name an edit-widget button without its suffix: "deleteLoop" clicks
        // "deleteLoopBtn".
        m_window->getEditVideoWidget()->button(action + QStringLiteral("Btn"))->click();
    }
    disconnect(c);
    QCOMPARE(emitted, commands);
    // Every command reaches the controller, which refuses it for the empty project.
    QTRY_COMPARE(slotsReached().count(QStringLiteral("onExecute")), commands);
    // With every command refused, the undo stack stays empty.
    QCOMPARE(m_controller->getUndoStack()->count(), 0);
}

// The stack's signals are emitted by hand, since real commands are refused on the empty project;
// each flag follows its own signal, and both end false to leave the shared toolbar as it was.
void tst_MainController::undoStackDrivesTheToolbar()
{
    TopToolbarWidget *toolbar = m_window->getTopToolbar();
    QUndoStack *stack = m_controller->getUndoStack();
    QVERIFY(!toolbar->canUndo());
    emit stack->canUndoChanged(true);
    emit stack->canRedoChanged(true);
    QVERIFY(toolbar->canUndo());
    QVERIFY(toolbar->canRedo());
    emit stack->canUndoChanged(false);
    emit stack->canRedoChanged(false);
    QVERIFY(!toolbar->canUndo());
    QVERIFY(!toolbar->canRedo());
}

// Called directly rather than through a signal, the refusal deletes the command before onExecute
// returns, so the count is already 1.
void tst_MainController::commandsRefusedWhileProjectEmpty()
{
    int deleted = 0;
    m_controller->onExecute(new CountingCommand(&deleted));
    QCOMPARE(deleted, 1);
    QCOMPARE(m_controller->getUndoStack()->count(), 0);
    m_controller->onExecute(nullptr); // nothing to do, no crash
}

// Keys and modifiers are stored as int and cast back in the test; an empty list means the key
// reaches no controller slot.
void tst_MainController::windowKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QStringList>("reached");
    QTest::newRow("Ctrl+S saves") << int(Qt::Key_S) << int(Qt::ControlModifier) << QStringList{"saveCurrentProject"};
    QTest::newRow("S alone does nothing") << int(Qt::Key_S) << 0 << QStringList{};
    QTest::newRow("H goes home") << int(Qt::Key_H) << 0 << QStringList{"onPlaybackFrameChanged"};
    QTest::newRow("O resets the zoom") << int(Qt::Key_O) << 0 << QStringList{"onVideoZoom(float)"};
    QTest::newRow("Space plays") << int(Qt::Key_Space) << 0 << QStringList{"onPlayVideo"};
    QTest::newRow("Up zooms in") << int(Qt::Key_Up) << 0 << QStringList{"onVideoZoomIn"};
    QTest::newRow("Down zooms out") << int(Qt::Key_Down) << 0 << QStringList{"onVideoZoomOut"};
}

// The window is made active and focused first, since otherwise the synthetic key could go
// elsewhere.
void tst_MainController::windowKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QStringList, reached);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    m_window->setFocus();
    QTest::keyClick(m_window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(slotsReached(), reached);
}

// The eight step buttons of the video controls, backward and forward; with the shared window
// holding no duration, none of their clicks reaches a controller slot.
void tst_MainController::seekStepsNeedAProject()
{
    VideoControlsWidget *controls = m_window->getVideoControls();
    for (const char *name : {"ffm1ToolButton", "ffmp25ToolButton", "ffmp1ToolButton", "ffmFToolButton", "ffFToolButton",
                             "ffp1ToolButton", "ffp25ToolButton", "ff1ToolButton"})
        controls->button(QString::fromLatin1(name))->click();
    QCOMPARE(slotsReached(), QStringList());
}

// The expected steps equal the frame rate divided by 10 and truncated: 25 gives 2, 30 gives 3, and
// any rate under 10, or none, gives 0.
void tst_MainController::masterSliderStep_data()
{
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("step");
    QTest::newRow("25 fps") << 25.0 << 2;
    QTest::newRow("30 fps") << 30.0 << 3;
    QTest::newRow("below 10") << 9.5 << 0;
    QTest::newRow("none") << 0.0 << 0;
}

// Ten seconds at the row's frame rate set the slider's step, and its maximum must equal the time
// area's frame count; the duration is reset to zero afterwards for the other tests.
void tst_MainController::masterSliderStep()
{
    QFETCH(double, fps);
    QFETCH(int, step);
    m_window->setDuration(QTime(0, 0, 10), fps);
    QCOMPARE(m_window->getMasterSlider()->singleStep(), step);
    QCOMPARE(m_window->getMasterSlider()->maximum(), m_window->getTimeArea()->getFrameCount());
    m_window->setDuration(QTime(0, 0), 0.0);
}

// The size menu is rebuilt each time it is about to show; opening it twice must give the same
// entries, not a doubled list.
void tst_MainController::aspectResizeMenuIsRebuiltNotDoubled()
{
    QMenu *menu = m_window->getAspectResizeMenu();
    QVERIFY(menu);
    QStringList first;
    for (int round = 0; round < 2; ++round) {
        // Emitting aboutToShow by name runs the rebuild without showing the menu.
        QMetaObject::invokeMethod(menu, "aboutToShow");
        QStringList texts;
        for (QAction *a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("--") : a->text());
        if (round == 0)
            first = texts;
        else
            QCOMPARE(texts, first);
    }
    // 21 entries: three leading ones, then three groups of six, each opening with a separator
    // ("--") followed by its heading, which puts the headings at 4, 10 and 16.
    QCOMPARE(first.size(), 3 + 3 * (3 + 3));
    QCOMPARE(first.at(0), QStringLiteral("640 x 360\tMost recent"));
    QCOMPARE(first.at(4), QStringLiteral("Widescreen (16:9)"));
    QCOMPARE(first.at(10), QStringLiteral("Standard (4:3)"));
    QCOMPARE(first.at(16), QStringLiteral("Other"));
    QCOMPARE(first.last(), QStringLiteral("720 x 576(5:4)\tDVD-Ready(PAL)"));
    // The first heading is a label only, so its action is disabled.
    QVERIFY(!menu->actions().at(4)->isEnabled());
}

// About must stay under Help and still reach its controller slot; Export and Sniffer must be on
// the menu bar too.
void tst_MainController::aboutStaysInTheHelpMenu()
{
    QMenu *help = menuBarMenu(m_window, QStringLiteral("Help "));
    QVERIFY(help);
    QAction *about = findAction(help, QStringLiteral("About"));
    QVERIFY(about);
    // NoRole stops Qt from moving the action into the application menu on macOS.
    QCOMPARE(about->menuRole(), QAction::NoRole);
    // The About box is closed once it shows.
    QTimer closer;
    closer.setInterval(20);
    connect(&closer, &QTimer::timeout, &closer, [] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    closer.start();
    // trigger is synchronous and the About box is modal, so the polling timer must close it before
    // the log is read.
    about->trigger();
    QCOMPARE(slotsReached(), QStringList{"onHelpAboutClicked"});
    QVERIFY(menuBarMenu(m_window, QStringLiteral("Export")));
    QVERIFY(menuBarMenu(m_window, QStringLiteral("Sniffer")));
}

// Collapsing the timeline shrinks its container to a 12-pixel strip and flips the button's icon;
// clicking again restores the height measured before.
void tst_MainController::sectionsCollapse()
{
    QToolButton *timelineToggle = m_window->findChild<QToolButton *>(QStringLiteral("timelineToggleButton"));
    QWidget *container = m_window->findChild<QWidget *>(QStringLiteral("timelineContainer"));
    QVERIFY(timelineToggle && container);
    const int full = container->height();
    QVERIFY(!m_window->isTimelineCollapsed());
    timelineToggle->click();
    QVERIFY(m_window->isTimelineCollapsed());
    // The height changes only after layout runs, so QTRY_COMPARE waits for it.
    QTRY_COMPARE(container->height(), 12);
    QVERIFY(timelineToggle->styleSheet().contains(QStringLiteral("toggle-down")));
    // The floating button follows the strip's corner.
    QTRY_COMPARE(timelineToggle->y(), container->mapTo(m_window, QPoint(0, 0)).y() + 1);
    timelineToggle->click();
    QVERIFY(!m_window->isTimelineCollapsed());
    QTRY_COMPARE(container->height(), full);
    QVERIFY(timelineToggle->styleSheet().contains(QStringLiteral("toggle-up")));

    // The toolbar's starting state may be either, so it is toggled twice and compared with itself
    // rather than with a fixed value.
    QToolButton *toolbarToggle = m_window->findChild<QToolButton *>(QStringLiteral("toolbarToggleButton"));
    const bool wasCollapsed = m_window->isToolbarCollapsed();
    toolbarToggle->click();
    QCOMPARE(m_window->isToolbarCollapsed(), !wasCollapsed);
    toolbarToggle->click();
    QCOMPARE(m_window->isToolbarCollapsed(), wasCollapsed);
}

// Locking the audio disables the silence button and unlocking enables it again.
void tst_MainController::audioLockDisablesSilence()
{
    QPushButton *silence = m_window->getEditVideoWidget()->button(QStringLiteral("silenceBtn"));
    m_window->setAudioLocked(true);
    QVERIFY(m_window->isAudioLocked());
    QVERIFY(!silence->isEnabled());
    m_window->setAudioLocked(false);
    QVERIFY(silence->isEnabled());
}

// While the window is hidden, a file-open event only records the path to open after launch; once
// it is shown, the same event opens the file at once. The old value is restored at the end for the
// other tests.
void tst_MainController::fileOpenEventBeforeTheWindowShows()
{
    const QString before = m_controller->getFileToOpenAfterLaunch();
    m_window->hide();
    QFileOpenEvent event(QStringLiteral("/tmp/dropped-on-icon.twp"));
    QCoreApplication::sendEvent(Application::instance(), &event);
    QCOMPARE(m_controller->getFileToOpenAfterLaunch(), QStringLiteral("/tmp/dropped-on-icon.twp"));
    m_controller->setFileToOpenAfterLaunch(QStringLiteral("/tmp/later.mp4"));
    QCOMPARE(m_controller->getFileToOpenAfterLaunch(), QStringLiteral("/tmp/later.mp4"));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // With the window up the event opens the file at once.
    TW::test::clearLog();
    // The file does not exist: the user is told which.
    test::ModalAnswerer answers;
    // Exactly one message box is answered with Ok; answersLeft of 0 shows it appeared, and its
    // text must name the missing file.
    answers.answerBox(QMessageBox::Ok);
    QFileOpenEvent now(QStringLiteral("/tmp/no-such-file.mp4"));
    QCoreApplication::sendEvent(Application::instance(), &now);
    QCOMPARE(slotsReached(), QStringList{"openFile"});
    QCOMPARE(answers.answersLeft(), 0);
    QVERIFY(answers.boxes().value(0).contains(QStringLiteral("no-such-file.mp4")));
    m_controller->setFileToOpenAfterLaunch(before);
}

// Against a 1280x1024 area: a window whose corner lies beyond the right or bottom edge is moved,
// while one that is inside, starts partly off to the left or sits on the last column (x 1279)
// stays.
void tst_MainController::activationBringsTheWindowBack_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<bool>("moved");
    QTest::newRow("beyond the right edge") << QPoint(2000, 100) << true;
    QTest::newRow("below the bottom edge") << QPoint(100, 1300) << true;
    QTest::newRow("inside") << QPoint(300, 200) << false;
    QTest::newRow("partly off to the left") << QPoint(-200, 50) << false;
    QTest::newRow("on the right edge") << QPoint(1279, 10) << false;
}

// A plain unshown widget is enough, since only its position is read and set.
void tst_MainController::activationBringsTheWindowBack()
{
    QFETCH(QPoint, pos);
    QFETCH(bool, moved);
    QWidget window;
    window.move(pos);
    const QRect available(0, 0, 1280, 1024);
    QCOMPARE(Application::bringBackOnScreen(&window, available), moved);
    // A moved window always lands at (100, 100); otherwise its position is untouched.
    QCOMPARE(window.pos(), moved ? QPoint(100, 100) : pos);
}

// On a 1920x1080 area the last pixel is 1919: a point 49 or fewer pixels from the right or bottom
// edge goes to (0, 0), while 50 away (x 1869) is kept. Negative coordinates are kept too.
void tst_MainController::windowTarget_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("asked");
    QTest::addColumn<QPoint>("placed");
    const QRect hd(0, 0, 1920, 1080);
    QTest::newRow("inside") << hd << QPoint(100, 200) << QPoint(100, 200);
    QTest::newRow("beyond the right") << hd << QPoint(5000, 200) << QPoint(0, 0);
    QTest::newRow("49 from the right") << hd << QPoint(1919 - 49, 200) << QPoint(0, 0);
    QTest::newRow("50 from the right") << hd << QPoint(1919 - 50, 200) << QPoint(1869, 200);
    QTest::newRow("49 from the bottom") << hd << QPoint(10, 1079 - 49) << QPoint(0, 0);
    QTest::newRow("left of the screen is kept") << hd << QPoint(-300, -20) << QPoint(-300, -20);
}

void tst_MainController::windowTarget()
{
    QFETCH(QRect, available);
    QFETCH(QPoint, asked);
    QFETCH(QPoint, placed);
    QCOMPARE(MainController::windowTarget(asked, available), placed);
}

// The title lists name, size, picture size, frame rate, bit rate and sample rate: a width of -1 or
// a height of 0 drops both picture size and frame rate, and a sample rate of -1 drops the Hz part.
void tst_MainController::windowTitle_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("bitrate");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<QString>("title");
    QTest::newRow("video") << "clip.mp4" << 640 << 360 << 29.97 << 1200 << 44100
                           << "Tarnwell - clip.mp4, 1.5 MB, 640x360, 29.97 fps, 1200 kbps, 44100 Hz";
    // A "%1" in the name must come out literally; 25.0 prints as "25" while 29.97 keeps its
    // decimals.
    QTest::newRow("a name holding a place marker") << "a%1b.mp4" << 720 << 480 << 25.0 << 0 << 48000
                                                   << "Tarnwell - a%1b.mp4, 1.5 MB, 720x480, 25 fps, 0 kbps, 48000 Hz";
    // Sound alone: no picture size, and no frame rate but the timeline's.
    QTest::newRow("sound alone") << "song.wav" << -1 << -1 << 25.0 << 1411 << 44100
                                 << "Tarnwell - song.wav, 1.5 MB, 1411 kbps, 44100 Hz";
    QTest::newRow("sound alone, no height")
        << "song.mp3" << 640 << 0 << 25.0 << 128 << 48000 << "Tarnwell - song.mp3, 1.5 MB, 128 kbps, 48000 Hz";
    // A picture alone: no sample rate.
    QTest::newRow("picture alone") << "silent.mp4" << 320 << 240 << 25.0 << 170 << -1
                                   << "Tarnwell - silent.mp4, 1.5 MB, 320x240, 25 fps, 170 kbps";
}

void tst_MainController::windowTitle()
{
    QFETCH(QString, fileName);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, fps);
    QFETCH(int, bitrate);
    QFETCH(int, sampleRate);
    QFETCH(QString, title);
    QCOMPARE(MainController::makeWindowTitle(QStringLiteral("Tarnwell"), fileName, QStringLiteral("1.5 MB"), width,
                                             height, fps, bitrate, sampleRate),
             title);
    // No project: the program's name alone.
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Tarnwell"));
}

void tst_MainController::newInstanceArguments()
{
    // Each coordinate is offset by 22: (300, 120) becomes "-p 322 142".
    QCOMPARE(MainController::newInstanceArguments(QPoint(300, 120)), (QStringList{"-p", "322", "142"}));
}

// The limit is inclusive: a height of 800 counts as low, 801 does not.
void tst_MainController::lowResolution_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("low");
    QTest::newRow("1280x800") << 800 << true;
    QTest::newRow("1280x801") << 801 << false;
    QTest::newRow("1080") << 1080 << false;
}

void tst_MainController::lowResolution()
{
    QFETCH(int, height);
    QFETCH(bool, low);
    QCOMPARE(Application::isLowResolutionHeight(height), low);
}

void tst_MainController::styleSheetStopsAtNul()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    // The length 42 is given because the data holds a NUL: 20 bytes of red rule, the NUL, then 21
    // bytes of blue rule. Without it QByteArray would stop at the NUL and the test would prove
    // nothing.
    file.write(QByteArray("QWidget{color: red;}\0QWidget{color: blue;}", 42));
    file.close();
    QCOMPARE(Application::readStyleSheet(file.fileName()), QStringLiteral("QWidget{color: red;}"));
    // A missing resource gives an empty string rather than an error.
    QCOMPARE(Application::readStyleSheet(QStringLiteral(":/no/such/style.qss")), QString());
    QVERIFY(
        Application::readStyleSheet(QStringLiteral(":/MainWindow/style.qss")).contains(QLatin1String("QMainWindow")));
}

// Runs the tests in one process with a single Application, so every test shares one controller and
// window.
int main(int argc, char **argv)
{
    test::isolateHome();
    // Registers the "resources" resource file, which holds the ":/MainWindow/style.qss" read
    // above.
    Q_INIT_RESOURCE(resources);
    Application app(test::applicationArgc(), argv);
    tst_MainController tc;
    // QTest gets the real argc and argv, so its own command-line options still work.
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_MainController.moc"
