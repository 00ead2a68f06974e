// The open of a media file as one step the user sees and can end, like a
// project's: its probes, its conversion and libvlc's look at it run beside
// the window, which answers meanwhile; the opening bar names the step and
// offers Cancel, which leaves the open project as it was and nothing of
// the conversion in the cache; the program told to end at any step exits
// at once, with no tool left running and no partial file.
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
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"
#include "ui/EditVideoWidget.h"
#include "ui/MainWindow.h"
#include "ui/OpeningBar.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QMenu>
#include <QMenuBar>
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

// The steps an open can be held at: the probe of the file's sound tracks,
// the choice of one of two (a dialog, held by nobody's answer), its
// conversion (its output half written), the probe of the converted file.
enum class Step { Probe, Choosing, Conversion, Loading };

// file is the one opened, fileName its name.
std::unique_ptr<HeldTool> holdAt(Step step, const QString &file, const QString &fileName)
{
    auto holder = std::make_unique<HeldTool>();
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

QString tst_MediaOpening::freshClip(const QString &name) { return test::freshClip(m_dir.path(), ++m_made, name); }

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

    test::verifyWindowAnswers(m_window);
    if (QTest::currentTestFailed())
        return;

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
    std::unique_ptr<HeldTool> holder = holdAt(step, file, QStringLiteral("given up.mp4"));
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
    // The choice is asked for a file of two sound tracks.
    const QString file = step == Step::Choosing ? TestMedia::make(TestMedia::TwoAudioTracks, m_dir.path(), 1.5)
                                                : freshClip(QStringLiteral("ended.mp4"));
    QVERIFY(!file.isEmpty());
    std::unique_ptr<HeldTool> holder = holdAt(step, file, QStringLiteral("ended.mp4"));
    QVERIFY(holder->isValid());
    test::verifyHeldOpenEndsOnTermination(file, *holder,
                                          step == Step::Choosing ? QStringLiteral("Sound tracks of") : QString());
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
