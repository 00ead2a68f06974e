// The open of a project whose media the cache no longer holds (a cleared
// cache, a project from another machine): its media are converted anew, or
// a file asked for in place of a missing one is probed and converted,
// beside the window, which answers meanwhile; the opening bar names each
// step and offers Cancel (and Escape) at every one, which leaves the shown
// project as it was, says so, and leaves nothing of a conversion in the
// cache; the program told to end at any step exits at once.
#include "HeldTool.h"
#include "ModalAnswerer.h"
#include "ProgramEnd.h"
#include "ProjectFiles.h"
#include "TestEnv.h"
#include "TestMedia.h"

#include "app/Application.h"
#include "app/MainController.h"
#include "core/Options.h"
#include "core/PathType.h"
#include "core/VideoInputStorage.h"
#include "model/Media.h"
#include "model/MediaTimeLine.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"
#include "model/VideoLoop.h"
#include "model/VideoMarker.h"
#include "ui/EditVideoWidget.h"
#include "ui/MainWindow.h"
#include "ui/OpeningBar.h"

#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProgressBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>
#include <QtTest>

#include <memory>

using namespace TW;
using test::HeldConversion;
using test::HeldProbe;
using test::HeldTool;
using test::ModalAnswerer;
using test::TestMedia;
using test::unfinishedInCache;

namespace {

// The steps the open of a project's media can be held at: the conversion of
// a source anew (its output half written), the probe of that conversion
// (the conversion done: 100 %), the search for a missing source (the file
// dialog, answered by nobody), and the probe of the file given in its place.
enum class Step { Conversion, Loading, Asking, Probing };

// source: the file converted or given in place of the missing one.
std::unique_ptr<HeldTool> holdAt(Step step, const QString &source)
{
    auto holder = std::make_unique<HeldTool>();
    switch (step) {
    case Step::Conversion:
        holder->conversion = std::make_unique<HeldConversion>();
        break;
    case Step::Loading:
        // Its converted file, whose name its content gives.
        holder->probe = std::make_unique<HeldProbe>(VideoInputStorage::getTempFilename(source));
        break;
    case Step::Asking:
        break;
    case Step::Probing:
        holder->probe = std::make_unique<HeldProbe>(QFileInfo(source).fileName());
        break;
    }
    return holder;
}

} // namespace

Q_DECLARE_METATYPE(Step)

class tst_ProjectMediaOpening : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void convertedAnewBesideTheWindow();
    void cancelKeepsTheShownProject_data();
    void cancelKeepsTheShownProject();
    void terminationEndsCleanly_data();
    void terminationEndsCleanly();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // A clip of content not seen before (its length tells it apart), named
    // name, in a folder of its own.
    QString freshClip(const QString &name);
    // The saved project with a loop and a bookmark over the clip, written
    // at name with its track naming a conversion that is not in the cache
    // and source as its source; empty on failure.
    QString projectOver(const QString &source, const QString &name);
    // The project the step is held at: one converted anew from a fresh
    // clip, or one whose source is missing (the answerer gives the fresh
    // clip in its place, or nothing at the search). source is the clip.
    QString projectFor(Step step, QString *source);
    void openTheClip();

    MainController *m_controller = nullptr;
    MainWindow *m_window = nullptr;
    std::unique_ptr<ModalAnswerer> m_answers;
    QTemporaryDir m_dir;
    QString m_clip;
    QByteArray m_project; // the clip's project with a loop and a bookmark
    int m_made = 0;
};

void tst_ProjectMediaOpening::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_controller = Application::instance()->getMainController();
    m_controller->exec();
    m_window = m_controller->getMainWindow();
    m_answers = std::make_unique<ModalAnswerer>();
    m_clip = TestMedia::make(TestMedia::VideoStereo, m_dir.path(), 2.0);
    QVERIFY(!m_clip.isEmpty());
    QVERIFY(test::openQuietly(m_controller, m_clip));
    const QSharedPointer<MediaTimeLine> timeline = m_controller->getMedia()->getTimeline();
    const auto loop = timeline->allocLoop(10, 30);
    const auto bookmark = timeline->allocBookmark(5);
    QVERIFY(loop && bookmark);
    timeline->addLoop(loop);
    timeline->addMarker(bookmark);
    m_project = test::projectText(m_controller);
    QVERIFY(!m_project.isEmpty());
}

void tst_ProjectMediaOpening::cleanupTestCase() { m_answers.reset(); }

void tst_ProjectMediaOpening::init() { m_answers->clear(); }

QString tst_ProjectMediaOpening::freshClip(const QString &name)
{
    return test::freshClip(m_dir.path(), ++m_made, name);
}

QString tst_ProjectMediaOpening::projectOver(const QString &source, const QString &name)
{
    const QString text = QString::fromUtf8(m_project)
                             .replace(QDir::toNativeSeparators(m_clip), QDir::toNativeSeparators(source))
                             .replace(Options::instance()->getPath(CacheFolder), path(QStringLiteral("gone")));
    return test::writeFile(path(name), text.toUtf8());
}

