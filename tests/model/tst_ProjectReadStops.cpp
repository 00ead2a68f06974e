// A read of a large project (tens of thousands of fragments, loops and
// bookmarks, written here) stopped at several moments of its work, held at
// each by the progress it reports: it ends at its next check, reporting no
// further progress, refused as stopped, and leaves the caller's media and
// options as they were.
#include "ModelFixtures.h"
#include "TestEnv.h"

#include "core/OptionsHolder.h"
#include "core/TextLimits.h"
#include "model/Media.h"
#include "model/ProjectReader.h"

#include <QDomDocument>
#include <QElapsedTimer>
#include <QtConcurrent>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace TW;
using namespace TW::test;

namespace {

constexpr int Fragments = 60000;
constexpr int Loops = 10000; // the most a project may hold
constexpr int Bookmarks = 50000;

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

// A read of a project into the caller's media and options on a thread of
// the pool, held by its progress report at the first value at or past a
// moment until the test stops it (a moment of 0: stopped before it
// begins). Going, it lets the read go on and waits for its end, so that a
// failed check leaves no thread held nor a read of what the test has let
// go.
class HeldRead
{
public:
    HeldRead(const QByteArray &project, Caller &caller, int at) : m_at(at)
    {
        m_stop.store(at == 0);
        m_read = QtConcurrent::run([this, &project, &caller] {
            const bool read = ProjectReader::read(project, "large.twp", *caller.media, caller.options, m_error, nullptr,
                                                  &m_stop, &m_permille, [this](int permille) { reported(permille); });
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_ended = true;
            m_changed.notify_all();
            return read;
        });
    }
    ~HeldRead()
    {
        goOn();
        m_read.waitForFinished();
    }
    HeldRead(const HeldRead &) = delete;
    HeldRead &operator=(const HeldRead &) = delete;

    // The progress the read is held at; -1 when it ended before the moment.
    int waitHeld()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_heldAt >= 0 || m_ended; });
        return m_heldAt;
    }
    // Stops the read, lets it go on and waits for its end.
    void stop()
    {
        m_stop.store(true);
        goOn();
        m_read.waitForFinished();
    }
    // What the read came to, once it ended.
    bool result() { return m_read.result(); }
    const QString &error() const { return m_error; }
    int permille() const { return m_permille.load(); }
    // The progress reported once it was stopped.
    int reportsAfterStop()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_afterStop;
    }

private:
    void reported(int permille)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_stop.load()) {
            ++m_afterStop;
            return;
        }
        if (m_heldAt >= 0 || permille < m_at)
            return;
        m_heldAt = permille;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_goesOn; });
    }
    void goOn()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_goesOn = true;
        m_changed.notify_all();
    }

    const int m_at;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_permille{0};
    QString m_error;
    QFuture<bool> m_read;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_heldAt = -1;
    bool m_ended = false;
    bool m_goesOn = false;
    int m_afterStop = 0;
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

    // Stopped as its progress comes that far (permille): before it begins,
    // while the text is streamed and the model made, as the stream ends, and
    // while every value is walked. The read is held at that moment, however
    // quick or slow the machine, until it is stopped.
    void stoppedAtEveryMoment_data()
    {
        QTest::addColumn<int>("at");
        for (int at : {0, 1, 200, 500, 800, 899, 900, 950})
            QTest::newRow(qPrintable(QStringLiteral("at %1").arg(at))) << at;
    }
    void stoppedAtEveryMoment()
    {
        QFETCH(int, at);
        Caller caller;
        HeldRead read(m_project, caller, at);
        if (at > 0) {
            const int heldAt = read.waitHeld();
            QVERIFY2(heldAt >= 0, qPrintable(QStringLiteral("the read ended at %1 permille: %2")
                                                 .arg(read.permille())
                                                 .arg(read.error().left(200))));
            qInfo("held at %d permille", heldAt);
        }
        QElapsedTimer took;
        took.start();
        read.stop();
        QVERIFY(!read.result());
        qInfo("ended %lld ms after its stop", took.elapsed());
        QCOMPARE(read.error(), ProjectReader::wasStopped("large.twp"));
        // It ends at its next check: the text is not read on.
        QCOMPARE(read.reportsAfterStop(), 0);
        QVERIFY(caller.untouched());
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
        QCOMPARE(ProjectReader::rangeProblem(media, &stop), QString());
    }
};

QTEST_GUILESS_MAIN(ProjectReadStopsTest)
#include "tst_ProjectReadStops.moc"
