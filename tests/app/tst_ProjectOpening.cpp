// The open of a project as one step the user sees and can end: a menu or a
// dialog opened meanwhile does not hold it, what has to wait is answered on
// screen, Cancel and closing the window give it up and leave the open
// project as it was, and the program told to end during it exits cleanly.
#include "ModalAnswerer.h"
#include "ProjectFiles.h"
#include "TestEnv.h"
#include "TestMedia.h"

#include "app/Application.h"
#include "app/MainController.h"
#include "model/Media.h"
#include "model/MediaTrackFragment.h"
#include "ui/EditVideoWidget.h"
#include "ui/MainWindow.h"
#include "ui/OpeningBar.h"

#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>
#include <QtTest>

#include <csignal>
#include <unistd.h>

using namespace TW;
using test::ModalAnswerer;
using test::TestMedia;

namespace {

// Enough that the read of the project takes a good part of a second; the
// program told to end reads one four times as large.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int Fragments = 1000;
#else
constexpr int Fragments = 5000;
#endif

} // namespace

class tst_ProjectOpening : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void menuOrDialogDoesNotHoldTheOpen_data();
    void menuOrDialogDoesNotHoldTheOpen();
    void refusalsAreSaidOnScreen();
    void cancelLeavesTheProjectAsItWas_data();
    void cancelLeavesTheProjectAsItWas();
    void terminationDuringTheReadEndsCleanly();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Opens the small clip and waits for the open to end.
    void openTheClip();

    MainController *m_controller = nullptr;
    MainWindow *m_window = nullptr;
    std::unique_ptr<ModalAnswerer> m_answers;
    QTemporaryDir m_dir;
    QString m_clip;
    QString m_large;
};

void tst_ProjectOpening::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_controller = Application::instance()->getMainController();
    m_controller->exec();
    m_window = m_controller->getMainWindow();
    m_answers = std::make_unique<ModalAnswerer>();
    m_clip = TestMedia::make(TestMedia::VideoStereo, m_dir.path(), 2.0);
    QVERIFY(!m_clip.isEmpty());
    m_large = test::writeManyFragments(m_controller, m_clip, Fragments, false, path("large.twp"));
    QVERIFY(!m_large.isEmpty());
}

void tst_ProjectOpening::cleanupTestCase() { m_answers.reset(); }

void tst_ProjectOpening::openTheClip()
{
    m_controller->getUndoStack()->setClean();
    QVERIFY(test::openAndWait(m_controller, m_clip));
    QVERIFY2(m_controller->getMedia()->getTrackFragments().size() == 1,
             qPrintable(QString::number(m_controller->getMedia()->getTrackFragments().size())));
}

void tst_ProjectOpening::menuOrDialogDoesNotHoldTheOpen_data()
{
    QTest::addColumn<bool>("dialog");
    QTest::newRow("a menu") << false;
    QTest::newRow("a modal dialog") << true;
}

// A menu or a modal dialog opened right after the open began runs an event
// loop of its own: the open goes on under it and ends while it is up.
void tst_ProjectOpening::menuOrDialogDoesNotHoldTheOpen()
{
    QFETCH(bool, dialog);
    openTheClip();
    QMenu menu(m_window);
    menu.addAction(QStringLiteral("Export"));
    QFileDialog files(m_window, QStringLiteral("Open"));
    files.setOption(QFileDialog::DontUseNativeDialog);
    m_controller->openFile(m_large);
    QVERIFY(m_controller->isOpening());
    QVERIFY(m_window->isOpening());
    QVERIFY(m_window->getOpeningBar()->isVisible());
    QVERIFY(m_window->getOpeningBar()->text().contains(QLatin1String("large.twp")));
    QVERIFY(m_window->getOpeningBar()->isCancellable());

    bool openingWhenShown = false;
    bool endedWhileUp = false;
    QWidget *up = dialog ? static_cast<QWidget *>(&files) : static_cast<QWidget *>(&menu);
    // The file dialog stays up until this test closes it.
    m_answers.reset();
    QTimer watch;
    QElapsedTimer shown;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (!up->isVisible())
            return;
        if (!shown.isValid()) {
            shown.start();
            openingWhenShown = m_controller->isOpening();
        }
        if (!m_controller->isOpening() || shown.elapsed() > 120000) {
            endedWhileUp = !m_controller->isOpening();
            up->close();
        }
    });
    watch.start(10);
    if (dialog)
        files.exec();
    else
        menu.exec(m_window->mapToGlobal(QPoint(10, 10)));
    watch.stop();
    m_answers = std::make_unique<ModalAnswerer>();
    QVERIFY2(openingWhenShown, "the open had ended before the menu or dialog showed");
    QVERIFY2(endedWhileUp, "the open did not end while the menu or dialog was up");
    QCOMPARE(int(m_controller->getMedia()->getTrackFragments().size()), Fragments);
    QVERIFY(!m_window->getOpeningBar()->isVisible());
    QVERIFY(m_window->getEditVideoWidget()->isEnabled());
}