QString tst_ProjectMediaOpening::projectFor(Step step, QString *source)
{
    const bool missing = step == Step::Asking || step == Step::Probing;
    *source =
        freshClip(step == Step::Probing ? QStringLiteral("given in its place.mp4") : QStringLiteral("lesson.mp4"));
    if (source->isEmpty())
        return QString();
    if (step == Step::Probing)
        m_answers->answerFile(*source);
    return projectOver(missing ? path(QStringLiteral("moved away/lesson.mp4")) : *source,
                       QStringLiteral("lesson%1.twp").arg(m_made));
}

void tst_ProjectMediaOpening::openTheClip()
{
    m_controller->getUndoStack()->setClean();
    QVERIFY(test::openAndWait(m_controller, m_clip));
    QCOMPARE(m_controller->getMedia()->getFilePath(), m_clip);
}

// The project's source converted anew, and the conversion probed, beside
// the window: while that probe is held (the conversion at 100 %), the
// window's timers fire and a click on the menu bar is taken, the bar names
// the step and offers Cancel, and the project shown is still the one before
// it; no dialog shows. The bar showed the conversion with how far it had
// come. Released, the project replaces it, its source's new conversion
// playing, its loop and bookmark shown, nothing unfinished in the cache.
void tst_ProjectMediaOpening::convertedAnewBesideTheWindow()
{
    openTheClip();
    const QSharedPointer<Media> before = m_controller->getMedia();
    const QString source = freshClip(QStringLiteral("converted anew.mp4"));
    QVERIFY(!source.isEmpty());
    const QString project = projectOver(source, QStringLiteral("converted anew.twp"));
    QVERIFY(!project.isEmpty());
    HeldProbe probe(VideoInputStorage::getTempFilename(source));
    QVERIFY(probe.isValid());
    OpeningBar *bar = m_window->getOpeningBar();
    QStringList steps;
    QList<int> percents;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (steps.isEmpty() || steps.last() != bar->text())
            steps << bar->text();
        if (auto *progress = bar->findChild<QProgressBar *>(QStringLiteral("openingProgress"));
            progress && bar->text().contains(QLatin1String("importing video")) && progress->maximum() > 0)
            percents << progress->value();
    });
    watch.start(5);
    m_controller->openFile(project);
    QVERIFY(m_controller->isOpening());
    QTRY_VERIFY_WITH_TIMEOUT(probe.startedProcess() > 0, 120000);

    test::verifyWindowAnswers(m_window);
    if (QTest::currentTestFailed())
        return;
    // All of it while the probe was held: it was not run out by its time
    // limit on the window's thread.
    QVERIFY2(!HeldProbe::hasEnded(probe.startedProcess()), "the probe ended before it was released");
    QCOMPARE(bar->text(),
             QStringLiteral("Opening \"converted anew.twp\": loading the conversion of \"converted anew.mp4\""));
    QVERIFY(bar->isCancellable());
    QVERIFY(m_controller->isOpening());
    QCOMPARE(m_controller->getMedia(), before);
    QVERIFY2(m_answers->seen().isEmpty(), "a box or dialog was shown while the media were converted");

    probe.release();
    QVERIFY(test::waitForOpen(m_controller));
    watch.stop();
    QVERIFY2(steps.contains(QStringLiteral("Opening \"converted anew.twp\": importing video \"converted anew.mp4\"")),
             qPrintable(steps.join(QLatin1Char('|'))));
    QVERIFY(!percents.isEmpty());
    const QSharedPointer<Media> opened = m_controller->getMedia();
    QVERIFY(opened != before);
    QCOMPARE(opened->getFilePath(), project);
    QVERIFY(test::allTracksLoaded(*opened));
    const QSharedPointer<MediaTrack> track = opened->getTrackFragments().first()->track;
    QCOMPARE(track->getOrigName(), QDir::toNativeSeparators(source));
    QCOMPARE(QFileInfo(track->getName()).fileName(), QFileInfo(VideoInputStorage::getTempFilename(source)).fileName());
    QCOMPARE(opened->getTimeline()->getLoops().size(), 1);
    QCOMPARE(opened->getTimeline()->getMarkers().size(), 1);
    QVERIFY(m_window->windowTitle().contains(QLatin1String("converted anew.twp")));
    QVERIFY(!bar->isVisible());
    QVERIFY(unfinishedInCache().isEmpty());
    QVERIFY2(m_answers->seen().isEmpty(), "a box or dialog was shown while the media were converted");
}

