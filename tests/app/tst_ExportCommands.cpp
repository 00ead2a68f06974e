// Export through the controller: the loop commands with no loop to export,
// a whole-project export carrying the project's tempo, the export
// controller's completion of the options, its progress dialog, cancel and
// failure boxes, the export dialog's guard of the file it writes (asked
// before one is replaced, the project's own files refused), the help
// entries opening the installed user guide, and a project from elsewhere
// exported at the sound rate it states.
#include "ProjectFiles.h"
#include "LogCapture.h"
#include "ModalAnswerer.h"
#include "TestEnv.h"
#include "TestMedia.h"

#include "app/Application.h"
#include "app/ExportController.h"
#include "app/MainController.h"
#include "core/Options.h"
#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "core/Termination.h"
#include "core/Util.h"
#include "dialogs/ExportDialog.h"
#include "dialogs/ProgressDialog.h"
#include "io/InputController.h"
#include "model/Media.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>
#include <QStatusBar>
#include <QtTest>

using namespace TW;

namespace {

double playedSeconds(const QString &file) { return double(test::TestMedia::decodeS16(file, 1).size()) / 2.0 / 44100.0; }

QProgressBar *barOf(ExportController &c) { return c.progressDialog()->findChild<QProgressBar *>(); }

} // namespace

// Receives the addresses the help entries open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

class tst_ExportCommands : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void missingLoopsAreOnlyLogged();
    void wholeProjectTakesTheProjectTempo();
    void originalQualityComesFromTheProject_data();
    void originalQualityComesFromTheProject();
    void cancelTellsAndKeepsTheOldFile_data();
    void cancelTellsAndKeepsTheOldFile();
    void terminationStopsTheExport();
    void failureNamesTheStep();
    void stayOnTopFollowsTheOption();
    void existingTargetIsAskedAbout_data();
    void existingTargetIsAskedAbout();
    void projectFilesAreNoTarget_data();
    void projectFilesAreNoTarget();
    void helpPagesOpenTheUserGuide();
    void helpWithoutBrowserSaysWhereTheGuideIs();
    void statedRateOfAProjectFromElsewhere_data();
    void statedRateOfAProjectFromElsewhere();

private:
    // A fresh output whose old content a cancelled or failed export keeps.
    QString oldOutput(const QString &name);
    // Runs "Export Entire Video" as a user would: the dialog gets the type
    // and the name, then OK; when it is still open after OK, Cancel. True
    // when OK left it open.
    bool exportThroughTheDialog(const QString &extension, const QString &name);

    MainController *m_controller = nullptr;
    QTemporaryDir m_dir;
    QString m_clip;
    std::unique_ptr<test::ModalAnswerer> m_answers;
};

QString tst_ExportCommands::oldOutput(const QString &name)
{
    const QString path = m_dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write("old");
    return path;
}

bool tst_ExportCommands::exportThroughTheDialog(const QString &extension, const QString &name)
{
    bool stayedOpen = false;
    bool done = false;
    QTimer driver;
    connect(&driver, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<ExportDialog *>(QApplication::activeModalWidget());
        if (done || !dialog)
            return;
        done = true;
        driver.stop();
        auto *type = dialog->findChild<QComboBox *>("exportTypeComboBox");
        type->setCurrentIndex(type->findData(extension));
        dialog->findChild<QLineEdit *>("exportFileNameLineEdit")->setText(name);
        auto *buttons = dialog->findChild<QDialogButtonBox *>("buttonBox");
        buttons->button(QDialogButtonBox::Ok)->click();
        stayedOpen = dialog->isVisible();
        if (stayedOpen)
            buttons->button(QDialogButtonBox::Cancel)->click();
    });
    driver.start(20);
    QMetaObject::invokeMethod(m_controller->getMainWindow(), "onExportEntireVideoClicked");
    return done && stayedOpen;
}

void tst_ExportCommands::initTestCase()
{
    m_controller = Application::instance()->getMainController();
    m_controller->exec();
    InputController::Interaction answers = InputController::interaction();
    answers.inform = [](const QString &, const QString &) {};
    InputController::setInteraction(answers);
    m_answers = std::make_unique<test::ModalAnswerer>();
    m_clip = test::TestMedia::make(test::TestMedia::VideoStereo, m_dir.path(), 2.0);
    QVERIFY(!m_clip.isEmpty());
    TW::test::openAndWait(m_controller, m_clip);
    QVERIFY(!m_controller->getMedia()->isEmpty());
}

