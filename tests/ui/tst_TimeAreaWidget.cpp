/*
 * Exercises the timeline ruler, TimeAreaWidget, with real mouse events on its window, with direct
 * calls and with rendered images, and checks the commands it sends out. Before each test, init()
 * builds a new ruler over a new MediaTimeLine holding a 50 s, 10 fps medium. It installs
 * RulerCommands as the command builder and routes the ruler's execute signal through a queued
 * connection, which records each command's text, runs redo and deletes the command. play() turns a
 * compact step string into QTest mouse events and settles the event queue after each step.
 * describe() reduces what the ruler shows to one comparable string. whenShown() polls for a popup
 * or modal dialog so that menu and dialog tests can act on it while the event loop runs.
 */
#include "ui/TimeAreaWidget.h"

#include "core/TextLimits.h"
#include "model/MediaTimeLine.h"
#include "ui/SliderHandle.h"
#include "ui/TimelineCommands.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUndoCommand>

#include <algorithm>
#include <functional>
#include <limits>

#include <time.h>

using namespace TW;

namespace {

// The ruler used throughout: left offset 60, 1000 px wide with space factor
// 2, so its span is 500 px; 50 s at 10 fps are 500 frames, and frame f
// stands at x = 60 + f.
const int kLeft = 60;
const int kWidth = 1000;

// Runs `action` on the next popup menu or modal dialog that opens.
void whenShown(std::function<void(QWidget *)> action)
{
    // The timer has no parent. It polls every 10 ms until a popup or modal widget is active, and
    // only then stops and schedules its own deletion.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action]() {
        // Popups are looked for first, so a menu that is open is acted on before any modal dialog
        // beneath it.
        QWidget *shown = QApplication::activePopupWidget();
        if (!shown)
            shown = QApplication::activeModalWidget();
        if (!shown)
            return;
        // The timer is stopped before the action runs because the action may open a dialog whose
        // own event loop would keep delivering timeouts; without the stop, the same action could
        // run again inside that loop.
        timer->stop();
        timer->deleteLater();
        action(shown);
    });
    timer->start();
}

// Picks the entry whose text matches exactly and, when asked, records every entry's text in menu
// order. The menu is closed before the chosen action is triggered, and if no entry matches, the
// menu simply closes. If two entries share the text, the later one is triggered.
void chooseMenuEntry(QWidget *popup, const QString &text, QStringList *entries = nullptr)
{
    auto *menu = qobject_cast<QMenu *>(popup);
    // On failure QVERIFY returns from this helper only; the failure is still recorded against the
    // running test.
    QVERIFY(menu);
    QAction *chosen = nullptr;
    for (QAction *action : menu->actions()) {
        if (entries)
            entries->append(action->text());
        if (action->text() == text)
            chosen = action;
    }
    menu->close();
    if (chosen)
        chosen->trigger();
}

// Processor time of the calling thread, in nanoseconds.
qint64 threadCpuNs()
{
    // The struct is zero-initialised before the POSIX clock is read. Seconds are scaled to
    // nanoseconds in 64 bits, so 2 s and 500 ns give 2000000500.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A command that runs `action` on redo, named after the gesture.
class StandInCommand : public QUndoCommand
{
public:
    // The text set here is what the tests compare to tell which builder method produced a command.
    StandInCommand(const QString &text, std::function<void()> action) : action(std::move(action)) { setText(text); }
    void redo() override { action(); }
    // Undo does nothing; the execute handler in this file only ever calls redo and then deletes
    // the command.
    void undo() override {}

private:
    std::function<void()> action;
};

} // namespace

// Builds the ruler's commands; each one changes the timeline and the ruler
// as the application's commands do.
class RulerCommands : public TimelineCommands
{
public:
    // Set by init() for each test to the fixture's current timeline and ruler, because redo acts
    // on both.
    QSharedPointer<MediaTimeLine> timeline;
    TimeAreaWidget *ruler = nullptr;
    // Counts the edit commands that have actually run, not those merely built; init() resets it.
    int edits = 0;

    // On redo, the bookmark is added to both the timeline and the ruler. The ruler's own gesture
    // only builds this command, so the bookmark appears once the queued command has run.
    QUndoCommand *addBookmarkCommand(const VideoMarkerPtr &b) override
    {
        return new StandInCommand("AddBookmarkCommand", [this, b] {
            timeline->addMarker(b);
            ruler->addBookmark(b);
        });
    }
    // The first argument, the state before the edit, is ignored. Redo copies the after state into
    // the shown bookmark object itself, so every holder of that pointer sees the new frame and
    // name, and then the ruler is asked to re-place its bookmarks.
    QUndoCommand *editBookmarkCommand(const VideoMarkerPtr &, const VideoMarkerPtr &b,
                                      const VideoMarkerPtr &after) override
    {
        return new StandInCommand("EditBookmarkCommand", [this, b, after] {
            *b = *after;
            ruler->updateBookmarks();
            ++edits;
        });
    }
    QUndoCommand *removeBookmarkCommand(const VideoMarkerPtr &b) override
    {
        return new StandInCommand("RemoveBookmarkCommand", [this, b] {
            timeline->removeMarker(b);
            ruler->removeBookmark(b);
        });
    }
    // Same pattern as the bookmark commands: on redo the loop goes into the timeline and onto the
    // ruler.
    QUndoCommand *addLoopCommand(const VideoLoopPtr &loop) override
    {
        return new StandInCommand("AddLoopCommand", [this, loop] {
            timeline->addLoop(loop);
            ruler->addLoop(loop);
        });
    }
    // The before, loop and after pointers are recorded when the command is built, before it runs,
    // so a test can check exactly what the ruler passed in.
    QUndoCommand *editLoopCommand(const VideoLoopPtr &before, const VideoLoopPtr &loop,
                                  const VideoLoopPtr &after) override
    {
        lastLoopEdit = {before, loop, after};
        // Redo overwrites the shown loop with the after values and re-places the ruler's loops,
        // counting one edit.
        return new StandInCommand("EditLoopCommand", [this, loop, after] {
            *loop = *after;
            ruler->updateLoops();
            ++edits;
        });
    }
    // On redo the loop is removed from both the timeline and the ruler.
    QUndoCommand *removeLoopCommand(const VideoLoopPtr &loop) override
    {
        return new StandInCommand("RemoveLoopCommand", [this, loop] {
            timeline->removeLoop(loop);
            ruler->removeLoop(loop);
        });
    }
    QUndoCommand *removeAllLoopsCommand() override { return nullptr; }

    // The values of the last loop edit built: before, the loop, after.
    QVector<VideoLoopPtr> lastLoopEdit;
};

// All fixture state is rebuilt in init() and torn down in cleanup(). The commands member is reused
// across tests, so init() resets its counters and points it at the new timeline and ruler.
class TimeAreaWidgetTest : public QObject
{
    Q_OBJECT

private:
    QSharedPointer<MediaTimeLine> timeline;
    TimeAreaWidget *ruler = nullptr;
    RulerCommands commands;
    QStringList sent; // the texts of the commands the ruler sent

    // The ruler has no parent, so it is its own top-level window and window coordinates equal
    // ruler coordinates; play() sends its events here.
    QWindow *window() const { return ruler->windowHandle(); }

    // processEvents runs queued work such as the queued execute connection. Qt does not deliver
    // DeferredDelete events from processEvents, so they are sent explicitly to destroy objects
    // scheduled with deleteLater, such as the polling timers from whenShown.
    void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Puts a loop straight into the timeline and onto the ruler without going through the command
    // path, so nothing is added to the sent list. For example, showLoop(100, 200) shows handles at
    // x 160 and 260.
    VideoLoopPtr showLoop(int start, int end)
    {
        const VideoLoopPtr loop = timeline->allocLoop(start, end);
        timeline->addLoop(loop);
        ruler->addLoop(loop);
        return loop;
    }

    // Same as showLoop for a bookmark: showBookmark(240) shows a handle centred at x 300.
    VideoMarkerPtr showBookmark(int frame)
    {
        const VideoMarkerPtr bookmark = timeline->allocBookmark(frame);
        timeline->addMarker(bookmark);
        ruler->addBookmark(bookmark);
        return bookmark;
    }

    // The handles of a kind as the user sees them: bookmark and loop
    // handles the ruler paints, and the handle widgets it shows.
    struct Shown
    {
        QString text;
        QRect geometry;
    };
    // Collects both painted handle records and visible SliderHandle child widgets of one type, so
    // a test can check what is on screen without depending on which kinds are painted and which
    // are widgets.
    QList<Shown> visibleHandles(int type) const
    {
        QList<Shown> result;
        for (const TimeAreaWidget::PaintedHandle &handle : ruler->getPaintedHandles()) {
            if (handle.type == type)
                result.append({handle.text, handle.geometry});
        }
        for (SliderHandle *handle : ruler->findChildren<SliderHandle *>()) {
            if (handle->isVisible() && handle->getType() == type)
                result.append({handle->getText(), handle->geometry()});
        }
        return result;
    }

