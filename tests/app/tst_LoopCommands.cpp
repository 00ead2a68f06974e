// The loop and bookmark undo commands against the running application: each
// redo, undo and redo leaves the project timeline, the ruler and the player
// in the state it should, and an edited loop is fitted between its
// neighbours.
#include "TestEnv.h"

#include "app/AddBookmarkCommand.h"
#include "app/AddLoopCommand.h"
#include "app/Application.h"
#include "app/EditBookmarkCommand.h"
#include "app/EditLoopCommand.h"
#include "app/MainController.h"
#include "app/RemoveAllLoopsCommand.h"
#include "app/RemoveBookmarkCommand.h"
#include "app/RemoveLoopCommand.h"
#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "core/Time.h"
#include "model/Media.h"
#include "model/MediaTimeLine.h"
#include "playback/MediaPlayer.h"
#include "ui/MainWindow.h"
#include "ui/TimeAreaWidget.h"

#include "LogCapture.h"

#include <QUndoStack>
#include <QtTest>

using namespace TW;

namespace {

// Builds a loop that is on neither the timeline nor the ruler; tests put it on both with place()
// or hand it to a command.
VideoLoopPtr makeLoop(const QString &name, int start, int end)
{
    VideoLoopPtr loop(new VideoLoop);
    loop->setName(name);
    loop->setStartFrame(start);
    loop->setEndFrame(end);
    return loop;
}

// Builds a free-standing bookmark at the given frame; the timeline and the ruler only see it once
// a test adds it to them.
VideoMarkerPtr makeBookmark(const QString &name, unsigned long frame)
{
    VideoMarkerPtr bookmark(new VideoMarker(frame));
    bookmark->setName(name);
    return bookmark;
}

// Counts entries that hold the very same object, since QSharedPointer equality compares pointers,
// so a result of 1 proves the object is present once and not doubled, whatever its values.
template <typename T> int copies(const QVector<QSharedPointer<T>> &list, const QSharedPointer<T> &item)
{
    return int(std::count(list.begin(), list.end(), item));
}

// Lists the start frames in the timeline's order, so a test can check the order the loops are kept
// in after an edit.
QVector<int> starts(const QVector<VideoLoopPtr> &loops)
{
    QVector<int> out;
    for (const VideoLoopPtr &l : loops)
        out << l->getStartFrame();
    return out;
}

} // namespace

// All slots share one running application and its main controller; init() empties the timeline and
// the ruler before each slot, so every test starts from no loops and no bookmarks.
class tst_LoopCommands : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void commandTexts();
    void addBookmarkRedoUndoRedo();
    void removeBookmarkRedoUndoRedo();
    void editBookmarkSwitchesValues();
    void addLoopRedoUndoRedo();
    void removeLoopRedoUndoRedo();
    void removeAllLoops();
    void removeAllLoopsWithNoLoops();
    void fitting_data();
    void fitting();
    void editLoopSwitchesValuesWithoutRefitting();
    void editLoopKeepsStartOrder();
    void playerForgetsRemovedLoop_data();
    void playerForgetsRemovedLoop();
    void pushedThroughTheUndoStack();

private:
    // Looked up through the controller on every call rather than stored, so each check reads the
    // timeline the media holds at that moment.
    QSharedPointer<MediaTimeLine> timeline() const { return m_controller->getMedia()->getTimeline(); }
    // The ruler keeps its own loop and bookmark lists, separate from the timeline's, so the tests
    // check both.
    TimeAreaWidget *ruler() const { return m_controller->getMainWindow()->getTimeArea(); }
    // Puts the loop on the timeline and the ruler as a redone add would.
    void place(const VideoLoopPtr &loop)
    {
        // The timeline and the main window are fed separately; placing on only one would leave the
        // two lists out of step before a command even runs.
        timeline()->addLoop(loop);
        m_controller->getMainWindow()->addLoop(loop);
    }

    // Set once in initTestCase from the application and used by every slot; the test does not
    // delete it.
    MainController *m_controller = nullptr;
};

