// The main window made with a stand-in for the application's actions: each
// user gesture reaches the actions as the call it stands for, with the
// loops and bookmarks it names, and the undo commands the actions make for
// loop and bookmark gestures leave on the window's execute signal. No
// controller exists in this program.
#include "ModalAnswerer.h"
#include "TestEnv.h"

#include "model/Media.h"
#include "model/MediaTimeLine.h"
#include "model/VideoLoop.h"
#include "model/VideoMarker.h"
#include "ui/EditVideoWidget.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowActions.h"
#include "ui/TimeAreaWidget.h"
#include "ui/TopToolbarWidget.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUndoCommand>
#include <QtTest>

using namespace TW;

namespace {

// A loop is written as "start-end" and a null loop as "none". These strings build the expected
// command texts, such as "editLoop 10-40 10-40 10-40".
QString describe(const QSharedPointer<VideoLoop> &loop)
{
    return loop ? QStringLiteral("%1-%2").arg(loop->getStartFrame()).arg(loop->getEndFrame()) : QStringLiteral("none");
}

// A bookmark is written as its frame number, and a null one as "none".
QString describe(const QSharedPointer<VideoMarker> &bookmark)
{
    return bookmark ? QString::number(bookmark->getFrame()) : QStringLiteral("none");
}

// Records every call as one line; the command calls return a command whose
// text is that line (or none while refusing).
class RecordingActions : public MainWindowActions
{
public:
    // One line per call, in call order. The tests compare or filter these lines.
    QStringList calls;
    // Returned by isPlaying, so the Space row can choose between play and pause.
    bool playing = false;
    // When true, every command factory still records its call but returns null.
    bool refuseCommands = false;
    // Created once per actions object. media() and timeline() both serve it, so the window always
    // sees the same media.
    QSharedPointer<Media> openMedia = QSharedPointer<Media>::create();
    // The loops and bookmarks of the last command calls, to check identity.
    QSharedPointer<VideoLoop> lastLoop, lastLoopBefore;
    QSharedPointer<VideoMarker> lastBookmark;

    QSharedPointer<Media> media() const override { return openMedia; }
    QSharedPointer<MediaTimeLine> timeline() const override { return openMedia->getTimeline(); }
    const Project *project() const override { return nullptr; }
    bool isPlaying() const override { return playing; }

    void openFile(const QString &path) override { record(QStringLiteral("openFile ") + path); }
    void saveProject() override { record(QStringLiteral("saveProject")); }
    void saveProjectAs() override { record(QStringLiteral("saveProjectAs")); }
    void ripFiles(const QStringList &, const QStringList &) override { record(QStringLiteral("ripFiles")); }
    void exportAll(const ExportOptions &) override { record(QStringLiteral("exportAll")); }
    void exportCurrentLoop(const ExportOptions &) override { record(QStringLiteral("exportCurrentLoop")); }
    void exportAllLoops(const ExportOptions &) override { record(QStringLiteral("exportAllLoops")); }
    void print() override { record(QStringLiteral("print")); }
    // Records the download path and always reports success.
    bool openDownload(const QString &path) override
    {
        record(QStringLiteral("openDownload ") + path);
        return true;
    }
    // Always agrees, so deleting the window in cleanup needs no answer.
    bool confirmClose() override { return true; }
    void openVideoDownloader() override { record(QStringLiteral("openVideoDownloader")); }

    void setTempo(float tempo) override { record(QStringLiteral("setTempo %1").arg(tempo)); }
    void setPitch(float pitch) override { record(QStringLiteral("setPitch %1").arg(pitch)); }
    void setVolume(int volume) override { record(QStringLiteral("setVolume %1").arg(volume)); }

