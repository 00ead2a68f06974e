// The read of a project's file beside the window: it reads the file and
// loads the tracks whose files are at hand; it ends within milliseconds of
// its stop at any moment; and a read that is destroyed, or handed to an
// owner that goes, has let go of everything (a probe it ran is ended) by
// the time the destructor returns, so it never outlives what it uses.
#include "HeldProbe.h"
#include "InputControllerFixture.h"

#include "io/ProjectRead.h"
#include "io/ResourceManager.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using TW::ProjectRead;
using TW::ResourceManager;
using TW::test::HeldProbe;

namespace {

// A read given up at any moment ends well within this (milliseconds); a
// busy test machine is allowed many times what it takes at rest.
constexpr qint64 StopBound = 1000;

} // namespace

class tst_ProjectRead : public InputControllerFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { resetUser(); }
    void readsAndLoadsWhatIsAtHand();
    void whatTheReadCameToIsLogged_data();
    void whatTheReadCameToIsLogged();
    void destroyedAtAnyMomentLetsGoAtOnce_data();
    void destroyedAtAnyMomentLetsGoAtOnce();
    void aReadLetGoIsWaitedForByItsOwner();

private:
    // The clip's project with a second of inserted silence at the end and
    // the clip's fragment repeated before it (fragments in all), written
    // as name.
    QString writeProject(const QString &name, int fragments);

    QString m_small;
    QString m_large;
};

void tst_ProjectRead::initTestCase()
{
    setUpFixture(true);
    m_small = writeProject(QStringLiteral("small.twp"), 1);
    m_large = writeProject(QStringLiteral("large.twp"), 40000);
    QVERIFY(!m_small.isEmpty() && !m_large.isEmpty());
}

QString tst_ProjectRead::writeProject(const QString &name, int fragments)
{
    QDomDocument document;
    if (!document.setContent(readFile(m_clipProject)))
        return QString();
    QDomElement tracks = document.elementsByTagName(QStringLiteral("tracks")).at(0).toElement();
    const QDomElement clip = tracks.firstChildElement();
    constexpr qint64 Frame = 40000;
    for (int i = 1; i < fragments; ++i) {
        QDomElement more = clip.cloneNode(true).toElement();
        more.firstChildElement(QStringLiteral("start")).setAttribute(QStringLiteral("units"), 0);
        more.firstChildElement(QStringLiteral("end")).setAttribute(QStringLiteral("units"), Frame);
        more.firstChildElement(QStringLiteral("position")).setAttribute(QStringLiteral("units"), i * Frame);
        tracks.appendChild(more);
    }
    QDomElement silence = clip.cloneNode(true).toElement();
    silence.firstChildElement(QStringLiteral("start")).setAttribute(QStringLiteral("units"), 0);
    silence.firstChildElement(QStringLiteral("end")).setAttribute(QStringLiteral("units"), 1000000);
    silence.firstChildElement(QStringLiteral("position")).setAttribute(QStringLiteral("units"), fragments * Frame);
    QDomElement track = silence.firstChildElement(QStringLiteral("track"));
    track.setAttribute(QStringLiteral("name"), ResourceManager::silenceFilePath());
    track.setAttribute(QStringLiteral("orig_name"), ResourceManager::silenceFilePath());
    tracks.appendChild(silence);
    document.elementsByTagName(QStringLiteral("duration"))
        .at(0)
        .toElement()
        .setAttribute(QStringLiteral("units"), fragments * Frame + 1000000);
    return writeFile(path(name), document.toByteArray(1));
}

// The file is read and its tracks at hand are loaded on the read's own
// thread: the clip's conversion from the cache and the program's silence;
// a track whose conversion is not in the cache is left to the window.
void tst_ProjectRead::readsAndLoadsWhatIsAtHand()
{
    // The same project, its clip's conversion named one the cache lacks.
    const QString absent =
        writeFile(path(QStringLiteral("absent.twp")),
                  readFile(m_small).replace(QDir::toNativeSeparators(m_clipConverted).toUtf8(),
                                            QDir(cacheFolder()).filePath(QStringLiteral("none.avi")).toUtf8()));
    QVERIFY(!absent.isEmpty());
    struct Case
    {
        QString project;
        bool clipLoaded;
    };
    for (const Case &c : {Case{m_small, true}, Case{absent, false}}) {
        ProjectRead read(c.project);
        QSignalSpy finished(&read, &ProjectRead::finished);
        read.start();
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.first().first().toBool(), true);
        const auto fragments = read.media()->getTrackFragments();
        QCOMPARE(fragments.size(), 2);
        QCOMPARE(fragments.at(0)->track->isLoaded(), c.clipLoaded);
        QVERIFY(fragments.at(1)->track->isLoaded());
        QVERIFY(fragments.at(1)->track->getDuration() > TW::Time(0));
        QCOMPARE(read.step(), ProjectRead::FindingMedia);
    }
}

