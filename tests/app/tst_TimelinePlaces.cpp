// The search for the fragments a stretch of a track row shows: for edit
// lists of fragments of one frame or many, with gaps, with places that
// overlap by a frame of rounding, out of order, and rows from far narrower
// than the frames to far wider, it finds exactly the fragments a full scan
// finds (at least a pixel, or as many as asked, wide, meeting the stretch),
// in play order; and the first place that may reach a column leaves out
// only places that end before it.
#include "app/TimelinePlaces.h"
#include "ui/RulerGeometry.h"

#include <QtTest>

#include <random>

using namespace TW;

class tst_TimelinePlaces : public QObject
{
    Q_OBJECT
private slots:
    void findsWhatAFullScanFinds_data();
    void findsWhatAFullScanFinds();
    void emptyAndOutside();
};

namespace {

using Places = QVector<TimelinePlaces::Place>;

// Fragments of the given lengths (in frames) laid end to end from frame 0.
Places endToEnd(const QVector<int> &lengths)
{
    Places places;
    int start = 0;
    for (const int length : lengths) {
        places.append({start, length});
        start += length;
    }
    return places;
}

Places repeated(int count, const QVector<int> &lengths)
{
    QVector<int> all;
    for (int i = 0; i < count; ++i)
        all.append(lengths.at(i % lengths.size()));
    return endToEnd(all);
}

} // namespace

void tst_TimelinePlaces::findsWhatAFullScanFinds_data()
{
    QTest::addColumn<Places>("places");
    QTest::addColumn<int>("span");  // the row's pixels for the whole edit list
    QTest::addColumn<int>("least"); // the pixels a place must be wide

    const Places oneFrames = repeated(5000, {1});
    const Places mixed = repeated(3000, {1, 3, 2, 40, 1, 1});
    Places gaps = repeated(2000, {2});
    for (int i = 0; i < gaps.size(); ++i)
        gaps[i].start += (i / 7) * 5;
    // Rounding may make a place end a frame past the next one's start.
    Places overlapping = repeated(2000, {3});
    for (int i = 0; i < overlapping.size(); i += 3)
        overlapping[i].length += 1;
    // A long one under which short ones start (a project is never so, but
    // the search must not lose them).
    Places under = repeated(500, {1});
    under.prepend({0, 400});
    Places empties = repeated(1000, {0, 1, 0, 0, 2});
    Places shuffled = repeated(800, {1, 2});
    std::mt19937 random(7);
    std::shuffle(shuffled.begin(), shuffled.end(), random);

    for (const int least : {1, 16}) {
        for (const int span : {300, 1000, 4999, 5000, 20000, 400000}) {
            QTest::addRow("one-frame fragments, %d px, %d wide", span, least) << oneFrames << span << least;
            QTest::addRow("mixed lengths, %d px, %d wide", span, least) << mixed << span << least;
            QTest::addRow("gaps, %d px, %d wide", span, least) << gaps << span << least;
            QTest::addRow("overlapping by a frame, %d px, %d wide", span, least) << overlapping << span << least;
            QTest::addRow("short ones under a long one, %d px, %d wide", span, least) << under << span << least;
            QTest::addRow("empty fragments among them, %d px, %d wide", span, least) << empties << span << least;
            QTest::addRow("out of order, %d px, %d wide", span, least) << shuffled << span << least;
        }
    }
}

void tst_TimelinePlaces::findsWhatAFullScanFinds()
{
    QFETCH(Places, places);
    QFETCH(int, span);
    QFETCH(int, least);
    qint64 frames = 1;
    for (const auto &place : places)
        frames = std::max(frames, qint64(place.start) + place.length);
    const TimelinePlaces::XOf xOf = [&](qint64 frame) { return RulerGeometry::positionFromValue(frames, frame, span); };
    TimelinePlaces search;
    search.assign(places);
    QCOMPARE(search.size(), places.size());
    // Stretches at the start, in the middle, over the end, beyond it, one
    // pixel wide, and over the whole row.
    const int view = std::max(10, span / 7);
    const QVector<std::pair<int, int>> stretches{{-view / 2, view},          {span / 3, span / 3 + view},
                                                 {span - view, span + view}, {span + 5, span + view},
                                                 {span / 2, span / 2 + 1},   {-100, span + 100}};
    for (const auto &[left, right] : stretches) {
        QVector<int> expected;
        for (int i = 0; i < places.size(); ++i) {
            const int x = xOf(places.at(i).start);
            const int end = xOf(qint64(places.at(i).start) + places.at(i).length);
            if (end - x >= least && x < right && end > left)
                expected.append(i);
        }
        const QVector<int> found = search.within(xOf, left, right, least);
        QVERIFY2(found == expected, qPrintable(QStringLiteral("%1 to %2: %3 found, %4 expected")
                                                   .arg(left)
                                                   .arg(right)
                                                   .arg(found.size())
                                                   .arg(expected.size())));
        // Every place before the first that may touch the stretch ends
        // left of it: a visit of what the stretch shows from there misses
        // none.
        const int first = search.firstTouching(xOf, left);
        for (int position = 0; position < first; ++position) {
            const auto &place = search.inStartOrder(position);
            QVERIFY(xOf(qint64(place.start) + place.length) < left);
        }
        QVERIFY(first <= search.size());
    }
}

void tst_TimelinePlaces::emptyAndOutside()
{
    const TimelinePlaces::XOf xOf = [](qint64 frame) { return int(frame); };
    TimelinePlaces search;
    QVERIFY(search.within(xOf, 0, 100).isEmpty());
    search.assign(endToEnd({10, 10, 10}));
    QCOMPARE(search.within(xOf, 0, 100), (QVector<int>{0, 1, 2}));
    // A stretch of no width, or reversed, shows nothing.
    QVERIFY(search.within(xOf, 15, 15).isEmpty());
    QVERIFY(search.within(xOf, 20, 10).isEmpty());
    // Both edges: a place ending at the stretch's left edge is not in it,
    // one starting at its right edge neither.
    QCOMPARE(search.within(xOf, 10, 20), QVector<int>{1});
    search.clear();
    QCOMPARE(search.size(), 0);
    QVERIFY(search.within(xOf, 0, 100).isEmpty());
}

QTEST_GUILESS_MAIN(tst_TimelinePlaces)

#include "tst_TimelinePlaces.moc"
