// Deleting a section through the controller on a real clip, with redo, undo
// and redo again, under every lock.
#include "EditFixture.h"

using namespace TW;
using namespace TW::test;

// Each test function gets a fresh fixture from init(), so every data row starts from the same
// clip, marks and empty undo stack.
class tst_EditDelete : public QObject, protected EditFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpCase(); }
    void init() { setUp(); }
    void cleanupTestCase() { tearDownCase(); }

    void deleteTable_data();
    void deleteTable();
    void deleteRedoUndoRedoIsExact();
    void deleteMovesThePlayPositionOutOfTheRange();
};

// Every combination of range and locks. With one track locked, the locked track's content stays as
// a fragment of its own, so the marks do not move. With both locked, nothing changes. In the
// middle row, the mark inside 200..300 goes and later ones keep their labels (M0 M1 M3 M4), and a
// loop straddling 200 is cut there.
void tst_EditDelete::deleteTable_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("videoLocked");
    QTest::addColumn<bool>("audioLocked");
    QTest::addColumn<QString>("edits");
    QTest::addColumn<QString>("marksAfter");
    const QString same = OriginalMarks;
    const QString startMarks = "L1[20,160] L2[180,220] L3[300,380] M1@50 M2@150 M3@250 M4@350";
    const QString middleMarks = "L0[20,80] L1[120,200] L2[200,220] L3[300,380] M0@50 M1@150 M3@250 M4@350";
    const QString endMarks = "L0[20,80] L1[120,260] L2[280,320] M0@50 M1@150 M2@250 M3@350";
    QTest::newRow("start, no lock") << 0 << 100 << false << false << "clip 100-D VA" << startMarks;
    QTest::newRow("start, video locked") << 0 << 100 << true << false << "clip 0-100 V- | clip 100-D VA" << same;
    QTest::newRow("start, audio locked") << 0 << 100 << false << true << "clip 0-100 -A | clip 100-D VA" << same;
    QTest::newRow("start, both locked") << 0 << 100 << true << true << "clip 0-D VA" << same;
    QTest::newRow("middle, no lock") << 200 << 300 << false << false << "clip 0-200 VA | clip 300-D VA" << middleMarks;
    QTest::newRow("middle, video locked")
        << 200 << 300 << true << false << "clip 0-200 VA | clip 200-300 V- | clip 300-D VA" << same;
    QTest::newRow("middle, audio locked")
        << 200 << 300 << false << true << "clip 0-200 VA | clip 200-300 -A | clip 300-D VA" << same;
    QTest::newRow("middle, both locked") << 200 << 300 << true << true << "clip 0-D VA" << same;
    // A last of -1 stands for the clip's end, which is only known once the fixture has loaded the
    // clip.
    QTest::newRow("end, no lock") << 400 << -1 << false << false << "clip 0-400 VA" << endMarks;
    QTest::newRow("end, video locked") << 400 << -1 << true << false << "clip 0-400 VA | clip 400-D V-" << same;
    QTest::newRow("end, audio locked") << 400 << -1 << false << true << "clip 0-400 VA | clip 400-D -A" << same;
    QTest::newRow("end, both locked") << 400 << -1 << true << true << "clip 0-D VA" << same;
}

void tst_EditDelete::deleteTable()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(bool, videoLocked);
    QFETCH(bool, audioLocked);
    QFETCH(QString, edits);
    QFETCH(QString, marksAfter);
    // For the end rows, 400..m_frames removes everything from frame 400 on.
    if (last < 0)
        last = m_frames;
    // Taken before the locks change, so undo can be checked against it.
    const QString original = editList();
    setLocks(videoLocked, audioLocked);
    select(first, last);
    m_controller->onDelete();
    // Only a delete with at least one unlocked track pushes a command.
    const bool pushed = !(videoLocked && audioLocked);
    QCOMPARE(stack()->count(), pushed ? 1 : 0);
    QCOMPARE(editList(), withEnd(edits));
    QCOMPARE(marks(), marksAfter);
    // Any lock keeps the duration, because the locked track still fills the range. For example,
    // the middle row with no lock is 300 - 200 = 100 frames shorter.
    const int shorter = videoLocked || audioLocked ? 0 : last - first;
    QCOMPARE(int(media()->getDuration().toFrameUnits(false)), m_frames - shorter);
    // The player must still be handed the same media object after the edit.
    QCOMPARE(m_controller->getMediaPlayer()->getMedia(), media());
    if (!pushed)
        return;
    // The ruler shows what the timeline holds.
    QCOMPARE(ruler()->getLoops().size(), timeline()->getLoopCount());
    QCOMPARE(ruler()->getBookmarks().size(), timeline()->getMarkers().size());
    // A shortening delete collapses the selection to its start. A delete under one lock leaves the
    // selection as it was.
    QCOMPARE(ruler()->getSelection(), shorter ? PairInt(first, first) : PairInt(first, last));

    // Undo selects the deleted range again, wherever the selection went since.
    select(0, 10);
    stack()->undo();
    QCOMPARE(editList(), original);
    QCOMPARE(marks(), QString(OriginalMarks));
    QCOMPARE(timeline()->getLoops(), m_loops);
    QCOMPARE(ruler()->getLoops().size(), m_loops.size());
    QCOMPARE(ruler()->getBookmarks().size(), m_bookmarks.size());
    QCOMPARE(ruler()->getSelection(), PairInt(first, last));
    QCOMPARE(int(media()->getDuration().toFrameUnits(false)), m_frames);

    // Redo after undo must give exactly the first delete's edit list and marks.
    stack()->redo();
    QCOMPARE(editList(), withEnd(edits));
    QCOMPARE(marks(), marksAfter);
}