    // Uses integer division: a rect at x 295 that is 10 or 11 wide both give 300.
    static int centre(const QRect &r) { return r.x() + r.width() / 2; }

    // What the ruler shows, as text: the loops, the pending loop ends and
    // the bookmarks.
    QString describe() const
    {
        // Loops are listed as name:start-end in the ruler's order. Every real loop's handle
        // rectangles are gathered so that they can be excluded from the pending list below.
        QStringList loops;
        QList<QRect> loopGeometries;
        for (const VideoLoopPtr &loop : ruler->getLoops()) {
            loops
                << QStringLiteral("%1:%2-%3").arg(loop->getName()).arg(loop->getStartFrame()).arg(loop->getEndFrame());
            loopGeometries << ruler->getLoopHandlesGeom(loop);
        }
        QStringList pending;
        // A start or end handle whose rectangle exactly matches a real loop's handle belongs to
        // that loop. Any other handle is pending and is written as S or E at frame centre minus
        // kLeft, so a pending start centred at x 300 reads S@240.
        for (int type : {int(HandleType::LoopStart), int(HandleType::LoopEnd)}) {
            for (const Shown &handle : visibleHandles(type)) {
                if (loopGeometries.contains(handle.geometry))
                    continue;
                pending << QStringLiteral("%1@%2")
                               .arg(type == HandleType::LoopStart ? "S" : "E")
                               .arg(centre(handle.geometry) - kLeft);
            }
        }
        QStringList bookmarks;
        // Bookmarks are listed as name@frame in the order the ruler keeps them.
        for (const VideoMarkerPtr &bookmark : ruler->getBookmarks())
            bookmarks << QStringLiteral("%1@%2").arg(bookmark->getName()).arg(bookmark->getFrame());
        return QStringLiteral("loops=%1 pending=%2 bookmarks=%3")
            .arg(loops.join(','), pending.join(','), bookmarks.join(','));
    }

    // Plays a sequence of mouse steps on the ruler's window:
    //   L/R/C x,y   click with the left, right or middle button
    //   D x,y       double click with the left button
    //   pL/pR x,y   press, uL/uR x,y release, m x,y move, w ms wait
    void play(const QString &steps)
    {
        for (const QString &step : steps.split(' ', Qt::SkipEmptyParts)) {
            QString op = step;
            QPoint at;
            // The op is everything before the first digit or minus sign, and the rest is split on
            // commas. For example, "pR300,25" gives op "pR" at (300,25). "w250" leaves only one
            // number, so the point stays (0,0) and the wait is read from the step itself.
            const int digits = int(
                std::find_if(step.begin(), step.end(), [](QChar c) { return c.isDigit() || c == '-'; }) - step.begin());
            op = step.left(digits);
            const QStringList numbers = step.mid(digits).split(',');
            if (numbers.size() == 2)
                at = QPoint(numbers[0].toInt(), numbers[1].toInt());
            // Any letter other than L or R maps to the middle button, so "C" and "pC" both use the
            // middle button.
            const auto button = [&](QChar c) {
                return c == 'L' ? Qt::LeftButton : c == 'R' ? Qt::RightButton : Qt::MiddleButton;
            };
            if (op == "L" || op == "R" || op == "C") {
                QTest::mouseClick(window(), button(op[0]), {}, at);
            } else if (op == "D") {
                QTest::mouseClick(window(), Qt::LeftButton, {}, at);
                QTest::mouseClick(window(), Qt::LeftButton, {}, at);
            } else if (op.startsWith('p')) {
                QTest::mousePress(window(), button(op[1]), {}, at);
            } else if (op.startsWith('u')) {
                QTest::mouseRelease(window(), button(op[1]), {}, at);
            } else if (op == "m") {
                QTest::mouseMove(window(), at);
            } else if (op == "w") {
                QTest::qWait(step.mid(1).toInt());
            } else {
                // QFAIL returns from play, so the remaining steps are skipped.
                QFAIL(qPrintable("unknown step " + step));
            }
            // Settling after every step lets queued commands run before the next step looks at the
            // ruler.
            settle();
        }
    }

private slots:
    void initTestCase()
    {
        TW::test::isolateHome();
        qRegisterMetaType<QUndoCommand *>("QUndoCommand*"); // sent queued, as to the controller
        // The lambda reads the member each time it is called, so the ruler sees a null timeline
        // after timeline.reset() and a new one once the member is replaced during a dialog.
        TimeAreaWidget::setTimelineSource([this]() { return timeline; });
    }

    void init()
    {
        // Some tests change the interval, so each test starts again from the same 400 ms.
        QApplication::setDoubleClickInterval(400);
        commands.edits = 0;
        commands.lastLoopEdit.clear();
        sent.clear();
        timeline = QSharedPointer<MediaTimeLine>::create();
        // With no parent the ruler becomes a top-level window; kLeft is its left offset.
        ruler = new TimeAreaWidget(nullptr, kLeft);
        // Space factor 2 on a 1000 px ruler gives a 500 px span, and 50 s at 10 fps gives 500
        // frames: one frame per pixel, which the frame-count check below confirms.
        ruler->setSpaceFactor(2);
        ruler->resize(kWidth, 57);
        ruler->setDuration(QTime(0, 0).addSecs(50), 10.0);

        // The ruler builds its commands with `commands` and sends them on;
        // they are carried out as the controller does, queued.
        commands.timeline = timeline;
        commands.ruler = ruler;
        ruler->setCommands(&commands);
        // The command runs only after the ruler's own handler has returned, as it does with the
        // controller. A test must therefore settle, as play() does, before it looks for the
        // command's effect. The handler owns each command and deletes it after redo.
        connect(
            ruler, &TimeAreaWidget::execute, this,
            [this](QUndoCommand *command) {
                sent << command->text();
                command->redo();
                delete command;
            },
            Qt::QueuedConnection);

        ruler->show();
        // Waiting for exposure means mouse events reach a mapped window and the geometries the
        // tests read are final.
        QVERIFY(QTest::qWaitForWindowExposed(ruler));
        QCOMPARE(ruler->getFrameCount(), 500);
    }

    void cleanup()
    {
        delete ruler;
        ruler = nullptr;
        // Settling after the delete runs any deferred deletions still pending, such as leftover
        // polling timers, before the next test begins.
        settle();
    }

