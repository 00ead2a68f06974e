// The open of a media file as one step the user sees and can end, like a
// project's: its probes, its conversion and libvlc's look at it run beside
// the window, which answers meanwhile; the opening bar names the step and
// offers Cancel, which leaves the open project as it was and nothing of
// the conversion in the cache; the program told to end at any step exits
// at once, with no tool left running and no partial file.
#include "HeldConversion.h"
#include "HeldProbe.h"
#include "ModalAnswerer.h"
#include "ProjectFiles.h"
#include "TestEnv.h"
#include "TestMedia.h"

#include "app/Application.h"
#include "app/MainController.h"
#include "core/Options.h"
#include "core/PathType.h"
#include "core/VideoInputStorage.h"
#include "model/Media.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"
#include "ui/EditVideoWidget.h"
#include "ui/MainWindow.h"
#include "ui/OpeningBar.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>
#include <QtTest>

#include <csignal>
#include <memory>

using namespace TW;
using test::HeldConversion;
using test::HeldProbe;
using test::ModalAnswerer;
using test::TestMedia;

namespace {

// The steps an open can be held at: the probe of the file's sound tracks,
// the choice of one of two (a dialog, held by nobody's answer), its
// conversion (its output half written), the probe of the converted file.
enum class Step { Probe, Choosing, Conversion, Loading };

// What holds the open at a step, while it lives.
struct Holder
{
    std::unique_ptr<HeldProbe> probe;
    std::unique_ptr<HeldConversion> conversion;

    bool isValid() const { return probe ? probe->isValid() : !conversion || conversion->isValid(); }
    qint64 startedProcess() const
    {
        return probe ? probe->startedProcess() : conversion ? conversion->startedProcess() : 0;
    }
    QString pathVariable() const
    {
        return probe ? probe->pathVariable() : conversion ? conversion->pathVariable() : qEnvironmentVariable("PATH");
    }
};

// file is the one opened, fileName its name.
std::unique_ptr<Holder> holdAt(Step step, const QString &file, const QString &fileName)
{
    auto holder = std::make_unique<Holder>();
    switch (step) {
    case Step::Probe:
        holder->probe = std::make_unique<HeldProbe>(fileName);
        break;
    case Step::Choosing:
        break;
    case Step::Conversion:
        holder->conversion = std::make_unique<HeldConversion>();
        break;
    case Step::Loading:
        // The probe of its converted file, whose name its content gives.
        holder->probe = std::make_unique<HeldProbe>(VideoInputStorage::getTempFilename(file));
        break;
    }
    return holder;
}

// The converted files of the cache that are not marked finished.
// What the program's logs written since then say.
QString childLog(const QDateTime &since)
{
    QString text;
    QDirIterator it(QDir::homePath(), {QStringLiteral("log_*.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = it.next();
        if (QFileInfo(name).lastModified() < since)
            continue;
        QFile f(name);
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

QStringList unfinishedInCache()
{
    QStringList unfinished;
    const QDir cache(Options::instance()->getPath(CacheFolder));
    for (const QString &name : cache.entryList({QStringLiteral("*.avi")}, QDir::Files))
        if (!cache.exists(name + QStringLiteral(".finished")))
            unfinished << name;
    return unfinished;
}

} // namespace

Q_DECLARE_METATYPE(Step)

class tst_MediaOpening : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowAnswersWhileTheFileIsProbed();
    void cancelKeepsTheOpenProject_data();
    void cancelKeepsTheOpenProject();
    void terminationEndsCleanly_data();
    void terminationEndsCleanly();

private:
    // A clip of content not seen before (its length tells it apart), named
    // name, in a folder of its own.
    QString freshClip(const QString &name);
    void openTheClip();

    MainController *m_controller = nullptr;
    MainWindow *m_window = nullptr;
    std::unique_ptr<ModalAnswerer> m_answers;
    QTemporaryDir m_dir;
    QString m_clip;
    int m_made = 0;
};

void tst_MediaOpening::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_controller = Application::instance()->getMainController();
    m_controller->exec();
    m_window = m_controller->getMainWindow();
    m_answers = std::make_unique<ModalAnswerer>();
    m_clip = TestMedia::make(TestMedia::VideoStereo, m_dir.path(), 2.0);
    QVERIFY(!m_clip.isEmpty());
}

void tst_MediaOpening::cleanupTestCase() { m_answers.reset(); }

QString tst_MediaOpening::freshClip(const QString &name)
{
    const QString folder = m_dir.filePath(QStringLiteral("fresh%1").arg(++m_made));
    if (!QDir().mkpath(folder))
        return QString();
    const QString made = TestMedia::make(TestMedia::VideoStereo, folder, 2.0 + 0.04 * m_made);
    const QString named = QDir(folder).filePath(name);
    return !made.isEmpty() && QFile::rename(made, named) ? named : QString();
}

void tst_MediaOpening::openTheClip()
{
    m_controller->getUndoStack()->setClean();
    QVERIFY(test::openAndWait(m_controller, m_clip));
    QCOMPARE(m_controller->getMedia()->getFilePath(), m_clip);
}

// While the file's probe is held, the window's event loop goes on: a click
// on the video's zoom is taken, the bar names the file and the step and
// offers Cancel, and the open project is still the one shown. Released,
// the file replaces it.
void tst_MediaOpening::windowAnswersWhileTheFileIsProbed()
{
    openTheClip();
    const QSharedPointer<Media> before = m_controller->getMedia();
    const QString held = freshClip(QStringLiteral("probed slowly.mp4"));
    QVERIFY(!held.isEmpty());
    HeldProbe probe(QStringLiteral("probed slowly.mp4"));
    QVERIFY(probe.isValid());
    m_controller->openFile(held);
    QVERIFY(m_controller->isOpening());
    QTRY_VERIFY_WITH_TIMEOUT(probe.startedProcess() > 0, 60000);

    // A click on the menu bar's first menu opens it.
    QMenuBar *bar0 = m_window->menuBar();
    QVERIFY(!bar0->actions().isEmpty());
    QAction *first = bar0->actions().constFirst();
    QVERIFY(first->menu());
    QTest::mouseClick(bar0, Qt::LeftButton, {}, bar0->actionGeometry(first).center());
    QTRY_VERIFY2(first->menu()->isVisible(), "the click on the menu bar was not taken");
    first->menu()->close();
    int turns = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&turns] { ++turns; });
    tick.start(10);
    QTRY_VERIFY_WITH_TIMEOUT(turns >= 20, 60000);

