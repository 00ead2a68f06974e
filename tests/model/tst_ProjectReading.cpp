// A project's text read in one pass of the stream (ProjectReader) against
// the document's reading of the same text: the media element read by
// Media::fromDomElement gives the same model and the same first fault, a
// text that is not well formed the same message as a document's parse,
// and a text far too long is refused naming what holds it.
#include "ModelFixtures.h"
#include "TestEnv.h"

#include "core/NumberText.h"
#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "model/Media.h"
#include "model/ProjectReader.h"

#include <QBuffer>
#include <QDomDocument>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QtTest>

using namespace TW;
using namespace TW::test;

namespace {

// The options as the program writes them, as text.
QByteArray optionsText()
{
    // The options element is built in a document of its own, so that the text written holds that
    // element alone.
    QDomDocument doc;
    doc.createElement(QStringLiteral("made")); // the document, which the writer shares
    // Appended, the options element becomes the document's root, which is what toByteArray writes
    // out. Rows of shapeAsTheDocument later replace its fps="25" and its export_temp_dir_path
    // value, so a default OptionsHolder must write both.
    doc.appendChild(OptionsHolder().toDomElement(doc, QStringLiteral("options")));
    // An indent of -1 adds no whitespace, so the options come out as one run of text to splice
    // after the media element.
    return doc.toByteArray(-1);
}

// A whole project around the media element's inner text.
QByteArray projectAround(const QByteArray &media)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tarnwell_project version=\"2\">\n<media>\n" + media +
           "\n</media>\n" + optionsText() + "\n</tarnwell_project>\n";
}

// A fragment's element: attributes, then its children.
QByteArray fragmentElement(const QByteArray &attributes, const QByteArray &children)
{
    // With no attributes the tag reads "<track_fragment >", which is still well formed. The
    // closing newline puts each fragment on a line of its own, so a row can count lines up to a
    // fragment.
    return "<track_fragment " + attributes + ">" + children + "</track_fragment>\n";
}

// The three children come in the order start, end, position, each with a units attribute. Each
// number is written as QString::arg gives it, so timesText(0, 5, -1) writes position units="-1".
QByteArray timesText(qint64 start, qint64 end, qint64 position)
{
    return QStringLiteral("<start units=\"%1\"/><end units=\"%2\"/><position units=\"%3\"/>")
        .arg(start)
        .arg(end)
        .arg(position)
        .toUtf8();
}

// Name and source go in as Latin-1 text. The index is a plain int, so a row that wants an index
// past 32 bits appends its own track element.
QByteArray trackText(const char *name, int index, const char *origin)
{
    return QStringLiteral("<track name=\"%1\" index=\"%2\" orig_name=\"%3\"/>")
        .arg(QLatin1String(name))
        .arg(index)
        .arg(QLatin1String(origin))
        .toUtf8();
}

// Everything a media holds, as one text to compare: its values, each
// fragment's and which fragment's track it plays (its own, or the first's
// that shares it), the timeline's values and its loops and bookmarks.
QString modelText(const Media &media)
{
    // The first line holds the media's path and its duration's unit count, so a duration that is
    // read differently shows up at the top of a failed comparison.
    QStringList lines{
        QStringLiteral("path %1 duration %2").arg(media.getFilePath()).arg(media.getDuration().unitCount)};
    const auto fragments = media.getTrackFragments();
    for (const auto &f : fragments) {
        // The index of the first fragment playing the same track object as f. The loop always
        // ends, at the latest when it reaches f itself.
        int first = 0;
        // Tracks compare as pointers, so fragments count as sharing only when the read hands them
        // the same object. For fragments a, b and a again, where the last shares a's track, the
        // lines end "track of 0", "track of 1", "track of 0".
        while (fragments.at(first)->track != f->track)
            ++first;
        // The fixture's text of the fragment is followed by the index found above.
        lines << fragmentText(*f) + QStringLiteral(" track of %1").arg(first);
    }
    const auto t = media.getTimeline();
    // The two counters and the four flags go in a fixed order, and each flag becomes 0 or 1, so a
    // flag read into the wrong place changes the line.
    const QList<int> values{t->getBookmarksCreated(), t->getLoopsCreated(), t->isVideoLocked(),
                            t->isVideoPlayable(),     t->isAudioLocked(),   t->isAudioPlayable()};
    QStringList timeline{QStringLiteral("timeline")};
    for (int value : values)
        timeline << QString::number(value);
    lines << timeline.join(QLatin1Char(' '));
    // Loops and then bookmarks are written in list order, so two reads that agree on the values
    // but not on their order still differ.
    for (const auto &l : t->getLoops())
        lines << loopText(*l);
    for (const auto &m : t->getMarkers())
        lines << QStringLiteral("bookmark %1 %2").arg(m->getName()).arg(m->getFrame());
    return lines.join(QLatin1Char('\n'));
}

