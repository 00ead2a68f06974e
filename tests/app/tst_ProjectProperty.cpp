// Projects made by random edits, loops and bookmarks over every kind of
// media the program opens, with values often at the edges of what the
// dialogs and commands give, are written and read back equal, and every
// file the writer makes is accepted by the reader and opens again.
//
// The steps come from one seed, printed at the start; a failure names the
// step. Set TW_PROJECT_SEED to replay a seed.
#include "ProjectFileFixture.h"

#include "app/AspectRatioCommand.h"
#include "app/DeleteSegmentCommand.h"
#include "app/PasteSegmentCommand.h"
#include "app/SilenceSegmentCommand.h"
#include "app/VolumeMediaCommand.h"
#include "app/VolumeSegmentCommand.h"
#include "core/TextLimits.h"
#include "model/MediaSegment.h"
#include "model/ProjectReader.h"
#include "model/ProjectWriter.h"

#include <limits>

class tst_ProjectProperty : public QObject, protected ProjectFileFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { setUp(); }
    void cleanupTestCase() { tearDownCase(); }

    void randomProjectsReadBackEqual_data();
    void randomProjectsReadBackEqual();

private:
    QString media(const QString &kind);
    // One random change of the open project, described for the log.
    QString randomStep(QRandomGenerator &random);
    // What the file holds, read by the project reader and written again
    // as the writer writes; empty with a failure when it is refused.
    QByteArray readAndWriteAgain(const QString &file, QString *error) const;

    quint32 m_seed = 0;
};

void tst_ProjectProperty::initTestCase()
{
    setUpCase();
    const QByteArray given = qgetenv("TW_PROJECT_SEED");
    m_seed = given.isEmpty() ? 20261212u : given.toUInt();
    qInfo("Project property seed: %u (set TW_PROJECT_SEED=%u to replay)", m_seed, m_seed);
}

QString tst_ProjectProperty::media(const QString &kind)
{
    // Small pictures and mono sound, three seconds long.
    TestMedia::Shape shape;
    shape.seconds = 3.0;
    shape.size = QSize(160, 120);
    shape.channels = 1;
    QDir().mkpath(path("property")); // the projects are saved there too
    if (kind == "video")
        return m_clip;
    if (kind == "sound only")
        return TestMedia::make(TestMedia::FlacSong, path("property"), shape);
    if (kind == "silent video")
        return TestMedia::make(TestMedia::SilentVideo, path("property"), shape);
    if (kind == "WebM with Opus")
        return TestMedia::make(TestMedia::WebmOpus, path("property"), shape);
    if (kind == "slideshow") {
        TestMedia::Shape slides = shape;
        slides.seconds = 6.0;
        slides.channels = 0;
        return TestMedia::make(TestMedia::Slideshow, path("property"), slides);
    }
    return QString();
}

QString tst_ProjectProperty::randomStep(QRandomGenerator &random)
{
    const QSharedPointer<Media> project = m_controller->getMedia();
    const int frames = int(project->getDuration().toFrameUnits(false));
    const auto frame = [&](int extra = 0) { return int(random.bounded(qMax(1, frames + extra))); };
    const auto time = [](int f) { return Time::fromFrameUnits(f); };
    // A span of at least a frame inside the project.
    const auto span = [&](int &a, int &b) {
        a = frame();
        b = qMin(frames, a + 1 + int(random.bounded(qMax(1, frames / 3))));
        return a < b;
    };
    // A value within low .. high, often one of the two edges.
    const auto edgy = [&](qint64 low, qint64 high) {
        const quint32 pick = random.bounded(4);
        return pick == 0 ? low : pick == 1 ? high : low + qint64(random.bounded(double(high - low + 1)));
    };
    // A name as a line edit takes it: short, empty, or as long as it goes.
    const auto name = [&](const QString &shortName) {
        const quint32 pick = random.bounded(5);
        if (pick == 0)
            return QString();
        if (pick == 1)
            return QString(TextLimits::MaxName - 4, QChar(0x00e9)) + QStringLiteral("\"<&>");
        return shortName;
    };
    int a = 0, b = 0;
    switch (random.bounded(13)) {
    case 0:
    case 1: {
        QSharedPointer<VideoLoop> loop(new VideoLoop);
        // What the loop dialog and the side panel can give a loop, edges
        // included.
        loop->setName(name(QStringLiteral("L%1").arg(random.bounded(100))));
        loop->setStartFrame(frame());
        loop->setEndFrame(loop->getStartFrame() + int(random.bounded(200)));
        loop->setTempo(float(edgy(2500, 40000) / 100.0));
        loop->setPitch(float(edgy(-1200, 1200)) / 100.0f);
        loop->setLoopCount(int(edgy(0, VideoLoop::MaxLoopCount)));
        // None, or seconds up to what the dialog takes for a long media.
        loop->setDelay(random.bounded(4) == 0 ? -1 : int(edgy(0, std::numeric_limits<int>::max())));
        m_controller->onExecute(new AddLoopCommand(loop));
        return QStringLiteral("loop %1-%2 tempo %3 pitch %4 count %5 delay %6 name of %7")
            .arg(loop->getStartFrame())
            .arg(loop->getEndFrame())
            .arg(double(loop->getTempo()))
            .arg(double(loop->getPitch()))
            .arg(loop->getLoopCount())
            .arg(loop->getDelay())
            .arg(loop->getName().size());
    }
    case 2:
    case 3: {
        QSharedPointer<VideoMarker> bookmark(new VideoMarker(quint64(edgy(0, frames + 50))));
        bookmark->setName(name(QStringLiteral("M\"<&>%1").arg(random.bounded(9))));
        m_controller->onExecute(new AddBookmarkCommand(bookmark));
        return QStringLiteral("bookmark at %1").arg(bookmark->getFrame());
    }
    case 4:
        if (!span(a, b))
            return QStringLiteral("nothing");
        m_controller->onExecute(new DeleteSegmentCommand(project->getSegment(time(a), time(b))));
        return QStringLiteral("delete %1-%2").arg(a).arg(b);
    case 5: {
        if (!span(a, b))
            return QStringLiteral("nothing");
        const QSharedPointer<MediaSegment> copied = project->getSegment(time(a), time(b));
        if (!copied)
            return QStringLiteral("nothing");
        const int at = frame(1);
        m_controller->onExecute(new PasteSegmentCommand(copied, time(at)));
        return QStringLiteral("paste %1-%2 at %3").arg(a).arg(b).arg(at);
    }
    case 6:
        if (!span(a, b))
            return QStringLiteral("nothing");
        m_controller->onExecute(new SilenceSegmentCommand(time(a), time(b)));
        return QStringLiteral("silence %1-%2").arg(a).arg(b);
    case 7: {
        if (!span(a, b))
            return QStringLiteral("nothing");
        // The volume dialog's tenths of a percent.
        const float volume = float(edgy(0, 2000) / 10.0);
        m_controller->onExecute(new VolumeSegmentCommand(time(a), time(b), volume));
        return QStringLiteral("volume %1-%2 %3").arg(a).arg(b).arg(double(volume));
    }
    case 8: {
        const float volume = float(edgy(0, 2000) / 10.0);
        m_controller->onExecute(new VolumeMediaCommand(volume));
        return QStringLiteral("whole volume %1").arg(double(volume));
    }
    case 9: {
        const float tempo = float(25 + random.bounded(176));
        const float pitch = float(int(random.bounded(25)) - 12);
        m_controller->onTempoChanged(tempo);
        m_controller->onPitchChanged(pitch);
        return QStringLiteral("tempo %1 pitch %2").arg(double(tempo)).arg(double(pitch));
    }
    case 10: {
        const QSize size(16 * int(1 + random.bounded(40)), 16 * int(1 + random.bounded(30)));
        m_controller->onExecute(new AspectRatioCommand(size));
        return QStringLiteral("size %1x%2").arg(size.width()).arg(size.height());
    }
    case 11: {
        const bool locked = random.bounded(2);
        const bool playable = random.bounded(2);
        m_controller->onVideoLockChanged(locked);
        m_controller->onAudioPlayableChanged(playable);
        return QStringLiteral("video lock %1, sound %2").arg(locked).arg(playable);
    }
    default:
        if (random.bounded(2) && m_controller->getUndoStack()->canUndo()) {
            m_controller->getUndoStack()->undo();
            return QStringLiteral("undo");
        }
        if (m_controller->getUndoStack()->canRedo()) {
            m_controller->getUndoStack()->redo();
            return QStringLiteral("redo");
        }
        return QStringLiteral("nothing");
    }
}