    OpeningBar *bar = m_window->getOpeningBar();
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->text(), QStringLiteral("Opening \"probed slowly.mp4\": finding its sound tracks"));
    QVERIFY(bar->isCancellable());
    QVERIFY(m_controller->isOpening());
    QCOMPARE(m_controller->getMedia(), before);
    QVERIFY2(m_answers->seen().isEmpty(), "a box or dialog was shown while the file was probed");

    probe.release();
    QVERIFY(test::waitForOpen(m_controller));
    const QSharedPointer<Media> opened = m_controller->getMedia();
    QVERIFY(opened != before);
    QCOMPARE(opened->getFilePath(), held);
    QCOMPARE(int(opened->getTrackFragments().size()), 1);
    QVERIFY(test::allTracksLoaded(*opened));
    QVERIFY(!bar->isVisible());
    QVERIFY(unfinishedInCache().isEmpty());
}

void tst_MediaOpening::cancelKeepsTheOpenProject_data()
{
    QTest::addColumn<Step>("step");
    QTest::addColumn<QString>("said");
    QTest::newRow("finding its sound tracks") << Step::Probe << QStringLiteral("finding its sound tracks");
    QTest::newRow("converting it") << Step::Conversion << QStringLiteral("converting it");
    QTest::newRow("loading its conversion") << Step::Loading << QStringLiteral("loading its conversion");
}

// Cancel at any step before the file is shown gives the open up at once:
// the open project stays, with its title, the tool held is ended, the
// conversion's half-written output is gone and nothing unfinished is left
// in the cache; the same file opens afterwards.
void tst_MediaOpening::cancelKeepsTheOpenProject()
{
    QFETCH(Step, step);
    QFETCH(QString, said);
    openTheClip();
    const QSharedPointer<Media> before = m_controller->getMedia();
    const QString title = m_window->windowTitle();
    const QString file = freshClip(QStringLiteral("given up.mp4"));
    QVERIFY(!file.isEmpty());
    std::unique_ptr<Holder> holder = holdAt(step, file, QStringLiteral("given up.mp4"));
    QVERIFY(holder->isValid());
    m_controller->openFile(file);
    QTRY_VERIFY_WITH_TIMEOUT(holder->startedProcess() > 0, 120000);
    OpeningBar *bar = m_window->getOpeningBar();
    QTRY_VERIFY(bar->text().endsWith(said));
    QString partial;
    if (holder->conversion) {
        partial = holder->conversion->output();
        QVERIFY2(QFile::exists(partial), qPrintable(partial));
        QVERIFY(unfinishedInCache().contains(QFileInfo(partial).fileName()));
    }
    QVERIFY(bar->isCancellable());
    auto *cancel = bar->findChild<QPushButton *>(QStringLiteral("openingCancel"));
    QVERIFY(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);

    QVERIFY(!m_controller->isOpening());
    QVERIFY(!bar->isVisible());
    QVERIFY(m_window->getEditVideoWidget()->isEnabled());
    QCOMPARE(m_controller->getMedia(), before);
    QCOMPARE(m_window->windowTitle(), title);
    QVERIFY2(unfinishedInCache().isEmpty(), qPrintable(unfinishedInCache().join(QLatin1Char(' '))));
    if (!partial.isEmpty())
        QVERIFY(!QFile::exists(partial));
    QTRY_VERIFY_WITH_TIMEOUT(HeldProbe::hasEnded(holder->startedProcess()), 10000);
    QVERIFY2(m_answers->seen().isEmpty(), "a box or dialog was shown");
    // Nothing of the open arrives later.
    QTest::qWait(300);
    QCOMPARE(m_controller->getMedia(), before);
    holder.reset();
    QVERIFY(test::openAndWait(m_controller, file));
    QCOMPARE(m_controller->getMedia()->getFilePath(), file);
    QVERIFY(test::allTracksLoaded(*m_controller->getMedia()));
}