void tst_LoopCommands::initTestCase()
{
    // Everything below depends on a live application instance, created in main before the tests
    // run.
    QVERIFY(Application::instance());
    m_controller = Application::instance()->getMainController();
    QVERIFY(m_controller);
    // The main window and the media are checked only after exec, which the later checks rely on
    // having run.
    m_controller->exec();
    QVERIFY(m_controller->getMainWindow());
    QVERIFY(m_controller->getMedia());
    QVERIFY(timeline());
    // 25 fps is the rate the frame numbers in playerForgetsRemovedLoop assume.
    Singleton<OptionsHolder>::instance()->m_fps = 25;
    // Loops and bookmarks only show on a ruler with a length.
    m_controller->getMainWindow()->setDuration(QTime(0, 1), 25.0);
    // Captures log output so tests can assert which messages each command wrote.
    TW::test::installLogCapture();
}

void tst_LoopCommands::cleanupTestCase() { TW::test::removeLogCapture(); }

void tst_LoopCommands::init()
{
    // Clears old messages so that logged() only matches lines written by the current slot.
    TW::test::clearLog();
    timeline()->clearLoops();
    // Markers are removed one at a time through removeMarker.
    for (const VideoMarkerPtr &m : timeline()->getMarkers())
        timeline()->removeMarker(m);
    // The ruler lists are cleared on their own, since clearing the timeline does not empty them
    // here.
    m_controller->getMainWindow()->clearLoops();
    m_controller->getMainWindow()->clearBookmarks();
}

void tst_LoopCommands::commandTexts()
{
    const VideoLoopPtr loop = makeLoop("L1", 10, 20);
    const VideoMarkerPtr bookmark = makeBookmark("M1", 5);
    QCOMPARE(AddBookmarkCommand(bookmark).text(), QStringLiteral("AddBookmarkCommand"));
    QCOMPARE(RemoveBookmarkCommand(bookmark).text(), QStringLiteral("RemoveBookmarkCommand"));
    // One object serves all three arguments because only the command's text is checked.
    QCOMPARE(EditBookmarkCommand(bookmark, bookmark, bookmark).text(), QStringLiteral("EditBookmarkCommand"));
    QCOMPARE(AddLoopCommand(loop).text(), QStringLiteral("AddLoopCommand"));
    QCOMPARE(RemoveLoopCommand(loop).text(), QStringLiteral("RemoveLoopCommand"));
    QCOMPARE(EditLoopCommand(loop, loop, loop).text(), QStringLiteral("EditLoopCommand"));
    QCOMPARE(RemoveAllLoopsCommand().text(), QStringLiteral("RemoveAllLoopsCommand"));
    // Commands never merge.
    QCOMPARE(AddLoopCommand(loop).id(), -1);
}

void tst_LoopCommands::addBookmarkRedoUndoRedo()
{
    // The timeline supplies the bookmark, and the command is then expected to put it on the
    // timeline once; the redo checks below count it at 1.
    const VideoMarkerPtr bookmark = timeline()->allocBookmark(100);
    QVERIFY(bookmark);
    const QString id = bookmark->getID();
    AddBookmarkCommand command(bookmark);

    command.redo();
    QCOMPARE(copies(timeline()->getMarkers(), bookmark), 1);
    QCOMPARE(copies(ruler()->getBookmarks(), bookmark), 1);
    QVERIFY(TW::test::logged("Add bookmark redo"));

    command.undo();
    // Both lists were emptied by init, so a size of 0 means undo took out exactly the added
    // bookmark.
    QCOMPARE(timeline()->getMarkers().size(), 0);
    QCOMPARE(ruler()->getBookmarks().size(), 0);
    QVERIFY(TW::test::logged("Add bookmark undo"));

    command.redo();
    // The very object comes back, with its identifier, once.
    QCOMPARE(copies(timeline()->getMarkers(), bookmark), 1);
    QCOMPARE(copies(ruler()->getBookmarks(), bookmark), 1);
    QCOMPARE(timeline()->getMarkers().constFirst()->getID(), id);
}