QByteArray tst_ProjectProperty::readAndWriteAgain(const QString &file, QString *error) const
{
    Media media;
    OptionsHolder options;
    if (!ProjectReader::read(readFile(file), file, media, options, *error))
        return QByteArray();
    return ProjectWriter::text(media, options, error);
}

void tst_ProjectProperty::randomProjectsReadBackEqual_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : {"video", "sound only", "silent video", "WebM with Opus", "slideshow"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void tst_ProjectProperty::randomProjectsReadBackEqual()
{
    QFETCH(QString, kind);
    const QString file = media(kind);
    QVERIFY2(!file.isEmpty(), qPrintable(kind));
    QVERIFY(openQuietly(file));
    // Each kind its own stream of steps from the one seed.
    QRandomGenerator random(m_seed ^ qHash(kind));
    const QString project = path("property/" + QFileInfo(file).completeBaseName() + ".twp");
    QFile::remove(project);
    m_answers->answerFile(project);
    m_controller->saveCurrentProjectAs();
    QVERIFY(waitForSave(m_controller));
    QVERIFY(QFile::exists(project));

    constexpr int Steps = 18;
    QStringList done;
    for (int step = 0; step < Steps; ++step) {
        done << randomStep(random);
        m_controller->saveCurrentProject();
        QVERIFY(waitForSave(m_controller));
        const QByteArray written = readFile(project);
        QString error;
        const QByteArray again = readAndWriteAgain(project, &error);
        const QString where = QStringLiteral("seed %1, %2, after: %3").arg(m_seed).arg(kind, done.join(" | "));
        QVERIFY2(error.isEmpty(), qPrintable(where + "\n" + error));
        QVERIFY2(again == written, qPrintable(where + "\nwritten:\n" + written + "\nread back:\n" + again));
    }

    // The last file opens through the program as it was saved.
    const QByteArray saved = readFile(project);
    QVERIFY(openQuietly(m_otherClip));
    m_answers->clear();
    open(project);
    QVERIFY2(m_answers->boxes().isEmpty(), qPrintable(m_answers->boxes().join('|') + "\n" + done.join(" | ")));
    QVERIFY(allTracksLoaded(*m_controller->getMedia()));
    QCOMPARE(m_controller->getMedia()->getFilePath(), project);
    QVERIFY2(m_answers->unexpected().isEmpty(), qPrintable(m_answers->unexpected().join('|')));
    // Opened and saved again unchanged, it is the same file.
    m_controller->saveCurrentProject();
    QVERIFY(waitForSave(m_controller));
    QVERIFY(m_answers->seen().isEmpty());
    QCOMPARE(readFile(project), saved);
}

int main(int argc, char **argv)
{
    test::isolateHome();
    Q_INIT_RESOURCE(resources);
    Application app(test::applicationArgc(), argv);
    tst_ProjectProperty tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_ProjectProperty.moc"