    void mouseSequences_data()
    {
        // Written as start-end spans separated by commas, and shown directly with showLoop before
        // the steps are played.
        QTest::addColumn<QString>("existing"); // loops shown before the steps
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("editCount");

        // Worked mapping: x 300 is frame 240. A lone left click in the loop band leaves only a
        // pending start, and no command is sent.
        QTest::newRow("left click places a loop start") << ""
                                                        << "L300,25"
                                                        << "loops= pending=S@240 bookmarks=" << 0;
        QTest::newRow("a second left click moves the start") << ""
                                                             << "L300,25 L400,25"
                                                             << "loops= pending=S@340 bookmarks=" << 0;
        QTest::newRow("quick right click places a loop end") << ""
                                                             << "R300,25"
                                                             << "loops= pending=E@240 bookmarks=" << 0;
        // The start at frame 240 and the end at frame 140 are ordered into the loop 140-240, named
        // L1.
        QTest::newRow("start then end to its left: swapped") << ""
                                                             << "L300,25 R200,25"
                                                             << "loops=L1:140-240 pending= bookmarks=" << 0;
        QTest::newRow("end then start") << ""
                                        << "R400,25 L300,25"
                                        << "loops=L1:240-340 pending= bookmarks=" << 0;
        QTest::newRow("two loops named in turn") << ""
                                                 << "L100,25 R150,25 L300,25 R350,25"
                                                 << "loops=L1:40-90,L2:240-290 pending= bookmarks=" << 0;
        // Both clicks are at x 300, where the pending start already stands, so the end is refused.
        QTest::newRow("on a pending handle's x: refused") << ""
                                                          << "L300,25 R300,25"
                                                          << "loops= pending=S@240 bookmarks=" << 0;
        // x 30 lies in the left margin, before kLeft, and x 600 is frame 540, past the last frame
        // 500; both clicks are refused.
        QTest::newRow("off the ruler: refused") << ""
                                                << "L30,25 R600,25"
                                                << "loops= pending= bookmarks=" << 0;
        QTest::newRow("middle button places nothing") << ""
                                                      << "C300,25"
                                                      << "loops= pending= bookmarks=" << 0;
        // The loop 100-200 covers x 160 to 260, so a click at x 210 (frame 150) falls inside it.
        QTest::newRow("inside a loop: refused") << "100-200"
                                                << "L210,25"
                                                << "loops=L1:100-200 pending= bookmarks=" << 0;
        QTest::newRow("on a loop's first and last frame: refused") << "100-200"
                                                                   << "L160,25 R260,25"
                                                                   << "loops=L1:100-200 pending= bookmarks=" << 0;
        // The start at frame 90 is accepted. The end at frame 240 would make a loop that encloses
        // 100-200, so the end is refused and the pending start is kept.
        QTest::newRow("spanning a loop: refused, the start stays") << "100-200"
                                                                   << "L150,25 R300,25"
                                                                   << "loops=L1:100-200 pending=S@90 bookmarks=" << 0;
        QTest::newRow("beside a loop") << "100-200"
                                       << "L300,25 R400,25"
                                       << "loops=L1:100-200,L2:240-340 pending= bookmarks=" << 0;
        // A right press held for 250 ms before moving starts the drag gesture instead of placing
        // an end; the drag arrow must be hidden again afterwards.
        QTest::newRow("right drag zooms and places nothing") << ""
                                                             << "pR300,25 w250 m350,25 m380,25 uR380,25"
                                                             << "loops= pending= bookmarks=" << 0;

        // y 10 lies in the bookmark band above the loop band, so a click there, with either
        // button, adds a bookmark at frame 240.
        QTest::newRow("click in the bookmark band") << ""
                                                    << "L300,10"
                                                    << "loops= pending= bookmarks=M1@240" << 0;
        QTest::newRow("right click in the bookmark band") << ""
                                                          << "R300,10"
                                                          << "loops= pending= bookmarks=M1@240" << 0;
        // M1 is made first at frame 240 and M2 at frame 140; they are listed by frame, not by
        // name.
        QTest::newRow("bookmarks ordered by frame, named in turn") << ""
                                                                   << "L300,10 L200,10"
                                                                   << "loops= pending= bookmarks=M2@140,M1@240" << 0;
        QTest::newRow("bookmark off the ruler: refused") << ""
                                                         << "L30,10 L600,10"
                                                         << "loops= pending= bookmarks=" << 0;
        // A press at y 5 lands on M1's handle instead of the empty band, so it runs one edit
        // command that changes nothing.
        QTest::newRow("click on a bookmark edits it unchanged") << ""
                                                                << "L300,10 L300,5"
                                                                << "loops= pending= bookmarks=M1@240" << 1;
        // The handle is dragged 50 px, so the bookmark moves from frame 240 to 290 in one edit
        // made on release.
        QTest::newRow("dragging a bookmark") << ""
                                             << "L300,10 pL300,5 m330,5 m350,5 uL350,5"
                                             << "loops= pending= bookmarks=M1@290" << 1;
        // The move to x 550 gives frame 490. The move to x 590 would be frame 530, past the end,
        // and is undone, so the last step that stayed on the ruler decides the result.
        QTest::newRow("dragging a bookmark off the ruler stops at the end") << ""
                                                                            << "L520,10 pL520,5 m550,5 m590,5 uL590,5"
                                                                            << "loops= pending= bookmarks=M1@490" << 1;

        // The loop's end handle at x 260 (frame 200) is dragged to x 300, giving the end frame
        // 240.
        QTest::newRow("dragging a loop end") << "100-200"
                                             << "pL260,35 m280,35 m300,35 uL300,35"
                                             << "loops=L1:100-240 pending= bookmarks=" << 1;
        // Moving to x 358 gives frame 298. At x 359 and x 370 the end would come within two frames
        // of the next loop's start at 300, so it stays at 298.
        QTest::newRow("a loop end stops two pixels before the next loop")
            << "100-200,300-400"
            << "pL260,35 m300,35 m340,35 m358,35 m359,35 m370,35 uL370,35"
            << "loops=L1:100-298,L2:300-400 pending= bookmarks=" << 1;
        // A single move from x 260 to x 480 would carry the end past the whole of 300-400, so the
        // drag leaves the loop unchanged, though one edit is still made.
        QTest::newRow("a jump across a neighbour is undone") << "100-200,300-400"
                                                             << "pL260,35 m480,35 uL480,35"
                                                             << "loops=L1:100-200,L2:300-400 pending= bookmarks=" << 1;
        // The move to x 70 gives frame 10. The move to x 40 would be frame -20, off the ruler, so
        // it is undone and the start stays at 10.
        QTest::newRow("a loop start dragged off the ruler stays on it") << "100-200"
                                                                        << "pL160,35 m100,35 m70,35 m40,35 uL40,35"
                                                                        << "loops=L1:10-200 pending= bookmarks=" << 1;
        // Each of the two clicks on the handle edits the loop without changing it, so two edits
        // are counted.
        QTest::newRow("double click on a loop handle edits nothing away")
            << "100-200"
            << "D160,35"
            << "loops=L1:100-200 pending= bookmarks=" << 2;
        // The pending start is dragged from frame 240 to 260, and the right click at x 450 (frame
        // 390) then completes the loop from where the start now stands.
        QTest::newRow("a dragged pending start makes the loop where it stands")
            << ""
            << "L300,25 pL300,35 m320,35 uL320,35 R450,25"
            << "loops=L1:260-390 pending= bookmarks=" << 0;
        // Dragging the pending end from frame 240 to 140 would carry it into the loop 100-200, so
        // it stays at 240 and no loop is made.
        QTest::newRow("a pending end cannot be dragged across a loop")
            << "100-200"
            << "R300,25 pL300,35 m200,35 uL200,35"
            << "loops=L1:100-200 pending=E@240 bookmarks=" << 0;
    }