void tst_LoopCommands::removeBookmarkRedoUndoRedo()
{
    // Two bookmarks are used so the checks show that only the one given to the command goes.
    const VideoMarkerPtr keep = makeBookmark("M1", 10);
    const VideoMarkerPtr gone = makeBookmark("M2", 20);
    for (const VideoMarkerPtr &m : {keep, gone}) {
        timeline()->addMarker(m);
        m_controller->getMainWindow()->addBookmark(m);
    }
    RemoveBookmarkCommand command(gone);

    command.redo();
    // Comparing whole vectors checks both that the kept bookmark stays and that nothing else is
    // left.
    QCOMPARE(timeline()->getMarkers(), QVector<VideoMarkerPtr>{keep});
    QCOMPARE(ruler()->getBookmarks(), QVector<VideoMarkerPtr>{keep});

    command.undo();
    QCOMPARE(copies(timeline()->getMarkers(), gone), 1);
    QCOMPARE(copies(ruler()->getBookmarks(), gone), 1);
    // A size of 2 after undo shows the removed bookmark came back without a second copy.
    QCOMPARE(timeline()->getMarkers().size(), 2);

    command.redo();
    QCOMPARE(timeline()->getMarkers(), QVector<VideoMarkerPtr>{keep});
    QCOMPARE(ruler()->getBookmarks(), QVector<VideoMarkerPtr>{keep});
    QVERIFY(TW::test::logged("Remove bookmark redo"));
    QVERIFY(TW::test::logged("Remove bookmark undo"));
}

void tst_LoopCommands::editBookmarkSwitchesValues()
{
    const VideoMarkerPtr bookmark = makeBookmark("M1", 10);
    const QString id = bookmark->getID();
    timeline()->addMarker(bookmark);
    m_controller->getMainWindow()->addBookmark(bookmark);
    // A copy of the bookmark's starting values, made before any edit, serves as the value set undo
    // restores.
    const VideoMarkerPtr before(new VideoMarker(*bookmark));
    const VideoMarkerPtr after = makeBookmark("Chorus", 250);

    // The command keeps the value sets it is given, not copies.
    EditBookmarkCommand command(before, bookmark, after);

    // Two rounds show that redo and undo can be repeated and each time write the stored values
    // onto the same object, keeping its identifier.
    for (int round = 0; round < 2; ++round) {
        command.redo();
        QCOMPARE(bookmark->getFrame(), quint64(250));
        QCOMPARE(bookmark->getName(), QStringLiteral("Chorus"));
        QCOMPARE(bookmark->getID(), id);
        command.undo();
        QCOMPARE(bookmark->getFrame(), quint64(10));
        QCOMPARE(bookmark->getName(), QStringLiteral("M1"));
        QCOMPARE(bookmark->getID(), id);
    }
    // The edit changes the object in place, so the timeline still holds that one bookmark.
    QCOMPARE(timeline()->getMarkers(), QVector<VideoMarkerPtr>{bookmark});
    QVERIFY(TW::test::logged("Edit bookmark redo. Current:"));
    QVERIFY(TW::test::logged("Edit bookmark undo. Current:"));
}

