// Opens that fail through the controller, with real clips and project
// files: bad input of every kind and truncated projects (each leaving an
// empty project), a second open during an import, a cancelled conversion
// (leaving the open project), and the command gate while no project is
// open.
#include "HeldConversion.h"
#include "ProjectFileFixture.h"

#include "ui/OpeningBar.h"

class tst_ProjectOpenFailures : public QObject, protected ProjectFileFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { setUpCase(); }
    void init() { setUp(); }
    void cleanupTestCase() { tearDownCase(); }

    void badInput_data();
    void badInput();
    void truncatedProjects();
    void openWorksAfterBadInput();
    void secondOpenDuringImportIsRefused();
    void cancelledConversionKeepsTheOpenProject_data();
    void cancelledConversionKeepsTheOpenProject();
    void mediaInASystemFileSystem_data();
    void mediaInASystemFileSystem();
    void systemFileOpenedIsRefused();
    void commandGate_data();
    void commandGate();
};

void tst_ProjectOpenFailures::badInput_data()
{
    QTest::addColumn<QString>("kind");
    // 1 opens, 0 fails, 2 is cancelled (the open project stays), -1 any
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("reason"); // the start of the box that says why
    QTest::newRow("version 3") << "version 3" << 0 << "Open file: The project";
    QTest::newRow("no version") << "no version" << 0 << "Open file: The project";
    QTest::newRow("missing options") << "no options" << 0 << "Open file: The project";
    QTest::newRow("missing media element") << "no media" << 0 << "Open file: The project";
    QTest::newRow("media files missing, none given")
        << "missing media" << 2 << "Open Project: Open project has been cancelled";
    QTest::newRow("garbage word attributes") << "garbage:word" << -1 << QString();
    QTest::newRow("garbage number attributes") << "garbage:-99999999999999999999" << -1 << QString();
    QTest::newRow("garbage empty attributes") << "garbage:" << -1 << QString();
    QTest::newRow("garbage control characters") << QStringLiteral("garbage:\x01\x02") << -1 << QString();
    QTest::newRow("old text form") << "old form" << 0 << "Open file: ";
    QTest::newRow("folder") << "folder" << 0 << "Open file: *is a folder, not a recording or a project.";
    QTest::newRow("empty project file") << "empty project" << 0
                                        << "Open file: *is not a Tarnwell project: it is empty.";
    QTest::newRow("project of another root") << "other root" << 0
                                             << "Open file: *is not a Tarnwell project: its root element is <project>, "
                                                "where a project's is <tarnwell_project>.";
    QTest::newRow("empty media file") << "empty" << 0 << "Video Import: Video Import Failed";
    QTest::newRow("random bytes named mp4") << "random" << 0 << "Video Import: Video Import Failed";
    QTest::newRow("truncated mp4") << "truncated" << 0 << QString();
    QTest::newRow("video without audio") << "silent" << -1 << QString();
    QTest::newRow("audio without video") << "audio" << -1 << QString();
    QTest::newRow("six channels") << "six" << 1 << QString();
}