// Random ranges, loops and bookmarks: redo, undo, redo through the stack
// gives the first redo's project again and undo gives the original back.
void tst_EditDelete::deleteRedoUndoRedoIsExact()
{
    // The seed comes from seq alone, so a failing sequence repeats on every run.
    for (int seq = 0; seq < 6; ++seq) {
        // Called by hand because all six sequences run inside one test function, and each needs
        // the fixture reset.
        init();
        QRandomGenerator rng(quint32(seq) * 2654435761u + 3);
        // Timeline, window and fixture list are emptied together so the later counts compare like
        // with like.
        timeline()->clearLoops();
        m_window->clearLoops();
        m_loops.clear();
        for (int i = 0; i < 5; ++i) {
            const int a = int(rng.bounded(m_frames));
            // bounded(n) gives 0 .. n-1, so the end lies in a+1 .. m_frames and a loop is never
            // empty.
            const VideoLoopPtr loop = timeline()->allocLoop(a, a + 1 + int(rng.bounded(m_frames - a)));
            timeline()->addLoop(loop);
            m_window->addLoop(loop);
            m_loops << loop;
        }
        for (int i = 0; i < 4; ++i) {
            const VideoMarkerPtr bookmark(new VideoMarker(rng.bounded(m_frames)));
            timeline()->addMarker(bookmark);
            m_window->addBookmark(bookmark);
            m_bookmarks << bookmark;
        }
        int first = int(rng.bounded(m_frames)), last = int(rng.bounded(m_frames));
        if (first > last)
            std::swap(first, last);
        // Equal ends are no selection and push nothing, so the round is skipped.
        if (first == last)
            continue;
        // Names the sequence in failure messages.
        const QByteArray where = QByteArray("sequence ") + QByteArray::number(seq);
        const QString originalEdits = editList(), originalMarks = marks();
        select(first, last);
        m_controller->onDelete();
        QCOMPARE(stack()->count(), 1);
        const QString edits = editList(), after = marks();
        stack()->undo();
        QVERIFY2(editList() == originalEdits, where.constData());
        QVERIFY2(marks() == originalMarks,
                 (where + ": " + marks().toUtf8() + " != " + originalMarks.toUtf8()).constData());
        stack()->redo();
        QVERIFY2(editList() == edits, where.constData());
        QVERIFY2(marks() == after, where.constData());
        // A second undo, after the redo, must restore the marks again and leave the loop and
        // bookmark counts whole.
        stack()->undo();
        QVERIFY2(marks() == originalMarks, where.constData());
        QCOMPARE(timeline()->getLoopCount(), m_loops.size());
        QCOMPARE(timeline()->getMarkers().size(), m_bookmarks.size());
    }
}

void tst_EditDelete::deleteMovesThePlayPositionOutOfTheRange()
{
    // The play position sits at the range's end. After the delete, it must land on the range's
    // start.
    moveTo(300);
    select(200, 300);
    m_controller->onDelete();
    QCOMPARE(m_window->getCurFrame(), 200);
}

int main(int argc, char **argv)
{
    isolateHome();
    Q_INIT_RESOURCE(resources);
    // The test's own arguments (test functions to run) are no files to open.
    int appArgc = 1;
    Application app(appArgc, argv);
    tst_EditDelete tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_EditDelete.moc"