    void deleteSelection() override { record(QStringLiteral("deleteSelection")); }
    void cutSelection() override { record(QStringLiteral("cutSelection")); }
    void copySelection() override { record(QStringLiteral("copySelection")); }
    void paste() override { record(QStringLiteral("paste")); }
    void changeSelectionVolume() override { record(QStringLiteral("changeSelectionVolume")); }
    void insertSilence() override { record(QStringLiteral("insertSilence")); }
    void silenceSelection() override { record(QStringLiteral("silenceSelection")); }
    void undo() override { record(QStringLiteral("undo")); }
    void redo() override { record(QStringLiteral("redo")); }

    void play() override { record(QStringLiteral("play")); }
    void pause() override { record(QStringLiteral("pause")); }
    void stop() override { record(QStringLiteral("stop")); }
    void seekToFrame(quint32 frame) override { record(QStringLiteral("seekToFrame %1").arg(frame)); }
    void seekToTime(QTime time) override { record(QStringLiteral("seekToTime ") + time.toString()); }
    void positionSliderPressed() override { record(QStringLiteral("positionSliderPressed")); }
    void positionSliderReleased() override { record(QStringLiteral("positionSliderReleased")); }
    void selectionChanged(PairInt selection) override
    {
        record(QStringLiteral("selectionChanged %1-%2").arg(selection.first).arg(selection.second));
    }

    void zoomIn() override { record(QStringLiteral("zoomIn")); }
    void zoomOut() override { record(QStringLiteral("zoomOut")); }
    void zoomToArea(QRectF) override { record(QStringLiteral("zoomToArea")); }
    void setZoom(float value) override { record(QStringLiteral("setZoom %1").arg(value)); }
    void useCustomSize() override { record(QStringLiteral("useCustomSize")); }
    void useMostRecentSize() override { record(QStringLiteral("useMostRecentSize")); }
    void useOriginalSize() override { record(QStringLiteral("useOriginalSize")); }
    void useSize(QSize size) override { record(QStringLiteral("useSize %1x%2").arg(size.width()).arg(size.height())); }

    void setVideoPlayable(bool on) override { record(QStringLiteral("setVideoPlayable %1").arg(on)); }
    void setAudioPlayable(bool on) override { record(QStringLiteral("setAudioPlayable %1").arg(on)); }
    void setVideoLocked(bool on) override { record(QStringLiteral("setVideoLocked %1").arg(on)); }
    void setAudioLocked(bool on) override { record(QStringLiteral("setAudioLocked %1").arg(on)); }

    // Each bookmark command remembers the pointer it was given, so a test can check which object
    // went in.
    QUndoCommand *addBookmarkCommand(const QSharedPointer<VideoMarker> &bookmark) override
    {
        lastBookmark = bookmark;
        return command(QStringLiteral("addBookmark ") + describe(bookmark));
    }
    QUndoCommand *editBookmarkCommand(const QSharedPointer<VideoMarker> &before,
                                      const QSharedPointer<VideoMarker> &bookmark,
                                      const QSharedPointer<VideoMarker> &after) override
    {
        lastBookmark = bookmark;
        return command(
            QStringLiteral("editBookmark %1 %2 %3").arg(describe(before), describe(bookmark), describe(after)));
    }
    QUndoCommand *removeBookmarkCommand(const QSharedPointer<VideoMarker> &bookmark) override
    {
        lastBookmark = bookmark;
        return command(QStringLiteral("removeBookmark ") + describe(bookmark));
    }
    QUndoCommand *addLoopCommand(const QSharedPointer<VideoLoop> &loop) override
    {
        lastLoop = loop;
        return command(QStringLiteral("addLoop ") + describe(loop));
    }
    // Both the before loop and the edited loop are kept, so editedLoopKeepsItsOldValuesApart can
    // check that they are different objects.
    QUndoCommand *editLoopCommand(const QSharedPointer<VideoLoop> &before, const QSharedPointer<VideoLoop> &loop,
                                  const QSharedPointer<VideoLoop> &after) override
    {
        lastLoopBefore = before;
        lastLoop = loop;
        return command(QStringLiteral("editLoop %1 %2 %3").arg(describe(before), describe(loop), describe(after)));
    }
    QUndoCommand *removeLoopCommand(const QSharedPointer<VideoLoop> &loop) override
    {
        lastLoop = loop;
        return command(QStringLiteral("removeLoop ") + describe(loop));
    }
    // Names no loop, so lastLoop is left as it was.
    QUndoCommand *removeAllLoopsCommand() override { return command(QStringLiteral("removeAllLoops")); }