void tst_ProjectOpenFailures::badInput()
{
    QFETCH(QString, kind);
    QFETCH(int, expected);
    QFETCH(QString, reason);
    const QByteArray project = readFile(m_project);
    QVERIFY(!project.isEmpty());
    QString file;
    const auto edited = [&](const std::function<void(QDomDocument &)> &edit) {
        QDomDocument document;
        if (!document.setContent(project))
            return QString();
        edit(document);
        return writeFile(path(QStringLiteral("edited.twp")), document.toByteArray(1));
    };
    if (kind == QLatin1String("version 3")) {
        file = edited([](QDomDocument &d) { d.documentElement().setAttribute(QStringLiteral("version"), 3); });
    } else if (kind == QLatin1String("no version")) {
        file = edited([](QDomDocument &d) { d.documentElement().removeAttribute(QStringLiteral("version")); });
    } else if (kind == QLatin1String("no options") || kind == QLatin1String("no media")) {
        const QString tag = kind.mid(3);
        file = edited(
            [tag](QDomDocument &d) { d.documentElement().removeChild(d.documentElement().firstChildElement(tag)); });
    } else if (kind == QLatin1String("missing media")) {
        // Neither the converted file nor its source exists any more.
        file = edited([this](QDomDocument &d) {
            const QString text = d.toString(1)
                                     .replace(QFileInfo(m_clip).absolutePath(), path(QStringLiteral("gone")))
                                     .replace(Options::instance()->getPath(CacheFolder), path(QStringLiteral("gone")));
            d.setContent(text);
        });
        m_answers->answerFile(QString()); // the user gives no replacement
    } else if (kind.startsWith(QLatin1String("garbage:"))) {
        const QString garbage = kind.mid(8);
        file = edited([garbage](QDomDocument &d) {
            const QDomNodeList all = d.elementsByTagName(QStringLiteral("*"));
            for (int i = 0; i < all.size(); ++i) {
                QDomElement element = all.at(i).toElement();
                if (element == d.documentElement())
                    continue;
                const QDomNamedNodeMap attributes = element.attributes();
                for (int a = 0; a < attributes.size(); ++a)
                    element.setAttribute(attributes.item(a).nodeName(), garbage);
            }
        });
        m_answers->answerFile(QString());
    } else if (kind == QLatin1String("old form")) {
        file = writeFile(path(QStringLiteral("old.twp")), "[Tarnwell Project]\nversion=1\n");
    } else if (kind == QLatin1String("folder")) {
        QDir().mkpath(path(QStringLiteral("folder.mp4")));
        file = path(QStringLiteral("folder.mp4"));
    } else if (kind == QLatin1String("empty project")) {
        file = writeFile(path(QStringLiteral("empty.twp")), QByteArray());
    } else if (kind == QLatin1String("other root")) {
        file = writeFile(path(QStringLiteral("other.twp")), QByteArray("<project version=\"2\"/>"));
    } else if (kind == QLatin1String("empty")) {
        file = writeFile(path(QStringLiteral("empty.mp4")), QByteArray());
    } else if (kind == QLatin1String("random")) {
        QByteArray bytes(64 * 1024, '\0');
        QRandomGenerator generator(11);
        for (char &c : bytes)
            c = char(generator.bounded(256));
        file = writeFile(path(QStringLiteral("random.mp4")), bytes);
    } else if (kind == QLatin1String("truncated")) {
        file = writeFile(path(QStringLiteral("truncated.mp4")), readFile(m_clip).left(3000));
    } else if (kind == QLatin1String("silent")) {
        file = TestMedia::make(TestMedia::SilentVideo, path(QString()), 1.0);
    } else if (kind == QLatin1String("audio")) {
        file = TestMedia::make(TestMedia::AudioOnly, path(QString()), 1.0);
    } else if (kind == QLatin1String("six")) {
        file = TestMedia::make(TestMedia::SixChannel, path(QString()), 1.0);
    }
    QVERIFY(!file.isEmpty());

    // Start from an open project with a loop and a bookmark, so a failure
    // has something to replace.
    QVERIFY(openQuietly(m_clip));
    addLoopAndBookmark();
    const QSharedPointer<Media> media = m_controller->getMedia();
    const QSharedPointer<MediaPlayer> player = m_controller->getMediaPlayer();
    const QStringList recent = Options::instance()->getOpenedFiles();
    open(file);
    const bool kept = m_controller->getMedia() == media;
    const bool opened = !kept && !m_controller->getMedia()->isEmpty();
    if (expected >= 0)
        QCOMPARE(kept ? 2 : int(opened), expected);
    if (kept) {
        // Given up by the user: the project, its player and the recent
        // files as they were, and the box that said so.
        QCOMPARE(m_controller->getMediaPlayer(), player);
        QCOMPARE(media->getTimeline()->getLoops().size(), 1);
        QCOMPARE(Options::instance()->getOpenedFiles(), recent);
        QVERIFY(!m_controller->isOpening());
        QVERIFY2(m_answers->boxes().join(QLatin1Char('|')).contains(QStringLiteral("cancelled")),
                 qPrintable(m_answers->boxes().join(QLatin1Char('|'))));
        if (!reason.isEmpty())
            QVERIFY2(m_answers->boxes().contains(reason), qPrintable(m_answers->boxes().join(QLatin1Char('|'))));
    } else if (opened) {
        QVERIFY(allTracksLoaded(*m_controller->getMedia()));
        QCOMPARE(Options::instance()->getOpenedFiles().value(0), file);
        // The media's own values in the title; sound alone has no picture
        // size and no frame rate to show, a picture alone no sample rate.
        const QString shown = m_window->windowTitle();
        const QString audio = QStringLiteral("^Tarnwell - [^,]+, [^,]+, -?\\d+ kbps, \\d+ Hz$");
        const QString silent = QStringLiteral("^Tarnwell - [^,]+, [^,]+, \\d+x\\d+, [\\d.]+ fps, -?\\d+ kbps$");
        const QString video = QStringLiteral("^Tarnwell - [^,]+, [^,]+, \\d+x\\d+, [\\d.]+ fps, -?\\d+ kbps, \\d+ Hz$");
        if (kind == QLatin1String("audio"))
            QVERIFY2(QRegularExpression(audio).match(shown).hasMatch(), qPrintable(shown));
        else if (kind == QLatin1String("silent"))
            QVERIFY2(QRegularExpression(silent).match(shown).hasMatch(), qPrintable(shown));
        else if (kind == QLatin1String("six"))
            QVERIFY2(QRegularExpression(video).match(shown).hasMatch(), qPrintable(shown));
        QVERIFY(!visibleProgressDialog());
    } else {
        QVERIFY(logged(QStringLiteral("Failed to open file")));
        verifyLeftEmpty(media, player);
        QCOMPARE(Options::instance()->getOpenedFiles(), recent);
        QVERIFY2(!m_answers->boxes().isEmpty(), "the user was not told why the file did not open");
        // A reason may hold one "*": what comes before starts the message
        // and what comes after ends it.
        const QString head = reason.section(QLatin1Char('*'), 0, 0);
        const QString tail = reason.contains(QLatin1Char('*')) ? reason.section(QLatin1Char('*'), 1) : QString();
        if (!reason.isEmpty())
            QVERIFY2(m_answers->boxes().first().startsWith(head) && m_answers->boxes().first().endsWith(tail),
                     qPrintable(m_answers->boxes().first()));
        // One reason, not two.
        QCOMPARE(m_answers->boxes().size(), 1);
    }
}