    void mouseSequences()
    {
        QFETCH(QString, existing);
        QFETCH(QString, steps);
        QFETCH(QString, shown);
        QFETCH(int, editCount);

        // Each span such as "100-200" is split at the dash into its start and end.
        for (const QString &span : existing.split(',', Qt::SkipEmptyParts))
            showLoop(span.section('-', 0, 0).toInt(), span.section('-', 1, 1).toInt());
        play(steps);
        QCOMPARE(describe(), shown);
        QCOMPARE(commands.edits, editCount);
        // The drag arrow is the ruler's only direct QLabel child and must be hidden after every
        // sequence.
        QVERIFY(!ruler->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly)->isVisible()); // the drag arrow
    }

    void rightDragGesture()
    {
        // The spies hold each emission's arguments, and the checks below read them by position.
        QSignalSpy started(ruler, &TimeAreaWidget::dragStarted);
        QSignalSpy moved(ruler, &TimeAreaWidget::dragMoved);
        auto *arrow = ruler->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly);

        // The right press is held 250 ms before the move, so the move starts the gesture.
        play("pR300,25 w250 m320,25");
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.at(0).at(1).toPoint(), QPoint(320, 25));
        const QPoint start = ruler->mapToGlobal(QPoint(320, 25));
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.at(0).at(0).toPoint(), start);
        QVERIFY(arrow->isVisible());
        // The arrow is 80 by 30 and centred on the pointer's x 320 and on y 19.
        QCOMPARE(arrow->geometry(), QRect(320 - 40, 19 - 15, 80, 30));

        play("m360,25");
        QCOMPARE(started.count(), 1);
        QCOMPARE(moved.count(), 2);
        QCOMPARE(moved.at(1).at(1).toPoint(), start);
        QCOMPARE(moved.at(1).at(2).toPoint(), ruler->mapToGlobal(QPoint(360, 25)));

        // Near the right edge the arrow stays inside the ruler.
        play("m990,25");
        // Centring on x 990 would put the arrow at 950 to 1030, past the 1000 px ruler, so it is
        // held at x 920.
        QCOMPARE(arrow->x(), kWidth - 80);
        play("uR990,25");
        QVERIFY(!arrow->isVisible());
        QCOMPARE(describe(), QStringLiteral("loops= pending= bookmarks="));

        // A quick press and move is no gesture.
        QApplication::setDoubleClickInterval(60000);
        play("pR300,25 m330,25 uR330,25");
        QCOMPARE(started.count(), 1);
    }

    // With no media the ruler has zero frames: clicks in the loop band and addLoopStart place
    // nothing.
    void nothingDrawnWithoutMedia()
    {
        ruler->setDuration(QTime(0, 0), 0.0);
        QCOMPARE(ruler->getFrameCount(), 0);
        QCOMPARE(ruler->getCurTime(), QTime(0, 0, 0, 0));
        play("L300,25 R400,25");
        ruler->addLoopStart();
        QCOMPARE(describe(), QStringLiteral("loops= pending= bookmarks="));

        // The bookmark band still asks the timeline, over the range 0..10000.
        play("L310,10");
        // (310 - 60) / 500 of the range 0..10000 is 5000.
        QCOMPARE(describe(), QStringLiteral("loops= pending= bookmarks=M1@5000"));

        QSignalSpy frames(ruler, &TimeAreaWidget::frameChanged);
        const QRect indicator = ruler->getPosIndicatorGeom();
        // The press is on the position indicator's centre and the pointer moves 40 px right; with
        // no frames the indicator must not move or report a frame.
        play(QStringLiteral("pL%1,%2 m%3,%2 uL%3,%2")
                 .arg(centre(indicator))
                 .arg(indicator.center().y())
                 .arg(centre(indicator) + 40));
        QCOMPARE(ruler->getPosIndicatorGeom(), indicator);
        QCOMPARE(frames.count(), 0);
    }

    // Each gesture that changes the project leaves as one command on the
    // ruler's execute signal, built by the installed builder.
    void gesturesSendTheirCommands_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("loop drawn") << "L300,25 R400,25" << QStringList{"AddLoopCommand"};
        QTest::newRow("loop start only") << "L300,25" << QStringList{};
        // y 5 at x 300 is in the empty bookmark band at frame 240, so a bookmark is added.
        QTest::newRow("bookmark band click") << "L300,5" << QStringList{"AddBookmarkCommand"};
        // x 200 at y 5 is on the bookmark shown at frame 140, so that bookmark is edited instead
        // of a new one being added.
        QTest::newRow("click on a bookmark") << "L200,5" << QStringList{"EditBookmarkCommand"};
        // The loop's end handle at x 210 (frame 150) is dragged 20 px, giving one loop edit.
        QTest::newRow("loop end dragged") << "pL210,35 m230,35 uL230,35" << QStringList{"EditLoopCommand"};
    }

    void gesturesSendTheirCommands()
    {
        QFETCH(QString, steps);
        QFETCH(QStringList, expected);
        showLoop(50, 150); // handles at x 110 and 210
        showBookmark(140); // at x 200
        play(steps);
        // A further settle makes sure any command queued by the last step has been recorded before
        // the comparison.
        settle();
        QCOMPARE(sent, expected);
    }

    void withoutBuilderNothingIsSent()
    {
        // The spy is on the signal itself, because with the builder removed the fixture's handler
        // records nothing.
        QSignalSpy executed(ruler, &TimeAreaWidget::execute);
        ruler->setCommands(nullptr);
        play("L300,5 L300,25 R400,25");
        settle();
        QCOMPARE(executed.count(), 0);
        // Even the left click in the loop band leaves no pending start when no builder is
        // installed.
        QCOMPARE(describe(), QStringLiteral("loops= pending= bookmarks="));
    }

    void withoutTimelineNothingIsMade()
    {
        // The source lambda now returns a null pointer; neither bookmarks nor loop ends, pending
        // ones included, are made.
        timeline.reset();
        play("L300,10 L300,25 R400,25");
        QCOMPARE(describe(), QStringLiteral("loops= pending= bookmarks="));
    }

    void loopEndsFromTheKeyboard()
    {
        // The keyboard actions act at the current frame: an end at 100 is left pending until a
        // start is given.
        ruler->setCurrentFrame(100);
        ruler->addLoopEnd();
        settle();
        QCOMPARE(describe(), QStringLiteral("loops= pending=E@100 bookmarks="));
        ruler->setCurrentFrame(40);
        // A start at frame 40, left of the pending end at 100, completes the loop 40-100.
        ruler->addLoopStart();
        settle();
        QCOMPARE(describe(), QStringLiteral("loops=L1:40-100 pending= bookmarks="));
        // Inside the loop now: refused.
        ruler->setCurrentFrame(70);
        ruler->addLoopStart();
        settle();
        QCOMPARE(describe(), QStringLiteral("loops=L1:40-100 pending= bookmarks="));
    }

    void indicatorDragMovesByWholeFrames()
    {
        QSignalSpy frames(ruler, &TimeAreaWidget::frameChanged);
        QSignalSpy pressed(ruler, &TimeAreaWidget::sliderPressed);
        QSignalSpy released(ruler, &TimeAreaWidget::sliderReleased);
        ruler->setCurrentFrame(100);
        const QRect indicator = ruler->getPosIndicatorGeom();
        // At frame 100 the indicator is centred at x 160.
        QCOMPARE(centre(indicator), kLeft + 100);
        const int y = indicator.center().y();

        // A 40 px move gives frame 140, announced once through frameChanged and held while the
        // slider is down.
        play(QStringLiteral("pL160,%1 m200,%1").arg(y));
        QCOMPARE(pressed.count(), 1);
        QVERIFY(ruler->isSliderDown());
        QCOMPARE(frames.count(), 1);
        QCOMPARE(frames.at(0).at(0).toInt(), 140);
        QCOMPARE(ruler->getCurFrame(), 140);
        // Playback updates do not pull a held indicator away.
        ruler->setCurrentFrame(10);
        QCOMPARE(centre(ruler->getPosIndicatorGeom()), kLeft + 140);
        // The current frame is set back to 140 before the off-ruler step is tried.
        ruler->setCurrentFrame(140);

        // Off the ruler the step is undone.
        play(QStringLiteral("m10,%1").arg(y));
        QCOMPARE(centre(ruler->getPosIndicatorGeom()), kLeft + 140);
        play(QStringLiteral("uL10,%1").arg(y));
        QCOMPARE(released.count(), 1);
        QVERIFY(!ruler->isSliderDown());
        QCOMPARE(frames.count(), 1);
        // The indicator ends at frame 140, which is 14 s at 10 fps; moving off the ruler added no
        // frame emission.
        QCOMPARE(ruler->getCurTime(), QTime(0, 0, 14));
    }

    void indicatorDoubleClickClearsSelection()
    {
        QSignalSpy selections(ruler, &TimeAreaWidget::selectionChanged);
        ruler->setSelection(PairInt(300, 400));
        ruler->setCurrentFrame(100);
        const QRect indicator = ruler->getPosIndicatorGeom();
        const QString click = QStringLiteral("L%1,%2").arg(centre(indicator)).arg(indicator.center().y());

        // A 60 s interval makes the second click fall well within the double-click time.
        QApplication::setDoubleClickInterval(60000);
        play(click); // the first click after start-up never clears
        QCOMPARE(ruler->getSelection(), PairInt(300, 400));
        play(click);
        QCOMPARE(ruler->getSelection(), PairInt(-1, -1));
        // A cleared selection is reported as the pair (-1, -1).
        QCOMPARE(selections.last().at(0).value<PairInt>(), PairInt(-1, -1));

        // Clicks further apart than the double-click interval keep it.
        ruler->setSelection(PairInt(300, 400));
        // With a 50 ms interval and a 100 ms wait, the next click comes too long after the
        // previous one to count as a double click.
        QApplication::setDoubleClickInterval(50);
        QTest::qWait(100);
        play(click);
        QCOMPARE(ruler->getSelection(), PairInt(300, 400));
    }

    void selectionHandleDrags()
    {
        QSignalSpy selections(ruler, &TimeAreaWidget::selectionChanged);
        ruler->setSelection(PairInt(200, 300));
        auto geometries = ruler->getSelectHandlesGeom();
        // The start handle lies just left of frame 200 (x 260); the end handle begins at frame 300
        // (x 360).
        QCOMPARE(geometries.first.right() + 1, kLeft + 200);
        QCOMPARE(geometries.second.left(), kLeft + 300);

        // The start handle beyond the left end selects from frame 0.
        const QPoint startGrab = geometries.first.center();
        // A drag 400 px left would put the start at frame -200, so it is clamped to 0.
        play(QStringLiteral("pL%1,%2 m%3,%2 uL%3,%2").arg(startGrab.x()).arg(startGrab.y()).arg(startGrab.x() - 400));
        QCOMPARE(ruler->getSelection(), PairInt(0, 300));

        // The end handle beyond the right end selects to the last frame.
        geometries = ruler->getSelectHandlesGeom();
        QPoint endGrab = geometries.second.center();
        // A drag 600 px right would put the end past frame 500, so it is clamped to the last
        // frame.
        play(QStringLiteral("pL%1,%2 m%3,%2 uL%3,%2").arg(endGrab.x()).arg(endGrab.y()).arg(endGrab.x() + 600));
        QCOMPARE(ruler->getSelection(), PairInt(0, 500));

        // Beyond the left end it is undone (it would not end after the start).
        const int emitted = selections.count();
        geometries = ruler->getSelectHandlesGeom();
        endGrab = geometries.second.center();
        // Moving the end 700 px left would put it before the start, so the drag is undone: the
        // geometry is unchanged and nothing is emitted.
        play(QStringLiteral("pL%1,%2 m%3,%2 uL%3,%2").arg(endGrab.x()).arg(endGrab.y()).arg(endGrab.x() - 700));
        QCOMPARE(ruler->getSelection(), PairInt(0, 500));
        QCOMPARE(ruler->getSelectHandlesGeom().second, geometries.second);
        QCOMPARE(selections.count(), emitted);
    }

    void selectionWithoutOneFlanksTheIndicator()
    {
        ruler->setCurrentFrame(250);
        const QRect indicator = ruler->getPosIndicatorGeom();
        const auto geometries = ruler->getSelectHandlesGeom();
        // With no selection, each handle overlaps the indicator by 8 px: the start handle ends 8
        // px inside its left edge, and the end handle begins 8 px before its right edge.
        QCOMPARE(geometries.first.right() + 1, indicator.left() + 8);
        QCOMPARE(geometries.second.left(), indicator.left() + indicator.width() - 8);

        // Dragging the end handle away from the indicator selects from the
        // indicator's side.
        const QPoint grab = geometries.second.center();
        play(QStringLiteral("pL%1,%2 m%3,%2 uL%3,%2").arg(grab.x()).arg(grab.y()).arg(grab.x() + 50));
        const PairInt selection = ruler->getSelection();
        // The end handle's left edge starts w - 8 px right of the indicator's left edge, whose
        // centre is at frame 250, so the edge is at frame 250 + (w - 8) - w/2; the drag adds 50.
        // For a width of 20 this gives 302.
        QCOMPARE(selection.second, 250 + 50 + (indicator.width() - 8) - indicator.width() / 2);
        QVERIFY(selection.first >= 240 && selection.first < 250);

        // A selection past the end is clamped when placed.
        ruler->setSelection(PairInt(450, 900));
        // The end of 900 is cut to the last frame, 500.
        QCOMPARE(ruler->getSelection(), PairInt(450, 500));
    }

    void durationAndPositionClamp()
    {
        QSignalSpy frames(ruler, &TimeAreaWidget::frameChanged);
        ruler->setCurrentFrame(800);
        // Frame 800 is past the 500 frames, so the position is clamped to 500.
        QCOMPARE(ruler->getCurFrame(), 500);
        ruler->setCurrentTime(QTime(0, 0, 12, 345));
        // 12.345 s at 10 fps is frame 123, and reading the time back gives 12.3 s, whole frames
        // only.
        QCOMPARE(ruler->getCurFrame(), 123);
        QCOMPARE(ruler->getCurTime(), QTime(0, 0, 12, 300));
        QCOMPARE(frames.count(), 0); // only user drags and steps announce frames

        // A shorter medium pulls the position in; handles follow a resize.
        const VideoLoopPtr loop = showLoop(100, 200);
        ruler->setDuration(QTime(0, 0, 10), 10.0);
        QCOMPARE(ruler->getFrameCount(), 100);
        // Ten seconds at 10 fps is 100 frames, so the earlier frame 123 is pulled in to 100.
        QCOMPARE(ruler->getCurFrame(), 100);
        ruler->resize(2 * kWidth, 57);
        settle();
        // At width 2000 the span is 1000 px for 100 frames, 10 px per frame, so frame 100 is
        // centred at 60 + 1000.
        QCOMPARE(centre(ruler->getPosIndicatorGeom()), kLeft + 1000);
        QCOMPARE(centre(ruler->getLoopHandlesGeom(loop).at(0)), kLeft + 1000);
        QCOMPARE(ruler->sizeHint(), QSize(2 * kWidth, 57));

        // Unusable rates count as no media.
        ruler->setDuration(QTime(0, 1), std::numeric_limits<double>::quiet_NaN());
        QCOMPARE(ruler->getFrameCount(), 0);
        QCOMPARE(ruler->getFps(), 0.0);
        ruler->setDuration(QTime(0, 1), -25.0);
        QCOMPARE(ruler->getFrameCount(), 0);
    }

    void navigation_data()
    {
        // Bookmarks are given as frames and loops as start-end spans, both comma-separated and
        // deliberately not in order.
        QTest::addColumn<QString>("bookmarks");
        QTest::addColumn<QString>("loops");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("target"); // -1: no move

        QTest::newRow("next bookmark") << "50,300,120"
                                       << "" << 100 << "nextBookmark" << 120;
        QTest::newRow("previous bookmark") << "50,300,120"
                                           << "" << 100 << "prevBookmark" << 50;
        QTest::newRow("no bookmark after") << "50"
                                           << "" << 100 << "nextBookmark" << -1;
        // From frame 100, the bookmark at 100 is skipped and the previous one found is at 90.
        QTest::newRow("bookmark at the position is skipped") << "100,90"
                                                             << "" << 100 << "prevBookmark" << 90;
        QTest::newRow("next loop") << ""
                                   << "300-350,150-200" << 100 << "nextLoop" << 150;
        // From frame 170, inside 150-200, going back stops at that loop's start, 150.
        QTest::newRow("previous loop from inside goes to its start") << ""
                                                                     << "10-20,150-200" << 170 << "prevLoop" << 150;
        // Already at 150, going back moves on to the start of the loop before, 10.
        QTest::newRow("previous loop at its start goes to the one before")
            << ""
            << "10-20,150-200" << 150 << "prevLoop" << 10;
        QTest::newRow("no loop before") << ""
                                        << "150-200" << 100 << "prevLoop" << -1;
    }

    void navigation()
    {
        QFETCH(QString, bookmarks);
        QFETCH(QString, loops);
        QFETCH(int, current);
        QFETCH(QString, step);
        QFETCH(int, target);

        for (const QString &frame : bookmarks.split(',', Qt::SkipEmptyParts))
            showBookmark(frame.toInt());
        for (const QString &span : loops.split(',', Qt::SkipEmptyParts))
            showLoop(span.section('-', 0, 0).toInt(), span.section('-', 1, 1).toInt());
        ruler->setCurrentFrame(current);
        // The spy is created after the position is set, so only the navigation's own emission is
        // counted.
        QSignalSpy frames(ruler, &TimeAreaWidget::frameChanged);

        // Builds slot names such as moveToNextBookmark or moveToPrevLoop. invokeMethod looks them
        // up by name and returns false if no such invokable method exists.
        const QByteArray slot = QByteArray("moveTo") + (step.startsWith("next") ? "Next" : "Prev") +
                                (step.endsWith("Bookmark") ? "Bookmark" : "Loop");
        QVERIFY(QMetaObject::invokeMethod(ruler, slot.constData()));
        if (target == -1) {
            QCOMPARE(frames.count(), 0);
            QCOMPARE(ruler->getCurFrame(), current);
        } else {
            QCOMPARE(frames.count(), 1);
            QCOMPARE(frames.at(0).at(0).toInt(), target);
            QCOMPARE(ruler->getCurFrame(), target);
            QCOMPARE(centre(ruler->getPosIndicatorGeom()), kLeft + target);
        }
    }

    // Ties go the same way every run: by frame, then by the order shown.
    void tiesFollowTheOrderShown()
    {
        // Made directly, without the timeline. Two bookmarks share frame 80 and one at 20 is added
        // last.
        const VideoMarkerPtr first = VideoMarkerPtr::create(80ul);
        const VideoMarkerPtr second = VideoMarkerPtr::create(80ul);
        const VideoMarkerPtr early = VideoMarkerPtr::create(20ul);
        ruler->addBookmark(first);
        ruler->addBookmark(second);
        ruler->addBookmark(early);
        QCOMPARE(ruler->getBookmarks(), (QVector<VideoMarkerPtr>{early, first, second}));

        const VideoLoopPtr a = showLoop(300, 320);
        const VideoLoopPtr b = showLoop(100, 150);
        const VideoLoopPtr overlapping = timeline->allocLoop(100, 160);
        ruler->addLoop(overlapping);
        // b and overlapping both start at 100; b was shown first, so it comes first. a, at 300,
        // sorts after both.
        QCOMPARE(ruler->getLoops(), (QVector<VideoLoopPtr>{b, overlapping, a}));
        ruler->setCurrentFrame(120);
        // Frame 120 lies in both b and overlapping; the first of them in order, b, is returned.
        QCOMPARE(ruler->getCurLoop(), b);
        ruler->setCurrentFrame(155);
        // Frame 155 is past b's end at 150 and only in overlapping.
        QCOMPARE(ruler->getCurLoop(), overlapping);
        ruler->setCurrentFrame(250);
        QVERIFY(!ruler->getCurLoop());
    }

    // Showing a project's bookmarks and painting them costs work in
    // proportion to their number, not its square: eight times as many take
    // about eight times the processor time (a quadratic cost would take
    // sixty-four), each in its place, one handle shown per place. The time
    // is this thread's processor time, which does not grow while a busy
    // machine keeps the thread waiting.
    void manyBookmarksShowInLinearTime()
    {
        // Frames are i % 500, so 5000 bookmarks stack 10 per place and 40000 stack 80, over places
        // 0 to 499. The result is -1 when the handles shown do not cover every place exactly once
        // up to place 499, and the loop below then stops.
        auto showOnce = [this](int count) {
            ruler->clearBookmarks();
            QVector<VideoMarkerPtr> marks;
            for (int i = 0; i < count; ++i)
                marks.append(VideoMarkerPtr::create(ulong(i % 500)));
            // The image is made before the clock starts, so its allocation is not timed.
            QImage image(ruler->size(), QImage::Format_RGB32);
            const qint64 start = threadCpuNs();
            for (const VideoMarkerPtr &mark : std::as_const(marks))
                ruler->addBookmark(mark);
            ruler->addBookmark(marks.first()); // already shown: nothing more
            ruler->render(&image);
            // The time is held at one or more, so a valid run is always positive and -1 stays
            // distinct.
            const qint64 ns = std::max<qint64>(1, threadCpuNs() - start);
            const QList<Shown> shown = visibleHandles(HandleType::Bookmark);
            QSet<int> places;
            for (const Shown &h : shown)
                places.insert(centre(h.geometry) - kLeft);
            if (shown.size() != std::min(count, 500) || places.size() != shown.size() ||
                *std::max_element(places.begin(), places.end()) != std::min(count, 500) - 1)
                return qint64(-1);
            return ns;
        };
        // A count of 200 fills places 0 to 199 before the timed runs.
        showOnce(200); // warm up
        // Taken in turns, so that both numbers meet the same load; the best
        // of seven counts for each.
        qint64 few = std::numeric_limits<qint64>::max();
        qint64 many = few;
        for (int i = 0; i < 7 && few > 0 && many > 0; ++i) {
            few = std::min(few, showOnce(5000));
            many = std::min(many, showOnce(40000));
        }
        QVERIFY(few > 0 && many > 0);
        // 32 lies between the 8 that a linear cost would give and the 64 of a quadratic one, which
        // leaves room for noise.
        QVERIFY2(many < few * 32,
                 qPrintable(QString("%1 ns of processor time for 5000, %2 ns for 40000").arg(few).arg(many)));
    }

    // Bookmarks at one place show one handle; when it goes, the next one
    // there is shown.
    // Bookmarks at one place show one handle: the one added last lies on top,
    // and the one under it shows once it is removed.
    void oneHandlePerPlace()
    {
        ruler->clearBookmarks();
        const VideoMarkerPtr first = VideoMarkerPtr::create(ulong(40));
        const VideoMarkerPtr second = VideoMarkerPtr::create(ulong(40));
        const VideoMarkerPtr elsewhere = VideoMarkerPtr::create(ulong(90));
        first->setName(QStringLiteral("first"));
        second->setName(QStringLiteral("second"));
        elsewhere->setName(QStringLiteral("elsewhere"));
        const auto shownAt40 = [this] {
            QStringList texts;
            for (const Shown &h : visibleHandles(HandleType::Bookmark)) {
                if (centre(h.geometry) - kLeft == 40)
                    texts << h.text;
            }
            return texts;
        };
        for (const VideoMarkerPtr &m : {first, second, elsewhere})
            ruler->addBookmark(m);
        // Two places are occupied, 40 and 90, so two handles are shown.
        QCOMPARE(visibleHandles(HandleType::Bookmark).size(), 2);
        QCOMPARE(shownAt40(), QStringList{QStringLiteral("second")});
        ruler->removeBookmark(second);
        QCOMPARE(visibleHandles(HandleType::Bookmark).size(), 2);
        QCOMPARE(shownAt40(), QStringList{QStringLiteral("first")});
        ruler->clearBookmarks();
        QCOMPARE(visibleHandles(HandleType::Bookmark).size(), 0);
    }

    // Bookmark and loop handles are painted, not widgets: thousands of them
    // add no child to the ruler, and each place still shows its handle.
    void thousandsOfHandlesAddNoWidgets()
    {
        // Counts every QObject descendant before the bookmarks and loops are added.
        const int children = ruler->findChildren<QObject *>().size();
        QVector<VideoMarkerPtr> marks;
        for (int i = 0; i < 10000; ++i)
            marks.append(VideoMarkerPtr::create(ulong(i % 500)));
        for (const VideoMarkerPtr &mark : std::as_const(marks))
            ruler->addBookmark(mark);
        for (int i = 0; i < 1000; ++i)
            ruler->addLoop(timeline->allocLoop(i % 250 * 2, i % 250 * 2 + 1));
        settle();
        QCOMPARE(ruler->findChildren<QObject *>().size(), children);
        QCOMPARE(ruler->getBookmarks().size(), 10000);
        QCOMPARE(ruler->getLoops().size(), 1000);
        QCOMPARE(visibleHandles(HandleType::Bookmark).size(), 500);
        // All 1000 loop starts are reported, four per span, whereas bookmarks show one handle per
        // place.
        QCOMPARE(visibleHandles(HandleType::LoopStart).size(), 1000);
        // Frames 100 to 109: ten places, and five spans of four loops each.
        QCOMPARE(ruler->getPaintedHandles(kLeft + 100, kLeft + 109).size(), 10 + 5 * 4 * 2);

        ruler->clearBookmarks();
        ruler->clearLoops();
        QVERIFY(ruler->getPaintedHandles().isEmpty());
    }

    // A painted handle shows the hover and pressed looks of a handle widget:
    // its marker changes as the pointer comes over it, presses and leaves.
    void paintedHandleLooks()
    {
        showBookmark(240);
        const QRect handle = visibleHandles(HandleType::Bookmark).first().geometry;
        // A 10 by 13 area at the bottom of the handle, centred on it, is taken as the marker.
        const QRect marker(centre(handle) - 5, handle.bottom() - 12, 10, 13);
        auto look = [&]() {
            QImage image(ruler->size(), QImage::Format_RGB32);
            image.fill(Qt::black);
            ruler->render(&image);
            return image.copy(marker);
        };
        const QPoint on = marker.center();
        const QPoint off(on.x() + 150, on.y());
        // The pointer starts 150 px to the right, off the handle, to capture the normal look.
        play(QStringLiteral("m%1,%2").arg(off.x()).arg(off.y()));
        const QImage normal = look();
        play(QStringLiteral("m%1,%2").arg(on.x()).arg(on.y()));
        const QImage hover = look();
        play(QStringLiteral("pL%1,%2").arg(on.x()).arg(on.y()));
        const QImage pressed = look();
        // After release the handle shows the hover look while the pointer is still on it.
        play(QStringLiteral("uL%1,%2").arg(on.x()).arg(on.y()));
        QCOMPARE(look(), hover);
        play(QStringLiteral("m%1,%2").arg(off.x()).arg(off.y()));
        QCOMPARE(look(), normal);
        QVERIFY(normal != hover);
        QVERIFY(pressed != hover && pressed != normal);
        // The marker is drawn, not left blank.
        QVERIFY(normal != QImage(normal.size(), normal.format()));

        // A disabled ruler draws the marker differently from the normal look.
        ruler->setEnabled(false);
        QVERIFY(look() != normal);
        ruler->setEnabled(true);
    }

    // A wide caption over a narrow marker: a press beside the marker, under
    // the caption, is on no handle and reaches the ruler, which makes a
    // bookmark there; a press on the caption drags the handle.
    void wideCaptionHitArea()
    {
        const VideoMarkerPtr wide = showBookmark(240);
        wide->setName(QStringLiteral("A long name for a bookmark"));
        ruler->updateBookmarks();
        const QRect handle = visibleHandles(HandleType::Bookmark).first().geometry;
        QVERIFY(handle.width() > 60);
        QCOMPARE(centre(handle), 300);
        // Eleven rows above the handle's bottom lies within the bookmark band (y 19 or less) and
        // beside the marker.
        const int besideMarker = handle.bottom() - 11; // below the caption, beside the marker
        QVERIFY(besideMarker <= 19);
        // x 320 is frame 260, where the new bookmark M1 is made.
        play(QStringLiteral("L%1,%2").arg(300 + 20).arg(besideMarker));
        QCOMPARE(describe(), QStringLiteral("loops= pending= bookmarks=A long name for a bookmark@240,M1@260"));

        // A press at y 2, on the caption 25 px left of centre, drags the handle 40 px, so the
        // bookmark moves from frame 240 to 200 in one edit.
        play(QStringLiteral("pL%1,2 m%2,2 uL%2,2").arg(300 - 25).arg(300 - 25 - 40));
        QCOMPARE(describe(), QStringLiteral("loops= pending= bookmarks=A long name for a bookmark@200,M1@260"));
        QCOMPARE(commands.edits, 1);
    }

    // A name however long is drawn elided within the widest a caption is:
    // one as long as a line edit takes (what a project may hold) and one
    // far longer cost no more to measure, paint or drag than a short one.
    void longNamesShowElided()
    {
        const VideoLoopPtr loop = showLoop(100, 300);
        // The loop's name is as long as TextLimits::MaxName allows.
        loop->setName(QString(TextLimits::MaxName, QLatin1Char('w')));
        ruler->updateLoops();
        const VideoMarkerPtr bookmark = showBookmark(400);
        bookmark->setName(QStringLiteral("Intro ") + QString(1000000, QLatin1Char('b')));
        ruler->updateBookmarks();
        // Elided means: starts with the expected text, ends with the ellipsis character U+2026, is
        // under 1000 characters, and is at most 1000 px wide.
        auto elided = [](const Shown &handle, const QString &begins) {
            return handle.text.startsWith(begins) && handle.text.endsWith(QChar(0x2026)) && handle.text.size() < 1000 &&
                   handle.geometry.width() <= 1000;
        };
        for (int type : {int(HandleType::LoopStart), int(HandleType::LoopEnd)}) {
            const QList<Shown> shown = visibleHandles(type);
            QCOMPARE(shown.size(), 1);
            QVERIFY2(elided(shown.first(), "www"), qPrintable(shown.first().text));
        }
        QCOMPARE(visibleHandles(HandleType::Bookmark).size(), 1);
        QVERIFY(elided(visibleHandles(HandleType::Bookmark).first(), "Intro b"));
        QVERIFY(!ruler->grab().isNull());

        // Dragged, the bookmark keeps its elided caption.
        play(QStringLiteral("pL%1,5 m%2,5").arg(kLeft + 400).arg(kLeft + 430));
        QCOMPARE(visibleHandles(HandleType::Bookmark).size(), 1);
        QVERIFY(elided(visibleHandles(HandleType::Bookmark).first(), "Intro b"));
        QVERIFY(!ruler->grab().isNull());
        play(QStringLiteral("uL%1,5").arg(kLeft + 430));
        QCOMPARE(commands.edits, 1);

        // A name as people give them is shown whole.
        const QString ordinary = QStringLiteral("Second verse, the bridge into the last chorus");
        bookmark->setName(ordinary);
        ruler->updateBookmarks();
        QCOMPARE(visibleHandles(HandleType::Bookmark).first().text, ordinary);
    }

    void showingAndRemoving()
    {
        const VideoLoopPtr loop = showLoop(100, 200);
        // Adding a loop that is already shown adds no second set of handles.
        ruler->addLoop(loop); // shown once only
        QCOMPARE(visibleHandles(HandleType::LoopStart).size(), 1);
        const QList<QRect> handles = ruler->getLoopHandlesGeom(loop);
        QCOMPARE(handles.size(), 2);
        QCOMPARE(centre(handles.at(0)), kLeft + 100);
        QCOMPARE(centre(handles.at(1)), kLeft + 200);
        // Loop handles are placed from y 30; bookmark handles start at y 0.
        QCOMPARE(handles.at(0).y(), 30);
        QCOMPARE(visibleHandles(HandleType::LoopStart).first().text, QStringLiteral("L1"));

        const VideoMarkerPtr bookmark = showBookmark(50);
        QCOMPARE(visibleHandles(HandleType::Bookmark).first().geometry.y(), 0);
        QCOMPARE(centre(visibleHandles(HandleType::Bookmark).first().geometry), kLeft + 50);

        // Not shown: nothing happens.
        ruler->removeLoop(timeline->allocLoop(1, 2));
        // A new bookmark object at frame 50 is not the shown one, so removing it does nothing.
        ruler->removeBookmark(VideoMarkerPtr::create(50ul));
        QCOMPARE(ruler->getLoops().size(), 1);
        QCOMPARE(ruler->getBookmarks().size(), 1);

        // A renamed and moved loop is re-placed on request.
        loop->setName(QStringLiteral("Verse"));
        // The loop object is changed in place; updateLoops re-reads it and moves its end to x 310.
        loop->setEndFrame(250);
        ruler->updateLoops();
        QCOMPARE(centre(ruler->getLoopHandlesGeom(loop).at(1)), kLeft + 250);
        QCOMPARE(visibleHandles(HandleType::LoopEnd).first().text, QStringLiteral("Verse"));

        ruler->clearLoops();
        ruler->clearBookmarks();
        settle();
        QVERIFY(ruler->getLoops().isEmpty());
        QVERIFY(ruler->getLoopHandlesGeom(loop).isEmpty());
        QVERIFY(ruler->getBookmarks().isEmpty());
        QVERIFY(visibleHandles(HandleType::LoopStart).isEmpty());
        QVERIFY(visibleHandles(HandleType::Bookmark).isEmpty());
        // The indicator and both selection handles remain.
        QCOMPARE(ruler->findChildren<SliderHandle *>().size(), 3);

        // Pending ends are cleared on request; the next loop reads "L" again.
        play("L300,25");
        // A pending start reads "L" without a number, unlike a finished loop such as "L1".
        QCOMPARE(visibleHandles(HandleType::LoopStart).first().text, QStringLiteral("L"));
        ruler->clearTmpLoops();
        settle();
        QCOMPARE(describe(), QStringLiteral("loops= pending= bookmarks="));
    }

    void loopMenuDeletes()
    {
        const VideoLoopPtr loop = showLoop(100, 200);
        QStringList entries;
        // Registered before the click so that it is already polling when the menu opens.
        whenShown([&](QWidget *popup) { chooseMenuEntry(popup, "Delete", &entries); });
        // A right click on the loop's end handle, at frame 200, opens its menu.
        play("R260,35");
        settle();
        QCOMPARE(entries, (QStringList{"Edit", "Delete"}));
        QCOMPARE(describe(), QStringLiteral("loops= pending= bookmarks="));
        QVERIFY(timeline->getLoops().isEmpty());
        QCOMPARE(sent, QStringList{"RemoveLoopCommand"});
    }

    void pendingMenuOnlyDeletes()
    {
        play("L300,25");
        QStringList entries;
        whenShown([&](QWidget *popup) { chooseMenuEntry(popup, "Delete", &entries); });
        // A right click on the pending start's handle at x 300 gets a menu with Delete only.
        play("R300,35");
        settle();
        QCOMPARE(entries, QStringList{"Delete"});
        QCOMPARE(describe(), QStringLiteral("loops= pending= bookmarks="));
        QVERIFY(sent.isEmpty()); // a pending loop is the ruler's own
    }

    void bookmarkMenuDeletes()
    {
        // M1 is at frame 240 (x 300) and M2 at 100.
        showBookmark(240);
        showBookmark(100);
        QStringList entries;
        whenShown([&](QWidget *popup) { chooseMenuEntry(popup, "Delete", &entries); });
        // A right click on M1's handle opens its menu instead of adding a bookmark, as the same
        // click does in an empty part of the band.
        play("R300,5");
        settle();
        QCOMPARE(entries, (QStringList{"Edit", "Delete"}));
        QCOMPARE(describe(), QStringLiteral("loops= pending= bookmarks=M2@100"));
        QCOMPARE(sent, QStringList{"RemoveBookmarkCommand"});
    }

    void loopMenuEditsThroughTheDialog()
    {
        const VideoLoopPtr loop = showLoop(100, 200);
        // The inner whenShown starts polling only once the menu is found, before Edit is
        // triggered, so it catches the dialog that opens next.
        whenShown([](QWidget *popup) {
            // The dialog opens from the menu: rename the loop there.
            whenShown([](QWidget *dialog) {
                QVERIFY(qobject_cast<QDialog *>(dialog));
                // The dialog's fields are found by their object names.
                dialog->findChild<QLineEdit *>("lineEdit_3")->setText("Chorus");
                dialog->findChild<QPushButton *>("okButton")->click();
            });
            chooseMenuEntry(popup, "Edit");
        });
        play("R160,35");
        // Spins the event loop for up to 30 s until the queued edit command has run.
        QTRY_COMPARE_WITH_TIMEOUT(sent, QStringList{"EditLoopCommand"}, 30000);
        QCOMPARE(commands.lastLoopEdit.size(), 3);
        // The first pointer holds the loop's values from before the dialog, the last holds the
        // accepted values, and the middle one is the shown loop itself.
        const VideoLoopPtr before = commands.lastLoopEdit.at(0);
        const VideoLoopPtr after = commands.lastLoopEdit.at(2);
        QCOMPARE(commands.lastLoopEdit.at(1), loop);
        QCOMPARE(before->getName(), QStringLiteral("L1"));
        QCOMPARE(after->getName(), QStringLiteral("Chorus"));
        QCOMPARE(after->getStartFrame(), 100);
        QCOMPARE(after->getEndFrame(), 200);
        QCOMPARE(loop->getName(), QStringLiteral("Chorus")); // carried out by the handler
    }

    // Another project may be opened while a handle's edit dialog is up (a
    // download to play, say): the dialog accepted then changes nothing, in
    // neither project, and the ruler says so.
    void editDialogAfterAnotherProjectChangesNothing_data()
    {
        QTest::addColumn<bool>("bookmark");
        QTest::newRow("loop") << false;
        QTest::newRow("bookmark") << true;
    }

    void editDialogAfterAnotherProjectChangesNothing()
    {
        QFETCH(bool, bookmark);
        // Only one of loop and mark is set, depending on the row.
        const VideoLoopPtr loop = bookmark ? VideoLoopPtr() : showLoop(100, 200);
        const VideoMarkerPtr mark = bookmark ? showBookmark(240) : VideoMarkerPtr();
        QSignalSpy told(ruler, &TimeAreaWidget::told);
        bool accepted = false;
        whenShown([&](QWidget *popup) {
            whenShown([&](QWidget *dialog) {
                QVERIFY(qobject_cast<QDialog *>(dialog));
                // Replacing the fixture's timeline while the dialog is up makes the source lambda
                // return a different timeline from the one the handle came from.
                timeline = QSharedPointer<MediaTimeLine>::create();
                for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
                    // The OK button is matched either by its text or by its object name.
                    if (button->text() == QLatin1String("OK") || button->objectName() == QLatin1String("okButton")) {
                        button->click();
                        accepted = true;
                        break;
                    }
                }
            });
            chooseMenuEntry(popup, "Edit");
        });
        play(bookmark ? "R300,5" : "R160,35");
        // Waits up to 30 s until the dialog was accepted and the ruler has emitted told.
        QTRY_VERIFY_WITH_TIMEOUT(accepted && !told.isEmpty(), 30000);
        settle();
        QCOMPARE(told.takeFirst().at(0).toString(), TimeAreaWidget::projectReplacedText(bookmark));
        QCOMPARE(TimeAreaWidget::projectReplacedText(bookmark),
                 bookmark ? QStringLiteral("Another project was opened meanwhile; the bookmark was not changed.")
                          : QStringLiteral("Another project was opened meanwhile; the loop was not changed."));
        QVERIFY(sent.isEmpty());
        QCOMPARE(commands.edits, 0);
        // The new timeline gets nothing, and the ruler keeps showing what it showed before.
        QVERIFY(timeline->getLoops().isEmpty());
        QVERIFY(timeline->getMarkers().isEmpty());
        if (loop)
            QCOMPARE(describe(), QStringLiteral("loops=L1:100-200 pending= bookmarks="));
        else
            QCOMPARE(describe(), QStringLiteral("loops= pending= bookmarks=M1@240"));
    }

    // The margin lies under the handles: a bookmark and a loop start at
    // frame 0 show their left halves over it.
    void handlesAtFrameZeroShowWhole()
    {
        showBookmark(0);
        showLoop(0, 100);
        // Moves the indicator to frame 250 so that it does not cover the strip checked below.
        ruler->setCurrentFrame(250);
        settle();
        QImage image(ruler->size(), QImage::Format_RGB32);
        ruler->render(&image);
        // Counts pixels in the four columns just left of kLeft, between the given rows, whose
        // colour differs from the margin grey.
        auto overMargin = [&](int top, int bottom) {
            int count = 0;
            for (int x = kLeft - 4; x < kLeft; ++x)
                for (int y = top; y <= bottom; ++y)
                    count += image.pixelColor(x, y) != QColor(70, 70, 70) ? 1 : 0;
            return count;
        };
        QVERIFY(overMargin(0, 19) > 0);  // the bookmark
        QVERIFY(overMargin(30, 56) > 0); // the loop start
    }

    void paintsScaleAndMargin()
    {
        // At frame 250 the indicator stands at x 310, away from the pixels checked.
        ruler->setCurrentFrame(250); // the indicator out of the way
        QImage image(ruler->size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        ruler->render(&image);
        QCOMPARE(image.pixelColor(10, 30), QColor(70, 70, 70));   // the margin
        QCOMPARE(image.pixelColor(700, 19), QColor(Qt::white));   // the baseline
        QCOMPARE(image.pixelColor(kLeft, 20), QColor(Qt::white)); // the first tick

        // Counts white pixels in the band x 600 to 989, y 45 to 56, where scale labels are
        // expected.
        auto labelPixels = [&]() {
            int count = 0;
            for (int x = 600; x < 990; ++x) {
                for (int y = 45; y < 57; ++y)
                    count += image.pixelColor(x, y) == Qt::white ? 1 : 0;
            }
            return count;
        };
        QVERIFY(labelPixels() > 0);

        // Without media the baseline is still drawn but no labels are.
        ruler->setDuration(QTime(0, 0), 0.0);
        image.fill(Qt::black);
        ruler->render(&image);
        QCOMPARE(image.pixelColor(700, 19), QColor(Qt::white));
        QCOMPARE(labelPixels(), 0);
    }

    // The timeline zooms by widening the ruler; at the widest a long medium
    // and a medium under one second both still place and paint correctly.
    void extremeZooms_data()
    {
        QTest::addColumn<QTime>("duration");
        QTest::addColumn<double>("fps");
        QTest::addColumn<int>("frames");
        QTest::newRow("two hours at 30 fps") << QTime(2, 0) << 30.0 << 216000;
        QTest::newRow("half a second at 30 fps") << QTime(0, 0, 0, 500) << 30.0 << 15;
        QTest::newRow("a twentieth of a second at 25 fps") << QTime(0, 0, 0, 50) << 25.0 << 1;
    }

    void extremeZooms()
    {
        QFETCH(QTime, duration);
        QFETCH(double, fps);
        QFETCH(int, frames);

        TimeAreaWidget wide(nullptr, kLeft);
        wide.setSpaceFactor(4);
        // QWIDGETSIZE_MAX is 16777215, so with space factor 4 the span is 4194303 px.
        wide.resize(QWIDGETSIZE_MAX, 57);
        wide.setDuration(duration, fps);
        QCOMPARE(wide.getFrameCount(), frames);
        const int span = QWIDGETSIZE_MAX / 4;

        const VideoLoopPtr loop = timeline->allocLoop(frames / 2, frames);
        wide.addLoop(loop);
        const QList<QRect> handles = wide.getLoopHandlesGeom(loop);
        QCOMPARE(centre(handles.at(1)), kLeft + span);
        // Computes where frame frames/2 should stand, frames/2 * span / frames, rounded to the
        // nearest pixel by adding frames to the doubled numerator. 64-bit arithmetic is needed
        // because 108000 * 4194303 overflows int. For a single frame, frames/2 is 0, so the start
        // sits at kLeft.
        const qint64 half = (qint64(frames / 2) * span * 2 + frames) / (2 * frames);
        QCOMPARE(centre(handles.at(0)), int(kLeft + half));

        wide.setCurrentFrame(frames);
        QCOMPARE(centre(wide.getPosIndicatorGeom()), kLeft + span);
        // The expected time is derived from whole frames: 216000 frames at 30 fps is 2 h, 15 at 30
        // is 500 ms, and 1 at 25 is 40 ms, not the 50 ms set.
        QCOMPARE(wide.getCurTime(), QTime(0, 0).addMSecs(int(frames / fps * 1000)));

        // Painting a stretch far out on the ruler draws its part of the scale.
        QImage image(400, 57, QImage::Format_RGB32);
        image.fill(Qt::black);
        const QRect stretch(kLeft + span / 2, 0, 400, 57);
        // Only the stretch starting at kLeft + span/2 is rendered, into the image's origin, so
        // image column 0 corresponds to that ruler x.
        wide.render(&image, QPoint(), QRegion(stretch), QWidget::DrawChildren);
        int white = 0;
        for (int x = 0; x < 400; ++x)
            white += image.pixelColor(x, 19) == Qt::white ? 1 : 0;
        QCOMPARE(white, 400); // the baseline runs through
    }

    void dragOverRulerReportsDistance()
    {
        QSignalSpy dragged(ruler, &TimeAreaWidget::dragged);
        QMimeData data;
        // The ruler accepts drags carrying this MIME type; its content is empty.
        data.setData(QStringLiteral("timearea/drag"), QByteArray());
        QDragEnterEvent enter(QPoint(100, 30), Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(ruler, &enter);
        QVERIFY(enter.isAccepted());

        // The first move is at the entry point and the second is 30 px to the right.
        QDragMoveEvent first(QPoint(100, 30), Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(ruler, &first);
        QDragMoveEvent second(QPoint(130, 30), Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(ruler, &second);
        QCOMPARE(dragged.count(), 2);
        // The second emission carries the distance 30 from the entry x and that entry x, 100.
        QCOMPARE(dragged.at(1).at(0).toInt(), 30);
        QCOMPARE(dragged.at(1).at(1).toInt(), 100);

        QMimeData other;
        other.setText(QStringLiteral("file"));
        QDragEnterEvent refused(QPoint(100, 30), Qt::MoveAction, &other, Qt::LeftButton, {});
        // The event is marked unaccepted beforehand, so the check shows whether the ruler accepted
        // it.
        refused.setAccepted(false);
        QApplication::sendEvent(ruler, &refused);
        QVERIFY(!refused.isAccepted());
    }
};

// Creates the application object the widgets need and runs the private slots as test functions.
QTEST_MAIN(TimeAreaWidgetTest)
#include "tst_TimeAreaWidget.moc"