    void showUserGuide() override { record(QStringLiteral("showUserGuide")); }
    void showQuickStartGuide() override { record(QStringLiteral("showQuickStartGuide")); }
    void showTrainingVideos() override { record(QStringLiteral("showTrainingVideos")); }
    void showHelpDesk() override { record(QStringLiteral("showHelpDesk")); }
    void showAbout() override { record(QStringLiteral("showAbout")); }
    void openNewInstance() override { record(QStringLiteral("openNewInstance")); }
    void toggleLogger() override { record(QStringLiteral("toggleLogger")); }

private:
    void record(const QString &call) { calls << call; }
    // The call is recorded before the refusal check, so a refused gesture still shows up in calls.
    // A returned command has no parent. The execute handler in init deletes it after reading its
    // text.
    QUndoCommand *command(const QString &call)
    {
        record(call);
        if (refuseCommands)
            return nullptr;
        auto *c = new QUndoCommand;
        c->setText(call);
        return c;
    }
};

// Each call makes a new loop, so no two gestures share one.
QSharedPointer<VideoLoop> makeLoop(int start, int end)
{
    auto loop = QSharedPointer<VideoLoop>::create();
    loop->setStartFrame(start);
    loop->setEndFrame(end);
    return loop;
}

// Accepts the next modal dialog as soon as it shows.
void acceptNextDialog()
{
    // The timer has no parent and polls every 20 ms. It is started before the click because the
    // modal dialog's event loop blocks the click until it is accepted, and the timer fires inside
    // that loop. It deletes itself only once it has found a modal dialog.
    auto *timer = new QTimer;
    timer->setInterval(20);
    // The timer is the context object, so the connection ends with the timer.
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            dialog->accept();
            timer->deleteLater();
        }
    });
    timer->start();
}

// Picks the entry `text` of the next popup menu as soon as it shows.
void chooseNextMenuEntry(const QString &text)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, text] {
        // Until a popup exists, each tick just returns and the timer keeps polling.
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // The first popup seen ends the polling, whether or not it holds the entry.
        timer->deleteLater();
        for (QAction *action : menu->actions()) {
            if (action->text() == text) {
                // The menu is closed before the action is triggered, so the action's handler runs
                // with no popup open.
                menu->close();
                action->trigger();
                return;
            }
        }
        // If no entry matches, the menu is closed and nothing is triggered.
        menu->close();
    });
    timer->start();
}

// A point on the marker, at the foot of the first bookmark handle the ruler
// paints (an unnamed bookmark has no caption to click).
QPoint bookmarkHandle(const TimeAreaWidget *ruler)
{
    // Takes the first Bookmark handle in the order the ruler painted them. The point is 4 px above
    // the handle's bottom edge, on the marker itself.
    for (const TimeAreaWidget::PaintedHandle &handle : ruler->getPaintedHandles()) {
        if (handle.type == HandleType::Bookmark)
            return QPoint(handle.geometry.center().x(), handle.geometry.bottom() - 4);
    }
    // With no bookmark painted this returns QPoint(0, 0).
    return {};
}

// A point on the marker, at the foot of the loop's start handle.
QPoint loopHandle(const TimeAreaWidget *ruler, const QSharedPointer<VideoLoop> &loop)
{
    // Entry 0 is the start handle. If the loop has no geometry, value(0) yields an empty QRect.
    const QRect start = ruler->getLoopHandlesGeom(loop).value(0);
    return QPoint(start.center().x(), start.bottom() - 4);
}

} // namespace