// A project cut short at every tenth byte opens whole or fails with a
// reason, leaving an empty project the application carries on with.
void tst_ProjectOpenFailures::truncatedProjects()
{
    const QByteArray whole = readFile(m_project);
    QVERIFY(whole.size() > 200);
    const QString cut = path(QStringLiteral("cut.twp"));
    for (int length = 0; length < whole.size(); length += 10) {
        m_answers->clear();
        QVERIFY(!writeFile(cut, whole.left(length)).isNull());
        const QSharedPointer<Media> media = m_controller->getMedia();
        const QSharedPointer<MediaPlayer> player = m_controller->getMediaPlayer();
        m_controller->getUndoStack()->clear();
        m_controller->getUndoStack()->setClean();
        open(cut);
        const QString at = QStringLiteral("cut at %1").arg(length);
        if (!m_controller->getMedia()->isEmpty()) {
            QVERIFY2(allTracksLoaded(*m_controller->getMedia()), qPrintable(at));
            continue;
        }
        QVERIFY2(m_controller->getMedia() != media, qPrintable(at));
        QVERIFY2(m_controller->getMediaPlayer() != player, qPrintable(at));
        QVERIFY2(m_answers->boxes().size() == 1, qPrintable(at + QStringLiteral(": ") + m_answers->boxes().join('|')));
        QVERIFY2(m_answers->unexpected().size() == 1, qPrintable(at)); // the box that says why
        QVERIFY2(!visibleProgressDialog(), qPrintable(at));
        QVERIFY(!InputController::isBusy());
    }
}