// The stream's read of a project's text into media, as the program reads
// it, with default options; the message in error when it is refused.
bool readAs(const QByteArray &text, const QString &name, Media &media, QString &error)
{
    // Each call gets default options, so whatever options the project holds are read and then
    // dropped; these tests compare only the media.
    OptionsHolder options;
    // The further arguments are left out, so this read has no stop flag and no progress report.
    return ProjectReader::read(text, name, media, options, error);
}

// How a document's read of the bytes (as projects were read before the
// stream) ends: empty when it parses, else the message a project's read
// gives of it.
QString documentRefusal(const QByteArray &bytes, const QString &name)
{
    // QBuffer wants a pointer to a byte array it may change, so it gets a copy and the caller's
    // bytes are left as they were.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    // The document is built from a stream reader over the bytes, so its message, line and column
    // are the ones the stream parser gives. For a damaged text, shapeAsTheDocument expects the
    // project read's whole message to equal the one built here.
    QXmlStreamReader parser(&buffer);
    QDomDocument doc;
    QString message;
    int line = 0;
    int column = 0;
    // The false turns namespace processing off, so an undeclared prefix such as x:info still
    // parses, as the row "a prefix never declared" needs.
    if (doc.setContent(&parser, false, &message, &line, &column))
        return QString();
    return QStringLiteral("The project \"%1\" is damaged: %2 (line %3, column %4).")
        .arg(name, message)
        .arg(line)
        .arg(column);
}

// The counters agree with the lists, with two bookmarks and one loop. The loop has a negative
// pitch, and the second bookmark's name has a character outside ASCII, so its bytes must be
// decoded as UTF-8 to compare equal.
const QByteArray SampleTimeline =
    R"(<timeline bookmarks_created="2" loops_created="1" video_locked="1" video_playable="1" audio_locked="0" )"
    R"(audio_playable="0"><loops><loop name="verse" start="10" end="20" tempo="80" pitch="-1" count="3" )"
    R"(delay="2" volume="90"/></loops><markers><marker name="M1" frame="5"/><marker name="Prüfung" )"
    R"(frame="9"/></markers></timeline>)";

} // namespace