// With the position outside every loop, or no loop at all, the loop exports
// log why and stop: no box, no export; the status bar says it in passing.
void tst_ExportCommands::missingLoopsAreOnlyLogged()
{
    m_answers->clear();
    QStatusBar *status = m_controller->getMainWindow()->statusBar();
    ExportOptions o;
    o.file = oldOutput("loop.mp4");
    test::installLogCapture();
    test::clearLog();
    m_controller->exportCurrentLoop(o);
    const QStringList afterCurrent = test::logLines();
    const QString currentStatus = status->currentMessage();
    m_controller->exportAllLoops(o);
    const QStringList afterAll = test::logLines().mid(afterCurrent.size());
    test::removeLogCapture();
    QVERIFY2(afterCurrent.contains("No loop selected"), qPrintable(afterCurrent.join('|')));
    QCOMPARE(currentStatus, QStringLiteral("No loop selected"));
    QVERIFY2(afterAll.contains("Project does not contain loops"), qPrintable(afterAll.join('|')));
    QCOMPARE(status->currentMessage(), QStringLiteral("Project does not contain loops"));
    QVERIFY2(m_answers->seen().isEmpty(), qPrintable(m_answers->boxes().join('|')));
    QFile f(o.file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("old"));
}

void tst_ExportCommands::wholeProjectTakesTheProjectTempo()
{
    m_answers->clear();
    OptionsHolder *holder = Singleton<OptionsHolder>::instance();
    holder->setProjectTempo(50);
    ExportOptions o;
    o.file = m_dir.filePath("slow.wav");
    o.audioOnly = true;
    o.tempo = 100; // replaced by the project's
    m_controller->exportAll(o);
    holder->setProjectTempo(100);
    QVERIFY(m_answers->unexpected().isEmpty());
    QVERIFY2(std::fabs(playedSeconds(o.file) - 4.0) < 0.04, qPrintable(QString::number(playedSeconds(o.file))));
}

void tst_ExportCommands::originalQualityComesFromTheProject_data()
{
    QTest::addColumn<bool>("original");
    QTest::newRow("original quality") << true;
    QTest::newRow("chosen quality") << false;
}

void tst_ExportCommands::originalQualityComesFromTheProject()
{
    QFETCH(bool, original);
    OptionsHolder *holder = Singleton<OptionsHolder>::instance();
    const OptionsHolder saved(*holder);
    holder->m_numChannels = 1;
    holder->m_audioSampleRate = 48000;
    holder->m_audioBitRate = 128;
    holder->m_videoBitRate = 1500;
    ExportOptions o;
    o.origQuality = original;
    o.stereo = true;
    o.freq = 22050;
    o.audioBitrate = 320;
    o.videoBitrate = 6000;
    const ExportOptions out = ExportController(o, m_controller->getMedia()).getOptions();
    *holder = saved;
    QCOMPARE(out.stereo, !original);
    QCOMPARE(out.freq, original ? 48000 : 22050);
    QCOMPARE(out.audioBitrate, original ? 128 : 320);
    QCOMPARE(out.videoBitrate, original ? 1500 : 6000);
}

void tst_ExportCommands::cancelTellsAndKeepsTheOldFile_data()
{
    QTest::addColumn<bool>("audioOnly");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("box");
    QTest::newRow("video") << false << "Exporting video"
                           << "Video Export: Video Export Canceled.";
    QTest::newRow("audio") << true << "Exporting audio"
                           << "Audio Export: Audio Export Canceled.";
}

void tst_ExportCommands::cancelTellsAndKeepsTheOldFile()
{
    QFETCH(bool, audioOnly);
    QFETCH(QString, message);
    QFETCH(QString, box);
    m_answers->clear();
    m_answers->answerBox(QMessageBox::Ok);
    ExportOptions o;
    o.file = oldOutput(audioOnly ? "cancelled.wav" : "cancelled.mp4");
    o.audioOnly = audioOnly;
    o.tempo = 25; // long enough to be cancelled while it runs
    o.cropArea = QRectF(0, 0, 1, 1);
    ExportController controller(o, m_controller->getMedia());
    QString shown;
    QTimer::singleShot(200, this, [&] {
        ProgressDialog *dialog = controller.progressDialog();
        if (QLabel *label = dialog->findChild<QLabel *>())
            shown = label->text();
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            b->click();
    });
    controller.exportAll();
    QCOMPARE(controller.outcome(), ExportController::Cancelled);
    QCOMPARE(shown, message);
    QCOMPARE(m_answers->boxes(), QStringList{box});
    QFile f(o.file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("old"));
    // A late progress value does not move the bar.
    const int value = barOf(controller)->value();
    QMetaObject::invokeMethod(&controller, "onExportProgressChanged", Q_ARG(int, value + 10));
    QCOMPARE(barOf(controller)->value(), value);
}