void tst_ProjectOpenFailures::openWorksAfterBadInput()
{
    makeEmpty();
    QVERIFY(openQuietly(m_project));
    QCOMPARE(m_window->getTimeArea()->getFrameCount(), 50);
    m_controller->onPlayVideo();
    m_controller->onPauseVideo();
    m_controller->onStopVideo();
    QVERIFY(m_answers->seen().isEmpty());
}

void tst_ProjectOpenFailures::secondOpenDuringImportIsRefused()
{
    // Content not seen before, so a real conversion runs.
    QDir().mkpath(path("c"));
    const QString fresh = TestMedia::make(TestMedia::VideoStereo, path("c"), 3.0);
    QVERIFY(!fresh.isEmpty());
    makeEmpty();
    bool triedDuringImport = false;
    QTimer poll;
    poll.setInterval(1);
    connect(&poll, &QTimer::timeout, this, [&] {
        if (!m_controller->isOpening())
            return;
        poll.stop();
        triedDuringImport = true;
        m_controller->openFile(m_clip);
        m_controller->saveCurrentProjectAs();
        m_controller->saveCurrentProject();
    });
    poll.start();
    open(fresh);
    poll.stop();
    QVERIFY(triedDuringImport);
    QVERIFY(logged(QStringLiteral("Another file is being opened; refused:")));
    QCOMPARE(m_controller->getMedia()->getFilePath(), fresh);
    QVERIFY(allTracksLoaded(*m_controller->getMedia()));
    QCOMPARE(m_controller->getMedia()->getTrackFragments().size(), 1);
    QVERIFY(m_answers->seen().isEmpty()); // no save dialog during the import
}

void tst_ProjectOpenFailures::cancelledConversionKeepsTheOpenProject_data()
{
    QTest::addColumn<bool>("projectsMedia");
    QTest::newRow("a media file") << false;
    QTest::newRow("a project's media") << true;
}

// A conversion cancelled half way by the opening bar's Cancel (its output
// half written), of a media file opened or of a project's media converted
// anew, which the bar shows as it shows a media file's: the open project
// stays, with its loop and bookmark, its player and its title, no box is
// shown, and nothing of the conversion is left in the cache.
void tst_ProjectOpenFailures::cancelledConversionKeepsTheOpenProject()
{
    QFETCH(bool, projectsMedia);
    const QString folder = path(projectsMedia ? QStringLiteral("d2") : QStringLiteral("d1"));
    QDir().mkpath(folder);
    const QString fresh = TestMedia::make(TestMedia::VideoStereo, folder, projectsMedia ? 8.0 : 8.04);
    QVERIFY(!fresh.isEmpty());
    QString file = fresh;
    if (projectsMedia) {
        // The saved project over the fresh clip, whose conversion is gone.
        const QString text = QString::fromUtf8(readFile(m_project))
                                 .replace(m_clip, fresh)
                                 .replace(Options::instance()->getPath(CacheFolder), path(QStringLiteral("gone")));
        file = writeFile(path(QStringLiteral("reconverted.twp")), text.toUtf8());
        QVERIFY(!file.isEmpty());
    }
    QVERIFY(openQuietly(m_clip));
    addLoopAndBookmark();
    const QSharedPointer<Media> media = m_controller->getMedia();
    const QSharedPointer<MediaPlayer> player = m_controller->getMediaPlayer();
    const QString title = m_window->windowTitle();
    test::HeldConversion held;
    QVERIFY(held.isValid());
    QTimer poll;
    poll.setInterval(5);
    QString partial;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (held.startedProcess() <= 0)
            return;
        poll.stop();
        partial = held.output();
        QVERIFY(QFile::exists(partial));
        OpeningBar *bar = m_window->getOpeningBar();
        const QString step = projectsMedia ? QStringLiteral(": importing video \"%1\"").arg(QFileInfo(fresh).fileName())
                                           : QStringLiteral(": converting it");
        QVERIFY2(bar->text().endsWith(step), qPrintable(bar->text()));
        QVERIFY(bar->isCancellable());
        QVERIFY(!visibleProgressDialog());
        if (auto *cancel = bar->findChild<QPushButton *>(QStringLiteral("openingCancel")))
            cancel->click();
    });
    poll.start();
    open(file);
    poll.stop();
    QVERIFY(!partial.isEmpty());
    QVERIFY(!m_controller->isOpening());
    QCOMPARE(m_controller->getMedia(), media);
    QCOMPARE(m_controller->getMediaPlayer(), player);
    QCOMPARE(media->getTimeline()->getLoops().size(), 1);
    QCOMPARE(media->getTimeline()->getMarkers().size(), 1);
    QCOMPARE(m_window->windowTitle(), title);
    QVERIFY(!visibleProgressDialog());
    QVERIFY2(!QFile::exists(partial), qPrintable(partial));
    const QDir cache(Options::instance()->getPath(CacheFolder));
    for (const QString &name : cache.entryList({QStringLiteral("*.avi")}, QDir::Files))
        QVERIFY2(cache.exists(name + QStringLiteral(".finished")), qPrintable(name));
    QTRY_VERIFY_WITH_TIMEOUT(!test::processAlive(held.startedProcess()), 10000);
    QCOMPARE(m_answers->boxes(), QStringList());
}