void tst_LoopCommands::addLoopRedoUndoRedo()
{
    // A loop at 300–400 already sits on the timeline, so the redo checks show where a new loop at
    // 100–200 lands.
    const VideoLoopPtr first = makeLoop("L1", 300, 400);
    place(first);
    const VideoLoopPtr loop = timeline()->allocLoop(100, 200);
    AddLoopCommand command(loop);

    command.redo();
    // The new loop comes before the older one, so the timeline is kept in start-frame order, not
    // in the order loops were added.
    QCOMPARE(timeline()->getLoops(), (QVector<VideoLoopPtr>{loop, first}));
    QCOMPARE(copies(ruler()->getLoops(), loop), 1);
    // Two handle entries on the ruler for the added loop; after undo there are none.
    QCOMPARE(ruler()->getLoopHandlesGeom(loop).size(), 2);

    command.undo();
    QCOMPARE(timeline()->getLoops(), QVector<VideoLoopPtr>{first});
    QCOMPARE(ruler()->getLoops(), QVector<VideoLoopPtr>{first});
    QVERIFY(ruler()->getLoopHandlesGeom(loop).isEmpty());

    command.redo();
    QCOMPARE(timeline()->getLoops(), (QVector<VideoLoopPtr>{loop, first}));
    QCOMPARE(copies(ruler()->getLoops(), loop), 1);
    QVERIFY(TW::test::logged("Add loop redo"));
    QVERIFY(TW::test::logged("Add loop undo"));
}

void tst_LoopCommands::removeLoopRedoUndoRedo()
{
    // Two loops, so removing one shows the other stays in place.
    const VideoLoopPtr a = makeLoop("L1", 10, 50);
    const VideoLoopPtr b = makeLoop("L2", 100, 150);
    place(a);
    place(b);
    RemoveLoopCommand command(a);

    command.redo();
    QCOMPARE(timeline()->getLoops(), QVector<VideoLoopPtr>{b});
    QCOMPARE(ruler()->getLoops(), QVector<VideoLoopPtr>{b});

    command.undo();
    QCOMPARE(timeline()->getLoops(), (QVector<VideoLoopPtr>{a, b}));
    QCOMPARE(ruler()->getLoops(), (QVector<VideoLoopPtr>{a, b}));

    command.redo();
    QCOMPARE(timeline()->getLoops(), QVector<VideoLoopPtr>{b});
    QCOMPARE(ruler()->getLoops(), QVector<VideoLoopPtr>{b});
    QVERIFY(TW::test::logged("Remove loop redo"));
    QVERIFY(TW::test::logged("Remove loop undo"));
}

void tst_LoopCommands::removeAllLoops()
{
    const VideoLoopPtr a = makeLoop("L1", 10, 50);
    const VideoLoopPtr b = makeLoop("L2", 100, 150);
    // Placed in reverse start order, yet undo below gives {a, b}.
    place(b);
    place(a);
    RemoveAllLoopsCommand command;

    command.redo();
    QVERIFY(timeline()->getLoops().isEmpty());
    QVERIFY(ruler()->getLoops().isEmpty());
    QVERIFY(TW::test::logged("Removed 2 loops"));

    // Clears the log so the negative check below only sees what undo wrote.
    TW::test::clearLog();
    command.undo();
    QCOMPARE(timeline()->getLoops(), (QVector<VideoLoopPtr>{a, b}));
    QCOMPARE(ruler()->getLoops(), (QVector<VideoLoopPtr>{a, b}));
    QVERIFY(TW::test::logged("Remove all loops undo. Restore 2 loops"));
    // The timeline takes them back in one step, not one added loop at a time.
    QVERIFY(!TW::test::logged("Add loop to media timeline"));

    // The kept list is refilled at every redo: a loop added in between is
    // removed and restored too, and nothing is doubled.
    const VideoLoopPtr c = makeLoop("L3", 200, 250);
    place(c);
    command.redo();
    QVERIFY(timeline()->getLoops().isEmpty());
    command.undo();
    QCOMPARE(timeline()->getLoops(), (QVector<VideoLoopPtr>{a, b, c}));
    QCOMPARE(ruler()->getLoops(), (QVector<VideoLoopPtr>{a, b, c}));
}