// While the project is read, what has to wait for it says so in the
// opening bar, which shows meanwhile: a save, playing, an undo, and another
// file to open. Nothing of it is done.
void tst_ProjectOpening::refusalsAreSaidOnScreen()
{
    openTheClip();
    const QSharedPointer<Media> before = m_controller->getMedia();
    m_controller->openFile(m_large);
    QVERIFY(m_controller->isOpening());
    OpeningBar *bar = m_window->getOpeningBar();
    const QString waiting = QStringLiteral("\"large.twp\" is being opened; try again when it is open.");
    struct Case
    {
        const char *what;
        std::function<void()> ask;
        QString told;
    };
    const QList<Case> cases{
        {"save", [this] { m_controller->saveCurrentProject(); },
         QStringLiteral("A file is being opened; the project is not saved now.")},
        {"play", [this] { m_controller->onPlayVideo(); }, waiting},
        {"undo", [this] { m_controller->onUndo(); }, waiting},
        {"tempo", [this] { m_controller->onTempoChanged(80.0f); }, waiting},
        {"another file", [this] { m_controller->openFile(m_clip); },
         QStringLiteral("\"large.twp\" is being opened; cancel that to open \"%1\".")
             .arg(QFileInfo(m_clip).fileName())},
    };
    for (const Case &c : cases) {
        bar->tell(QString());
        c.ask();
        QVERIFY2(m_controller->isOpening(), c.what);
        QCOMPARE(bar->answer(), c.told);
    }
    // The project is not yet replaced; nothing asked for changed it.
    QCOMPARE(m_controller->getMedia(), before);
    QVERIFY(test::waitForOpen(m_controller));
    QCOMPARE(int(m_controller->getMedia()->getTrackFragments().size()), Fragments);
    QVERIFY(m_controller->getUndoStack()->isClean());
    QVERIFY(!m_window->isOpening());
}

void tst_ProjectOpening::cancelLeavesTheProjectAsItWas_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << QStringLiteral("cancel");
    QTest::newRow("closing the window") << QStringLiteral("close");
}

// Cancel, or closing the window, while the project is read gives the open
// up at once: the project open before stays, with its title and its
// changes, the file is not touched, and the window is usable again.
void tst_ProjectOpening::cancelLeavesTheProjectAsItWas()
{
    QFETCH(QString, how);
    openTheClip();
    const QSharedPointer<Media> before = m_controller->getMedia();
    const QString title = m_window->windowTitle();
    const QByteArray file = test::readFile(m_large);
    m_controller->openFile(m_large);
    QVERIFY(m_controller->isOpening());
    OpeningBar *bar = m_window->getOpeningBar();
    QVERIFY(bar->isCancellable());
    QElapsedTimer took;
    took.start();
    if (how == QLatin1String("cancel")) {
        QPushButton *cancel = bar->findChild<QPushButton *>(QStringLiteral("openingCancel"));
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
    } else {
        QVERIFY(m_controller->confirmClose());
    }
    qInfo("given up after %lld ms", took.elapsed());
    QVERIFY(took.elapsed() < 1000);
    QVERIFY(!m_controller->isOpening());
    QVERIFY(!bar->isVisible());
    QVERIFY(m_window->getEditVideoWidget()->isEnabled());
    QCOMPARE(m_controller->getMedia(), before);
    QCOMPARE(m_window->windowTitle(), title);
    QCOMPARE(test::readFile(m_large), file);
    // Nothing of the read arrives later.
    QTest::qWait(300);
    QCOMPARE(m_controller->getMedia(), before);
    // And a new open goes through.
    QVERIFY(test::openAndWait(m_controller, m_large));
    QCOMPARE(int(m_controller->getMedia()->getTrackFragments().size()), Fragments);
}

// The program itself, sent a termination signal while it reads a large
// project, ends through its event loop within a second: exit status 0, the
// window's settings written, the project file as it was.
void tst_ProjectOpening::terminationDuringTheReadEndsCleanly()
{
    const QString program = test::binDir() + QStringLiteral("/tarnwell");
    if (!QFile::exists(program))
        QSKIP("the program is not built in this build folder");
    const QString larger = test::writeManyFragments(m_controller, m_clip, 4 * Fragments, false, path("larger.twp"));
    QVERIFY(!larger.isEmpty());
    const QByteArray file = test::readFile(larger);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    {
        QSettings settings;
        settings.remove(QStringLiteral("MainWindow"));
    }
    const QDateTime start = QDateTime::currentDateTime().addSecs(-1);
    process.start(program, {QStringLiteral("-log"), larger});
    QVERIFY(process.waitForStarted(10000));
    auto childLog = [&start]() {
        QString text;
        QDirIterator it(QDir::homePath(), {QStringLiteral("log_*.txt")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = it.next();
            if (QFileInfo(name).lastModified() < start)
                continue;
            QFile f(name);
            if (f.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(f.readAll());
        }
        return text;
    };
    QTRY_VERIFY_WITH_TIMEOUT(childLog().contains(QLatin1String("Loading TWP file, version 2.")) ||
                                 process.state() != QProcess::Running,
                             60000);
    QCOMPARE(process.state(), QProcess::Running);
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
    // Cut off by the grace period's alarm, it would end by a signal.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    if (childLog().contains(QLatin1String("Input controller executed.")))
        qInfo("The read had ended before the signal");
    QSettings settings;
    settings.sync();
    QVERIFY2(settings.contains(QStringLiteral("MainWindow/maximized")), "the window's settings were not written");
    QCOMPARE(test::readFile(larger), file);
}

int main(int argc, char **argv)
{
    test::isolateHome();
    Q_INIT_RESOURCE(resources);
    Application app(test::applicationArgc(), argv);
    tst_ProjectOpening tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_ProjectOpening.moc"