// init gives each test a new window and a new actions object, and cleanup deletes both. No state
// carries from one test to the next.
class tst_MainWindowActions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void loopAndBookmarkGestures_data();
    void loopAndBookmarkGestures();
    void refusedCommandIsNotSent();
    void editedLoopKeepsItsOldValuesApart();
    void otherGestures_data();
    void otherGestures();
    void rulerJumpsSeekOnlyWhereThereIsAPlace_data();
    void rulerJumpsSeekOnlyWhereThereIsAPlace();
    void positionKnobLetGoBeforeItsSeek();
    void openDialogFilters();
    void rulerOutlivesTheWindow();

private:
    // Runs a gesture by name on the window.
    void perform(const QString &gesture);

    // Owned by the test and handed to the window, which calls it for every gesture.
    RecordingActions *m_actions = nullptr;
    MainWindow *m_window = nullptr;
    // The texts of the commands the window emitted on execute, in order, with "null" for a null
    // command.
    QStringList m_sent;
};

void tst_MainWindowActions::initTestCase()
{
    test::isolateHome();
    // Registering the pointer type lets QSignalSpy record execute's argument, as in
    // rulerOutlivesTheWindow.
    qRegisterMetaType<QUndoCommand *>("QUndoCommand*");
}

void tst_MainWindowActions::init()
{
    m_actions = new RecordingActions;
    m_window = new MainWindow(m_actions);
    m_window->setDuration(QTime(0, 0, 10), 10.0); // frames 0..100
    m_window->show();
    // The window must be exposed and active so that key clicks and shortcuts reach it.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    // m_sent and the recorded calls are cleared after setup, so calls made while the window was
    // being set up are not counted.
    m_sent.clear();
    connect(m_window, &MainWindow::execute, this, [this](QUndoCommand *command) {
        m_sent << (command ? command->text() : QStringLiteral("null"));
        // The test takes each emitted command, keeps its text and deletes it.
        delete command;
    });
    m_actions->calls.clear();
}

void tst_MainWindowActions::cleanup()
{
    // The window was given the actions pointer, so it is deleted first.
    delete m_window;
    m_window = nullptr;
    delete m_actions;
    m_actions = nullptr;
}