// The empty case: redo still logs a count of 0, and undo restores nothing.
void tst_LoopCommands::removeAllLoopsWithNoLoops()
{
    RemoveAllLoopsCommand command;
    command.redo();
    QVERIFY(TW::test::logged("Removed 0 loops"));
    command.undo();
    QVERIFY(timeline()->getLoops().isEmpty());
    QVERIFY(ruler()->getLoops().isEmpty());
}

void tst_LoopCommands::fitting_data()
{
    // Other loops as start,end pairs; the edited loop starts as [1000, 1100].
    QTest::addColumn<QVector<int>>("others");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("fittedStart");
    QTest::addColumn<int>("fittedEnd");
    // 145 is the neighbour's start 150 less 5 frames.
    QTest::newRow("neighbour after overlaps the end") << QVector<int>{150, 300} << 100 << 200 << 100 << 145;
    // 103 is the neighbour's end 98 plus 5 frames.
    QTest::newRow("neighbour before overlaps the start") << QVector<int>{50, 98} << 100 << 200 << 103 << 200;
    QTest::newRow("far neighbours") << QVector<int>{10, 20, 500, 600} << 100 << 200 << 100 << 200;
    // Both rules at once: start 120 + 5 = 125 and end 180 − 5 = 175.
    QTest::newRow("both sides") << QVector<int>{50, 120, 180, 300} << 100 << 200 << 125 << 175;
    // With start equal to end, the end is moved to start + 5 = 15.
    QTest::newRow("empty span grows 5 frames") << QVector<int>{} << 10 << 10 << 10 << 15;
    // A neighbour starting on the same frame as the edit, 100, leaves the bounds as given.
    QTest::newRow("same start is not fitted") << QVector<int>{100, 150} << 100 << 200 << 100 << 200;
    // Start becomes 95 + 5 = 100 and end 105 − 5 = 100; that empty span then grows by 5 to 105.
    QTest::newRow("clipped to an empty span") << QVector<int>{50, 95, 105, 300} << 90 << 200 << 100 << 105;
    // Less than 10 frames between two neighbours: there is no room; the
    // loop keeps where it was rather than ending before it starts.
    QTest::newRow("no room keeps the old bounds") << QVector<int>{50, 100, 104, 300} << 90 << 200 << 1000 << 1100;
    // With no neighbours, start 300 after end 200 still falls back to the before bounds 1000–1100.
    QTest::newRow("inverted input keeps the old bounds") << QVector<int>{} << 300 << 200 << 1000 << 1100;
}

void tst_LoopCommands::fitting()
{
    QFETCH(QVector<int>, others);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, fittedStart);
    QFETCH(int, fittedEnd);

    // The edited loop sits at 1000–1100, far from every neighbour row, so only the requested
    // bounds meet the neighbours.
    const VideoLoopPtr loop = makeLoop("L1", 1000, 1100);
    place(loop);
    // Values are read in start,end pairs; an odd trailing value would be skipped.
    for (int i = 0; i + 1 < others.size(); i += 2)
        place(makeLoop(QStringLiteral("O%1").arg(i), others.at(i), others.at(i + 1)));
    const VideoLoopPtr before(new VideoLoop(*loop));
    const VideoLoopPtr after(new VideoLoop(*loop));
    after->setStartFrame(start);
    after->setEndFrame(end);
    // A tempo change rides along, so redo is also shown to copy fields other than the bounds.
    after->setTempo(80.0f);

    // Building the command is what fits the after values; the checks right below show this before
    // any redo.
    EditLoopCommand command(before, loop, after);
    // The after values are fitted where they are; before is never fitted.
    QCOMPARE(after->getStartFrame(), fittedStart);
    QCOMPARE(after->getEndFrame(), fittedEnd);
    QCOMPARE(before->getStartFrame(), 1000);
    QVERIFY(TW::test::logged("Creating EditLoopCommand"));
    // Building fits; only redo changes the loop.
    QCOMPARE(loop->getStartFrame(), 1000);
    command.redo();
    QCOMPARE(loop->getStartFrame(), fittedStart);
    QCOMPARE(loop->getEndFrame(), fittedEnd);
    QCOMPARE(loop->getTempo(), 80.0f);
    // Every row, including the fall-back rows, ends with start before end.
    QVERIFY(loop->getStartFrame() < loop->getEndFrame());
}