// The log says, once the result is taken, whether the file was opened,
// its size and what it holds, or that it could not be opened; a file that
// opens but is no project is said to be opened, then why it was not read.
void tst_ProjectRead::whatTheReadCameToIsLogged_data()
{
    QTest::addColumn<QString>("project");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("logged");
    const QString small = QRegularExpression::escape(m_small);
    QTest::newRow("a project") << m_small << true
                               << QStringLiteral("^File \"%1\" is opened\\. Project: %2 bytes, 2 fragments, 0 loops, "
                                                 "0 bookmarks$")
                                      .arg(small)
                                      .arg(QFileInfo(m_small).size());
    const QString missing = path(QStringLiteral("missing.twp"));
    QTest::newRow("a missing file")
        << missing << false
        << QStringLiteral("^Failed to open project file \"%1\"$").arg(QRegularExpression::escape(missing));
    const QString broken = writeFile(path(QStringLiteral("broken.twp")), QByteArrayLiteral("<tarnwell_project"));
    QTest::newRow("no project") << broken << false
                                << QStringLiteral("^File \"%1\" is opened\\. Project: 17 bytes, 0 fragments")
                                       .arg(QRegularExpression::escape(broken));
}

void tst_ProjectRead::whatTheReadCameToIsLogged()
{
    QFETCH(QString, project);
    QFETCH(bool, read);
    QFETCH(QString, logged);
    QTest::ignoreMessage(read || logged.startsWith(QLatin1String("^File")) ? QtDebugMsg : QtWarningMsg,
                         QRegularExpression(logged));
    ProjectRead reading(project);
    QSignalSpy finished(&reading, &ProjectRead::finished);
    reading.start();
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().first().toBool(), read);
}

void tst_ProjectRead::destroyedAtAnyMomentLetsGoAtOnce_data()
{
    QTest::addColumn<int>("permille");
    QTest::addColumn<bool>("probing");
    QTest::newRow("as it starts") << 0 << false;
    QTest::newRow("a fifth read") << 200 << false;
    QTest::newRow("half read") << 500 << false;
    QTest::newRow("nearly read") << 900 << false;
    QTest::newRow("probing its media") << 1000 << true;
}

// Destroyed at any moment of a large read, a read returns within
// milliseconds, without its finished signal, and nothing of it runs on: the
// probe it was running has ended by then.
void tst_ProjectRead::destroyedAtAnyMomentLetsGoAtOnce()
{
    QFETCH(int, permille);
    QFETCH(bool, probing);
    HeldProbe probe(QStringLiteral("silence_1_hour.avi"));
    QVERIFY(probe.isValid());
    auto read = std::make_unique<ProjectRead>(m_large);
    QSignalSpy finished(read.get(), &ProjectRead::finished);
    read->start();
    if (probing)
        QTRY_VERIFY_WITH_TIMEOUT(probe.startedProcess() > 0, 60000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(read->permille() >= permille, 60000);
    QElapsedTimer took;
    took.start();
    read.reset();
    const qint64 ms = took.elapsed();
    qInfo("given up in %lld ms", ms);
    QVERIFY2(ms < StopBound, qPrintable(QString::number(ms)));
    if (probing)
        QVERIFY(HeldProbe::hasEnded(probe.startedProcess()));
    QTest::qWait(50);
    QCOMPARE(finished.count(), 0);
}

// Cancel hands the read to its owner and waits for nothing; the owner, going
// while the read still runs, waits for it.
void tst_ProjectRead::aReadLetGoIsWaitedForByItsOwner()
{
    HeldProbe probe(QStringLiteral("silence_1_hour.avi"));
    QVERIFY(probe.isValid());
    auto owner = std::make_unique<QObject>();
    auto *read = new ProjectRead(m_small);
    QSignalSpy finished(read, &ProjectRead::finished);
    read->start();
    QTRY_VERIFY_WITH_TIMEOUT(probe.startedProcess() > 0, 60000);
    QElapsedTimer took;
    took.start();
    read->letGo(owner.get());
    QVERIFY(took.elapsed() < StopBound);
    QPointer<ProjectRead> kept(read);
    owner.reset();
    QVERIFY(!kept);
    QVERIFY(HeldProbe::hasEnded(probe.startedProcess()));
    QCOMPARE(finished.count(), 0);
}

QTEST_MAIN(tst_ProjectRead)
#include "tst_ProjectRead.moc"