void tst_MainWindowActions::perform(const QString &gesture)
{
    TimeAreaWidget *ruler = m_window->getTimeArea();
    EditVideoWidget *panel = m_window->getEditVideoWidget();
    // A fresh 10-40 loop and a bookmark at 30, used only by the gestures that add them first.
    const auto loop = makeLoop(10, 40);
    const auto bookmark = QSharedPointer<VideoMarker>::create(30);
    if (gesture == QLatin1String("bookmark button")) {
        m_window->setCurrentFrame(50);
        m_window->getTopToolbar()->button(QStringLiteral("markerBtn"))->click();
    } else if (gesture == QLatin1String("loop start and end buttons")) {
        // Start at frame 25 and end at 75, so the expected command is addLoop 25-75.
        m_window->setCurrentFrame(25);
        panel->button(QStringLiteral("startLoopBtn"))->click();
        m_window->setCurrentFrame(75);
        panel->button(QStringLiteral("endLoopBtn"))->click();
    } else if (gesture == QLatin1String("remove loop button")) {
        m_window->addLoop(loop);
        // Frame 20 lies inside the 10-40 loop, so that loop is the one the button removes.
        m_window->setCurrentFrame(20);
        panel->button(QStringLiteral("deleteLoopBtn"))->click();
    } else if (gesture == QLatin1String("Ctrl+Delete")) {
        QTest::keyClick(m_window, Qt::Key_Delete, Qt::ControlModifier);
    } else if (gesture == QLatin1String("ruler adds loop")) {
        m_window->setCurrentFrame(10);
        ruler->addLoopStart();
        m_window->setCurrentFrame(40);
        ruler->addLoopEnd();
    } else if (gesture == QLatin1String("ruler moves loop")) {
        m_window->addLoop(loop);
        // A plain click on the start handle with no drag. The expected command is an edit whose
        // before, loop and after values are all unchanged.
        QTest::mouseClick(ruler, Qt::LeftButton, {}, loopHandle(ruler, loop));
    } else if (gesture == QLatin1String("ruler removes loop")) {
        m_window->addLoop(loop);
        // The entry is queued before the right click because the context menu blocks the click
        // until it closes.
        chooseNextMenuEntry(QStringLiteral("Delete"));
        QTest::mouseClick(ruler, Qt::RightButton, {}, loopHandle(ruler, loop));
    } else if (gesture == QLatin1String("ruler adds bookmark")) {
        m_window->setCurrentFrame(30);
        // The click lands at the position indicator's x, 5 px from the top, with the current frame
        // at 30. The expected command is addBookmark 30.
        QTest::mouseClick(ruler, Qt::LeftButton, {}, QPoint(ruler->getPosIndicatorGeom().center().x(), 5));
    } else if (gesture == QLatin1String("ruler moves bookmark")) {
        m_window->addBookmark(bookmark);
        QTest::mouseClick(ruler, Qt::LeftButton, {}, bookmarkHandle(ruler));
    } else if (gesture == QLatin1String("ruler removes bookmark")) {
        m_window->addBookmark(bookmark);
        chooseNextMenuEntry(QStringLiteral("Delete"));
        QTest::mouseClick(ruler, Qt::RightButton, {}, bookmarkHandle(ruler));
    } else {
        // A name with no branch fails the test, so a typo in the data cannot pass silently.
        QFAIL(qPrintable(QStringLiteral("unknown gesture ") + gesture));
    }
}

void tst_MainWindowActions::loopAndBookmarkGestures_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QString>("command");
    QTest::newRow("bookmark button") << "bookmark button"
                                     << "addBookmark 50";
    QTest::newRow("loop start and end") << "loop start and end buttons"
                                        << "addLoop 25-75";
    QTest::newRow("remove loop button") << "remove loop button"
                                        << "removeLoop 10-40";
    QTest::newRow("Ctrl+Delete") << "Ctrl+Delete"
                                 << "removeAllLoops";
    QTest::newRow("ruler adds loop") << "ruler adds loop"
                                     << "addLoop 10-40";
    QTest::newRow("ruler moves loop") << "ruler moves loop"
                                      << "editLoop 10-40 10-40 10-40";
    QTest::newRow("ruler removes loop") << "ruler removes loop"
                                        << "removeLoop 10-40";
    QTest::newRow("ruler adds bookmark") << "ruler adds bookmark"
                                         << "addBookmark 30";
    QTest::newRow("ruler moves bookmark") << "ruler moves bookmark"
                                          << "editBookmark 30 30 30";
    QTest::newRow("ruler removes bookmark") << "ruler removes bookmark"
                                            << "removeBookmark 30";
}

void tst_MainWindowActions::loopAndBookmarkGestures()
{
    QFETCH(QString, gesture);
    QFETCH(QString, command);
    perform(gesture);
    // Some gestures go through menus or timers, so the check is retried for up to 10 s. Exactly
    // one command must arrive.
    QTRY_COMPARE_WITH_TIMEOUT(m_sent, QStringList{command}, 10000);
    // The command was asked for once; nothing else reached the actions
    // apart from seeks to the positions the gesture set.
    const QStringList others = m_actions->calls.filter(QRegularExpression(QStringLiteral("^(?!seekToFrame )")));
    QCOMPARE(others, QStringList{command});
}