void tst_MediaOpening::terminationEndsCleanly_data()
{
    QTest::addColumn<Step>("step");
    QTest::newRow("finding its sound tracks") << Step::Probe;
    QTest::newRow("choosing its sound track") << Step::Choosing;
    QTest::newRow("converting it") << Step::Conversion;
    QTest::newRow("loading its conversion") << Step::Loading;
}

// The program, sent a termination signal while it opens a media file held
// at a step, ends through its event loop at once: exit status 0, its
// window's settings written, the tool held ended, no unfinished conversion
// left in the cache, and the open gone no further.
void tst_MediaOpening::terminationEndsCleanly()
{
    QFETCH(Step, step);
    const QString program = test::binDir() + QStringLiteral("/tarnwell");
    if (!QFile::exists(program))
        QSKIP("the program is not built in this build folder");
    // The choice is asked for a file of two sound tracks.
    const QString file = step == Step::Choosing ? TestMedia::make(TestMedia::TwoAudioTracks, m_dir.path(), 1.5)
                                                : freshClip(QStringLiteral("ended.mp4"));
    QVERIFY(!file.isEmpty());
    std::unique_ptr<Holder> holder = holdAt(step, file, QStringLiteral("ended.mp4"));
    QVERIFY(holder->isValid());
    {
        QSettings settings;
        settings.remove(QStringLiteral("MainWindow"));
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("PATH"), holder->pathVariable());
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    process.start(program, {QStringLiteral("-log"), file});
    QVERIFY(process.waitForStarted(10000));
    if (step == Step::Choosing)
        QTRY_VERIFY_WITH_TIMEOUT(childLog(started).contains(QLatin1String("Sound tracks of")) ||
                                     process.state() != QProcess::Running,
                                 120000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(holder->startedProcess() > 0 || process.state() != QProcess::Running, 120000);
    QCOMPARE(process.state(), QProcess::Running);
    if (holder->conversion)
        QVERIFY(QFile::exists(holder->conversion->output()));

    QElapsedTimer took;
    took.start();
    ::kill(pid_t(process.processId()), SIGTERM);
    const bool ended = process.waitForFinished(10000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    const qint64 ms = took.elapsed();
    qInfo("Ended %lld ms after the termination signal", ms);
    QVERIFY2(ended, "the program did not end within 10 s of the termination signal");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // A second is what the user is promised; a busy test machine gets twice
    // that, enough still to tell an end that waited for a tool.
    QVERIFY2(ms < 2000, qPrintable(QStringLiteral("the end took %1 ms").arg(ms)));
    if (holder->startedProcess() > 0)
        QTRY_VERIFY_WITH_TIMEOUT(HeldProbe::hasEnded(holder->startedProcess()), 10000);
    QVERIFY2(unfinishedInCache().isEmpty(), qPrintable(unfinishedInCache().join(QLatin1Char(' '))));
    // Nothing of the open went further.
    QVERIFY(!childLog(started).contains(QLatin1String("Input controller executed.")));
    QSettings settings;
    settings.sync();
    QVERIFY2(settings.contains(QStringLiteral("MainWindow/maximized")), "the window's settings were not written");
}

int main(int argc, char **argv)
{
    test::isolateHome();
    Q_INIT_RESOURCE(resources);
    Application app(test::applicationArgc(), argv);
    tst_MediaOpening tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_MediaOpening.moc"
