// Splitting, cutting and trimming of one fragment: which pieces come out,
// which objects are changed, and that copies are copies.
#include "ModelFixtures.h"
#include "TestEnv.h"

#include "model/MediaTrackUtils.h"

#include <QtTest>

using namespace TW;
using namespace TW::test;

namespace {

// start, end and timeline position in seconds, e.g. "10 35 100".
QString shape(const QSharedPointer<MediaTrackFragment> &f)
{
    // Each Time's unit count is divided by Second, so a fragment from 10 s to 35 s of its source
    // that sits at 100 s reads "10 35 100". QString::arg prints a double with no decimal point
    // when the value is whole, and the expected strings in the rows depend on that.
    return QStringLiteral("%1 %2 %3")
        .arg(double(f->startPosition.unitCount) / Second)
        .arg(double(f->endPosition.unitCount) / Second)
        .arg(double(f->timelinePosition.unitCount) / Second);
}

// A fragment from 10 s to 70 s of its source, at 100 s on the timeline, with
// non-default values in the fields no operation may change.
QSharedPointer<MediaTrackFragment> sample()
{
    // The source starts at 10 s, not 0. So every expected start and end differs from the offsets
    // passed in, and a row shows whether an operation measures from the fragment's start or from
    // the source's.
    auto f = fragment(QStringLiteral("src"), 10 * Second, 70 * Second, 100 * Second);
    f->repeatCount = 2;
    f->playVideo = false;
    f->volume = 40.0f;
    return f;
}

// Checks a copy in depth. It must be a different fragment object, hold a different track object
// with the same name, and carry equal values in the fields that sample() moves off their defaults,
// plus playAudio.
void checkCopyOf(const QSharedPointer<MediaTrackFragment> &copy, const QSharedPointer<MediaTrackFragment> &source)
{
    QVERIFY(copy != source);
    QVERIFY(copy->track != source->track);
    QCOMPARE(copy->track->getName(), source->track->getName());
    QCOMPARE(copy->repeatCount, source->repeatCount);
    QCOMPARE(copy->playVideo, source->playVideo);
    QCOMPARE(copy->playAudio, source->playAudio);
    QCOMPARE(copy->volume, source->volume);
}

} // namespace

class MediaTrackUtilsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        isolateHome();
        quietDebugOutput();
    }

    // The offset and length are in seconds from the fragment's start. The head and tail are
    // shape() strings.
    void cutInternal_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("length");
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("tail");
        // The cut runs from 10 + 20 = 30 s to 30 + 15 = 45 s of the source. The tail's timeline
        // place is 100 + 35 = 135. So the tail stays where it stood, and the cut span from 120 to
        // 135 on the timeline is left as a gap.
        QTest::newRow("middle") << 20.0 << 15.0 << "10 30 100"
                                << "45 70 135";
        // At offset 0 the head is empty (10 to 10). The tail begins at 10 + 15 = 25 s of the
        // source and at 100 + 15 = 115 on the timeline.
        QTest::newRow("offset 0: empty head") << 0.0 << 15.0 << "10 10 100"
                                              << "25 70 115";
        // A length of 40 from offset 20 reaches the source end at 70 s. The tail is then empty (70
        // to 70), placed at 100 + 60 = 160.
        QTest::newRow("to the end: empty tail") << 20.0 << 40.0 << "10 30 100"
                                                << "70 70 160";
    }
    void cutInternal()
    {
        QFETCH(double, offset);
        QFETCH(double, length);
        QFETCH(QString, head);
        QFETCH(QString, tail);
        const auto f = sample();
        // The operation takes unit counts, so the seconds from the row are scaled by Second first.
        // It returns a pair of new fragments.
        const auto pieces = MediaTrackUtils::cutInternalFragment(f, qint64(offset * Second), qint64(length * Second));
        QCOMPARE(shape(pieces.first), head);
        QCOMPARE(shape(pieces.second), tail);
        // The given fragment keeps its 10 to 70 span at 100 s. Both pieces are separate copies,
        // and neither is the fragment itself.
        QCOMPARE(shape(f), QStringLiteral("10 70 100"));
        QVERIFY(pieces.first != pieces.second);
        checkCopyOf(pieces.first, f);
        checkCopyOf(pieces.second, f);
    }

    void split_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("tail");
        // The split point is 10 + 25 = 35 s of the source. Both the head and the tail keep the
        // timeline place 100.
        QTest::newRow("middle") << 25.0 << "10 35 100"
                                << "35 70 100";
        // Splitting at either edge gives one empty piece. Here it is the head (10 to 10). In the
        // next row it is the tail (70 to 70).
        QTest::newRow("at 0") << 0.0 << "10 10 100"
                              << "10 70 100";
        QTest::newRow("at the end") << 60.0 << "10 70 100"
                                    << "70 70 100";
    }
    void split()
    {
        QFETCH(double, offset);
        QFETCH(QString, head);
        QFETCH(QString, tail);
        const auto f = sample();
        // This call shortens the given fragment in place and returns only the tail as a new
        // fragment. cutInternalFragment, by contrast, leaves its input as it was.
        const auto t = MediaTrackUtils::splitTrackNoCopy(f, qint64(offset * Second));
        QCOMPARE(shape(f), head); // the given fragment is the head
        QCOMPARE(shape(t), tail);
        checkCopyOf(t, f);
    }

    void clips_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<QString>("result");
        // Column a is the amount clipped. Column b is used only by clipMediaTrack, as the amount
        // taken off the end. Clipping 5 from the start gives 10 + 5 = 15.
        QTest::newRow("at start") << "clipTrackAtStart" << 5.0 << 0.0 << "15 70 100";
        // Clipping by the full 60 s duration leaves an empty fragment at the source end (70 to
        // 70). It is not refused.
        QTest::newRow("at start by the duration") << "clipTrackAtStart" << 60.0 << 0.0 << "70 70 100";
        QTest::newRow("at end") << "clipTrackAtEnd" << 5.0 << 0.0 << "10 65 100";
        // Clipping 60 from the end moves the end to 70 - 60 = 10, which gives an empty fragment at
        // the start.
        QTest::newRow("at end by the duration") << "clipTrackAtEnd" << 60.0 << 0.0 << "10 10 100";
        QTest::newRow("both") << "clipMediaTrack" << 5.0 << 10.0 << "15 60 100";
        // Offsets of 50 at each end of a 60 s fragment are applied with no check. The start
        // becomes 10 + 50 = 60 and the end 70 - 50 = 20, so they pass each other.
        QTest::newRow("both unchecked") << "clipMediaTrack" << 50.0 << 50.0 << "60 20 100";
    }
    void clips()
    {
        QFETCH(QString, operation);
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(QString, result);
        // Both offsets become unit counts once, so that the in-place call and the copying call get
        // the same values.
        const qint64 x = qint64(a * Second), y = qint64(b * Second);

        // In place: the given fragment changes.
        const auto inPlace = sample();
        // Copying: the given fragment stays, the copy changes.
        const auto source = sample();
        // Each branch runs the in-place form and the copying form of one operation on separate
        // samples. Their results can then be compared with each other and with the untouched
        // source.
        QSharedPointer<MediaTrackFragment> copy;
        if (operation == "clipTrackAtStart") {
            MediaTrackUtils::clipTrackAtStart(inPlace, x);
            copy = MediaTrackUtils::getClippedAtStartCopy(source, x);
        } else if (operation == "clipTrackAtEnd") {
            MediaTrackUtils::clipTrackAtEnd(inPlace, x);
            copy = MediaTrackUtils::getClippedAtEndCopy(source, x);
        } else {
            MediaTrackUtils::clipMediaTrack(inPlace, x, y);
            copy = MediaTrackUtils::clipMediaTrackCopy(source, x, y);
        }
        QCOMPARE(shape(inPlace), result);
        QCOMPARE(shape(copy), result);
        // The copying form must leave its source at the sample's original shape.
        QCOMPARE(shape(source), QStringLiteral("10 70 100"));
        checkCopyOf(copy, source);
    }

    void copyWithoutOffsetsEqualsSource()
    {
        const auto source = sample();
        // With zero offsets the copy has the source's shape, but it must still be a separate
        // object holding its own track.
        const auto copy = MediaTrackUtils::clipMediaTrackCopy(source, 0, 0);
        QCOMPARE(shape(copy), shape(source));
        checkCopyOf(copy, source);
    }
};

// QTEST_GUILESS_MAIN builds a main that runs without a GUI application. These operations need
// none.
QTEST_GUILESS_MAIN(MediaTrackUtilsTest)
#include "tst_MediaTrackUtils.moc"