void tst_LoopCommands::editLoopSwitchesValuesWithoutRefitting()
{
    const VideoLoopPtr loop = makeLoop("L1", 100, 200);
    const QString id = loop->getID();
    const VideoLoopPtr other = makeLoop("L2", 150, 300);
    place(loop);
    place(other);
    // The after set asks for end 250, but the other loop starts at 150, so it is fitted to 145
    // when the command is built.
    const VideoLoopPtr before(new VideoLoop(*loop));
    const VideoLoopPtr after(new VideoLoop(*loop));
    after->setEndFrame(250);
    after->setName("Verse");
    after->setLoopCount(3);
    after->setDelay(2);
    after->setVolume(40.0);
    after->setPitch(-2.0f);
    EditLoopCommand command(before, loop, after);

    // Three rounds, with the other loop moved each time, show the stored 145 is reused and not
    // fitted again.
    for (int round = 0; round < 3; ++round) {
        command.redo();
        QCOMPARE(loop->getStartFrame(), 100);
        QCOMPARE(loop->getEndFrame(), 145);
        QCOMPARE(loop->getName(), QStringLiteral("Verse"));
        QCOMPARE(loop->getLoopCount(), 3);
        QCOMPARE(loop->getDelay(), 2);
        QCOMPARE(loop->getVolume(), 40.0);
        QCOMPARE(loop->getPitch(), -2.0f);
        QCOMPARE(loop->getID(), id);
        // Moving the other loop in between does not fit the stored value again.
        other->setStartFrame(120);
        command.undo();
        QCOMPARE(loop->getStartFrame(), 100);
        QCOMPARE(loop->getEndFrame(), 200);
        QCOMPARE(loop->getName(), QStringLiteral("L1"));
        // 999 is the count a fresh loop carries, since makeLoop sets none and before was copied
        // from it.
        QCOMPARE(loop->getLoopCount(), 999);
        QCOMPARE(loop->getID(), id);
    }
    // The edit changes the loop in place and leaves it once in each list.
    QCOMPARE(copies(timeline()->getLoops(), loop), 1);
    QCOMPARE(copies(ruler()->getLoops(), loop), 1);
    QVERIFY(TW::test::logged("Edit loop redo. Current:"));
    QVERIFY(TW::test::logged("Edit loop undo. Current:"));
}

void tst_LoopCommands::editLoopKeepsStartOrder()
{
    const VideoLoopPtr a = makeLoop("L1", 10, 20);
    const VideoLoopPtr b = makeLoop("L2", 50, 60);
    const VideoLoopPtr c = makeLoop("L3", 90, 95);
    place(a);
    place(b);
    place(c);
    const VideoLoopPtr before(new VideoLoop(*a));
    const VideoLoopPtr after(new VideoLoop(*a));
    // Moving the first loop to 200–240 places it after the other two.
    after->setStartFrame(200);
    after->setEndFrame(240);
    EditLoopCommand command(before, a, after);

    command.redo();
    QCOMPARE(starts(timeline()->getLoops()), (QVector<int>{50, 90, 200}));
    QCOMPARE(timeline()->getLoops().constLast(), a);
    // Looking up by frame finds the loop at its new range and nothing at its old one, frame 15.
    QCOMPARE(timeline()->getLoopByFrame(220), a);
    QCOMPARE(timeline()->getLoopByFrame(15), VideoLoopPtr());
    QCOMPARE(timeline()->getLoops().size(), 3);

    command.undo();
    QCOMPARE(starts(timeline()->getLoops()), (QVector<int>{10, 50, 90}));
    // Undo moves it back to the front, still with three loops and no copy.
    QCOMPARE(timeline()->getLoops().constFirst(), a);
    QCOMPARE(timeline()->getLoops().size(), 3);
}

