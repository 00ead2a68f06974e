// The project's file as the program writes it, element by element: its
// frame, read back whole by the project's reader, the same elements and
// values as the document form, within the bounds a project file has, and
// refused (nothing whole written) where a read would refuse it.
#include "ModelFixtures.h"
#include "TestEnv.h"

#include "core/OptionsHolder.h"
#include "core/TextLimits.h"
#include "model/Media.h"
#include "model/MediaTimeLine.h"
#include "model/MediaTrack.h"
#include "model/ProjectLimits.h"
#include "model/ProjectReader.h"
#include "model/ProjectStream.h"
#include "model/ProjectWriter.h"
#include "model/VideoLoop.h"
#include "model/VideoMarker.h"

#include <QBuffer>
#include <QDomDocument>
#include <QtTest>

#include <limits>

using namespace TW;
using namespace TW::test;

namespace {

// Two sources, three fragments (two share a source), loops and bookmarks,
// values at the edges of what the program writes.
QSharedPointer<Media> edgeProject()
{
    const auto media = mediaOf({{"/cache/a b.avi", 10 * Second}, {"/cache/c&d.avi", 5 * Second}});
    auto list = media->getTrackFragments();
    list.at(0)->volume = MediaTrackFragment::MaxVolume;
    list.at(1)->volume = 0.000123457f;
    list.at(1)->playAudio = false;
    list.at(1)->track->setSource(QStringLiteral("/cache/c&d.avi"), MediaTrackFragment::MaxTrackIndex,
                                 QStringLiteral("/home/\u00e9l\u00e8ve/\"le\u00e7on\" <1>.mp4"));
    auto third = fragment("/cache/a b.avi", 2 * Second, 3 * Second);
    third->track = list.at(0)->track;
    third->playVideo = false;
    list.append(third);
    media->replaceTrackFragments(list);
    media->updateFragmentPositions();
    media->setFilePath(QStringLiteral("/projects/song & dance.twp"));
    const auto timeline = media->getTimeline();
    VideoLoopPtr loop(new VideoLoop);
    loop->setName(QString(TextLimits::MaxName, QLatin1Char('"')));
    loop->setStartFrame(300);
    loop->setEndFrame(std::numeric_limits<int>::max());
    loop->setTempo(72.3f);
    loop->setPitch(-11.75f);
    loop->setLoopCount(VideoLoop::MaxLoopCount);
    loop->setDelay(std::numeric_limits<int>::max());
    loop->setVolume(0.1);
    timeline->addLoop(loop);
    timeline->addLoop(timeline->allocLoop(10, 20));
    VideoMarkerPtr bookmark(new VideoMarker(std::numeric_limits<int>::max()));
    bookmark->setName(QStringLiteral("tab\there, line\nthere, \U0001F3B5 <&>"));
    timeline->addMarker(bookmark);
    timeline->setBookmarksCreated(6);
    timeline->setLoopsCreated(9);
    timeline->setVideoLocked(true);
    timeline->setAudioPlayable(false);
    return media;
}

QByteArray documentText(const Media &media, const OptionsHolder &options)
{
    QDomDocument doc;
    QDomElement root = doc.createElement("tarnwell_project");
    root.setAttribute("version", 2);
    doc.appendChild(root);
    root.appendChild(media.toDomElement(doc, "media"));
    root.appendChild(options.toDomElement(doc, "options"));
    return doc.toByteArray(1);
}

// Every element as a line: its path of tags, then its attributes sorted, so
// that two texts of the same form compare equal whatever their spelling.
QStringList elementLines(const QByteArray &text)
{
    QDomDocument doc;
    if (!doc.setContent(text))
        return {QStringLiteral("(not well formed)")};
    QStringList lines;
    std::function<void(const QDomElement &, const QString &)> walk = [&](const QDomElement &e, const QString &above) {
        const QString path = above + QLatin1Char('/') + e.tagName();
        QStringList attributes;
        const QDomNamedNodeMap map = e.attributes();
        for (int i = 0; i < map.count(); ++i)
            attributes << map.item(i).nodeName() + QLatin1Char('=') + map.item(i).nodeValue();
        attributes.sort();
        lines << path + QLatin1Char(' ') + attributes.join(QLatin1Char(' '));
        for (QDomElement child = e.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
            walk(child, path);
    };
    walk(doc.documentElement(), QString());
    return lines;
}

void compareMedia(const Media &read, const Media &written)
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
    QCOMPARE(rt->isAudioPlayable(), wt->isAudioPlayable());
}

// A device that takes limit bytes and then fails, as a full disk does.
class FillingDevice : public QIODevice
{
public:
    explicit FillingDevice(qint64 limit) : m_limit(limit) { open(QIODevice::WriteOnly); }
    QByteArray taken;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        const qint64 n = qMin(size, m_limit - qint64(taken.size()));
        if (n <= 0) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        taken.append(data, n);
        return n;
    }

private:
    qint64 m_limit;
};