// A project whose media lies in /proc (a file there, or one missing from
// there): the user is told what a file there is, and it is looked for like
// a missing one; the dialog starts in the project's own folder, not in
// /proc, whose files can block their reader for good. A file of the system
// given as the replacement is refused and asked for again. The window
// answers throughout.
void tst_ProjectOpenFailures::mediaInASystemFileSystem_data()
{
    QTest::addColumn<QString>("media");
    QTest::addColumn<bool>("systemFileGiven");
    QTest::newRow("/proc/kcore") << "/proc/kcore" << false; // where a container does not hide it
    QTest::newRow("/proc/version") << "/proc/version" << false;
    QTest::newRow("missing from /proc") << "/proc/lesson.avi" << false;
    QTest::newRow("/proc/kmsg, given /proc/kmsg first") << "/proc/kmsg" << true;
}

void tst_ProjectOpenFailures::mediaInASystemFileSystem()
{
    QFETCH(QString, media);
    QFETCH(bool, systemFileGiven);
    QDomDocument document;
    QVERIFY(document.setContent(readFile(m_project)));
    const QDomNodeList tracks = document.elementsByTagName(QStringLiteral("track"));
    QVERIFY(!tracks.isEmpty());
    for (int i = 0; i < tracks.size(); ++i) {
        QDomElement track = tracks.at(i).toElement();
        track.setAttribute(QStringLiteral("name"), media);
        track.setAttribute(QStringLiteral("orig_name"), media);
    }
    QDir().mkpath(path("system"));
    const QString project = writeFile(path("system/in-proc.twp"), document.toByteArray(1));
    QVERIFY(!project.isEmpty());

    // A file that is there is said to be a system file; one missing is not.
    const bool there = QFileInfo::exists(media);
    if (there)
        m_answers->answerBox(QMessageBox::Ok);
    if (systemFileGiven) {
        m_answers->answerFile(media);
        m_answers->answerBox(QMessageBox::Ok);
    }
    m_answers->answerFile(m_clip);
    // Counts the turns of the event loop while the open runs.
    int turns = 0;
    QTimer beat;
    beat.setInterval(5);
    connect(&beat, &QTimer::timeout, this, [&turns] { ++turns; });
    beat.start();
    QVERIFY(openQuietly(project));
    beat.stop();

    QVERIFY2(m_answers->unexpected().isEmpty(), qPrintable(m_answers->unexpected().join('|')));
    QCOMPARE(m_answers->answersLeft(), 0);
    QList<ModalAnswerer::Seen> dialogs;
    for (const ModalAnswerer::Seen &seen : m_answers->seen()) {
        if (seen.kind == ModalAnswerer::Seen::FileDialog)
            dialogs << seen;
    }
    QCOMPARE(dialogs.size(), systemFileGiven ? 2 : 1);
    for (const ModalAnswerer::Seen &dialog : std::as_const(dialogs)) {
        QCOMPARE(dialog.title, QStringLiteral("Find %1").arg(QFileInfo(media).fileName()));
        QCOMPARE(dialog.directory, QFileInfo(project).absolutePath());
    }
    QStringList told;
    if (there)
        told << QStringLiteral("Open Project: The project's media \"%1\" is a system file under /proc, not a media "
                               "file. Choose the file to use in its place.")
                    .arg(media);
    if (systemFileGiven)
        told << QStringLiteral("Open Project: \"%1\" is a system file under /proc, not a media file.").arg(media);
    QCOMPARE(m_answers->boxes(), told);
    // The replacement plays; the window kept answering while it was asked
    // for and converted, and still does.
    for (const auto &fragment : m_controller->getMedia()->getTrackFragments())
        QCOMPARE(fragment->track->getOrigName(), m_clip);
    QVERIFY(turns > 0);
    bool answered = false;
    QTimer::singleShot(0, this, [&answered] { answered = true; });
    QTRY_VERIFY(answered);
}