void tst_ProjectMediaOpening::cancelKeepsTheShownProject_data()
{
    QTest::addColumn<Step>("step");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("said");
    const QString converting = QStringLiteral("importing video \"lesson.mp4\"");
    const QString loading = QStringLiteral("loading the conversion of \"lesson.mp4\"");
    const QString probing = QStringLiteral("finding the sound tracks of \"given in its place.mp4\"");
    QTest::newRow("converting, Cancel") << Step::Conversion << "cancel" << converting;
    QTest::newRow("converting, Escape") << Step::Conversion << "escape" << converting;
    QTest::newRow("converting, closing the window") << Step::Conversion << "close" << converting;
    QTest::newRow("converted, Cancel") << Step::Loading << "cancel" << loading;
    QTest::newRow("converted, Escape") << Step::Loading << "escape" << loading;
    QTest::newRow("file given probed, Cancel") << Step::Probing << "cancel" << probing;
}

// Cancel, Escape or closing the window at a step of the project's media
// gives the open up at once: the shown project stays, with its title, the
// status bar says the open was cancelled, the tool held is ended, the
// conversion's half-written output is gone and nothing unfinished is left
// in the cache, and nothing of the open arrives later; the same project
// opens afterwards.
void tst_ProjectMediaOpening::cancelKeepsTheShownProject()
{
    QFETCH(Step, step);
    QFETCH(QString, how);
    QFETCH(QString, said);
    openTheClip();
    const QSharedPointer<Media> before = m_controller->getMedia();
    const QString title = m_window->windowTitle();
    QString source;
    const QString project = projectFor(step, &source);
    QVERIFY(!project.isEmpty());
    const QByteArray file = test::readFile(project);
    std::unique_ptr<HeldTool> holder = holdAt(step, source);
    QVERIFY(holder->isValid());
    m_controller->openFile(project);
    QTRY_VERIFY_WITH_TIMEOUT(holder->startedProcess() > 0, 120000);
    OpeningBar *bar = m_window->getOpeningBar();
    QTRY_VERIFY2(bar->text().endsWith(said), qPrintable(bar->text()));
    QString partial;
    if (holder->conversion) {
        partial = holder->conversion->output();
        QVERIFY2(QFile::exists(partial), qPrintable(partial));
        QVERIFY(unfinishedInCache().contains(QFileInfo(partial).fileName()));
    }
    QVERIFY(bar->isCancellable());
    test::giveUpOpen(m_controller, how);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(!m_controller->isOpening());
    QVERIFY(!bar->isVisible());
    QVERIFY(m_window->getEditVideoWidget()->isEnabled());
    QCOMPARE(m_controller->getMedia(), before);
    QCOMPARE(m_window->windowTitle(), title);
    QCOMPARE(m_window->statusBar()->currentMessage(),
             QStringLiteral("The open of \"%1\" was cancelled.").arg(QFileInfo(project).fileName()));
    QVERIFY2(unfinishedInCache().isEmpty(), qPrintable(unfinishedInCache().join(QLatin1Char(' '))));
    if (!partial.isEmpty())
        QVERIFY(!QFile::exists(partial));
    QTRY_VERIFY_WITH_TIMEOUT(HeldProbe::hasEnded(holder->startedProcess()), 10000);
    QCOMPARE(test::readFile(project), file);
    QVERIFY2(m_answers->boxes().isEmpty(), qPrintable(m_answers->boxes().join(QLatin1Char('|'))));
    // Nothing of the open arrives later.
    QTest::qWait(300);
    QCOMPARE(m_controller->getMedia(), before);
    holder.reset();
    if (step == Step::Probing)
        m_answers->answerFile(source);
    QVERIFY(test::openAndWait(m_controller, project));
    QCOMPARE(m_controller->getMedia()->getFilePath(), project);
    QVERIFY(test::allTracksLoaded(*m_controller->getMedia()));
    QCOMPARE(m_controller->getMedia()->getTrackFragments().first()->track->getOrigName(),
             QDir::toNativeSeparators(source));
}

void tst_ProjectMediaOpening::terminationEndsCleanly_data()
{
    QTest::addColumn<Step>("step");
    QTest::newRow("converting") << Step::Conversion;
    QTest::newRow("converted") << Step::Loading;
    QTest::newRow("asking for a missing file") << Step::Asking;
}

// The program, sent a termination signal while it finds a project's media
// held at a step (its file dialog for a missing source up included), ends through its event loop
// at once: exit status 0, its window's settings written, the tool held
// ended, no unfinished conversion left in the cache, and the open gone no
// further.
void tst_ProjectMediaOpening::terminationEndsCleanly()
{
    QFETCH(Step, step);
    QString source;
    const QString project = projectFor(step, &source);
    QVERIFY(!project.isEmpty());
    std::unique_ptr<HeldTool> holder = holdAt(step, source);
    QVERIFY(holder->isValid());
    test::verifyHeldOpenEndsOnTermination(
        project, *holder, step == Step::Asking ? QStringLiteral("Original file does not exists.") : QString());
}

int main(int argc, char **argv)
{
    test::isolateHome();
    Q_INIT_RESOURCE(resources);
    Application app(test::applicationArgc(), argv);
    tst_ProjectMediaOpening tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_ProjectMediaOpening.moc"