// The program is asked to end while the progress dialog shows: the dialog's
// loop ends (as every loop does then), the export stops as on a cancel
// without a box, and the program's own loop can end.
void tst_ExportCommands::terminationStopsTheExport()
{
    m_answers->clear();
    m_answers->answerBox(QMessageBox::Ok);
    ExportOptions o;
    o.file = oldOutput("ending.mp4");
    o.tempo = 25; // long enough to be running when the program is asked to end
    o.cropArea = QRectF(0, 0, 1, 1);
    ExportController controller(o, m_controller->getMedia());
    QTimer asked;
    connect(&asked, &QTimer::timeout, this, [&] {
        if (!controller.progressDialog()->isVisible())
            return;
        asked.stop();
        // As the program's termination signal handler does.
        Termination::request();
        QCoreApplication::exit(0);
    });
    asked.start(20);
    QTimer::singleShot(0, &controller, [&] { controller.exportAll(); });
    const int code = QCoreApplication::exec();
    Termination::reset();
    QCOMPARE(code, 0);
    QCOMPARE(controller.outcome(), ExportController::Cancelled);
    QVERIFY(m_answers->boxes().isEmpty());
    QFile f(o.file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("old"));
}

void tst_ExportCommands::failureNamesTheStep()
{
    m_answers->clear();
    m_answers->answerBox(QMessageBox::Ok);
    const QString blocker = oldOutput("a file");
    ExportOptions o;
    o.file = blocker + "/inside/out.mp4";
    o.cropArea = QRectF(0, 0, 1, 1);
    ExportController controller(o, m_controller->getMedia());
    controller.exportAll();
    QCOMPARE(controller.outcome(), ExportController::Failed);
    QVERIFY(controller.errorMessage().startsWith("Cannot create the folder"));
    QCOMPARE(m_answers->boxes().size(), 1);
    QVERIFY2(m_answers->boxes()[0].startsWith("Video Export: The video export failed.\nCannot create the folder"),
             qPrintable(m_answers->boxes()[0]));
}

void tst_ExportCommands::stayOnTopFollowsTheOption()
{
    for (bool onTop : {true, false}) {
        m_answers->clear();
        m_answers->answerBox(QMessageBox::Ok);
        Options::instance()->setAlwaysOnTop(onTop);
        ExportOptions o;
        o.file = oldOutput("a file") + "/x.mp4"; // fails at once
        ExportController controller(o, m_controller->getMedia());
        controller.progressDialog()->setWindowFlag(Qt::WindowStaysOnTopHint, !onTop);
        controller.exportAll();
        QCOMPARE(bool(controller.progressDialog()->windowFlags() & Qt::WindowStaysOnTopHint), onTop);
    }
    Options::instance()->setAlwaysOnTop(false);
}

void tst_ExportCommands::existingTargetIsAskedAbout_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("No keeps the file") << false;
    QTest::newRow("Yes replaces it") << true;
}

void tst_ExportCommands::existingTargetIsAskedAbout()
{
    QFETCH(bool, replace);
    m_answers->clear();
    m_answers->answerBox(replace ? QMessageBox::Yes : QMessageBox::No);
    const QString old = oldOutput(replace ? "replaced.wav" : "kept.wav");
    // Typed with another ending: the file written, and asked about, is the
    // one with the type's.
    const bool stayedOpen = exportThroughTheDialog("wav", m_dir.filePath(replace ? "replaced.mp4" : "kept.mp4"));
    QCOMPARE(m_answers->boxes(),
             QStringList{"Audio Export: \"" + old + "\" already exists.\nDo you want to replace it?"});
    QCOMPARE(m_answers->seen().constFirst().defaultButton, QMessageBox::No);
    QCOMPARE(stayedOpen, !replace);
    if (replace) {
        QVERIFY2(std::fabs(playedSeconds(old) - 2.0) < 0.04, qPrintable(QString::number(playedSeconds(old))));
    } else {
        QCOMPARE(test::readFile(old), QByteArray("old"));
        QVERIFY(!QFile::exists(m_dir.filePath("kept.mp4")));
    }
}