void tst_MainWindowActions::refusedCommandIsNotSent()
{
    // Actions that make no command for a gesture: nothing goes out, so the
    // receiving end never meets a null command.
    m_actions->refuseCommands = true;
    perform(QStringLiteral("ruler adds loop"));
    perform(QStringLiteral("Ctrl+Delete"));
    // Both factories were asked, even though neither returned a command.
    QCOMPARE(m_actions->calls, (QStringList{QStringLiteral("addLoop 10-40"), QStringLiteral("removeAllLoops")}));
    // Lets any queued execute arrive before checking that nothing was sent.
    QCoreApplication::processEvents();
    QCOMPARE(m_sent, QStringList());
}

void tst_MainWindowActions::editedLoopKeepsItsOldValuesApart()
{
    // The loop editor's result goes with a copy of the loop as it was: the
    // command can put the old values back after the loop has changed.
    const auto loop = makeLoop(10, 40);
    m_window->addLoop(loop);
    // Frame 20 lies inside the loop, so the edit button opens that loop. The editor is modal, so
    // its acceptance is queued before the click.
    m_window->setCurrentFrame(20);
    acceptNextDialog();
    m_window->getEditVideoWidget()->button(QStringLiteral("editLoopBtn"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_sent.size(), 1, 10000);
    // Only before and loop are checked; the after value is left open by checking a prefix.
    QVERIFY(m_sent.first().startsWith(QLatin1String("editLoop 10-40 10-40 ")));
    // The loop sent is the object that was added, while before is a separate object holding its
    // old values.
    QCOMPARE(m_actions->lastLoop, loop);
    QVERIFY(m_actions->lastLoopBefore);
    QVERIFY(m_actions->lastLoopBefore != loop);
}

void tst_MainWindowActions::otherGestures_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<QString>("call");
    QTest::newRow("Space while stopped") << "space" << false << "play";
    QTest::newRow("Space while playing") << "space" << true << "pause";
    QTest::newRow("H goes to the start") << "h" << false << "seekToFrame 0";
    QTest::newRow("new window button") << "newInstanceButton" << false << "openNewInstance";
    QTest::newRow("recent menu's new window") << "recentNewWindow" << false << "openNewInstance";
    QTest::newRow("help: about") << "helpAbout" << false << "showAbout";
    QTest::newRow("menu bar: Save") << "menuSave" << false << "saveProject";
    QTest::newRow("Ctrl+Alt+L") << "ctrlAltL" << false << "toggleLogger";
}

void tst_MainWindowActions::otherGestures()
{
    QFETCH(QString, gesture);
    QFETCH(bool, playing);
    QFETCH(QString, call);
    // Space reads isPlaying and asks for play when stopped and pause when playing.
    m_actions->playing = playing;
    TopToolbarWidget *toolbar = m_window->getTopToolbar();
    if (gesture == QLatin1String("space")) {
        // Keys go to the widget with the focus.
        m_window->getTimeArea()->setFocus(Qt::OtherFocusReason);
        // The test waits until the ruler really has the focus before sending Space.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(m_window->getTimeArea()));
        QTest::keyClick(m_window->getTimeArea(), Qt::Key_Space);
    } else if (gesture == QLatin1String("h")) {
        QTest::keyClick(m_window, Qt::Key_H);
    } else if (gesture == QLatin1String("newInstanceButton")) {
        m_window->findChild<QToolButton *>(QStringLiteral("newInstanceButton"))->click();
    } else if (gesture == QLatin1String("recentNewWindow")) {
        toolbar->setOpenedFiles({QStringLiteral("/tmp/a.mp4")});
        // The test triggers the first action of the recent-files menu, once one file is listed.
        toolbar->getOpenedFilesMenu()->actions().first()->trigger();
    } else if (gesture == QLatin1String("helpAbout")) {
        // Emits the toolbar's signal directly, with no click.
        emit toolbar->helpAboutClicked();
    } else if (gesture == QLatin1String("menuSave")) {
        QAction *save = nullptr;
        // Looks for the menu bar entry named "Save" and takes the first action of its menu.
        for (QAction *menu : m_window->menuBar()->actions()) {
            if (menu->text() == QLatin1String("Save"))
                save = menu->menu()->actions().first();
        }
        QVERIFY(save);
        save->trigger();
    } else if (gesture == QLatin1String("ctrlAltL")) {
        QTest::keyClick(m_window, Qt::Key_L, Qt::ControlModifier | Qt::AltModifier);
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_actions->calls.contains(call), 10000);
    // Exactly one call, so the gesture is not handled twice, and no undo command is sent.
    QCOMPARE(m_actions->calls.count(call), 1);
    QCOMPARE(m_sent, QStringList());
}