// A text of the fewest bytes the reader takes for count fragments of one
// frame.
QByteArray shortestProject(int count)
{
    QByteArray text = "<tarnwell_project version=\"2\"><media><tracks>";
    text.reserve(text.size() + qsizetype(count) * 32 + 64);
    for (int i = 0; i < count; ++i)
        text += "<f><end units=\"40000\"/></f>";
    text += "</tracks></media><options/></tarnwell_project>";
    return text;
}

// A text of few bytes with one fragment, loops loops over frames 0 to 1 and
// bookmarks bookmarks at frame 0, the loops' list first (or the
// bookmarks', with bookmarksFirst).
QByteArray listsProject(int loops, int bookmarks, bool bookmarksFirst = false)
{
    QByteArray loopList = "<loops>", bookmarkList = "<markers>";
    loopList.reserve(qsizetype(loops) * 24 + 32);
    bookmarkList.reserve(qsizetype(bookmarks) * 8 + 32);
    for (int i = 0; i < loops; ++i)
        loopList += "<l start=\"0\" end=\"1\"/>";
    for (int i = 0; i < bookmarks; ++i)
        bookmarkList += "<m/>";
    loopList += "</loops>";
    bookmarkList += "</markers>";
    return "<tarnwell_project version=\"2\"><media><timeline>" +
           (bookmarksFirst ? bookmarkList + loopList : loopList + bookmarkList) +
           "</timeline><tracks><f><end units=\"40000\"/></f></tracks></media><options/></tarnwell_project>";
}

} // namespace

class ProjectWriterTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { quietDebugOutput(); }

    // The frame the reader knows a project by, and every value back as it
    // was: the longest names, characters that must be escaped, the
    // extremes of each number.
    void writtenProjectReadsBack()
    {
        const auto media = edgeProject();
        OptionsHolder options(QStringLiteral("/tmp/export & \"co\""));
        options.m_fps = 29.97f;
        options.m_aspectRatio = QSize(-1, -1);
        options.setProjectPitch(-12.0f);
        QString error;
        const QByteArray text = ProjectWriter::text(*media, options, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(text.startsWith("<tarnwell_project version=\"2\">\n <media>\n  <file path="));
        QVERIFY(text.contains("\n  <tracks>\n   <track_fragment "));
        QVERIFY(text.contains("\n    <start units="));
        QVERIFY(text.contains("\n </media>\n <options "));
        QVERIFY(text.endsWith("/>\n</tarnwell_project>\n"));

        Media read;
        OptionsHolder readOptions;
        QVERIFY2(ProjectReader::read(text, "edges.twp", read, readOptions, error), qPrintable(error));
        compareMedia(read, *media);
        QCOMPARE(readOptions.formAttributes(), options.formAttributes());
        // Fragments naming one file share its track again.
        QCOMPARE(read.getTrackFragments().at(0)->track, read.getTrackFragments().at(2)->track);
    }

    // The same elements in the same order with the same attributes and
    // values as the document form of the same project: only the spelling
    // of the text (escapes, attribute order) may differ.
    void sameFormAsTheDocument_data()
    {
        QTest::addColumn<bool>("edges");
        QTest::newRow("edges") << true;
        QTest::newRow("empty project") << false;
    }
    void sameFormAsTheDocument()
    {
        QFETCH(bool, edges);
        const QSharedPointer<Media> media = edges ? edgeProject() : QSharedPointer<Media>(new Media);
        const OptionsHolder options(QStringLiteral("/tmp/export"));
        const QByteArray streamed = ProjectWriter::text(*media, options);
        QVERIFY(!streamed.isEmpty());
        QCOMPARE(elementLines(streamed), elementLines(documentText(*media, options)));
        if (!edges)
            QVERIFY2(streamed.contains("<loops/>\n   <markers/>\n  </timeline>\n  <tracks/>\n"), streamed.constData());
    }

    // What ProjectLimits counts for a fragment holds the writer's longest:
    // every value at its longest and both names FileNameBytes long.
    void longestFragmentWithinItsBound()
    {
        // The text of a project of count fragments, each with every value at
        // its longest and both its names nameBytes long.
        auto textOf = [](int count, int nameBytes) {
            Media media;
            QList<QSharedPointer<MediaTrackFragment>> list;
            for (int i = 0; i < count; ++i) {
                auto f =
                    fragment(QStringLiteral("/") + QString(nameBytes - 1, QLatin1Char('n')),
                             MediaTrackFragment::MaxTime, MediaTrackFragment::MaxTime, MediaTrackFragment::MaxTime);
                f->volume = 0.000123457f;
                f->track->setSource(f->track->getName(), MediaTrackFragment::MaxTrackIndex,
                                    QStringLiteral("/") + QString(nameBytes - 1, QLatin1Char('o')));
                list.append(f);
            }
            media.replaceTrackFragments(list);
            return qint64(ProjectWriter::text(media, OptionsHolder(QString())).size());
        };
        // One fragment more is one element more, with its indentation.
        const qint64 frame = textOf(2, 1) - textOf(1, 1) - 2;
        QVERIFY2(frame <= ProjectLimits::FragmentFrameBytes, qPrintable(QString::number(frame)));
        const qint64 element =
            textOf(2, int(ProjectLimits::FileNameBytes)) - textOf(1, int(ProjectLimits::FileNameBytes));
        QVERIFY2(element <= ProjectLimits::FragmentElementBytes, qPrintable(QString::number(element)));
    }

    // A text with a character no XML file may hold is refused, naming who
    // holds it; tab, line feed, carriage return and characters beyond the
    // first plane are written and read back.
    void charactersOfTexts_data()
    {
        QTest::addColumn<QString>("where"); // loop, bookmark, file, source, setting
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refusal"); // empty: written
        const QString control = QStringLiteral("a") + QChar(0x1) + QStringLiteral("b");
        const QString lone = QStringLiteral("a") + QChar(0xd800) + QStringLiteral("b");
        const QString notCharacter = QStringLiteral("a") + QChar(0xfffe);
        QTest::newRow("loop, control") << "loop" << control
                                       << "the loop \"" + control + "\" holds the character U+0001";
        QTest::newRow("bookmark, half a pair")
            << "bookmark" << lone << "the bookmark \"" + lone + "\" holds the character U+D800";
        QTest::newRow("file, U+FFFE") << "file" << notCharacter
                                      << "the section 1 (from \"a.mp4\")'s file holds "
                                         "the character U+FFFE";
        QTest::newRow("source, nul") << "source" << QStringLiteral("/m/a") + QChar(0) + QStringLiteral(".mp4")
                                     << "'s source file holds the character U+0000";
        QTest::newRow("setting, escape") << "setting" << QStringLiteral("/tmp/") + QChar(0x1b)
                                         << "the setting export_temp_dir_path holds the character U+001B";
        QTest::newRow("bookmark, white space and a note") << "bookmark" << QStringLiteral("\t\n\r \U0001F3B5") << "";
    }
    void charactersOfTexts()
    {
        QFETCH(QString, where);
        QFETCH(QString, text);
        QFETCH(QString, refusal);
        Media media;
        auto f = fragment(QStringLiteral("/cache/a.avi"), 0, Second);
        f->track->setSource(where == "file" ? text : QStringLiteral("/cache/a.avi"), 1,
                            where == "source" ? text : QStringLiteral("/m/a.mp4"));
        media.replaceTrackFragments({f});
        media.updateFragmentPositions();
        if (where == "loop") {
            VideoLoopPtr loop = media.getTimeline()->allocLoop(1, 2);
            loop->setName(text);
            media.getTimeline()->addLoop(loop);
        } else if (where == "bookmark") {
            VideoMarkerPtr bookmark(new VideoMarker(3));
            bookmark->setName(text);
            media.getTimeline()->addMarker(bookmark);
        }
        const OptionsHolder options(where == "setting" ? text : QStringLiteral("/tmp"));
        QString error;
        const QByteArray written = ProjectWriter::text(media, options, &error);
        if (!refusal.isEmpty()) {
            QVERIFY(written.isEmpty());
            QVERIFY2(error.contains(refusal), qPrintable(error));
            return;
        }
        QVERIFY2(error.isEmpty(), qPrintable(error));
        Media read;
        OptionsHolder readOptions;
        QVERIFY2(ProjectReader::read(written, "text.twp", read, readOptions, error), qPrintable(error));
        QCOMPARE(read.getTimeline()->getMarkers().at(0)->getName(), text);
    }

    // The most fragments a project may hold: a snapshot of more is refused
    // before a byte is written; a file of exactly that many is read, one of
    // one more is refused naming both counts, and so is one of far more
    // written in few bytes.
    void fragmentBound()
    {
        ProjectWriter::Snapshot many;
        many.fragments.resize(ProjectLimits::MaxFragments + 1);
        const QString refused = ProjectWriter::limitProblem(many);
        QVERIFY2(refused.contains(QStringLiteral("%1 fragments, more than the %2")
                                      .arg(ProjectLimits::MaxFragments + 1)
                                      .arg(ProjectLimits::MaxFragments)),
                 qPrintable(refused));
        QBuffer device;
        device.open(QIODevice::WriteOnly);
        QString error;
        QVERIFY(!ProjectWriter::write(many, device, error));
        QCOMPARE(error, refused);
        QCOMPARE(device.size(), 0);

        for (int count :
             {ProjectLimits::MaxFragments, ProjectLimits::MaxFragments + 1, 3 * ProjectLimits::MaxFragments}) {
            Media read;
            OptionsHolder options;
            const bool taken = ProjectReader::read(shortestProject(count), "many.twp", read, options, error);
            QCOMPARE(taken, count <= ProjectLimits::MaxFragments);
            if (taken) {
                QCOMPARE(read.getTrackFragments().size(), count);
                continue;
            }
            QVERIFY2(error.contains(QStringLiteral("holds %1 fragments, more than the %2 a project may hold")
                                        .arg(count)
                                        .arg(ProjectLimits::MaxFragments)),
                     qPrintable(error));
            QVERIFY(read.isEmpty());
        }
    }

    // The most loops and bookmarks a project may hold: a file of exactly
    // that many is read, one of more is refused naming the count and the
    // bound, and none past the bound is made; with both lists past their
    // bounds the first in the text is named.
    void listBounds_data()
    {
        QTest::addColumn<int>("loops");
        QTest::addColumn<int>("bookmarks");
        QTest::addColumn<bool>("bookmarksFirst");
        QTest::addColumn<QString>("refusal"); // empty: read
        const int loops = ProjectLimits::MaxLoops, bookmarks = ProjectLimits::MaxBookmarks;
        const auto past = [](int count, int most, const char *what) {
            return QStringLiteral("it holds %1 %2, more than the %3 a project may hold.")
                .arg(count)
                .arg(what)
                .arg(most);
        };
        QTest::newRow("both at their bounds") << loops << bookmarks << false << "";
        QTest::newRow("a loop more") << loops + 1 << 0 << false << past(loops + 1, loops, "loops");
        QTest::newRow("a bookmark more") << 0 << bookmarks + 1 << false << past(bookmarks + 1, bookmarks, "bookmarks");
        QTest::newRow("three times the bookmarks")
            << 1 << 3 * bookmarks << false << past(3 * bookmarks, bookmarks, "bookmarks");
        QTest::newRow("both past, loops first")
            << loops + 2 << bookmarks + 3 << false << past(loops + 2, loops, "loops");
        QTest::newRow("both past, bookmarks first")
            << loops + 2 << bookmarks + 3 << true << past(bookmarks + 3, bookmarks, "bookmarks");
    }
    void listBounds()
    {
        QFETCH(int, loops);
        QFETCH(int, bookmarks);
        QFETCH(bool, bookmarksFirst);
        QFETCH(QString, refusal);
        const QByteArray text = listsProject(loops, bookmarks, bookmarksFirst);
        Media read;
        OptionsHolder options;
        QString error;
        const bool taken = ProjectReader::read(text, "lists.twp", read, options, error);
        if (refusal.isEmpty()) {
            QVERIFY2(taken, qPrintable(error));
            QCOMPARE(read.getTimeline()->getLoopCount(), loops);
            QCOMPARE(read.getTimeline()->getMarkers().size(), bookmarks);
            return;
        }
        QVERIFY(!taken);
        QCOMPARE(error, "The project \"lists.twp\" could not be read: " + refusal);
        QVERIFY(read.isEmpty());
        QCOMPARE(read.getTimeline()->getMarkers().size(), 0);

        // What the read made stops at the bound.
        Media streamed;
        OptionsHolder streamedOptions;
        ProjectStream stream(streamed, streamedOptions, "lists.twp", nullptr, ReadProgress());
        QVERIFY(!stream.read(text, error));
        QVERIFY(stream.loops().size() <= ProjectLimits::MaxLoops);
        QVERIFY(stream.bookmarks().size() <= ProjectLimits::MaxBookmarks);
    }

    // A snapshot of more loops or bookmarks than a project may hold is
    // refused before a byte is written, naming the count and the bound; one
    // of the most is written and read back.
    void listBoundsWritten_data()
    {
        QTest::addColumn<int>("loops");
        QTest::addColumn<int>("bookmarks");
        QTest::addColumn<QString>("refusal"); // empty: written
        const int loops = ProjectLimits::MaxLoops, bookmarks = ProjectLimits::MaxBookmarks;
        QTest::newRow("both at their bounds") << loops << bookmarks << "";
        QTest::newRow("a loop more")
            << loops + 1 << 0
            << QStringLiteral("it holds %1 loops, more than the %2 a project may hold").arg(loops + 1).arg(loops);
        QTest::newRow("a bookmark more") << 0 << bookmarks + 1
                                         << QStringLiteral("it holds %1 bookmarks, more than the %2 a project may hold")
                                                .arg(bookmarks + 1)
                                                .arg(bookmarks);
    }
    void listBoundsWritten()
    {
        QFETCH(int, loops);
        QFETCH(int, bookmarks);
        QFETCH(QString, refusal);
        const auto media = mediaOf({{"/cache/a.avi", 10 * Second}});
        auto snapshot = std::make_shared<ProjectWriter::Snapshot>(
            *ProjectWriter::snapshot(*media, OptionsHolder(QStringLiteral("/tmp")), "/p.twp"));
        ProjectWriter::Loop loop;
        loop.name = QStringLiteral("L");
        loop.start = 0;
        loop.end = 1;
        snapshot->loops.fill(loop, loops);
        snapshot->bookmarks.fill({QStringLiteral("M"), 0}, bookmarks);
        QCOMPARE(ProjectWriter::limitProblem(*snapshot), refusal);
        QBuffer device;
        device.open(QIODevice::WriteOnly);
        QString error;
        const bool written = ProjectWriter::write(*snapshot, device, error);
        QCOMPARE(error, refusal);
        QCOMPARE(written, refusal.isEmpty());
        if (!written) {
            QCOMPARE(device.size(), 0);
            return;
        }
        Media read;
        OptionsHolder options;
        QVERIFY2(ProjectReader::read(device.data(), "p.twp", read, options, error), qPrintable(error));
        QCOMPARE(read.getTimeline()->getLoopCount(), loops);
        QCOMPARE(read.getTimeline()->getMarkers().size(), bookmarks);
    }

    // A device that fails part way makes the write fail with its reason; a
    // stop ends it with no reason; neither is taken for a whole file.
    void failingDeviceAndStop()
    {
        const auto media = edgeProject();
        const auto snapshot = ProjectWriter::snapshot(*media, OptionsHolder(QStringLiteral("/tmp")), "/p.twp");
        FillingDevice full(4096);
        QString error;
        QVERIFY(!ProjectWriter::write(*snapshot, full, error));
        QVERIFY2(error.contains(QStringLiteral("No space left on device")), qPrintable(error));

        std::atomic<bool> stop{true};
        QBuffer device;
        device.open(QIODevice::WriteOnly);
        error.clear();
        QVERIFY(!ProjectWriter::write(*snapshot, device, error, &stop));
        QVERIFY(error.isEmpty());

        std::atomic<int> permille{0};
        QBuffer whole;
        whole.open(QIODevice::WriteOnly);
        QVERIFY(ProjectWriter::write(*snapshot, whole, error, nullptr, &permille));
        QCOMPARE(permille.load(), 1000);
        QVERIFY(whole.data().endsWith("</tarnwell_project>\n"));
    }
};

QTEST_GUILESS_MAIN(ProjectWriterTest)
#include "tst_ProjectWriter.moc"
