// The timeline: loop order, lookups at the boundaries, names of new loops
// and bookmarks, shifts at the boundaries, and a lookup racing with edits.
#include "ModelFixtures.h"
#include "TestEnv.h"

#include "model/MediaTimeLine.h"

#include <QRandomGenerator>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <atomic>

using namespace TW;

namespace {

// Qt Test cases for MediaTimeLine: ordering and lookup of loops, removal and lookup of loops and
// bookmarks, names given to new loops and bookmarks, shifting and cutting frames, and lookups made
// from a second thread during edits. loop builds a loop from a start frame, an end frame and a
// name, and spans prints the timeline's loops in the order getLoops returns them, so the expected
// strings also check the order. Most cases build a fresh timeline, edit it and compare it as text.
// The cut cases also take a FrameState before cutting and must get the exact objects and frames
// back from restoreFrameState.
VideoLoopPtr loop(int start, int end, const QString &name = QString())
{
    VideoLoopPtr l(new VideoLoop);
    l->setStartFrame(start);
    l->setEndFrame(end);
    l->setName(name);
    return l;
}

// Each loop prints as [start,end], separated by blanks; a timeline with no loops gives an empty
// string.
QString spans(const MediaTimeLine &timeline)
{
    QStringList parts;
    for (const auto &l : timeline.getLoops())
        parts << QStringLiteral("[%1,%2]").arg(l->getStartFrame()).arg(l->getEndFrame());
    return parts.join(' ');
}

} // namespace

class MediaTimeLineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TW::test::isolateHome();
        TW::test::quietDebugOutput();
    }

    void fresh()
    {
        MediaTimeLine t;
        QCOMPARE(t.getLoopCount(), 0);
        QVERIFY(t.getMarkers().isEmpty());
        QCOMPARE(t.getBookmarksCreated(), 0);
        QCOMPARE(t.getLoopsCreated(), 0);
        QVERIFY(!t.isVideoLocked());
        QVERIFY(!t.isAudioLocked());
        QVERIFY(t.isVideoPlayable());
        QVERIFY(t.isAudioPlayable());
    }

    void loopsKeptInStartOrder()
    {
        MediaTimeLine one;
        one.addLoop(loop(300, 310));
        one.addLoop(loop(100, 110));
        one.addLoop(loop(200, 210));
        // A null loop is skipped, both here and within the list given to addLoops.
        one.addLoop({});
        QCOMPARE(spans(one), QStringLiteral("[100,110] [200,210] [300,310]"));

        MediaTimeLine many;
        many.addLoops({loop(300, 310), {}, loop(100, 110), loop(200, 210)});
        QCOMPARE(spans(many), QStringLiteral("[100,110] [200,210] [300,310]"));

        // getLoops hands back a copy, so appending to it leaves the timeline at three loops.
        auto copy = many.getLoops();
        copy.append(loop(1, 2));
        QCOMPARE(many.getLoopCount(), 3);
    }

    // With loops [200,400] and [100,300], both ends of a loop count as inside it, and where both
    // loops cover a frame the one that starts earliest is found: 250 gives [100,300], while 301
    // lies only in the second. An empty string means no loop is found.
    void loopByFrame_data()
    {
        QTest::addColumn<long>("frame");
        QTest::addColumn<QString>("found");
        QTest::newRow("before") << 99L << "";
        QTest::newRow("start") << 100L << "[100,300]";
        QTest::newRow("overlap: earliest start wins") << 250L << "[100,300]";
        QTest::newRow("end of the first") << 300L << "[100,300]";
        QTest::newRow("only the second") << 301L << "[200,400]";
        QTest::newRow("end of the second") << 400L << "[200,400]";
        QTest::newRow("after") << 401L << "";
    }
    void loopByFrame()
    {
        QFETCH(long, frame);
        QFETCH(QString, found);
        MediaTimeLine t;
        t.addLoop(loop(200, 400));
        t.addLoop(loop(100, 300));
        const auto l = t.getLoopByFrame(frame);
        // A null result is mapped to an empty QString so it can be compared with the empty
        // expected string.
        QCOMPARE(l ? QStringLiteral("[%1,%2]").arg(l->getStartFrame()).arg(l->getEndFrame()) : QString(), found);
    }

    void removeByObjectNotByValue()
    {
        MediaTimeLine t;
        const auto a = loop(10, 20);
        t.addLoop(a);
        // removeLoop matches by object, not by value: a copy carrying the same ID and frames
        // leaves the original in place.
        t.removeLoop(VideoLoopPtr(new VideoLoop(*a))); // same id and values, other object
        QCOMPARE(t.getLoopCount(), 1);
        QCOMPARE(t.getLoopByID(a->getID()), a);
        // Removing a null loop changes nothing.
        t.removeLoop({});
        t.removeLoop(a);
        QCOMPARE(t.getLoopCount(), 0);
        QVERIFY(!t.getLoopByID(a->getID()));
    }

    void loopNames()
    {
        MediaTimeLine t;
        // allocLoop names the loop L plus the smallest number no loop name uses, but does not add
        // it. With L1, L2 and L4 held, the next name is L3, and "intro" blocks nothing. A new
        // loop's count is 999.
        QCOMPARE(t.allocLoop(1, 2)->getName(), QStringLiteral("L1"));
        t.addLoop(loop(1, 2, "L1"));
        t.addLoop(loop(3, 4, "L2"));
        t.addLoop(loop(5, 6, "L4"));
        t.addLoop(loop(7, 8, "intro"));
        const auto next = t.allocLoop(30, 40);
        QCOMPARE(next->getName(), QStringLiteral("L3"));
        QCOMPARE(next->getStartFrame(), 30);
        QCOMPARE(next->getEndFrame(), 40);
        QCOMPARE(next->getLoopCount(), 999);
        QCOMPARE(t.getLoopCount(), 4); // not added
        t.addLoop(next);
        // Once L3 is added, L1 to L4 are all held, so L5 comes next.
        QCOMPARE(t.allocLoop(0, 1)->getName(), QStringLiteral("L5"));
        // Names of the other kind do not count.
        MediaTimeLine crossed;
        crossed.addLoop(loop(0, 1, "M1"));
        VideoMarkerPtr m(new VideoMarker(5));
        m->setName("L1");
        crossed.addMarker(m);
        // A bookmark called L1 does not block loop L1, and a loop called M1 does not block
        // bookmark M1.
        QCOMPARE(crossed.allocLoop(2, 3)->getName(), QStringLiteral("L1"));
        QCOMPARE(crossed.allocBookmark(6)->getName(), QStringLiteral("M1"));
    }

    void bookmarkNames()
    {
        MediaTimeLine t;
        VideoMarkerPtr m2(new VideoMarker(500));
        m2->setName("M2");
        t.addMarker(m2);
        // allocBookmark gives null when a marker already sits on that frame.
        QVERIFY(!t.allocBookmark(500));
        const auto m = t.allocBookmark(501);
        // M1 is free because only M2 is held; as with loops, the new bookmark is not added, so the
        // count stays 1 and frame 501 finds nothing.
        QCOMPARE(m->getName(), QStringLiteral("M1"));
        QCOMPARE(m->getFrame(), quint64(501));
        QCOMPARE(t.getMarkers().size(), 1);
        QCOMPARE(t.getMarkerByFrame(500), m2);
        QVERIFY(!t.getMarkerByFrame(501));
        QCOMPARE(t.getMarkerByID(m2->getID()), m2);
        // Adding a null marker and removing one that was never added both leave the single marker
        // in place.
        t.addMarker({});
        t.removeMarker(m);
        QCOMPARE(t.getMarkers().size(), 1);
        t.removeMarker(m2);
        QVERIFY(t.getMarkers().isEmpty());
    }

    // A new loop or bookmark takes the smallest number no name of its kind
    // spells as the program writes it; other spellings leave it free.
    void newNames_data()
    {
        QTest::addColumn<QStringList>("held"); // what follows "L" in the loops' names and "M" in the bookmarks'
        QTest::addColumn<QString>("next");
        QTest::newRow("none") << QStringList{} << "1";
        QTest::newRow("a gap") << QStringList{"1", "2", "4"} << "3";
        // Only the exact decimal text of a number blocks it: a leading zero, a sign, blanks, a
        // suffix, zero, a negative number, an empty string and a letter all leave 1 free.
        QTest::newRow("other spellings") << QStringList{"01", "+1", " 1", "1 ", "1x", "0", "-1", "", "x"} << "1";
        // A number far too large for any integer type blocks nothing, so with 2 and 3 held, 1
        // stays free.
        QTest::newRow("beyond the count") << QStringList{"2", "99999999999999999999", "3"} << "1";
        QStringList run;
        for (int n = 1; n <= 2000; ++n)
            run << QString::number(n);
        // With every number from 1 to 2000 held, the next free number is 2001, one past the number
        // of names.
        QTest::newRow("every number up to the count") << run << "2001";
        std::reverse(run.begin(), run.end());
        run.removeAll("1500");
        // The same run reversed and missing 1500 still yields 1500, so the order of the names does
        // not matter.
        QTest::newRow("all but one, in another order") << run << "1500";
    }
    void newNames()
    {
        QFETCH(QStringList, held);
        QFETCH(QString, next);
        MediaTimeLine t;
        for (int i = 0; i < held.size(); ++i) {
            // Each held string names both a loop and a bookmark. The bookmarks sit on frames 0 to
            // size-1, so no two share a frame.
            t.addLoop(loop(i, i + 1, "L" + held.at(i)));
            VideoMarkerPtr m(new VideoMarker(quint32(i)));
            m->setName("M" + held.at(i));
            t.addMarker(m);
        }
        QCOMPARE(t.allocLoop(0, 1)->getName(), "L" + next);
        // Frame held.size() lies past every bookmark, so allocBookmark cannot return null here for
        // an occupied frame.
        QCOMPARE(t.allocBookmark(int(held.size()))->getName(), "M" + next);
    }

    // Each row holds one loop shifted at frame 100. A loop ending at or before 100 stays put. One
    // that contains 100 and ends after it keeps its start and only moves its end; this includes a
    // loop starting exactly at 100. A loop starting after 100 moves whole. For the last row, 110 -
    // 30 gives 80, before the start 90, and [90,80] is kept as it is.
    void shiftLoops_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("result");
        QTest::newRow("ends before") << 50 << 80 << qint64(50) << "[50,80]";
        QTest::newRow("ends at the position") << 50 << 100 << qint64(50) << "[50,100]";
        QTest::newRow("straddles: grows") << 50 << 150 << qint64(50) << "[50,200]";
        QTest::newRow("starts at the position") << 100 << 150 << qint64(50) << "[100,200]";
        QTest::newRow("after: moves whole") << 120 << 150 << qint64(50) << "[170,200]";
        QTest::newRow("after, backwards") << 120 << 150 << qint64(-30) << "[90,120]";
        QTest::newRow("straddles, shrinks past its start") << 90 << 110 << qint64(-30) << "[90,80]";
    }
    void shiftLoops()
    {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(qint64, amount);
        QFETCH(QString, result);
        MediaTimeLine t;
        t.addLoop(loop(start, end));
        t.shiftLoops(100, amount);
        QCOMPARE(spans(t), result);
    }

    void shiftBookmarks()
    {
        MediaTimeLine t;
        VideoMarkerPtr at(new VideoMarker(100)), after(new VideoMarker(101));
        t.addMarker(at);
        t.addMarker(after);
        // A bookmark exactly on the shift frame stays, and only later ones move: 101 plus 50 gives
        // 151.
        t.shiftBookmarks(100, 50);
        QCOMPARE(at->getFrame(), quint64(100));
        QCOMPARE(after->getFrame(), quint64(151));
    }

    // Cutting frames 100 .. 200 out, as deleting that span of the recording.
    void cutFramesLoops_data()
    {
        // Cutting 100 to 200 removes 100 frames. A loop that covers the span loses that much, so
        // [50,250] becomes [50,150]. A loop that starts inside the span starts at 100 and its end
        // moves back, so [150,250] becomes [100,150]. A loop lying within the span, ends included,
        // is removed.
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("result");
        QTest::newRow("before") << 10 << 50 << "[10,50]";
        QTest::newRow("ends at the span's start") << 50 << 100 << "[50,100]";
        QTest::newRow("ends inside: cut at the start") << 50 << 150 << "[50,100]";
        QTest::newRow("covers the span: shrinks by it") << 50 << 250 << "[50,150]";
        QTest::newRow("starts inside: starts at the cut") << 150 << 250 << "[100,150]";
        QTest::newRow("starts at the span's end: moves") << 200 << 250 << "[100,150]";
        QTest::newRow("after: moves whole") << 300 << 350 << "[200,250]";
        QTest::newRow("wholly inside: removed") << 120 << 180 << "";
        QTest::newRow("the span itself: removed") << 100 << 200 << "";
    }
    void cutFramesLoops()
    {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, result);
        MediaTimeLine t;
        const VideoLoopPtr l = loop(start, end);
        t.addLoop(l);
        // The state is taken before the cut so restoreFrameState must bring back both the removed
        // loop and the original frames.
        const MediaTimeLine::FrameState before = t.getFrameState();
        QVector<VideoLoopPtr> removedLoops;
        QVector<VideoMarkerPtr> removedBookmarks;
        t.cutFrames(100, 200, &removedLoops, &removedBookmarks);
        QCOMPARE(spans(t), result);
        // The loop is reported as removed exactly when it has left the timeline.
        QCOMPARE(removedLoops.isEmpty(), !result.isEmpty());
        t.restoreFrameState(before);
        // The restored timeline must hold the same object that was added, with its old start and
        // end.
        QCOMPARE(t.getLoops(), QVector<VideoLoopPtr>{l});
        QCOMPARE(l->getStartFrame(), start);
        QCOMPARE(l->getEndFrame(), end);
    }

    void cutFramesBookmarks_data()
    {
        // A bookmark on either end of the span is kept: one at 200 lands on 100. One strictly
        // inside is removed, and later ones move back by 100, so 500 becomes 400.
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("result"); // -1: removed
        QTest::newRow("before") << 50 << 50;
        QTest::newRow("at the span's start") << 100 << 100;
        QTest::newRow("inside") << 150 << -1;
        QTest::newRow("at the span's end") << 200 << 100;
        QTest::newRow("after") << 500 << 400;
        QTest::newRow("near the old end") << 950 << 850;
    }
    void cutFramesBookmarks()
    {
        QFETCH(int, frame);
        QFETCH(int, result);
        MediaTimeLine t;
        const VideoMarkerPtr m(new VideoMarker(frame));
        t.addMarker(m);
        const MediaTimeLine::FrameState before = t.getFrameState();
        QVector<VideoMarkerPtr> removed;
        // The loop list is given as null because only bookmarks are checked here.
        t.cutFrames(100, 200, nullptr, &removed);
        if (result < 0) {
            QVERIFY(t.getMarkers().isEmpty());
            QCOMPARE(removed, QVector<VideoMarkerPtr>{m});
        } else {
            QCOMPARE(t.getMarkers(), QVector<VideoMarkerPtr>{m});
            QCOMPARE(m->getFrame(), quint64(result));
        }
        t.restoreFrameState(before);
        QCOMPARE(t.getMarkers(), QVector<VideoMarkerPtr>{m});
        QCOMPARE(m->getFrame(), quint64(frame));
    }

    // Random loops, bookmarks and spans: every cut matches the plain rule,
    // and cut, restore, cut again gives exactly the same timelines each time.
    void cutRestoreCutIsExact()
    {
        struct Item
        {
            bool isLoop;
            long long a, b;
        };
        // land maps a frame to its place after cutting first to last. Frames at or before first
        // stay, frames at or after last move back by last - first, and frames inside collapse onto
        // first. With 100 and 200, 50 stays 50, 250 becomes 150 and 150 becomes 100.
        auto land = [](long long f, long long first, long long last) {
            return f <= first ? f : (f >= last ? f - (last - first) : first);
        };
        for (int seq = 0; seq < 2000; ++seq) {
            // Each sequence seeds its own generator, so a failing sequence number rebuilds the
            // same timeline.
            QRandomGenerator rng(quint32(seq) * 2246822519u + 5);
            MediaTimeLine t;
            QVector<VideoLoopPtr> loops;
            QVector<VideoMarkerPtr> marks;
            const int total = 50 + int(rng.bounded(2000));
            const int loopCount = int(rng.bounded(6));
            const int markCount = int(rng.bounded(8));
            for (int i = 0; i < loopCount; ++i) {
                const int a = int(rng.bounded(total));
                // bounded(n) yields 0 to n-1, so each loop ends between a+1 and total and is never
                // empty.
                const VideoLoopPtr l = loop(a, a + 1 + int(rng.bounded(total - a)));
                loops << l;
                t.addLoop(l);
            }
            for (int i = 0; i < markCount; ++i) {
                const VideoMarkerPtr m(new VideoMarker(rng.bounded(total + 1)));
                marks << m;
                t.addMarker(m);
            }
            // The span is put in order and widened to one frame when both ends are equal, so it
            // always holds at least one frame.
            long long first = rng.bounded(total), last = rng.bounded(total + 1);
            if (first > last)
                std::swap(first, last);
            if (first == last)
                ++last;
            const QByteArray where = QByteArray("sequence ") + QByteArray::number(seq) + " cut " +
                                     QByteArray::number(first) + ".." + QByteArray::number(last);

            // Loops and markers are named by their place in the creation lists, so the very same
            // objects can be recognised after a restore.
            const auto describeAll = [&] {
                QStringList parts;
                for (const auto &l : t.getLoops())
                    parts << QStringLiteral("L%1[%2,%3]")
                                 .arg(loops.indexOf(l))
                                 .arg(l->getStartFrame())
                                 .arg(l->getEndFrame());
                for (const auto &m : t.getMarkers())
                    parts << QStringLiteral("M%1@%2").arg(marks.indexOf(m)).arg(m->getFrame());
                return parts.join(' ');
            };
            const QString original = describeAll();
            const MediaTimeLine::FrameState before = t.getFrameState();

            // The plain rule.
            QStringList expected;
            QVector<VideoLoopPtr> sortedLoops = t.getLoops();
            QVector<std::pair<VideoLoopPtr, std::pair<long long, long long>>> kept;
            for (const auto &l : sortedLoops) {
                const long long s = l->getStartFrame(), e = l->getEndFrame();
                // Loops lying within the span, both ends included, are dropped; every other loop
                // has both ends moved with land.
                if (s >= first && e <= last)
                    continue;
                kept.push_back({l, {land(s, first, last), land(e, first, last)}});
            }
            // The survivors are sorted by their new starts because the timeline keeps its loops in
            // start order.
            std::stable_sort(kept.begin(), kept.end(),
                             [](const auto &x, const auto &y) { return x.second.first < y.second.first; });
            for (const auto &k : kept)
                expected << QStringLiteral("L%1[%2,%3]")
                                .arg(loops.indexOf(k.first))
                                .arg(k.second.first)
                                .arg(k.second.second);
            for (const auto &m : marks) {
                const long long f = (long long)m->getFrame();
                // Only markers strictly inside the span are dropped, which matches the bookmark
                // table above.
                if (f > first && f < last)
                    continue;
                expected << QStringLiteral("M%1@%2").arg(marks.indexOf(m)).arg(land(f, first, last));
            }

            QVector<VideoLoopPtr> removedLoops;
            QVector<VideoMarkerPtr> removedMarks;
            t.cutFrames(first, last, &removedLoops, &removedMarks);
            const QString once = describeAll();
            // Loops starting on the same frame may come in either order.
            QStringList gotSorted = once.split(' ', Qt::SkipEmptyParts), wantSorted = expected;
            gotSorted.sort();
            wantSorted.sort();
            QVERIFY2(gotSorted == wantSorted,
                     (where + "\n got: " + once.toUtf8() + "\n want: " + expected.join(' ').toUtf8()).constData());
            // Every loop and marker must either stay in the timeline or be reported as removed,
            // with none lost or counted twice.
            QCOMPARE(removedLoops.size() + t.getLoopCount(), loopCount);
            QCOMPARE(removedMarks.size() + t.getMarkers().size(), markCount);

            t.restoreFrameState(before);
            QVERIFY2(describeAll() == original,
                     (where + "\n undo: " + describeAll().toUtf8() + "\n was: " + original.toUtf8()).constData());

            QVector<VideoLoopPtr> removedAgain;
            QVector<VideoMarkerPtr> removedMarksAgain;
            // A second cut after the restore must give the same timeline text and report the same
            // removed objects in the same order.
            t.cutFrames(first, last, &removedAgain, &removedMarksAgain);
            QVERIFY2(describeAll() == once, where.constData());
            QCOMPARE(removedAgain, removedLoops);
            QCOMPARE(removedMarksAgain, removedMarks);
        }
    }

    void lookupWhileEditing()
    {
        // The player looks loops up from another thread while the graphical
        // thread adds and removes them.
        MediaTimeLine t;
        // stop and found are atomics because the reader thread and the editing loop both use them.
        std::atomic<bool> stop{false};
        std::atomic<int> found{0};
        QThread *reader = QThread::create([&] {
            while (!stop) {
                if (t.getLoopByFrame(150))
                    ++found;
            }
        });
        reader->start();
        for (int i = 0; i < 20000; ++i) {
            // Loops start at i % 200 and span 100 frames, so those starting from 50 to 150 cover
            // frame 150. Only every third loop is kept, and clearLoops runs every 500 passes, so
            // the reader keeps finding and losing loops.
            const auto l = loop(i % 200, i % 200 + 100);
            t.addLoop(l);
            if (i % 3)
                t.removeLoop(l);
            if (i % 500 == 0)
                t.clearLoops();
        }
        // The reader is stopped and joined before it is deleted, because its lambda holds
        // references to t, stop and found on this stack frame.
        stop = true;
        reader->wait();
        delete reader;
        // Apart from finishing without a crash, the only check is that the reader saw at least one
        // loop.
        QVERIFY(found > 0);
    }
};

QTEST_GUILESS_MAIN(MediaTimeLineTest)
#include "tst_MediaTimeLine.moc"