// The next and previous loop and bookmark seek once to the place they
// find, and with nowhere to go seek nothing (the ruler's frame lags the sound a
// little while playing: a seek to it was heard as the last moment again).
void tst_MainWindowActions::rulerJumpsSeekOnlyWhereThereIsAPlace_data()
{
    QTest::addColumn<QString>("jump");
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("call"); // empty: no seek
    // From frame 5 the next loop starts at 10. From 50 nothing lies ahead, because the only loop
    // starts at 10.
    QTest::newRow("next loop, one ahead") << "onNextLoop" << 5 << "seekToFrame 10";
    QTest::newRow("next loop, none ahead") << "onNextLoop" << 50 << "";
    QTest::newRow("previous loop, one behind") << "onPreviousLoop" << 50 << "seekToFrame 10";
    QTest::newRow("previous loop, none behind") << "onPreviousLoop" << 5 << "";
    // The bookmark is at 30, so from 5 the next one is 30. From 50 nothing lies ahead, and from 5
    // nothing lies behind.
    QTest::newRow("next bookmark, one ahead") << "onNextMarker" << 5 << "seekToFrame 30";
    QTest::newRow("next bookmark, none ahead") << "onNextMarker" << 50 << "";
    QTest::newRow("previous bookmark, none behind") << "onPreviousMarker" << 5 << "";
}

void tst_MainWindowActions::rulerJumpsSeekOnlyWhereThereIsAPlace()
{
    QFETCH(QString, jump);
    QFETCH(int, from);
    QFETCH(QString, call);
    // One loop at 10-40 and one bookmark at 30. The calls made while adding them are cleared so
    // that only the jump's calls count.
    m_window->addLoop(makeLoop(10, 40));
    m_window->addBookmark(QSharedPointer<VideoMarker>::create(30));
    m_window->setCurrentFrame(from);
    m_actions->calls.clear();
    // invokeMethod finds the slot by name and returns false if there is none, which fails the row.
    QVERIFY(QMetaObject::invokeMethod(m_window, jump.toLatin1().constData()));
    QCoreApplication::processEvents();
    // Keeps every call that contains "seekToFrame". An empty call column means no call may contain
    // it.
    const QStringList seeks = m_actions->calls.filter(QStringLiteral("seekToFrame"));
    QCOMPARE(seeks, call.isEmpty() ? QStringList() : QStringList{call});
}

// A drag of the position slider's knob, let go: the player hears of the
// knob let go before the seek to where it was let go, so that the seek
// fills the sound device with that place's sound at the volume it plays
// at (sought while the sound was still muted, that sound went into the
// device silent, and a buffer's worth of silence was heard after the knob
// was let go). That seek goes to the slider's place.
void tst_MainWindowActions::positionKnobLetGoBeforeItsSeek()
{
    QSlider *slider = m_window->getMasterSlider();
    m_window->setCurrentFrame(20);
    // The handle's rectangle is asked of the style, so the press lands on the knob wherever the
    // style draws it.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    const QPoint grab =
        slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
    // The target is two-thirds of the way along the slider, on the handle's row.
    const QPoint to(slider->width() * 2 / 3, grab.y());
    m_actions->calls.clear();
    QTest::mousePress(slider, Qt::LeftButton, {}, grab);
    // A move halfway there makes the press a real drag.
    QTest::mouseMove(slider, (grab + to) / 2);
    QTest::mouseMove(slider, to);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, to);
    const QStringList &calls = m_actions->calls;
    // At least the press, the release and the seek. The message lists the calls when there are
    // fewer.
    QVERIFY2(calls.size() >= 3, qPrintable(calls.join(QStringLiteral(", "))));
    QCOMPARE(calls.first(), QStringLiteral("positionSliderPressed"));
    // The knob has moved well past frame 20.
    QVERIFY(slider->value() > 50);
    // The last two calls are the release and then the seek to the slider's final value, in that
    // order.
    QCOMPARE(calls.mid(calls.size() - 2), (QStringList{QStringLiteral("positionSliderReleased"),
                                                       QStringLiteral("seekToFrame %1").arg(slider->value())}));
    QCOMPARE(calls.count(QStringLiteral("positionSliderReleased")), 1);
}

