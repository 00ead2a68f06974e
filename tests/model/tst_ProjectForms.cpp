// The project's "media" element and the data-stream forms: round trips,
// tag names in any case, missing and unusable values, unknown elements,
// shared tracks, fragment volumes, clipboard bytes that are broken, and
// values from a project or the clipboard at and beyond the edges of what
// the program itself writes.
#include "ModelFixtures.h"
#include "TestEnv.h"
#include "TestMedia.h"

#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "core/TextLimits.h"
#include "model/ClipboardSegment.h"
#include "model/Media.h"
#include "model/MediaSegment.h"
#include "model/ProjectReader.h"

#include <QDomDocument>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace TW;
using namespace TW::test;

namespace {

// The parse result is ignored. If the text does not parse, the returned element is null and the
// test that uses it fails on its later checks.
QDomElement parse(QDomDocument &doc, const QString &xml)
{
    const auto result = doc.setContent(xml);
    Q_UNUSED(result);
    return doc.documentElement();
}

// A project with two sources, three fragments (two share a source), odd
// volumes and flags, two loops and two bookmarks.
QSharedPointer<Media> sampleProject()
{
    // Two sources of 10 s and 5 s give two fragments. The third fragment below adds 1 s, so the
    // media's duration is 16 s and the third fragment's place is 15 s.
    const auto media = mediaOf({{"/cache/a b.avi", 10 * Second}, {"/cache/c.avi", 5 * Second}});
    auto list = media->getTrackFragments();
    list.at(0)->volume = 35.5f;
    list.at(0)->repeatCount = 2;
    list.at(1)->playAudio = false;
    auto third = fragment("/cache/a b.avi", 2 * Second, 3 * Second);
    // Assigning the first fragment's track object, rather than building a new one for the same
    // file, makes the sharing that xmlRoundTrip checks survive a read.
    third->track = list.at(0)->track;
    list.append(third);
    media->replaceTrackFragments(list);
    // Fragment positions are recomputed after the list is replaced, so that the third fragment
    // follows the first two on the timeline.
    media->updateFragmentPositions();
    media->setFilePath("/projects/song.twp");

    const auto t = media->getTimeline();
    VideoLoopPtr l1(new VideoLoop);
    l1->setName("verse");
    // This loop starts at frame 300, after the allocated loop at frame 10. Because of that, the
    // allocated loop comes first in a written project and is the one named "L1".
    l1->setStartFrame(300);
    l1->setEndFrame(400);
    l1->setTempo(72.3f);
    l1->setPitch(-2.25f);
    l1->setLoopCount(4);
    l1->setDelay(3);
    l1->setVolume(80.25);
    t->addLoop(l1);
    t->addLoop(t->allocLoop(10, 20));
    VideoMarkerPtr m(new VideoMarker(77));
    // A non-ASCII name checks that text keeps its characters through both the XML and the stream
    // forms.
    m->setName(QStringLiteral("Prüfung"));
    t->addMarker(m);
    t->addMarker(t->allocBookmark(5));
    t->setBookmarksCreated(6);
    t->setLoopsCreated(9);
    t->setVideoLocked(true);
    t->setAudioPlayable(false);
    return media;
}

// Fragments and loops are compared as text through the fixtures' fragmentText and loopText.
// Bookmarks are compared by name and frame, and then the counters and the lock and play flags.
void compareProjects(const Media &read, const Media &written)
{
    QCOMPARE(read.getFilePath(), written.getFilePath());
    QCOMPARE(read.getDuration(), written.getDuration());
    const auto r = read.getTrackFragments(), w = written.getTrackFragments();
    QCOMPARE(r.size(), w.size());
    for (int i = 0; i < r.size(); ++i)
        QCOMPARE(fragmentText(*r.at(i)), fragmentText(*w.at(i)));
    const auto rt = read.getTimeline(), wt = written.getTimeline();
    QCOMPARE(rt->getLoopCount(), wt->getLoopCount());
    for (int i = 0; i < rt->getLoopCount(); ++i)
        QCOMPARE(loopText(*rt->getLoops().at(i)), loopText(*wt->getLoops().at(i)));
    QCOMPARE(rt->getMarkers().size(), wt->getMarkers().size());
    for (int i = 0; i < rt->getMarkers().size(); ++i) {
        QCOMPARE(rt->getMarkers().at(i)->getName(), wt->getMarkers().at(i)->getName());
        QCOMPARE(rt->getMarkers().at(i)->getFrame(), wt->getMarkers().at(i)->getFrame());
    }
    QCOMPARE(rt->getBookmarksCreated(), wt->getBookmarksCreated());
    QCOMPARE(rt->getLoopsCreated(), wt->getLoopsCreated());
    QCOMPARE(rt->isVideoLocked(), wt->isVideoLocked());
    QCOMPARE(rt->isVideoPlayable(), wt->isVideoPlayable());
    QCOMPARE(rt->isAudioLocked(), wt->isAudioLocked());
    QCOMPARE(rt->isAudioPlayable(), wt->isAudioPlayable());
}

// A whole project as the program writes it: the sample's media, with the
// repeat counts the program gives fragments, and default options.
QByteArray sampleProjectText()
{
    const auto media = sampleProject();
    // The reader refuses repeat counts other than 0 and 1, as the edge rows show. So the sample's
    // count of 2 is reset here, and the text stays a project the reader takes.
    for (const auto &f : media->getTrackFragments())
        f->repeatCount = 1;
    QDomDocument doc;
    QDomElement root = doc.createElement("tarnwell_project");
    // The root and its version attribute make the text a whole project that ProjectReader::read
    // accepts.
    root.setAttribute("version", 2);
    doc.appendChild(root);
    root.appendChild(media->toDomElement(doc, "media"));
    root.appendChild(OptionsHolder().toDomElement(doc, "options"));
    return doc.toByteArray(1);
}

// The sample project with one attribute of the first such element set;
// empty where the sample has no such element.
QByteArray sampleProjectWith(const QString &element, const QString &attribute, const QString &value)
{
    QDomDocument doc;
    if (!doc.setContent(sampleProjectText()))
        return QByteArray();
    // elementsByTagName searches in document order. So "start", "end" and "position" hit the first
    // fragment's children, and "loop" hits the loop that starts first, which is the allocated
    // "L1".
    QDomElement target = doc.elementsByTagName(element).at(0).toElement();
    if (target.isNull())
        return QByteArray();
    target.setAttribute(attribute, value);
    return doc.toByteArray(1);
}

// Bytes of a segment of one fragment of 300 ms over the file, with the
// fragment's values as given; length -1 makes the segment as long as its
// fragment, count 0 leaves it without one.
// A volume beyond a float's range (which the stream carries as a double)
// is put in place of a stand-in the fragment writes.
QByteArray segmentBytes(const QString &file, int repeat, double volume, int index, qint64 length = -1, int count = 1)
{
    const bool beyondFloat = std::isfinite(volume) && std::fabs(volume) > double(std::numeric_limits<float>::max());
    constexpr float StandIn = 123.25f;
    MediaSegment segment;
    // A length of 300000 units, 300 ms, equals the one fragment's span, so the default segment is
    // consistent.
    segment.length = Time(length < 0 ? 300000 : length);
    if (count > 0) {
        auto f = fragment(file, 0, 300000);
        f->repeatCount = repeat;
        f->volume = beyondFloat ? StandIn : float(volume);
        // The source is set again so that the row's audio index reaches the stream. The file is
        // used as its own original name.
        f->track->setSource(file, index, file);
        segment.addTrack(f);
    }
    QByteArray bytes = segment.toByteArray();
    if (beyondFloat) {
        auto doubleBytes = [](double value) {
            QByteArray out;
            QDataStream stream(&out, QIODevice::WriteOnly);
            stream << value;
            return out;
        };
        // Written once, else no bytes (and the row fails).
        const QByteArray standIn = doubleBytes(StandIn);
        if (bytes.count(standIn) != 1)
            return QByteArray();
        bytes.replace(standIn, doubleBytes(volume));
    }
    return bytes;
}

QStringList childTags(const QDomElement &e)
{
    QStringList tags;
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        tags << c.tagName();
    return tags;
}

// Why a paste of the clipboard's bytes would be refused, as the paste
// checks them: the form first, then the files it names, loaded; empty when
// it would be taken.
QString pasteProblem(const QByteArray &bytes)
{
    // read() checks only the bytes, and tracksProblem() is checked only after every named source
    // has been loaded. This is the same order in which a paste refuses: values first, then files.
    ClipboardSegment form;
    QString problem;
    if (!form.read(bytes, &problem))
        return problem;
    QList<QSharedPointer<MediaTrack>> tracks;
    for (const ClipboardSegment::Source &source : form.sources())
        tracks.append(ClipboardSegment::loadTrack(source));
    return form.tracksProblem(tracks);
}

} // namespace

class ProjectFormsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // This is the path of the one-second stereo video that initTestCase makes in m_dir. The
    // clipboard tests need a real file because reading a segment opens every file it names.
    QString m_clip;

private slots:
    void initTestCase()
    {
        isolateHome();
        quietDebugOutput();
        // The clip lasts 1 s. The clipboard time rows rely on that length for "to the file's end"
        // and "an hour of the file".
        m_clip = TestMedia::make(TestMedia::VideoStereo, m_dir.path(), 1.0);
        QVERIFY(!m_clip.isEmpty());
    }
    // Some tests set the project tempo or pitch on the shared OptionsHolder. Resetting it before
    // each test keeps one test's values from leaking into the defaults that the next one reads.
    void init() { Singleton<OptionsHolder>::instance()->reset(); }

    void xmlRoundTrip()
    {
        const auto written = sampleProject();
        QDomDocument doc;
        QDomElement root = doc.createElement("tarnwell_project");
        doc.appendChild(root);
        const QDomElement element = written->toDomElement(doc, "media");
        root.appendChild(element);

        // The media element's children must come in this order. The checks below then look up each
        // child by its tag.
        QCOMPARE(childTags(element), QStringList({"file", "duration", "info", "timeline", "tracks"}));
        QCOMPARE(childTags(element.firstChildElement("timeline")), QStringList({"loops", "markers"}));
        const QDomElement first = element.firstChildElement("tracks").firstChildElement();
        QCOMPARE(first.tagName(), QStringLiteral("track_fragment"));
        QCOMPARE(childTags(first), QStringList({"start", "end", "position", "track"}));
        QCOMPARE(first.attribute("play_video"), QStringLiteral("1"));
        QCOMPARE(first.firstChildElement("track").attribute("orig_name"), QStringLiteral("/cache/a b.avi"));
        const QDomElement loop = element.firstChildElement("timeline").firstChildElement("loops").firstChildElement();
        // The loops are written sorted by start. So the loop at frame 10 comes before "verse" at
        // 300, even though "verse" was added first.
        QCOMPARE(loop.attribute("start"), QStringLiteral("10")); // loops in start order
        const QDomElement verse = loop.nextSiblingElement();
        // The float 72.3f is written as "72.3", the shortest text that reads back to the same
        // float. It is not written as its full binary expansion.
        QCOMPARE(verse.attribute("tempo"), QStringLiteral("72.3"));
        QCOMPARE(verse.attribute("pitch"), QStringLiteral("-2.25"));
        QCOMPARE(first.attribute("volume"), QStringLiteral("35.5"));
        QCOMPARE(element.firstChildElement("timeline").attribute("video_locked"), QStringLiteral("1"));

        // Through text, as a saved file goes.
        QDomDocument reread;
        // Reparsing the indented text checks that the reader does not depend on the in-memory DOM
        // and copes with the whitespace a saved file holds.
        QVERIFY(bool(reread.setContent(doc.toString(1))));
        Media read;
        QVERIFY(read.fromDomElement(reread.documentElement().firstChildElement("media"), false));
        compareProjects(read, *written);
        // Fragments naming the same file share one track object.
        const auto r = read.getTrackFragments();
        // The first and third fragments name the same file and come back sharing one track object.
        // The second, a different file, gets its own.
        QCOMPARE(r.at(0)->track, r.at(2)->track);
        QVERIFY(r.at(0)->track != r.at(1)->track);
        // Reading XML does not open the media files, unlike reading clipboard bytes, where each
        // track comes back loaded.
        QVERIFY(!r.at(0)->track->isLoaded());
    }

    void tagsInAnyCaseAndUnknownElements()
    {
        QDomDocument doc;
        // Tag names are matched in any case, and unknown elements anywhere are skipped. Any child
        // of <tracks> is read as a fragment and any child of <loops> as a loop, whatever its tag.
        const auto element = parse(doc, R"(
            <Media>
              <Something unknown="1"><tracks/></Something>
              <FILE path="/p.twp"/>
              <Duration units="7000000"/>
              <INFO/>
              <TimeLine Video_Locked="1" audio_locked="1">
                <Loops><whatever start="5" end="9"/><loop start="1" end="2"/></Loops>
                <MARKERS><m frame="3" name="x"/></MARKERS>
                <comment/>
              </TimeLine>
              <Tracks>
                <anything repeat="3">
                  <Start units="1000000"/><END units="4000000"/><Position units="0"/>
                  <Track name="/x.avi" index="1" orig_name="/x.mp4"/>
                  <extra units="5"/>
                </anything>
                <TRACK_FRAGMENT>
                  <end units="2000000"/>
                  <track name="/x.avi" Index="7"/>
                </TRACK_FRAGMENT>
              </Tracks>
            </Media>)");
        Media media;
        QVERIFY(media.fromDomElement(element, false));
        QCOMPARE(media.getFilePath(), QStringLiteral("/p.twp"));
        QCOMPARE(media.getDuration(), Time(7000000));
        const auto t = media.getTimeline();
        QVERIFY(t->isAudioLocked());
        // Video_Locked does not match video_locked, so the video lock stays at its default. The
        // lowercase audio_locked is read.
        QVERIFY(!t->isVideoLocked()); // attribute names are exact
        QCOMPARE(t->getLoopCount(), 2);
        QCOMPARE(t->getLoops().at(0)->getStartFrame(), 5); // file order kept
        QCOMPARE(t->getLoops().at(1)->getStartFrame(), 1);
        QCOMPARE(t->getMarkers().size(), 1);
        QCOMPARE(t->getMarkers().at(0)->getFrame(), quint64(3));
        const auto f = media.getTrackFragments();
        QCOMPARE(f.size(), 2);
        QCOMPARE(fragmentText(*f.at(0)), QStringLiteral("/x.avi|/x.mp4|1 1000000 4000000 0 3 11 100"));
        // Sharing goes by the track's name alone. The second fragment has another Index and no
        // orig_name, yet it still gets the first fragment's track object.
        QCOMPARE(f.at(1)->track, f.at(0)->track); // same name: shared
        QCOMPARE(f.at(1)->endPosition, Time(2000000));
    }

    void missingAttributesKeepDefaults()
    {
        // A loop that gives no tempo takes the project tempo, which this sets to 90. The loopText
        // below shows that 90.
        Singleton<OptionsHolder>::instance()->setProjectTempo(90);
        QDomDocument doc;
        const auto element = parse(doc, R"(
            <media>
              <timeline><loops><loop/><loop count="x" tempo="fast"/></loops><markers><marker/></markers></timeline>
              <tracks><track_fragment/></tracks>
            </media>)");
        Media media;
        // fromDomElement still keeps the fragment and every other value it read. The false result
        // only reports that something could not be used.
        QVERIFY(!media.fromDomElement(element, false)); // a fragment without an end plays nothing known
        QCOMPARE(media.getDuration(), Time(0));         // without a duration: the fragments' own, none here
        const auto loops = media.getTimeline()->getLoops();
        // The loop with no attributes takes the project tempo of 90. The loop count of 999 in this
        // text is the value a loop gets when it gives none.
        QCOMPARE(loopText(*loops.at(0)), QStringLiteral(" -1 -1 90 0 999 -1 100"));
        // Reading one element with fromDomElement turns non-numbers such as "x" and "fast" into 0.
        // ProjectReader::read refuses the same texts, as textsThatAreNoNumbersRefused shows.
        QCOMPARE(loops.at(1)->getLoopCount(), 0);
        QCOMPARE(loops.at(1)->getTempo(), 0.0f);
        QCOMPARE(media.getTimeline()->getMarkers().at(0)->getFrame(), quint64(0));
        const auto f = media.getTrackFragments().at(0);
        QCOMPARE(f->repeatCount, 1);
        QVERIFY(f->playVideo && f->playAudio);
        QCOMPARE(f->volume, 100.0f); // older files carry no volume
        QVERIFY(media.getTimeline()->isVideoPlayable());
    }

    void readingAppendsToWhatIsThere()
    {
        const auto written = sampleProject();
        QDomDocument doc;
        const auto element = written->toDomElement(doc, "media");
        Media media;
        // The same element is read twice into one Media. Nothing is cleared first, so a caller
        // must start from an empty Media.
        media.fromDomElement(element, false);
        media.fromDomElement(element, false);
        // The sample's 3 fragments and 2 loops are doubled to 6 and 4.
        QCOMPARE(media.getTrackFragments().size(), 6);
        QCOMPARE(media.getTimeline()->getLoopCount(), 4);
    }

    void unusableValues_data()
    {
        QTest::addColumn<QString>("fragment");
        QTest::addColumn<bool>("usable");
        // In these fragment rows, values are in units. A fragment with no start reads as starting
        // at 0, which is why "negative position" and "odd repeat and flags" need only an end.
        QTest::newRow("fine") << R"(<f><start units="0"/><end units="5"/></f>)" << true;
        QTest::newRow("end before start") << R"(<f><start units="9"/><end units="5"/></f>)" << false;
        QTest::newRow("negative start") << R"(<f><start units="-9"/><end units="5"/></f>)" << false;
        QTest::newRow("negative position") << R"(<f><end units="5"/><position units="-1"/></f>)" << false;
        QTest::newRow("not a number") << R"(<f><start units="zero"/><end units="5"/></f>)" << false;
        // fromDomElement accepts a repeat of -4 and a flag of 7. ProjectReader refuses repeats
        // other than 0 and 1 on top of it, as projectValuesAtTheEdges shows.
        QTest::newRow("odd repeat and flags") << R"(<f repeat="-4" play_video="7"><end units="5"/></f>)" << true;
        QTest::newRow("flag not a number") << R"(<f play_video="yes"><end units="5"/></f>)" << false;
    }
    void unusableValues()
    {
        QFETCH(QString, fragment);
        QFETCH(bool, usable);
        QDomDocument doc;
        const auto element =
            parse(doc, "<media><tracks>" + fragment +
                           "</tracks>"
                           R"(<timeline><loops><loop start="50" end="10"/></loops></timeline></media>)");
        Media media;
        QCOMPARE(media.fromDomElement(element, false), usable);
        // The fragment is kept even when the result is false, so the edits below run on what was
        // actually read.
        QCOMPARE(media.getTrackFragments().size(), 1);
        QCOMPARE(media.getTimeline()->getLoops().at(0)->getEndFrame(), 10);
        // Edits on what was read must not crash.
        media.updateFragmentPositions();
        media.getSegment(Time(0), Time(1));
        media.deleteSegment(Time(0), Time(3));
    }

    void loopAndBookmarkStreams()
    {
        const auto project = sampleProject();
        const auto t = project->getTimeline();
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            // The timeline is written in its own scope so that the stream is finished before the
            // bytes are read back.
            out << *t;
        }
        MediaTimeLine read;
        QDataStream in(bytes);
        in >> read;
        QCOMPARE(in.status(), QDataStream::Ok);
        // atEnd() after the read shows that reading used every byte written and no more.
        QVERIFY(in.atEnd());
        QCOMPARE(read.getLoopCount(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(loopText(*read.getLoops().at(i)), loopText(*t->getLoops().at(i)));
            // Each loop read from a stream gets a new ID. The IDs differ from the written ones
            // while all the other values match.
            QVERIFY(read.getLoops().at(i)->getID() != t->getLoops().at(i)->getID());
        }
        QCOMPARE(read.getMarkers().at(0)->getName(), QStringLiteral("Prüfung"));
        QCOMPARE(read.getLoopsCreated(), 9);
        QVERIFY(read.isVideoLocked());
        QVERIFY(!read.isAudioPlayable());

        // A loop's layout: name, two 32-bit frames, tempo and pitch and
        // volume as 8-byte numbers, count and delay.
        VideoLoop loop;
        loop.setName("");
        QByteArray one;
        {
            QDataStream out(&one, QIODevice::WriteOnly);
            out << loop;
        }
        // The empty name still takes a 4-byte length. The frames, count and delay take 4 bytes
        // each, and tempo, pitch and volume take 8 each, which makes 44 bytes.
        QCOMPARE(one.size(), 4 + 4 + 4 + 8 + 8 + 4 + 4 + 8);

        // Truncated: the timeline stays as it was.
        for (int n = 0; n < bytes.size(); ++n) {
            MediaTimeLine partial;
            QDataStream cut(bytes.left(n));
            cut >> partial;
            QVERIFY(cut.status() != QDataStream::Ok);
            QCOMPARE(partial.getLoopCount(), 0);
            QCOMPARE(partial.getMarkers().size(), 0);
        }
    }

    void clipboardRoundTripKeepsVolumes()
    {
        MediaSegment segment;
        segment.start = Time(2 * Second);
        segment.length = Time(700000);
        segment.setVolume(60); // the segment's own volume does not travel
        // The first fragment spans 300000 units and the second 400000, and together they make the
        // segment's length of 700000. A paste refuses a length that differs from the fragments'
        // sum.
        auto a = fragment(m_clip, 0, 300000, 2 * Second);
        a->volume = 25;
        a->playVideo = false;
        segment.addTrack(a);
        segment.addTrack(fragment(m_clip, 100000, 500000, 2300000));

        const QByteArray bytes = segment.toByteArray();
        MediaSegment pasted;
        QVERIFY(MediaSegment::fromByteArray(bytes, pasted));
        QCOMPARE(pasted.start, segment.start);
        QCOMPARE(pasted.length, segment.length);
        QCOMPARE(pasted.video, segment.video);
        // -1 is what a pasted segment reports for its own volume. The 60 set above is not carried.
        QCOMPARE(pasted.getVolume(), -1.0f);
        QCOMPARE(pasted.fragments.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(fragmentText(*pasted.fragments.at(i)), fragmentText(*segment.fragments.at(i)));
            QVERIFY(pasted.fragments.at(i)->track->isLoaded()); // reading opens the file
        }
        QCOMPARE(pasted.fragments.at(0)->volume, 25.0f);
    }

    void olderClipboardFormWithoutVolumes()
    {
        // Start, length, flags, one fragment without the volume field.
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            // The older form writes start, length, video and audio flags, and the fragment count,
            // with no volume anywhere. Each Time takes 8 bytes and each bool one.
            out << Time(0) << Time(400000) << true << false << qint32(1);
            // The fragment's fields are start, end, place, repeat, the play video and play audio
            // flags, the file name, the audio index and the original name. The segment length of
            // 400000 matches this fragment's span.
            out << Time(0) << Time(400000) << Time(0) << qint32(1) << true << false << m_clip << qint32(0) << m_clip;
        }
        MediaSegment pasted;
        QVERIFY(MediaSegment::fromByteArray(bytes, pasted));
        QCOMPARE(pasted.fragments.size(), 1);
        // A fragment read from the older form gets full volume, 100.
        QCOMPARE(pasted.fragments.at(0)->volume, 100.0f);
        QCOMPARE(pasted.fragments.at(0)->endPosition, Time(400000));
        // The segment's audio flag was written false and is read as such.
        QVERIFY(!pasted.audio);
    }

    // Times that no project can hold are refused as the project reader
    // refuses them (negative, reversed or beyond any media), and spans that
    // their file does not hold once it is loaded; each refusal names the
    // time, its value and why. What the program writes is taken: a span to
    // the file's very end, or a frame past it (a file probed a little
    // shorter than when the span was cut).
    void clipboardTimesOutOfRangeRefused_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("length"); // -1: the fragment's span
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<bool>("toFromFileEnd"); // to counts from the file's end
        QTest::addColumn<qint64>("at");
        QTest::addColumn<QString>("refusal"); // empty: pasted
        // Both huge values must be refused by the range check, not wrapped around. max minus 5
        // prints as 9223372036854775802 in the message.
        const qint64 huge = std::numeric_limits<qint64>::max() - 5;
        const qint64 most = std::numeric_limits<qint64>::max();
        // MaxTime is 30 days in units: 30 × 86400 × 1000000 = 2592000000000. Its last unit is
        // taken and the next one is refused.
        const qint64 days30 = MediaTrackFragment::MaxTime;
        const QString beyond30 = " (beyond 30 days, the longest time a project holds), which is out of range";
        QTest::newRow("ordinary") << qint64(0) << qint64(300000) << qint64(0) << qint64(300000) << false << qint64(0)
                                  << "";
        QTest::newRow("negative start") << qint64(-40000) << qint64(300000) << qint64(0) << qint64(300000) << false
                                        << qint64(0)
                                        << "the segment has the setting start=-40000 (below 0), which is out of range";
        QTest::newRow("negative length") << qint64(0) << qint64(-1000) << qint64(0) << qint64(300000) << false
                                         << qint64(0) << "the segment has the setting length=-1000 (below 0)";
        QTest::newRow("length huge") << qint64(0) << huge << qint64(0) << qint64(300000) << false << qint64(0)
                                     << "the segment has the setting length=9223372036854775802" + beyond30;
        QTest::newRow("fragment reversed")
            << qint64(0) << qint64(300000) << qint64(300000) << qint64(0) << false << qint64(0)
            << "fragment 1 has the setting end=0 (before its start, 300000), which is out of range";
        QTest::newRow("fragment negative") << qint64(0) << qint64(300000) << qint64(-300000) << qint64(0) << false
                                           << qint64(0) << "fragment 1 has the setting start=-300000 (below 0)";
        QTest::newRow("fragment at negative place")
            << qint64(0) << qint64(300000) << qint64(0) << qint64(300000) << false << qint64(-1)
            << "fragment 1 has the setting position=-1 (below 0)";
        QTest::newRow("fragment end huge") << qint64(0) << qint64(300000) << qint64(0) << huge << false << qint64(0)
                                           << "fragment 1 has the setting end=9223372036854775802" + beyond30;
        QTest::newRow("fragment end 2^63-1") << qint64(0) << qint64(300000) << qint64(0) << most << false << qint64(0)
                                             << "fragment 1 has the setting end=9223372036854775807" + beyond30;
        QTest::newRow("fragment end past 30 days") << qint64(0) << qint64(300000) << qint64(0) << days30 + 1 << false
                                                   << qint64(0) << "end=2592000000001" + beyond30;
        // The file is a clip of 1 s.
        QTest::newRow("to the file's end")
            << qint64(0) << qint64(-1) << qint64(0) << qint64(0) << true << qint64(0) << "";
        // The span runs from 0.5 s to 40000 units past the probed end. That is taken, because the
        // file's length as probed can fall a little short of the span that was cut.
        QTest::newRow("a frame past the file's end")
            << qint64(0) << qint64(-1) << qint64(500000) << qint64(40000) << true << qint64(0) << "";
        // An hour is within 30 days, so it passes the range check. It is refused only after the
        // file is loaded and its length is known.
        QTest::newRow("an hour of the file")
            << qint64(0) << qint64(-1) << qint64(0) << 3600 * Second << false << qint64(0)
            << "has the setting end=3600000000 (3600.000 s), beyond the end of "
               "its file at ";
        QTest::newRow("30 days of the file") << qint64(0) << qint64(-1) << qint64(0) << days30 << false << qint64(0)
                                             << "has the setting end=2592000000000 (2592000.000 s), beyond the end "
                                                "of its file at ";
        QTest::newRow("a span after the file's end")
            << qint64(0) << qint64(-1) << 3 * Second << 4 * Second << false << qint64(0)
            << "has the setting end=4000000 (4.000 s), beyond the end of its file at ";
    }
    void clipboardTimesOutOfRangeRefused()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, length);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(bool, toFromFileEnd);
        QFETCH(qint64, at);
        QFETCH(QString, refusal);
        // The clip's length is probed the same way the paste probes it, and must be about 1 s for
        // the rows to mean what they say.
        const Time fileLength = MediaTrack(m_clip, 0, m_clip).getDuration();
        QVERIFY(fileLength > Time(900000) && fileLength < Time(1100000));
        if (toFromFileEnd)
            to += fileLength.unitCount;
        MediaSegment segment;
        segment.start = Time(start);
        // A length of -1 becomes the fragment's own span, so that rows which test a fragment are
        // not refused for a mismatched length.
        segment.length = Time(length == -1 ? to - from : length);
        segment.addTrack(fragment(m_clip, from, to, at));
        const QByteArray bytes = segment.toByteArray();
        const QString problem = pasteProblem(bytes);
        QVERIFY2(refusal.isEmpty() ? problem.isEmpty() : problem.contains(refusal), qPrintable(problem));
        // A file's end is told as the probe gives it, with the file named.
        if (problem.contains("beyond the end of its file"))
            QVERIFY2(problem.startsWith(QStringLiteral("fragment 1 (of \"%1\")").arg(m_clip)) &&
                         problem.endsWith(QString::number(double(fileLength.unitCount) / 1e6, 'f', 3) + " s"),
                     qPrintable(problem));
        MediaSegment pasted;
        // The paste reader must agree with the checks. It takes exactly the bytes that
        // pasteProblem finds nothing wrong with, and it yields no fragments when it refuses.
        QCOMPARE(MediaSegment::fromByteArray(bytes, pasted), refusal.isEmpty());
        QCOMPARE(pasted.fragments.isEmpty(), !refusal.isEmpty());
    }

    // Bytes that are not one segment, and files that cannot be a source,
    // are refused with where the bytes fail or what the file is, naming
    // the value at fault.
    void brokenClipboardSaysWhy_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("why");
        const QString notOne = "not one well-formed segment: ";
        QTest::newRow("empty") << "empty" << notOne + "it is empty";
        // The fixed start of a segment is two 8-byte times and two 1-byte flags, 18 bytes, so
        // cutting at 10 ends inside it.
        QTest::newRow("cut in its start") << "cut 10"
                                          << notOne + "it ends within its start, length and switches (10 bytes, "
                                                      "where they take 18)";
        QTest::newRow("no count") << "cut 18" << notOne + "it ends before its count of fragments";
        QTest::newRow("count -1") << "count -1" << notOne + "its count of fragments is -1";
        // The count is positive, but the bytes that follow cannot hold that many fragments. So the
        // count is refused before anything is allocated for it.
        QTest::newRow("count 2^31-1") << "count 2147483647" << notOne + "it announces 2147483647 fragments, but only ";
        QTest::newRow("count 2, room for 1") << "count 2" << notOne + "fragment 2 of 2 ends within its times";
        // The file name's string begins at byte 56, after its 4-byte length at 52. Cutting at 70
        // ends inside the clip's path.
        QTest::newRow("cut in the file name")
            << "cut 70" << notOne + "fragment 1 of 1 gives its file name the length of ";
        // The name is stored as UTF-16 with 2 bytes to a character, so an odd byte length cannot
        // be a name.
        QTest::newRow("odd name length") << "namelength 7"
                                         << notOne + "fragment 1 of 1 gives its file name the odd length of 7 bytes";
        // 2147483632 is 0x7ffffff0, far past the few hundred bytes there are, so the length is
        // refused before it is used.
        QTest::newRow("name past the bytes") << "namelength 2147483632"
                                             << notOne + "fragment 1 of 1 gives its file name the length of "
                                                         "2147483632 bytes, but only ";
        QTest::newRow("bytes left over") << "extra 3" << notOne + "3 bytes follow its last fragment";
        QTest::newRow("no file named") << "name "
                                       << "fragment 1 names no file";
        QTest::newRow("missing file") << "name gone.avi"
                                      << "fragment 1 names \"%1/gone.avi\", which does not exist";
        QTest::newRow("a folder") << "name ."
                                  << "fragment 1 names \"%1/.\", which is a folder, not a recording";
        QTest::newRow("a device") << "name /dev/null"
                                  << "fragment 1 names \"/dev/null\", which is a device, not a recording";
    }
    void brokenClipboardSaysWhy()
    {
        QFETCH(QString, change);
        QFETCH(QString, why);
        // The word before the first space picks the change. The rest is its value, which may be
        // empty, as with "name ".
        const QString what = change.section(' ', 0, 0);
        const QString value = change.section(' ', 1);
        // A relative name is placed in the temporary folder, so the expected message gets that
        // folder's path in place of %1.
        if (what == "name" && !value.isEmpty() && !value.startsWith('/'))
            why = why.arg(m_dir.path());
        MediaSegment segment;
        segment.length = Time(300000);
        segment.addTrack(fragment(
            what == "name" ? (value.isEmpty() || value.startsWith('/') ? value : m_dir.filePath(value)) : m_clip, 0,
            300000));
        QByteArray bytes = segment.toByteArray();
        // QDataStream writes the number big-endian over the bytes at that offset. The device is
        // opened read-write so that the rest of the bytes stay as they are.
        const auto patch = [&bytes](qint64 at, quint32 number) {
            QDataStream out(&bytes, QIODevice::ReadWrite);
            out.device()->seek(at);
            out << number;
        };
        // The count sits after the 18-byte start, at 18. The file name's length sits at 18 + 4 +
        // 24 + 4 + 1 + 1 = 52, after the count, the three times, the repeat count and the two
        // flags.
        constexpr qint64 CountAt = 8 + 8 + 1 + 1, NameAt = CountAt + 4 + 3 * 8 + 4 + 1 + 1;
        if (what == "empty")
            bytes.clear();
        else if (what == "cut")
            bytes.truncate(value.toInt());
        else if (what == "count")
            patch(CountAt, quint32(value.toInt()));
        else if (what == "extra")
            bytes += QByteArray(value.toInt(), 'x');
        else if (what == "namelength")
            patch(NameAt, value.toUInt());
        ClipboardSegment form;
        QString problem;
        QVERIFY(!form.read(bytes, &problem));
        QVERIFY2(problem.startsWith(why), qPrintable(problem));
        // Messages are kept short, so that a value such as a huge length is stated by its number
        // and not by the bytes themselves.
        QVERIFY2(problem.size() < 300, qPrintable(problem));
    }

    void brokenClipboardRefused()
    {
        MediaSegment segment;
        segment.length = Time(300000);
        segment.addTrack(fragment(m_clip, 0, 300000));
        const QByteArray good = segment.toByteArray();
        // Without the trailing volume field the form is the older, valid one.
        const int olderForm = good.size() - 4 - 8;

        auto refused = [](const QByteArray &bytes) {
            MediaSegment target;
            target.start = Time(42);
            const bool ok = MediaSegment::fromByteArray(bytes, target);
            // A refusal must leave the target as it was. The start stays at 42 and no fragment is
            // added, so a failed paste changes nothing.
            return !ok && target.start == Time(42) && target.fragments.isEmpty();
        };
        for (int n = 0; n < good.size(); ++n) {
            if (n != olderForm)
                QVERIFY2(refused(good.left(n)), qPrintable(QString::number(n)));
        }
        QVERIFY(refused(good + QByteArray(3, 'x'))); // trailing bytes

        auto withCount = [&good](qint32 count) {
            QByteArray bytes = good;
            QDataStream patch(&bytes, QIODevice::ReadWrite);
            patch.device()->seek(8 + 8 + 1 + 1);
            patch << count;
            return bytes;
        };
        // 0x7fffffff is too many fragments for the bytes, -1 is negative, and 2 has room for only
        // one fragment. Each is refused.
        QVERIFY(refused(withCount(0x7fffffff)));
        QVERIFY(refused(withCount(-1)));
        QVERIFY(refused(withCount(2)));

        // A string length far past the end of the bytes.
        QByteArray hugeName = good;
        {
            QDataStream patch(&hugeName, QIODevice::ReadWrite);
            // This is the same offset of 52 as NameAt above: the file name's length field.
            patch.device()->seek(8 + 8 + 1 + 1 + 4 + 8 * 3 + 4 + 1 + 1);
            patch << quint32(0x7ffffff0);
        }
        QVERIFY(refused(hugeName));
        QVERIFY(refused(QByteArray()));
        // All-ones bytes give negative times and counts when read. A segment of them must be
        // refused like any other bad bytes.
        QVERIFY(refused(QByteArray(64, char(0xff))));
    }

    // Every value a project holds is read within what the program itself
    // writes: the edges are taken, anything beyond refuses the project with
    // a message naming the value and who holds it. Nothing is cut to fit.
    void projectValuesAtTheEdges_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("refusal"); // empty: taken
        // The longest name a loop or bookmark may have, MaxName, is taken. One character more is
        // reported as 32768 characters, so MaxName is 32767.
        const QString name(TextLimits::MaxName, QLatin1Char('n'));
        // The path has one slash plus MaxPath - 1 characters, which is MaxPath in all. One more is
        // reported as 4097 characters, so MaxPath is 4096.
        const QString path = "/" + QString(TextLimits::MaxPath - 1, QLatin1Char('p'));
        struct Row
        {
            const char *tag;
            const char *element;
            const char *attribute;
            QString value;
            QString refusal;
        };
        const Row rows[] = {
            {"fragment volume 200", "track_fragment", "volume", "200", ""},
            {"fragment volume 0", "track_fragment", "volume", "0", ""},
            {"fragment volume 200.5", "track_fragment", "volume", "200.5", "volume=200.5"},
            {"fragment volume -1", "track_fragment", "volume", "-1", "volume=-1"},
            {"fragment volume inf", "track_fragment", "volume", "inf", "volume=inf"},
            {"fragment volume nan", "track_fragment", "volume", "nan", "volume=nan"},
            {"fragment volume 1e30", "track_fragment", "volume", "1e30", "volume=1e+30"},
            {"fragment repeat 0", "track_fragment", "repeat", "0", ""},
            {"fragment repeat 2", "track_fragment", "repeat", "2", "repeat=2"},
            {"fragment repeat -5", "track_fragment", "repeat", "-5", "repeat=-5"},
            {"fragment repeat 2^31-1", "track_fragment", "repeat", "2147483647", "repeat=2147483647"},
            {"fragment repeat past 32 bits", "track_fragment", "repeat", "99999999999", "repeat=99999999999"},
            {"audio index 999", "track", "index", "999", ""},
            {"audio index 1000", "track", "index", "1000", "index=1000"},
            {"audio index -1", "track", "index", "-1", "index=-1"},
            {"audio index past 32 bits", "track", "index", "99999999999", "index=99999999999"},
            {"track name as long as a path", "track", "name", path, ""},
            {"track name longer than a path", "track", "name", path + "p", "name=(4097 characters"},
            {"origin longer than a path", "track", "orig_name", path + "p", "orig_name=(4097 characters"},
            {"media path longer than a path", "file", "path", path + "p", "path=(4097 characters"},
            {"duration -1", "duration", "units", "-1", "duration=-1"},
            {"fragment end 30 days", "end", "units", "2592000000000", ""},
            {"fragment end 2^63-1", "end", "units", "9223372036854775807",
             "end=9223372036854775807 (beyond 30 days, the longest time a project holds)"},
            {"fragment start after its end", "start", "units", "20000000", "end=10000000 (before its start, 20000000)"},
            {"fragment start -1", "start", "units", "-1", "start=-1 (below 0)"},
            {"fragment place past 30 days", "position", "units", "2592000000001",
             "position=2592000000001 (beyond 30 days"},
            {"loop delay none", "loop", "delay", "-1", ""},
            {"loop delay 2^31-1", "loop", "delay", "2147483647", ""},
            {"loop delay 1e12", "loop", "delay", "1000000000000", "delay=1000000000000"},
            {"loop delay -5", "loop", "delay", "-5", "delay=-5"},
            {"loop count 0", "loop", "count", "0", ""},
            {"loop count 999", "loop", "count", "999", ""},
            {"loop count -1", "loop", "count", "-1", "count=-1"},
            {"loop count 1000", "loop", "count", "1000", "count=1000"},
            {"loop start -1", "loop", "start", "-1", "start=-1"},
            {"loop end past 32 bits", "loop", "end", "2147483648", "end=2147483648"},
            {"loop name as long as a line edit takes", "loop", "name", name, ""},
            {"loop name longer", "loop", "name", name + "n", "name=(32768 characters"},
            {"bookmark at 2^31-1", "marker", "frame", "2147483647", ""},
            {"bookmark at -1", "marker", "frame", "-1", "frame=-1"},
            {"bookmark at 2^31", "marker", "frame", "2147483648", "frame=2147483648"},
            {"bookmark at 2^62", "marker", "frame", "4611686018427387904", "frame=4611686018427387904"},
            {"bookmark past 64 bits", "marker", "frame", "99999999999999999999", "frame=99999999999999999999"},
            {"bookmark name longer", "marker", "name", name + "n", "name=(32768 characters"},
            {"loops made -1", "timeline", "loops_created", "-1", "loops_created=-1"},
            {"bookmarks made past 32 bits", "timeline", "bookmarks_created", "99999999999",
             "bookmarks_created=99999999999"},
            {"picture width past 32 bits", "options", "video_width", "99999999999", "video_width=99999999999"},
            {"frame rate past a float", "options", "fps", "1e39", "fps=inf"},
            {"export folder longer than a path", "options", "export_temp_dir_path", path + "p",
             "export_temp_dir_path=(4097 characters"},
        };
        for (const Row &row : rows)
            QTest::newRow(row.tag) << row.element << row.attribute << row.value << row.refusal;
    }
    void projectValuesAtTheEdges()
    {
        QFETCH(QString, element);
        QFETCH(QString, attribute);
        QFETCH(QString, value);
        QFETCH(QString, refusal);
        // Only the first element with that tag is changed. Every other value stays as the sample
        // writes it, so any refusal comes from this attribute.
        const QByteArray text = sampleProjectWith(element, attribute, value);
        QVERIFY(!text.isEmpty());

        Media media;
        OptionsHolder options;
        QString error;
        const bool read = ProjectReader::read(text, "edges.twp", media, options, error);
        if (refusal.isEmpty()) {
            QVERIFY2(read, qPrintable(error));
            return;
        }
        QVERIFY(!read);
        // A refused project leaves the media empty. Nothing read before the bad value is kept.
        QVERIFY(media.isEmpty());
        QVERIFY2(error.contains("out of range") && error.contains(refusal), qPrintable(error.left(300)));
        // Who holds it is named, a long name only by its beginning.
        const QString holder =
            element == "loop"     ? "the loop \"L1\""
            : element == "marker" ? "the bookmark \""
            : element.startsWith("track") || element == "start" || element == "end" || element == "position"
                ? "the section 1 (from \""
            : element == "timeline" ? "the timeline"
            : element == "options"  ? "the setting"
                                    : "the media";
        // The holder check is skipped for name rows, because there the holder's own long name is
        // what the message shortens.
        QVERIFY2(error.contains(holder) || attribute == "name", qPrintable(error.left(300)));
        QVERIFY2(error.size() < 400, qPrintable(error.left(300)));
    }

    // A number written in a shape the program never writes ("1e12" for a
    // whole number, "1.5", "12abc", a word, nothing) refuses the project
    // with the text and who holds it, instead of reading as 0.
    void textsThatAreNoNumbersRefused_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("refusal");
        struct Row
        {
            const char *tag;
            const char *element;
            const char *attribute;
            const char *value;
            const char *refusal;
        };
        const char *const whole = "which is not a whole number";
        const char *const real = "which is not a number";
        const Row rows[] = {
            {"loop delay 1e12", "loop", "delay", "1e12", whole},
            {"loop delay 1.5", "loop", "delay", "1.5", whole},
            {"loop count 12abc", "loop", "count", "12abc", whole},
            {"loop start as a word", "loop", "start", "ten", whole},
            {"loop end empty", "loop", "end", "", whole},
            {"loop tempo as a word", "loop", "tempo", "fast", real},
            {"loop volume 50%", "loop", "volume", "50%", real},
            {"bookmark frame 1e3", "marker", "frame", "1e3", whole},
            {"bookmark frame hexadecimal", "marker", "frame", "0x10", whole},
            {"loops made 2.0", "timeline", "loops_created", "2.0", whole},
            {"video lock yes", "timeline", "video_locked", "yes", whole},
            {"fragment repeat 1e0", "track_fragment", "repeat", "1e0", whole},
            {"fragment sound true", "track_fragment", "play_audio", "true", whole},
            {"fragment volume half", "track_fragment", "volume", "half", real},
            {"audio index 1.0", "track", "index", "1.0", whole},
            {"fragment start 1.5e6", "start", "units", "1.5e6", whole},
            {"duration 12abc", "duration", "units", "12abc", whole},
            {"frame rate as a word", "options", "fps", "x", real},
            {"picture width 1e3", "options", "video_width", "1e3", whole},
            {"zoom steps 20.0", "options", "num_zoom_steps", "20.0", whole},
        };
        for (const Row &row : rows)
            QTest::newRow(row.tag) << row.element << row.attribute << row.value
                                   << QStringLiteral("%1=\"%2\", %3").arg(row.attribute, row.value, row.refusal);
    }
    void textsThatAreNoNumbersRefused()
    {
        QFETCH(QString, element);
        QFETCH(QString, attribute);
        QFETCH(QString, value);
        QFETCH(QString, refusal);
        const QByteArray text = sampleProjectWith(element, attribute, value);
        QVERIFY(!text.isEmpty());

        Media media;
        OptionsHolder options;
        // A value the file cannot set is placed in the options first. When it is still 30 after
        // the refusal, the options were left untouched.
        options.m_fps = 30.0f;
        QString error;
        QVERIFY(!ProjectReader::read(text, "texts.twp", media, options, error));
        QVERIFY(media.isEmpty());
        QCOMPARE(options.m_fps, 30.0f);
        QVERIFY2(error.startsWith("The project \"texts.twp\" could not be read: ") && error.contains(refusal) &&
                     error.endsWith("number."),
                 qPrintable(error));
        // Text that is not a number gets its own message, separate from the out-of-range one, so
        // the two causes are told apart.
        QVERIFY2(!error.contains("out of range"), qPrintable(error));
        // A fragment's holder is "the section 1". This covers the track_fragment, track and start
        // rows.
        const QString holder = element == "loop"       ? "the loop \"L1\" has the setting "
                               : element == "marker"   ? "the bookmark \""
                               : element == "timeline" ? "the timeline has the setting "
                               : element == "options"  ? "the setting "
                               : element == "duration" ? "the media has the setting "
                                                       : "the section 1 (from \"";
        QVERIFY2(error.contains(holder), qPrintable(error));
    }

    // A value the file leaves out takes what behaves right: the project's
    // own tempo and pitch for a loop, the place after the fragment before
    // for a fragment, the fragments' own length for the media; what cannot
    // be known (a loop's ends, a fragment's end) refuses the project with a
    // message naming it. The settings the file lacks are told to the
    // caller, which takes the media's own for them once it is loaded.
    void missingValuesTakeWhatBehavesRight_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<int>("which");       // the n-th such element
        QTest::addColumn<QString>("removed"); // an attribute, or a child element's tag
        QTest::addColumn<QString>("value");   // what is read then, or the refusal
        QTest::newRow("loop tempo") << "loop" << 0 << "tempo"
                                    << "tempo 80";
        QTest::newRow("loop pitch") << "loop" << 0 << "pitch"
                                    << "pitch 3";
        QTest::newRow("loop start") << "loop" << 0 << "start"
                                    << "refused: the loop \"L1\" has no start";
        QTest::newRow("loop end") << "loop" << 1 << "end"
                                  << "refused: the loop \"verse\" has no end";
        QTest::newRow("loop count") << "loop" << 1 << "count"
                                    << "count 999";
        QTest::newRow("loop delay") << "loop" << 1 << "delay"
                                    << "delay -1";
        QTest::newRow("bookmark frame") << "marker" << 0 << "frame"
                                        << "bookmark 0";
        // The third fragment comes after the 10 s and 5 s fragments. With no position given it is
        // placed at 10 + 5 = 15 s, which is 15000000 units.
        QTest::newRow("fragment position") << "track_fragment" << 2 << "position"
                                           << "position 15000000";
        QTest::newRow("first fragment position") << "track_fragment" << 0 << "position"
                                                 << "position 0";
        QTest::newRow("fragment start") << "track_fragment" << 2 << "start"
                                        << "start 0";
        // An end cannot be inferred, so the fragment without one makes the whole project refused.
        QTest::newRow("fragment end") << "track_fragment" << 1 << "end"
                                      << "refused: is damaged";
        QTest::newRow("fragment volume") << "track_fragment" << 0 << "volume"
                                         << "volume 100";
        QTest::newRow("fragment repeat") << "track_fragment" << 0 << "repeat"
                                         << "repeat 1";
        // With no duration element, the media takes the sum of its fragments: 10 + 5 + 1 = 16 s,
        // or 16000000 units.
        QTest::newRow("media duration") << "media" << 0 << "duration"
                                        << "duration 16000000";
        // A missing option is not refused. Its name is returned in the list of absent settings,
        // and its default is kept.
        QTest::newRow("sample rate") << "options" << 0 << "audio_sample_rate"
                                     << "absent audio_sample_rate";
        QTest::newRow("channels") << "options" << 0 << "num_channels"
                                  << "absent num_channels";
    }
    void missingValuesTakeWhatBehavesRight()
    {
        QFETCH(QString, element);
        QFETCH(int, which);
        QFETCH(QString, removed);
        QFETCH(QString, value);
        QDomDocument doc;
        QVERIFY(bool(doc.setContent(sampleProjectText())));
        QDomElement options = doc.elementsByTagName("options").at(0).toElement();
        // These values go into the file's own options. A loop that gives no tempo or pitch must
        // then read 80 and 3 from here.
        options.setAttribute("tempo", "80");
        options.setAttribute("pitch", "3");
        QDomElement target = doc.elementsByTagName(element).at(which).toElement();
        QVERIFY(!target.isNull());
        // A few of the removed names, such as "position", "start" and "duration", are child
        // elements, not attributes. The fallback requires such a child to exist.
        if (target.hasAttribute(removed))
            target.removeAttribute(removed);
        else
            QVERIFY(!target.removeChild(target.firstChildElement(removed)).isNull());
        // The program writes no other loop there; tempo and pitch are not
        // those of whatever was open before.
        Singleton<OptionsHolder>::instance()->setProjectTempo(150);
        Singleton<OptionsHolder>::instance()->setProjectPitch(-5);

        Media media;
        OptionsHolder read;
        QString error;
        QStringList absent;
        const bool ok = ProjectReader::read(doc.toByteArray(1), "missing.twp", media, read, error, &absent);
        if (value.startsWith("refused: ")) {
            QVERIFY(!ok);
            QVERIFY(media.isEmpty());
            QVERIFY2(error.contains(value.mid(9)), qPrintable(error));
            return;
        }
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(absent, element == "options" ? QStringList{removed} : QStringList());
        // qMin caps the index at 1, because there are two loops and two bookmarks. The "which"
        // index of 2 is meant for the third fragment.
        const auto loop = media.getTimeline()->getLoops().value(qMin(which, 1));
        const auto bookmark = media.getTimeline()->getMarkers().value(qMin(which, 1));
        const auto f = media.getTrackFragments().value(which);
        QVERIFY(loop && bookmark && f);
        const QMap<QString, QString> seen{
            {"tempo", QString::number(loop->getTempo())},
            {"pitch", QString::number(loop->getPitch())},
            {"count", QString::number(loop->getLoopCount())},
            {"delay", QString::number(loop->getDelay())},
            {"bookmark", QString::number(bookmark->getFrame())},
            {"position", QString::number(f->timelinePosition.unitCount)},
            {"start", QString::number(f->startPosition.unitCount)},
            {"volume", QString::number(f->volume)},
            {"repeat", QString::number(f->repeatCount)},
            {"duration", QString::number(media.getDuration().unitCount)},
            {"absent", absent.join(',')},
        };
        const QString key = value.section(' ', 0, 0);
        // The first word of the expected value picks which read value to show, so every row is
        // checked with one comparison.
        QCOMPARE(key + ' ' + seen.value(key), value);
    }

    // A text far longer than any the writer makes is refused by a scan of
    // the bytes, before a parser reads it; the writer's longest (a name as
    // long as a line edit takes, every character escaped) is not.
    void longestTextsBeforeParsing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("taken");
        // Each quote is written escaped, as &quot;, so the longest name becomes 6 × 32767 = 196602
        // bytes of text. That must still pass the byte scan.
        QTest::newRow("longest name, all escaped") << QString(TextLimits::MaxName, QLatin1Char('"')) << true;
        QTest::newRow("two million characters") << QString(2000000, QLatin1Char('n')) << false;
    }
    void longestTextsBeforeParsing()
    {
        QFETCH(QString, name);
        QFETCH(bool, taken);
        QDomDocument doc;
        QVERIFY(bool(doc.setContent(sampleProjectText())));
        doc.elementsByTagName("loop").at(0).toElement().setAttribute("name", name);
        const QByteArray text = doc.toByteArray(1);
        Media media;
        OptionsHolder options;
        QString error;
        QCOMPARE(ProjectReader::read(text, "long.twp", media, options, error), taken);
        if (taken)
            QCOMPARE(media.getTimeline()->getLoops().at(0)->getName(), name);
        else
            QVERIFY2(error.contains("longer than any a project holds"), qPrintable(error));
    }

    // What the writer writes at the edges, the reader takes back unchanged.
    void writtenEdgesReadBack()
    {
        const auto media = sampleProject();
        for (const auto &f : media->getTrackFragments())
            f->repeatCount = 1;
        // The fragments are taken to their extremes, and these are exactly the values
        // projectValuesAtTheEdges accepts: full and zero volume, a path of MaxPath characters, and
        // the highest audio index.
        media->getTrackFragments().at(0)->volume = MediaTrackFragment::MaxVolume;
        media->getTrackFragments().at(1)->volume = MediaTrackFragment::MinVolume;
        media->getTrackFragments().at(1)->track->setSource("/" + QString(TextLimits::MaxPath - 1, QLatin1Char('a')),
                                                           MediaTrackFragment::MaxTrackIndex, "/b");
        const VideoLoopPtr loop = media->getTimeline()->getLoops().at(1);
        // Each é is two bytes in UTF-8, so this name is longer in bytes than in characters. The
        // reader's limit counts characters.
        loop->setName(QString(TextLimits::MaxName, QChar(0x00e9)));
        loop->setLoopCount(VideoLoop::MaxLoopCount);
        loop->setDelay(std::numeric_limits<int>::max());
        loop->setStartFrame(std::numeric_limits<int>::max());
        loop->setEndFrame(std::numeric_limits<int>::max());
        media->getTimeline()->getMarkers().at(0)->setFrame(std::numeric_limits<int>::max());
        media->getTimeline()->setAudioLocked(true);
        media->getTrackFragments().at(2)->playVideo = false;
        loop->setTempo(72.3f);
        loop->setPitch(-11.75f);
        // The loop's frames, delay and bookmark frame are at the largest int, the edge the reader
        // takes for 32-bit values.
        loop->setVolume(0.5);
        // Settings as a project over a sound file gets them: what ffmpeg
        // did not tell is written as -1.
        OptionsHolder written;
        written.m_fps = 29.97f;
        // -1 marks a value that ffmpeg did not report. The reader must take it back as -1 and not
        // refuse it as negative.
        written.m_originalfps = -1.0f;
        written.m_originalvideoWidth = -1;
        written.m_originalvideoHeight = -1;
        written.m_originalvideoBitRate = -1;
        written.m_aspectRatio = QSize(-1, -1);
        written.setProjectPitch(-12.0f);
        written.setProjectTempo(25.0f);
        written.m_minZoom = 0.25f;
        QDomDocument doc;
        QDomElement root = doc.createElement("tarnwell_project");
        root.setAttribute("version", 2);
        doc.appendChild(root);
        root.appendChild(media->toDomElement(doc, "media"));
        root.appendChild(written.toDomElement(doc, "options"));

        Media read;
        OptionsHolder options;
        QString error;
        QVERIFY2(ProjectReader::read(doc.toByteArray(1), "edges.twp", read, options, error), qPrintable(error));
        compareProjects(read, *media);
        QCOMPARE(options.m_fps, written.m_fps);
        QCOMPARE(options.m_originalvideoBitRate, -1);
        QCOMPARE(options.m_aspectRatio, QSize(-1, -1));
        QCOMPARE(options.getProjectPitch(), -12.0f);
        QCOMPARE(options.getProjectTempo(), 25.0f);
        QCOMPARE(options.m_minZoom, 0.25f);
        QCOMPARE(options.m_exportTempDirPath, written.m_exportTempDirPath);
    }

    // The values of a clipboard's segment as the program writes them, and
    // beyond: refused before any file is loaded when a value is, and after
    // loading when a file is no media the program plays.
    void clipboardValuesAtTheEdges_data()
    {
        // "text" is a text file given a video extension. "long" is a path one character past
        // MaxPath.
        QTest::addColumn<QString>("file"); // "clip", "passwd", "text", "long"
        QTest::addColumn<int>("repeat");
        QTest::addColumn<double>("volume");
        QTest::addColumn<int>("index");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("refusal"); // empty: pasted
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // The length of -1 makes the segment as long as its fragment. A count of 1 gives it one
        // fragment.
        QTest::newRow("ordinary") << "clip" << 1 << 100.0 << 0 << qint64(-1) << 1 << "";
        QTest::newRow("volume 200") << "clip" << 1 << 200.0 << 0 << qint64(-1) << 1 << "";
        QTest::newRow("volume 0") << "clip" << 1 << 0.0 << 0 << qint64(-1) << 1 << "";
        QTest::newRow("volume inf") << "clip" << 1 << inf << 0 << qint64(-1) << 1 << "volume=inf";
        QTest::newRow("volume nan") << "clip" << 1 << nan << 0 << qint64(-1) << 1 << "volume=nan";
        QTest::newRow("volume 1e30") << "clip" << 1 << 1e30 << 0 << qint64(-1) << 1 << "volume=1e+30";
        // Beyond a float's range: named as the clipboard gives it.
        QTest::newRow("volume 3.5e38") << "clip" << 1 << 3.5e38 << 0 << qint64(-1) << 1 << "volume=3.5e+38";
        QTest::newRow("volume 200.5") << "clip" << 1 << 200.5 << 0 << qint64(-1) << 1 << "volume=200.5";
        QTest::newRow("volume -1") << "clip" << 1 << -1.0 << 0 << qint64(-1) << 1 << "volume=-1";
        QTest::newRow("repeat 2^31-1") << "clip" << 0x7fffffff << 100.0 << 0 << qint64(-1) << 1 << "repeat=2147483647";
        QTest::newRow("repeat -5") << "clip" << -5 << 100.0 << 0 << qint64(-1) << 1 << "repeat=-5";
        // An index of 99 is within bounds, so it is refused only after loading, because the clip
        // has no stream 99. An index of 1000 is refused before loading.
        QTest::newRow("audio index 99") << "clip" << 1 << 100.0 << 99 << qint64(-1) << 1 << "no stream 99";
        QTest::newRow("audio index 1000") << "clip" << 1 << 100.0 << 1000 << qint64(-1) << 1 << "index=1000";
        QTest::newRow("audio index -1") << "clip" << 1 << 100.0 << -1 << qint64(-1) << 1 << "index=-1";
        QTest::newRow("no fragment") << "clip" << 1 << 100.0 << 0 << qint64(300000) << 0 << "no fragment";
        // A segment length of 400000 against a fragment of 300000 is refused. The length must
        // equal the sum of the fragments.
        QTest::newRow("longer than its fragment")
            << "clip" << 1 << 100.0 << 0 << qint64(400000) << 1
            << "its length (400000) is not that of its fragments (300000 together)";
        // Existing non-media files are refused only after loading, because their content and not
        // their name makes them unplayable.
        QTest::newRow("/etc/passwd") << "passwd" << 1 << 100.0 << 0 << qint64(-1) << 1 << "not a media file";
        QTest::newRow("a text file") << "text" << 1 << 100.0 << 0 << qint64(-1) << 1 << "not a media file";
        QTest::newRow("name longer than a path")
            << "long" << 1 << 100.0 << 0 << qint64(-1) << 1 << "name=(4097 characters";
    }
    void clipboardValuesAtTheEdges()
    {
        QFETCH(QString, file);
        QFETCH(int, repeat);
        QFETCH(double, volume);
        QFETCH(int, index);
        QFETCH(qint64, length);
        QFETCH(int, count);
        QFETCH(QString, refusal);
        QString name = m_clip;
        if (file == "passwd")
            name = "/etc/passwd";
        else if (file == "text")
            name = writeFile(m_dir.filePath("notes.avi"), "not a recording\n");
        else if (file == "long")
            name = "/" + QString(TextLimits::MaxPath, QLatin1Char('x'));
        const QByteArray bytes = segmentBytes(name, repeat, volume, index, length, count);
        const QString problem = pasteProblem(bytes);
        QVERIFY2(refusal.isEmpty() ? problem.isEmpty() : problem.contains(refusal), qPrintable(problem.left(300)));
        // Even a refusal that names a 4097-character path stays under 300 characters, so the path
        // is shortened in the message.
        QVERIFY(problem.size() < 300);

        // The reader that pastes takes exactly the same.
        MediaSegment pasted;
        QCOMPARE(MediaSegment::fromByteArray(bytes, pasted), refusal.isEmpty());
        QCOMPARE(pasted.fragments.size(), refusal.isEmpty() ? 1 : 0);
        if (refusal.isEmpty())
            QCOMPARE(pasted.fragments.at(0)->volume, float(volume));
    }

    // A paste takes what a project holds: the fragment bound rests on the
    // fewest bytes the project writer gives a fragment, and the count and
    // the files are held to the bounds given.
    void clipboardBounds()
    {
        MediaTrackFragment smallest;
        smallest.track = QSharedPointer<MediaTrack>(new MediaTrack);
        // A repeat of 0 and a volume of 0 are the fewest digits these fields take, and the
        // fragment writes an empty track, which makes it the smallest element the project writer
        // can give.
        smallest.repeatCount = 0;
        smallest.volume = 0.0f;
        QDomDocument document(QStringLiteral("tarnwell_project"));
        QString text;
        {
            QTextStream out(&text);
            // Saving with indent -1 adds no whitespace, so the byte count is the smallest for this
            // element.
            smallest.toDomElement(document, QStringLiteral("track_fragment")).save(out, -1);
        }
        const QByteArray written = text.toUtf8();
        QVERIFY2(written.size() >= ClipboardSegment::FragmentElementBytes, written.constData());
        // MaxFragments is the number of the smallest fragment elements that fit in a project of
        // MaxBytes. A paste therefore never brings in more fragments than a project could hold.
        QCOMPARE(qint64(ClipboardSegment::MaxFragments),
                 ProjectReader::MaxBytes / ClipboardSegment::FragmentElementBytes);

        const QString copy = m_dir.filePath(QStringLiteral("copy.avi"));
        // QFile::copy does not overwrite an existing file, so any copy left from an earlier run is
        // removed first.
        QFile::remove(copy);
        QVERIFY(QFile::copy(m_clip, copy));
        MediaSegment segment;
        segment.length = Time(300000);
        segment.addTrack(fragment(m_clip, 0, 100000));
        segment.addTrack(fragment(copy, 0, 100000, 100000));
        segment.addTrack(fragment(m_clip, 100000, 200000, 200000));
        const QByteArray bytes = segment.toByteArray();
        ClipboardSegment form;
        QString problem;
        // The bounds are fragments and then files. The three fragments name only two files,
        // because m_clip appears twice, so a limit of {3, 2} is met exactly.
        QVERIFY2(form.read(bytes, &problem, {3, 2}), qPrintable(problem));
        QCOMPARE(form.sources().size(), 2);
        // With no bounds given, the defaults must also take this three-fragment segment.
        QVERIFY(form.read(bytes, &problem));
        QVERIFY(!form.read(bytes, &problem, {2, 2}));
        QVERIFY2(problem.contains(QStringLiteral("3 fragments, more than the 2")), qPrintable(problem));
        QVERIFY(!form.read(bytes, &problem, {3, 1}));
        QVERIFY2(problem.contains(QStringLiteral("more than the 1 files")), qPrintable(problem));
    }

    void mediaStreamRoundTrip()
    {
        const auto written = mediaOf({{m_clip, 400000}});
        written->setFilePath("/p.twp");
        written->getTrackFragments().at(0)->volume = 70;
        written->getTimeline()->addLoop(written->getTimeline()->allocLoop(1, 5));
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << *written;
        }
        Media read;
        QDataStream in(bytes);
        in >> read;
        QCOMPARE(in.status(), QDataStream::Ok);
        QVERIFY(in.atEnd());
        compareProjects(read, *written);

        Media untouched;
        // Cutting off 20 bytes leaves the loop record incomplete, and the read must then leave the
        // Media entirely as it was.
        QDataStream cut(bytes.left(bytes.size() - 20));
        cut >> untouched;
        QVERIFY(cut.status() != QDataStream::Ok);
        QVERIFY(untouched.isEmpty());
        QCOMPARE(untouched.getTimeline()->getLoopCount(), 0);
        // The file path stays null, not just empty, which shows that it was never assigned.
        QVERIFY(untouched.getFilePath().isNull());
    }
};

QTEST_GUILESS_MAIN(ProjectFormsTest)
#include "tst_ProjectForms.moc"
