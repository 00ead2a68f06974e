// A read of a large project (tens of thousands of fragments, loops and
// bookmarks, written here) stopped at several moments of its work, as the
// progress it reports tells them: it ends soon after, refused as stopped,
// and leaves the caller's media and options as they were.
#include "ModelFixtures.h"
#include "TestEnv.h"

#include "core/OptionsHolder.h"
#include "core/TextLimits.h"
#include "model/Media.h"
#include "model/ProjectReader.h"

#include <QDomDocument>
#include <QElapsedTimer>
#include <QThread>
#include <QtConcurrent>
#include <QtTest>

#include <atomic>

using namespace TW;
using namespace TW::test;

namespace {

constexpr int Fragments = 60000;
constexpr int Loops = 20000;
constexpr int Bookmarks = 40000;

// How long a stopped read may take to end, on a machine busy with other
// work: its checks come every few hundred items, each a fraction of a
// millisecond.
constexpr qint64 StopBoundMs = 500;

// A project as the program writes it: fragments of two files, loops and
// bookmarks; the last bookmark's name is longer than a name may be, so that
// the read walks every value to the end before it refuses the project.
QByteArray largeProject(bool lastNameTooLong)
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tarnwell_project version=\"2\">\n <media>\n"
                      "  <file path=\"/p/large.twp\"/>\n  <duration units=\"2400000000\"/>\n  <info/>\n"
                      "  <timeline bookmarks_created=\"0\" loops_created=\"0\">\n   <loops>\n";
    text.reserve(Fragments * 260 + (Loops + Bookmarks) * 120);
    for (int i = 0; i < Loops; ++i)
        text += QStringLiteral("    <loop name=\"L%1\" start=\"%2\" end=\"%3\" tempo=\"100\" pitch=\"0\" "
                               "count=\"999\" delay=\"-1\" volume=\"100\"/>\n")
                    .arg(i)
                    .arg(i * 3)
                    .arg(i * 3 + 2)
                    .toUtf8();
    text += "   </loops>\n   <markers>\n";
    for (int i = 0; i < Bookmarks; ++i) {
        const QByteArray name = lastNameTooLong && i == Bookmarks - 1 ? QByteArray(TextLimits::MaxName + 1, 'm')
                                                                      : "M" + QByteArray::number(i);
        text += "    <marker name=\"" + name + "\" frame=\"" + QByteArray::number(i * 2) + "\"/>\n";
    }
    text += "   </markers>\n  </timeline>\n  <tracks>\n";
    for (int i = 0; i < Fragments; ++i)
        text += QStringLiteral("   <track_fragment repeat=\"1\" play_video=\"1\" play_audio=\"1\" volume=\"100\">"
                               "<start units=\"%1\"/><end units=\"%2\"/><position units=\"%3\"/>"
                               "<track name=\"/c/%4.avi\" index=\"0\" orig_name=\"/s/%4.mp4\"/></track_fragment>\n")
                    .arg((i % 1000) * 40000)
                    .arg((i % 1000) * 40000 + 40000)
                    .arg(qint64(i) * 40000)
                    .arg(i % 2 ? "b" : "a")
                    .toUtf8();
    text += "  </tracks>\n </media>\n";
    QDomDocument doc;
    doc.createElement(QStringLiteral("made")); // the document, which the writer shares
    doc.appendChild(OptionsHolder().toDomElement(doc, QStringLiteral("options")));
    text += doc.toByteArray(1) + "</tarnwell_project>\n";
    return text;
}

// What a caller holds before the read: a media of one fragment and options
// of its own.
struct Caller
{
    QSharedPointer<Media> media = mediaOf({{QStringLiteral("/c/before.avi"), 5 * Second}});
    OptionsHolder options;
    QList<QSharedPointer<MediaTrackFragment>> fragments = media->getTrackFragments();
    Caller() { options.m_fps = 30.0f; }
    bool untouched() const
    {
        return media->getTrackFragments() == fragments && media->getTimeline()->getLoops().isEmpty() &&
               options.m_fps == 30.0f;
    }
};

} // namespace

class ProjectReadStopsTest : public QObject
{
    Q_OBJECT

    QByteArray m_project;

private slots:
    void initTestCase()
    {
        isolateHome();
        quietDebugOutput();
        m_project = largeProject(true);
        // The project as a whole is refused only by its last value.
        Media media;
        OptionsHolder options;
        QString error;
        QElapsedTimer took;
        took.start();
        QVERIFY(!ProjectReader::read(m_project, "large.twp", media, options, error));
        QVERIFY2(error.contains(QStringLiteral("the bookmark \"mmm")), qPrintable(error.left(200)));
        qInfo("%lld bytes read whole in %lld ms", qint64(m_project.size()), took.elapsed());
    }

    // Stopped once its progress has come that far (permille): while the
    // text is streamed and the model made, as the stream ends, and while
    // every value is walked.
    void stoppedAtEveryMoment_data()
    {
        QTest::addColumn<int>("at");
        for (int at : {0, 1, 200, 500, 800, 899, 900, 950})
            QTest::newRow(qPrintable(QStringLiteral("at %1").arg(at))) << at;
    }
    void stoppedAtEveryMoment()
    {
        QFETCH(int, at);
        // A busy machine may keep this thread from seeing a late moment
        // before the read is past it: that run tells nothing and is made
        // again.
        for (int attempt = 0; attempt < 5; ++attempt) {
            Caller caller;
            std::atomic<bool> stop{at == 0};
            std::atomic<int> permille{0};
            QString error;
            QFuture<bool> read = QtConcurrent::run([&] {
                return ProjectReader::read(m_project, "large.twp", *caller.media, caller.options, error, nullptr, &stop,
                                           &permille);
            });
            while (!read.isFinished() && permille.load() < at)
                QThread::yieldCurrentThread();
            stop.store(true);
            QElapsedTimer took;
            took.start();
            read.waitForFinished();
            const qint64 ms = took.elapsed();
            if (read.result() || !error.contains(QStringLiteral("cancelled"))) {
                QVERIFY2(!error.isEmpty() && !error.contains(QStringLiteral("cancelled")), qPrintable(error));
                qInfo("attempt %d: the read was past %d permille when stopped", attempt, at);
                continue;
            }
            qInfo("stopped at %d permille (asked at %d): ended %lld ms later", permille.load(), at, ms);
            QCOMPARE(error, ProjectReader::wasStopped("large.twp"));
            QVERIFY2(ms < StopBoundMs, qPrintable(QStringLiteral("%1 ms").arg(ms)));
            QVERIFY(caller.untouched());
            return;
        }
        QFAIL("the read was never running at that moment when stopped");
    }

    // The walk over every value, stopped before it begins, ends at once with
    // no value told, though the last is out of range.
    void rangeWalkStopped()
    {
        Media media;
        OptionsHolder options;
        QString error;
        const QByteArray fine = largeProject(false);
        QVERIFY2(ProjectReader::read(fine, "large.twp", media, options, error), qPrintable(error));
        QCOMPARE(media.getTrackFragments().size(), Fragments);
        media.getTimeline()->getMarkers().last()->setName(QString(TextLimits::MaxName + 1, QLatin1Char('m')));
        QVERIFY(!ProjectReader::rangeProblem(media).isEmpty());
        const std::atomic<bool> stop{true};
        QElapsedTimer took;
        took.start();
        QCOMPARE(ProjectReader::rangeProblem(media, &stop), QString());
        QVERIFY(took.elapsed() < StopBoundMs);
    }
};

QTEST_GUILESS_MAIN(ProjectReadStopsTest)
#include "tst_ProjectReadStops.moc"