// Each slot holds the stream's read of a project's text against what a document parse and
// Media::fromDomElement make of the same text.
class ProjectReadingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        isolateHome();
        quietDebugOutput();
    }
    // The program's settings, which the document's reading of a loop takes
    // its tempo and pitch from, as the defaults the read's options have.
    void init() { Singleton<OptionsHolder>::instance()->reset(); }

    // The media element of each project read by the stream and by the
    // document: the same model when both take it; when the document's
    // reading refuses it, the stream's read is refused by the same first
    // fault. Faults of the range checks and the loops follow.
    void streamReadsAsTheDocument_data()
    {
        QTest::addColumn<QByteArray>("media");
        QTest::addColumn<QString>("refusal"); // empty: read

        // Two tracks whose indexes differ (1 and 0), so a swapped index changes the model's text.
        const QByteArray a = trackText("/c/a.avi", 1, "/s/a.mp4");
        const QByteArray b = trackText("/c/b.avi", 0, "/s/b.mp4");
        // One well-formed fragment of track a, from 0 to 1000000 at place 0, reused by the rows
        // below.
        const QByteArray fine = fragmentElement("", timesText(0, 1000000, 0) + a);
        // The first fragment has a fractional volume and no video, and the second gives no repeat
        // and turns off video. The third names the first's file with its own index and source, and
        // must be told as sharing a track just as the document's reading tells it.
        QTest::newRow("two sources, one shared")
            << QByteArray(
                   R"(<file path="/p/song.twp"/><duration units="3000000"/><info/>)" + SampleTimeline + "<tracks>" +
                   fragmentElement(R"(repeat="1" play_video="1" play_audio="0" volume="35.5")",
                                   timesText(0, 1000000, 0) + a) +
                   fragmentElement(R"(play_video="0" volume="100")", timesText(500000, 1500000, 1000000) + b) +
                   // The same file under another source name: the first track's.
                   fragmentElement("", timesText(0, 1000000, 2000000) + trackText("/c/a.avi", 7, "/s/other.mp4")) +
                   "</tracks>")
            << QString();
        // Tags in mixed case, elements the program never writes, an end nested inside a start, and
        // a tracks list inside an unknown element: whatever the document's reading makes of these,
        // the stream's read must make the same.
        QTest::newRow("tags in any case, unknown elements")
            << QByteArray(R"(<Something unknown="1"><tracks><f><end units="1"/></f></tracks></Something>)"
                          R"(<FILE path="/p.twp"/><Duration units="7000000"/><INFO/>)"
                          R"(<TimeLine Video_Locked="1" audio_locked="1"><Loops><whatever start="5" end="9"/>)"
                          R"(<loop start="1" end="2"/></Loops><MARKERS><m frame="3" name="x"/></MARKERS><comment/>)"
                          R"(</TimeLine><Tracks><anything repeat="0"><Start units="1000000"/><END units="4000000"/>)"
                          R"(<Position units="0"/><Track name="/x.avi" index="1" orig_name="/x.mp4"/>)"
                          R"(<extra units="5"/></anything><TRACK_FRAGMENT><end units="2000000"/>)"
                          R"(<track name="/x.avi" Index="7"/><start units="3"><end units="9"/></start>)"
                          R"(</TRACK_FRAGMENT></Tracks>)")
            << QString();
        // Fragments without a start, without a place, or with neither, and a media with no
        // duration: the defaults each read fills in must agree.
        QTest::newRow("places and duration left out")
            << QByteArray("<tracks>" + fragmentElement("", "<start units=\"0\"/><end units=\"400\"/>" + a) +
                          fragmentElement("", "<start units=\"100\"/><end units=\"300\"/>" + b) +
                          fragmentElement("", "<end units=\"50\"/><position units=\"5000\"/>" + a) +
                          fragmentElement("", "<end units=\"10\"/>" + a) + "</tracks>")
            << QString();
        // The same fragment three times, across two tracks lists, checks how far track sharing
        // reaches.
        QTest::newRow("each list shares within itself")
            << QByteArray("<tracks>" + fine + fine + "</tracks><tracks>" + fine + "</tracks>") << QString();
        // The text closes the media element and opens another, so the project holds two. The
        // reference reads both into one Media below.
        QTest::newRow("two media elements")
            << QByteArray("<tracks>" + fine + "</tracks></media><media><duration units=\"9\"/><tracks>" +
                          fragmentElement("", "<end units=\"5\"/>" + b) + "</tracks>")
            << QString();
        // A media with a file but no tracks must still read, as an empty list of fragments.
        QTest::newRow("no tracks") << QByteArray(R"(<file path="/p.twp"/>)") << QString();
        // With no end, the document's reading gives no fault text of its own, so only the general
        // message is expected.
        QTest::newRow("a fragment without an end")
            << QByteArray("<tracks>" + fine + fragmentElement("", "<start units=\"0\"/>" + a) + "</tracks>")
            << QStringLiteral("is damaged: its media cannot be read");
        // An end nested inside the start is not the fragment's end, so this fragment also has
        // none.
        QTest::newRow("an end only deeper down")
            << QByteArray("<tracks>" + fragmentElement("", "<start units=\"0\"><end units=\"5\"/></start>" + a) +
                          "</tracks>")
            << QStringLiteral("is damaged: its media cannot be read");
        // The first fragment has no end and comes before the second's bad volume, so the general
        // message is what is told.
        QTest::newRow("no end before a volume that is no number")
            << QByteArray("<tracks>" + fragmentElement("", a) +
                          fragmentElement("volume=\"half\"", timesText(0, 5, 0) + a) + "</tracks>")
            << QStringLiteral("is damaged: its media cannot be read");
        // Sections count from 1 and are named by the file name of their source, so "/s/b.mp4" is
        // told as "b.mp4". A text that is no number is quoted.
        QTest::newRow("volume no number")
            << QByteArray("<tracks>" + fine + fragmentElement("volume=\"half\"", timesText(0, 5, 0) + b) + "</tracks>")
            << QStringLiteral("the section 2 (from \"b.mp4\") has the setting volume=\"half\", which is not a number.");
        QTest::newRow("flag no number") << QByteArray("<tracks>" +
                                                      fragmentElement("play_audio=\"true\"", timesText(0, 5, 0) + a) +
                                                      "</tracks>")
                                        << QStringLiteral("play_audio=\"true\", which is not a whole number");
        // 99999999999 is past 2147483647, the largest 32-bit int. It is told unquoted as out of
        // range, not as text that is no number.
        QTest::newRow("repeat past 32 bits")
            << QByteArray("<tracks>" + fragmentElement("repeat=\"99999999999\"", timesText(0, 5, 0) + a) + "</tracks>")
            << QStringLiteral("the section 1 (from \"a.mp4\") has the setting repeat=99999999999, which is out of "
                              "range.");
        // The replace reaches both "0" values, so start and position both become "1.5e6", and the
        // start, the first of them in the text, is the one told.
        QTest::newRow("start units no whole number")
            << QByteArray("<tracks>" + fragmentElement("", timesText(0, 5, 0).replace("\"0\"", "\"1.5e6\"") + a) +
                          "</tracks>")
            << QStringLiteral("start units=\"1.5e6\", which is not a whole number");
        // The value is told with its start in brackets, so end 5 against start 9 gives "(before
        // its start, 9)".
        QTest::newRow("end before start")
            << QByteArray("<tracks>" + fragmentElement("", timesText(9, 5, 0) + a) + "</tracks>")
            << QStringLiteral("end=5 (before its start, 9), which is out of range");
        QTest::newRow("place below 0") << QByteArray("<tracks>" + fragmentElement("", timesText(0, 5, -1) + a) +
                                                     "</tracks>")
                                       << QStringLiteral("position=-1 (below 0)");
        // The second track element inside the fragment is checked too, not only the first.
        QTest::newRow("second track element's index past 32 bits")
            << QByteArray("<tracks>" + fragmentElement("", timesText(0, 5, 0) + a + "<track index=\"99999999999\"/>") +
                          "</tracks>")
            << QStringLiteral("has the setting index=99999999999");
        // Digits followed by letters are not taken as a whole number, even as a prefix.
        QTest::newRow("duration no number")
            << QByteArray("<duration units=\"12abc\"/><tracks>" + fine + "</tracks>")
            << QStringLiteral("the media has the setting duration units=\"12abc\", which is not a whole number");
        QTest::newRow("timeline flag no number")
            << QByteArray(R"(<timeline video_locked="yes"/><tracks>)" + fine + "</tracks>")
            << QStringLiteral("the timeline has the setting video_locked=\"yes\"");
        // Both values are bad, and only the order in the text decides which is told.
        QTest::newRow("the first fault in the text's order: the duration")
            << QByteArray("<duration units=\"x\"/><tracks>" + fragmentElement("volume=\"y\"", timesText(0, 5, 0) + a) +
                          "</tracks>")
            << QStringLiteral("duration units=\"x\"");
        QTest::newRow("the first fault in the text's order: a fragment")
            << QByteArray("<tracks>" + fragmentElement("volume=\"y\"", timesText(0, 5, 0) + a) +
                          "</tracks><duration units=\"x\"/>")
            << QStringLiteral("volume=\"y\"");
        // A repeat of 2 is a whole number, so this is the range check's fault, told without
        // quotes.
        QTest::newRow("a range fault: repeat 2")
            << QByteArray("<tracks>" + fine + fragmentElement("repeat=\"2\"", timesText(0, 5, 0) + b) + "</tracks>")
            << QStringLiteral("the section 2 (from \"b.mp4\") has the setting repeat=2, which is out of range.");
        // The loops and bookmarks, read into lists of their own, are told
        // after the media's other values.
        QTest::newRow("a loop's fault after a fragment's")
            << QByteArray("<tracks>" + fragmentElement("volume=\"y\"", timesText(0, 5, 0) + a) + "</tracks>" +
                          R"(<timeline><loops><loop name="L" start="1" end="2" delay="1e12"/></loops></timeline>)")
            << QStringLiteral("volume=\"y\"");
        // With no fragment at fault, the loop's fault is told. A delay of 1e12 is refused because
        // it is not written as a whole number.
        QTest::newRow("a loop's fault")
            << QByteArray(R"(<timeline><loops><loop name="L" start="1" end="2" delay="1e12"/></loops></timeline>)"
                          "<tracks>" +
                          fine + "</tracks>")
            << QStringLiteral("the loop \"L\" has the setting delay=\"1e12\", which is not a whole number.");
        QTest::newRow("a loop without an end")
            << QByteArray(R"(<timeline><loops><loop name="L" start="1"/></loops></timeline>)") +
                   QByteArray("<tracks>" + fine + "</tracks>")
            << QStringLiteral("the loop \"L\" has no end.");
    }
    void streamReadsAsTheDocument()
    {
        QFETCH(QByteArray, media);
        QFETCH(QString, refusal);
        const QByteArray text = projectAround(media);
        QDomDocument doc;
        // The bool() turns the parse's result into a plain flag; every row's text must be well
        // formed.
        QVERIFY(bool(doc.setContent(text)));
        Media reference;
        QString unfit;
        bool usable = true;
        // The && stops after the first media element that is refused, so unfit keeps the first
        // fault in document order.
        for (QDomElement e = doc.documentElement().firstChildElement("media"); !e.isNull();
             e = e.nextSiblingElement("media"))
            usable = usable && reference.fromDomElement(e, false, &unfit);

        Media read;
        QString error;
        // When the read succeeds, the row must expect it, the reference must have read too, and
        // the two models must agree line by line.
        if (readAs(text, "p.twp", read, error)) {
            QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
            QVERIFY(usable);
            QCOMPARE(modelText(read), modelText(reference));
            return;
        }
        // When the read is refused, the row must expect it and the media must be left empty, with
        // nothing partly read.
        QVERIFY2(!refusal.isEmpty(), qPrintable(error));
        QVERIFY(read.isEmpty());
        QVERIFY2(error.contains(refusal), qPrintable(error));
        // The document's fault, when there is one, must appear in the stream's message as well;
        // with no fault text, the general message stands in.
        if (!usable)
            QVERIFY2(error.contains(unfit.isEmpty() ? QStringLiteral("its media cannot be read") : unfit),
                     qPrintable(error + " / " + unfit));
    }

    // A text that is not well formed is refused with the message a
    // document's parse of it gives, where it stops; one that is, is read.
    void shapeAsTheDocument_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("refusal"); // empty: read; else a part of the message

        const QByteArray good = projectAround(
            "<tracks>" + fragmentElement("", timesText(0, 5, 0) + trackText("/c/a.avi", 0, "/s/a.mp4")) + "</tracks>");
        // Each row edits a fresh copy of good. QByteArray::replace changes every match, so a row
        // that renames the root also renames its closing tag.
        auto replaced = [&good](const char *what, const QByteArray &with) {
            return QByteArray(good).replace(what, with);
        };
        QTest::newRow("whole") << good << QString();
        // Thirty bytes cut off the end fall inside the closing tags, so the text ends early.
        QTest::newRow("cut short") << good.left(good.size() - 30) << QStringLiteral("is damaged");
        QTest::newRow("tags that do not match") << replaced("</tracks>", "</track>") << QStringLiteral("is damaged");
        // The bytes FF and FE never occur in UTF-8.
        QTest::newRow("not UTF-8") << replaced("<start", "<st\xff\xfe") << QStringLiteral("is damaged");
        // A character that shows nothing is named by its code.
        QTest::newRow("a NUL in a text") << replaced("/c/", QByteArray("/c\0/", 4)) << QStringLiteral("'U+0000'");
        // The escape character is not allowed in an XML 1.0 text, and is named by its code.
        QTest::newRow("an escape in a text") << replaced("/c/", "/c\x1b/") << QStringLiteral("'U+001B'");
        // No document type declares nbsp, so the entity is unknown.
        QTest::newRow("an entity not declared") << replaced("/c/", "&nbsp;") << QStringLiteral("is damaged");
        QTest::newRow("text after the root") << good + "junk" << QStringLiteral("is damaged");
        QTest::newRow("two roots") << good + "<tarnwell_project/>" << QStringLiteral("is damaged");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("is damaged");
        QTest::newRow("a declaration alone") << QByteArray("<?xml version=\"1.0\"?>") << QStringLiteral("is damaged");
        // Both reads accept this, since neither processes namespaces.
        QTest::newRow("a prefix never declared") << replaced("<info", "<x:info") << QString();
        QTest::newRow("two document types")
            << replaced("<tarnwell_project", "<!DOCTYPE a><!DOCTYPE b><tarnwell_project")
            << QStringLiteral("is damaged");
        // The entity is declared in the document type, so the bookmark's name reads as Anna, which
        // the success branch checks.
        QTest::newRow("an entity declared")
            << replaced("<tarnwell_project", "<!DOCTYPE tarnwell_project [<!ENTITY who \"Anna\">]><tarnwell_project")
                   .replace("<tracks>", "<timeline><markers><marker name=\"&who;\" frame=\"1\"/></markers></timeline>"
                                        "<tracks>")
            << QString();
        // The literal is split after \xfc because a following "f" would run on as part of the hex
        // escape. In Latin-1 that byte is ü, so the bookmark reads as Prüfung.
        QByteArray latin1 = replaced("encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\"")
                                .replace("<tracks>", "<timeline><markers><marker name=\"Pr\xfc"
                                                     "fung\" frame=\"1\"/></markers></timeline><tracks>");
        QTest::newRow("another encoding declared") << latin1 << QString();
        QStringDecoder fromUtf8(QStringDecoder::Utf8);
        // The text is decoded and its declared encoding changed, then written out as the string's
        // UTF-16 code units.
        const QString wide = QString(fromUtf8(good)).replace("encoding=\"UTF-8\"", "encoding=\"UTF-16\"");
        QByteArray utf16(reinterpret_cast<const char *>(wide.utf16()), wide.size() * 2);
        // FF FE is the little-endian byte-order mark, put in front of units copied straight from
        // the string's memory.
        QTest::newRow("UTF-16") << QByteArray("\xff\xfe", 2) + utf16 << QString();
        // Forty-one elements (<a> and forty <d>) are opened before <tracks>, inside the root and
        // the media.
        QByteArray deep = "<a>";
        for (int i = 0; i < 40; ++i)
            deep += "<d>";
        QTest::newRow("nested too deeply")
            << replaced("<tracks>", deep + "<tracks>") << QStringLiteral("nested too deeply (line 4)");
        // Cut to good's length, the longer text ends before its closing tags, yet the depth, met
        // first, is what is told.
        QTest::newRow("nested too deeply, then not well formed")
            << replaced("<tracks>", deep + "<tracks>").left(good.size())
            << QStringLiteral("nested too deeply (line 4)");
        // The replace renames both the root's start and end tags, so the text stays well formed
        // and only the root's name is wrong.
        QTest::newRow("another root") << replaced("tarnwell_project", "Project")
                                      << QStringLiteral("its root element is <Project>");
        // The root's name is matched in any case, so this reads.
        QTest::newRow("a root of another case") << replaced("tarnwell_project", "TarnWell_Project") << QString();
        QTest::newRow("another version") << replaced("version=\"2\"", "version=\"3\"")
                                         << QStringLiteral("has the unsupported version \"3\"");
        QTest::newRow("no version") << replaced(" version=\"2\"", "")
                                    << QStringLiteral("has the unsupported version \"\"");
        QTest::newRow("no options") << replaced("<options", "<other") << QStringLiteral("has no \"options\" element");
        QTest::newRow("options with a text that is no number")
            << replaced(" fps=\"25\"", " fps=\"x\"") << QStringLiteral("the setting fps=\"x\", which is not a number.");
        QTest::newRow("options out of range")
            << replaced(" fps=\"25\"", " fps=\"0.5\"") << QStringLiteral("the setting fps=0.5 is out of range.");
        // The version is wrong and junk follows the root, and the text's fault is what is told.
        QTest::newRow("a fault of the root before one of the text")
            << replaced("version=\"2\"", "version=\"3\"") + "junk" << QStringLiteral("is damaged");
    }
    void shapeAsTheDocument()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, refusal);
        Media media;
        OptionsHolder options;
        // An fps other than the default shows whether a refused read changed the caller's options.
        options.m_fps = 30.0f;
        QString error;
        const bool ok = ProjectReader::read(text, "s.twp", media, options, error);
        // The document's verdict is taken for every row, for comparison in both branches.
        const QString document = documentRefusal(text, "s.twp");
        if (refusal.isEmpty()) {
            QVERIFY2(ok, qPrintable(error));
            QVERIFY(document.isEmpty());
            QCOMPARE(media.getTrackFragments().size(), 1);
            const auto bookmarks = media.getTimeline()->getMarkers();
            // Only the entity row and the Latin-1 row hold a bookmark, and each must read its name
            // decoded.
            if (!bookmarks.isEmpty())
                QVERIFY(bookmarks.at(0)->getName() == QStringLiteral("Anna") ||
                        bookmarks.at(0)->getName() == QStringLiteral("Prüfung"));
            return;
        }
        QVERIFY(!ok);
        // A refused read leaves both the media and the options as they were.
        QVERIFY(media.isEmpty());
        QCOMPARE(options.m_fps, 30.0f);
        QVERIFY2(error.contains(refusal), qPrintable(error));
        // For the general message, the whole text must match the document's, with its line and
        // column.
        if (refusal == QLatin1String("is damaged"))
            QCOMPARE(error, document);
    }

    // A text far longer than any a project holds is refused by a scan of
    // the bytes, naming what holds it as the other messages do, and where.
    void longTextsNamed_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("holder");

        // Two million bytes of 'n', the size the expected message names.
        const QByteArray longText(2000000, 'n');
        // The third fragment's Track tag, written in capitals, starts on a line of its own, so the
        // line told is the one holding its long name.
        const QByteArray fragments = "<tracks>\n" + fragmentElement("", timesText(0, 5, 0) + trackText("/a", 0, "/a")) +
                                     fragmentElement("", timesText(0, 5, 5) + trackText("/b", 0, "/b")) +
                                     fragmentElement("", timesText(0, 5, 10) + "\n<Track index=\"0\" name=\"" +
                                                             longText + "\" orig_name=\"/c\"/>") +
                                     "</tracks>";
        QByteArray option = projectAround("");
        // The 22 is the length of export_temp_dir_path=" itself, so value points at the first byte
        // of the option's value.
        const qsizetype value = option.indexOf("export_temp_dir_path=\"") + 22;
        // The value, up to its closing quote, is replaced by the long text.
        option.replace(value, option.indexOf('"', value) - value, longText);
        // The loop row quotes its name with single quotes, and the last row puts the long text in
        // an attribute of an element the program never writes.
        const struct
        {
            const char *row;
            QByteArray text;
            const char *holder;
        } rows[] = {
            {"a bookmark's name",
             projectAround("<timeline>\n<markers><marker frame=\"1\" name=\"" + longText + "\"/></markers></timeline>"),
             "the bookmark's name"},
            {"a loop's name",
             projectAround("<timeline><loops>\n<loop name='" + longText + "' start=\"1\"/></loops></timeline>"),
             "the loop's name"},
            {"a fragment's file", projectAround(fragments), "the section 3's file"},
            {"an option", option, "the setting export_temp_dir_path"},
            {"a text between elements", projectAround("<timeline>\n<markers>" + longText + "</markers></timeline>"),
             "the text inside <markers>"},
            {"a text after an element's end",
             projectAround("<timeline><markers>\n</markers>" + longText + "</timeline>"), "the text after </markers>"},
            {"an element the program does not write", projectAround("<Thing\nsize=\"1\" x=\"" + longText + "\"/>"),
             "the attribute \"x\" of <Thing>"},
        };
        for (const auto &row : rows)
            QTest::newRow(row.row) << row.text << QString::fromUtf8(row.holder);
    }
    void longTextsNamed()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, holder);
        const qsizetype at = text.indexOf("nnnn");
        const qint64 line = text.left(at).count('\n') + 1;
        Media media;
        QString error;
        QElapsedTimer took;
        took.start();
        QVERIFY(!readAs(text, "long.twp", media, error));
        qInfo("refused in %lld ms", took.elapsed());
        // The whole message is compared, so the holder's name, the line and the byte count must
        // all agree.
        QCOMPARE(error, QStringLiteral("The project \"long.twp\" could not be read: %1 on line %2 is a text of 2000000 "
                                       "bytes, longer than any a project holds.")
                            .arg(holder)
                            .arg(line));
    }

    // Whole numbers are told as a regular expression of their shape told
    // them: blanks around, a sign, digits 0 to 9 only.
    void wholeNumbersAsTheirShape()
    {
        // A digit is required, so "", " ", "-" and "+-1" do not fit the shape, while " 3 " and
        // "+7" do.
        const QRegularExpression shape(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
        // Texts of other digits and other blanks stand beside the plain forms, so isWhole must
        // agree with the expression on each. The 23-digit text fits the shape, so isWhole must
        // tell it whole too, though it is far past 64 bits.
        const QStringList texts = {"0",        "12",
                                   "-5",       "+7",
                                   " 3 ",      "\t4\n",
                                   "\v5\f\r",  "",
                                   " ",        "-",
                                   "+-1",      "1 2",
                                   "1e3",      "1.0",
                                   "0x10",     "١٢",
                                   "１２",     "12\n",
                                   "\u00a012", "12\u2003",
                                   "\u008512", "12abc",
                                   "abc12",    "--1",
                                   "1-",       "99999999999999999999999"};
        for (const QString &text : texts)
            QVERIFY2(NumberText::isWhole(text) == shape.match(text).hasMatch(), qPrintable(text));
    }
};

// Runs the slots with a core application and no GUI.
QTEST_GUILESS_MAIN(ProjectReadingTest)
#include "tst_ProjectReading.moc"