void tst_ExportCommands::projectFilesAreNoTarget_data()
{
    QTest::addColumn<QString>("spelling");
    QTest::newRow("the recording") << "clip";
    QTest::newRow("a link to it") << "link";
    QTest::newRow("a dot-dot spelling") << "dotted";
}

// The open project's recording, by any name, is refused with a word and
// left as it was; the dialog stays open for another name.
void tst_ExportCommands::projectFilesAreNoTarget()
{
    QFETCH(QString, spelling);
    m_answers->clear();
    m_answers->answerBox(QMessageBox::Ok);
    const QFileInfo clip(m_clip);
    const QString link = m_dir.filePath("link." + clip.suffix());
    if (!QFileInfo(link).isSymLink())
        QVERIFY(QFile::link(m_clip, link));
    QVERIFY(QDir(m_dir.path()).mkpath("sub"));
    const QString name = spelling == "clip"   ? m_clip
                         : spelling == "link" ? link
                                              : clip.absolutePath() + "/sub/../" + clip.fileName();
    const QByteArray before = QCryptographicHash::hash(test::readFile(m_clip), QCryptographicHash::Sha1);
    const bool stayedOpen = exportThroughTheDialog(clip.suffix(), name);
    QVERIFY(stayedOpen);
    QCOMPARE(m_answers->boxes().size(), 1);
    const QString box = m_answers->boxes().constFirst();
    QVERIFY2(box.startsWith("Video Export: \"" + QDir::cleanPath(name) + "\" is "), qPrintable(box));
    QVERIFY2(box.contains("the open project plays from"), qPrintable(box));
    QCOMPARE(QCryptographicHash::hash(test::readFile(m_clip), QCryptographicHash::Sha1), before);
    QVERIFY(QFileInfo(link).isSymLink());

    // Handed the name past the dialog, the export itself refuses it.
    m_answers->clear();
    m_answers->answerBox(QMessageBox::Ok);
    ExportOptions o;
    o.file = name;
    o.cropArea = QRectF(0, 0, 1, 1);
    ExportController controller(o, m_controller->getMedia());
    controller.exportAll();
    QCOMPARE(controller.outcome(), ExportController::Failed);
    QVERIFY2(controller.errorMessage().contains("the open project plays from"), qPrintable(controller.errorMessage()));
    QCOMPARE(QCryptographicHash::hash(test::readFile(m_clip), QCryptographicHash::Sha1), before);
    QVERIFY(QFileInfo(link).isSymLink());
}

void tst_ExportCommands::helpPagesOpenTheUserGuide()
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    m_controller->onHelpUserGuideClicked();
    m_controller->onHelpQuickStartGuideClicked();
    m_controller->onHelpTrainingVideosClicked();
    m_controller->onHelpHelpDeskClicked();
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(catcher.urls.size(), 4);
    QFile page(catcher.urls[0].toLocalFile());
    QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(page.fileName()));
    const QByteArray html = page.readAll();
    QStringList sections;
    for (const QUrl &url : catcher.urls) {
        QCOMPARE(url.toLocalFile(), page.fileName());
        sections << url.fragment();
        QVERIFY2(html.contains("id=\"" + url.fragment().toUtf8() + "\""), qPrintable(url.fragment()));
    }
    sections.removeDuplicates();
    QCOMPARE(sections.size(), 4);
}

void tst_ExportCommands::helpWithoutBrowserSaysWhereTheGuideIs()
{
    // No handler and no desktop to open a file with: nothing opens the page.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(m_dir.filePath("nothing.html"))))
        QSKIP("This desktop opens files.");
    m_answers->clear();
    m_answers->answerBox(QMessageBox::Ok);
    m_controller->onHelpUserGuideClicked();
    const QStringList boxes = m_answers->boxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].startsWith("Help: No web browser could be started"), qPrintable(boxes[0]));
    QVERIFY2(boxes[0].contains("user-guide.html"), qPrintable(boxes[0]));
}