// Opening a file of /proc itself is refused before anything reads it.
void tst_ProjectOpenFailures::systemFileOpenedIsRefused()
{
    QVERIFY(openQuietly(m_clip));
    const QSharedPointer<Media> media = m_controller->getMedia();
    const QSharedPointer<MediaPlayer> player = m_controller->getMediaPlayer();
    open(QStringLiteral("/proc/kmsg"));
    verifyLeftEmpty(media, player);
    QCOMPARE(m_answers->boxes().size(), 1);
    QCOMPARE(m_answers->boxes().first(),
             QStringLiteral("Open file: \"/proc/kmsg\" is a system file under /proc, not a recording or a project."));
}

void tst_ProjectOpenFailures::commandGate_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("add bookmark") << "bookmark";
    QTest::newRow("add loop") << "loop";
    QTest::newRow("remove all loops") << "remove loops";
    QTest::newRow("any other command") << "other";
}

void tst_ProjectOpenFailures::commandGate()
{
    QFETCH(QString, command);
    const auto make = [&command]() -> QUndoCommand * {
        if (command == QLatin1String("bookmark")) {
            QSharedPointer<VideoMarker> bookmark(new VideoMarker);
            bookmark->setFrame(3);
            return new AddBookmarkCommand(bookmark);
        }
        if (command == QLatin1String("loop")) {
            QSharedPointer<VideoLoop> loop(new VideoLoop);
            loop->setStartFrame(4);
            loop->setEndFrame(9);
            return new AddLoopCommand(loop);
        }
        if (command == QLatin1String("remove loops"))
            return new RemoveAllLoopsCommand;
        return new QUndoCommand(QStringLiteral("other"));
    };
    makeEmpty();
    QUndoStack *stack = m_controller->getUndoStack();
    m_controller->onExecute(make());
    QCOMPARE(stack->count(), 0);
    QVERIFY(logged(QStringLiteral("Command execution denied")));
    QVERIFY(m_controller->getMedia()->getTimeline()->getLoops().isEmpty());
    QVERIFY(m_controller->getMedia()->getTimeline()->getMarkers().isEmpty());

    QVERIFY(openQuietly(m_clip));
    m_controller->onExecute(make());
    QCOMPARE(stack->count(), 1);
    QVERIFY(!stack->isClean());
}

int main(int argc, char **argv)
{
    test::isolateHome();
    Q_INIT_RESOURCE(resources);
    Application app(test::applicationArgc(), argv);
    tst_ProjectOpenFailures tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_ProjectOpenFailures.moc"