void tst_LoopCommands::playerForgetsRemovedLoop_data()
{
    // Each row is one way the loop the player is in can be removed or changed.
    QTest::addColumn<QString>("how");
    QTest::newRow("remove loop") << "remove";
    QTest::newRow("undo of the addition") << "undo add";
    QTest::newRow("remove all loops") << "remove all";
    QTest::newRow("edit loop") << "edit";
}

void tst_LoopCommands::playerForgetsRemovedLoop()
{
    QFETCH(QString, how);
    const QSharedPointer<MediaPlayer> player = m_controller->getMediaPlayer();
    QVERIFY(player);
    // The player is opened on the test media so that its clock handling sees the timeline's loops.
    player->openMedia(m_controller->getMedia());

    const VideoLoopPtr loop = makeLoop("L1", 25, 75);
    AddLoopCommand add(loop);
    add.redo();
    // The player enters the loop at frame 50 (2 s at 25 fps) and keeps a copy.
    QVERIFY(QMetaObject::invokeMethod(player.data(), "handleClock", Q_ARG(qint64, 2000000)));
    QVERIFY(player->getCurrentLoop());
    QCOMPARE(player->getCurrentLoop()->getID(), loop->getID());

    // All commands are built up front and only the one the row names runs, so building one alone
    // does not clear the player's loop.
    RemoveLoopCommand remove(loop);
    RemoveAllLoopsCommand removeAll;
    const VideoLoopPtr after(new VideoLoop(*loop));
    after->setLoopCount(1);
    // This edit only changes the loop count, yet running it is still expected to make the player
    // drop its current loop.
    EditLoopCommand edit(VideoLoopPtr(new VideoLoop(*loop)), loop, after);
    if (how == QLatin1String("remove"))
        remove.redo();
    else if (how == QLatin1String("undo add"))
        add.undo();
    else if (how == QLatin1String("remove all"))
        removeAll.redo();
    else
        edit.redo();
    QVERIFY(!player->getCurrentLoop());
    // Resets the player so later slots start with no media open in it.
    player->resetMedia();
}

void tst_LoopCommands::pushedThroughTheUndoStack()
{
    QUndoStack *stack = m_controller->getUndoStack();
    QVERIFY(stack);
    // The stack belongs to the controller and is shared by all slots, so it is emptied first.
    stack->clear();
    const VideoLoopPtr loop = timeline()->allocLoop(10, 40);
    // QUndoStack::push runs redo at once, so the loop is on the timeline before the removal is
    // pushed.
    stack->push(new AddLoopCommand(loop));
    stack->push(new RemoveLoopCommand(loop));
    QVERIFY(timeline()->getLoops().isEmpty());
    // Undo goes in reverse order: first the removal is undone, then the addition.
    stack->undo();
    QCOMPARE(timeline()->getLoops(), QVector<VideoLoopPtr>{loop});
    stack->undo();
    QVERIFY(timeline()->getLoops().isEmpty());
    // Redoing both again adds and then removes, leaving the timeline and the ruler empty.
    stack->redo();
    stack->redo();
    QVERIFY(timeline()->getLoops().isEmpty());
    QVERIFY(ruler()->getLoops().isEmpty());
    // Clearing deletes the commands left on the stack so later slots do not see them.
    stack->clear();
}

int main(int argc, char **argv)
{
    // The home folder is isolated before the application is built, so its settings do not touch
    // the user's own.
    test::isolateHome();
    Q_INIT_RESOURCE(resources);
    // The application must exist before qExec, since initTestCase reads it through
    // Application::instance().
    Application app(test::applicationArgc(), argv);
    tst_LoopCommands tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_LoopCommands.moc"