int main(int argc, char **argv)
{
    test::isolateHome();
    Q_INIT_RESOURCE(resources);
    Application app(test::applicationArgc(), argv);
    tst_ExportCommands tc;
    return QTest::qExec(&tc, argc, argv);
}

void tst_ExportCommands::statedRateOfAProjectFromElsewhere_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<float>("tempo");
    QTest::addColumn<float>("pitch");
    QTest::newRow("mp4") << "stated rate.mp4" << 100.0f << 0.0f;
    QTest::newRow("wav at 75 % +2") << "stated rate.wav" << 75.0f << 2.0f;
}

// A project written elsewhere, over a clip whose sound is 48 kHz, states
// audio_sample_rate="48000" where the program writes 44100: opened and
// exported with the project's own quality, the output is at 48000 Hz with
// the tone's pitch, the clicks' spacing and the sound's length unchanged.
void tst_ExportCommands::statedRateOfAProjectFromElsewhere()
{
    QFETCH(QString, name);
    QFETCH(float, tempo);
    QFETCH(float, pitch);
    m_answers->clear();
    test::TestMedia::Shape shape;
    shape.seconds = 3.0;
    const QString clicking = test::TestMedia::make(test::TestMedia::ClickingTone, m_dir.path(), shape);
    QVERIFY(!clicking.isEmpty());
    m_controller->getUndoStack()->clear();
    m_controller->getUndoStack()->setClean();
    TW::test::openAndWait(m_controller, clicking);
    Options::instance()->setPath(SaveProjectFolder, m_dir.filePath("saved"));
    m_answers->answerFile(m_dir.filePath("written here"));
    m_controller->saveCurrentProjectAs();
    QVERIFY(test::waitForSave(m_controller));
    QByteArray text = test::readFile(m_dir.filePath("written here.twp"));
    const QByteArray ours = " audio_sample_rate=\"44100\"";
    QVERIFY2(text.contains(ours), text.constData());
    text.replace(ours, " audio_sample_rate=\"48000\"");
    const QString elsewhere = test::writeFile(m_dir.filePath("from elsewhere.twp"), text);
    TW::test::openAndWait(m_controller, elsewhere);
    QCOMPARE(Singleton<OptionsHolder>::instance()->m_audioSampleRate, 48000);
    Singleton<OptionsHolder>::instance()->setProjectTempo(tempo);
    Singleton<OptionsHolder>::instance()->setProjectPitch(pitch);

    ExportOptions o;
    o.file = m_dir.filePath(name);
    o.audioOnly = name.endsWith(".wav");
    // The project's own quality, asked for with wav too: the controller then
    // takes the rate from the project. (The dialog never sends it for wav;
    // there the rate and channels chosen in it go out.)
    o.origQuality = true;
    o.cropArea = QRectF(0, 0, 1, 1);
    m_controller->exportAll(o);
    m_controller->getUndoStack()->clear();
    m_controller->getUndoStack()->setClean();
    TW::test::openAndWait(m_controller, m_clip);
    QVERIFY2(m_answers->unexpected().isEmpty(), qPrintable(m_answers->boxes().join('|')));

    QProcess probe;
    probe.start(Util::externalProgram("ffprobe"), {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                                   "stream=sample_rate", "-of", "csv=p=0", o.file});
    QVERIFY(probe.waitForFinished(60000));
    QCOMPARE(probe.readAllStandardOutput().trimmed(), QByteArray("48000"));
    const test::TestMedia::Heard heard = test::TestMedia::listen(o.file);
    const double stretch = 100.0 / tempo;
    const double tone = 440.0 * std::pow(2.0, pitch / 12.0);
    const QString measured = QString("tone %1 Hz (expected %2), sound %3 s, clicks %4 s apart")
                                 .arg(heard.toneHz)
                                 .arg(tone)
                                 .arg(heard.soundSeconds)
                                 .arg(heard.clickSpacing());
    QVERIFY2(std::fabs(1200.0 * std::log2(heard.toneHz / tone)) <= 5.0, qPrintable(measured));
    QVERIFY2(std::fabs(heard.soundSeconds - 3.0 * stretch) <= 0.05, qPrintable(measured));
    QVERIFY2(std::fabs(heard.clickSpacing() - test::TestMedia::ClickSpacing * stretch) <= 0.004, qPrintable(measured));
}

#include "tst_ExportCommands.moc"