// The open dialog offers the video kinds one by one, the program's
// projects, and recordings of sound alone; the file chosen is opened.
void tst_MainWindowActions::openDialogFilters()
{
    // The answerer records each modal dialog and answers the file dialog with song.
    test::ModalAnswerer answers;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString song = folder.filePath(QStringLiteral("song.mp3"));
    // The file is created empty, so the chosen path exists.
    QFile file(song);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    answers.answerFile(song);
    QMetaObject::invokeMethod(m_window, "onOpenButtonClicked");
    // Exactly one dialog appeared, and it was an open dialog, not a save dialog.
    QCOMPARE(answers.seen().size(), 1);
    const test::ModalAnswerer::Seen dialog = answers.seen().first();
    QCOMPARE(dialog.title, QStringLiteral("Open"));
    QVERIFY(!dialog.saving);
    const QStringList filters = {
        "All Video Files (*.avi *.mp4 *.m4v *.mpg *.mov *.mts *.flv *.mkv *.wmv *.rm *.vob *.twp)",
        "AVI (*.avi)",
        "MPEG-4 (*.mp4)",
        "MPEG-4 (*.m4v)",
        "MPEG-1 (*.mpg)",
        "QuickTime (*.mov)",
        "Matroska (*.mkv)",
        "Flash (*.flv)",
        "Windows Media (*.wmv)",
        "Real Media (*.rm)",
        "MTS (*.mts)",
        "DVD-Video Object (*.vob)",
        "Tarnwell Project (*.twp)",
        "Audio Files (*.mp3 *.wav *.flac *.m4a *.aac *.ogg *.oga *.opus *.wma *.aif *.aiff)",
    };
    // The filters must match in this exact order: the combined video filter, each video kind, the
    // project kind, then audio.
    QCOMPARE(dialog.nameFilters, filters);
    // The chosen file reaches openFile, and no other call is made.
    QCOMPARE(m_actions->calls, QStringList{QStringLiteral("openFile ") + song});
    // No dialog appeared that the answerer was not told to expect.
    QVERIFY(answers.unexpected().isEmpty());
}

void tst_MainWindowActions::rulerOutlivesTheWindow()
{
    // The window points the rulers at its project; once it and its actions
    // are gone, a ruler asks nobody and makes no loop.
    cleanup();
    TimeAreaWidget ruler(nullptr, 0);
    ruler.resize(600, 57);
    ruler.setDuration(QTime(0, 0, 10), 10.0);
    // Recording execute's argument relies on the type registered in initTestCase.
    QSignalSpy added(&ruler, &TimeAreaWidget::execute);
    ruler.setCurrentFrame(10);
    ruler.addLoopStart();
    ruler.setCurrentFrame(50);
    ruler.addLoopEnd();
    // Lets any queued emission arrive before checking that no loop command was made.
    QCoreApplication::processEvents();
    QCOMPARE(added.size(), 0);
}

// Creates the application and runs every private slot. The .moc include is needed for the Q_OBJECT
// class declared in this file.
QTEST_MAIN(tst_MainWindowActions)
#include "tst_MainWindowActions.moc"
