// Opening, saving and the playback settings through the controller, with
// real clips and project files: the project file written and read back, the
// undo stack's clean state, the questions asked before another file is
// opened, the save dialog and failed saves.
#include "KernelHeldFile.h"
#include "ProjectFileFixture.h"

#include "core/Time.h"
#include "model/ProjectLimits.h"
#include "model/ProjectWriter.h"
#include "playback/AudioFeed.h"
#include "playback/SoundSource.h"

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QStatusBar>

#include <cmath>
#include <vector>

class tst_ProjectFile : public QObject, protected ProjectFileFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { setUpCase(); }
    void init() { setUp(); }
    void cleanupTestCase() { tearDownCase(); }

    void savedProjectReopensWithTheSameValues();
    void soundSettingsLeftOutPlayAtTheRightPitch_data();
    void soundSettingsLeftOutPlayAtTheRightPitch();
    void fastestLoopSavesAndReopens_data();
    void fastestLoopSavesAndReopens();
    void projectFileTellsTheTruth();
    void projectFileFrame();
    void bookmarksAndLoopsShowProgress();
    void cleanStateFollowsSaving();
    void settingsChangesMarkTheProjectChanged_data();
    void settingsChangesMarkTheProjectChanged();
    void emptyProjectIgnoresPlaybackCommands();
    void stopReturnsToTheStart();
    void questionsBeforeOpening_data();
    void questionsBeforeOpening();
    void cleanProjectClosesWithoutQuestion();
    void saveAsNames_data();
    void saveAsNames();
    void quickSaveNeedsAProjectFileName();
    void saveDialogFolders();
    void failedSaveIsReported();
    void fullDiskKeepsTheOldProject();
    void volumeAtTheEndOfTheProject();
    void interruptedSaveLeavesNothingBehind_data();
    void interruptedSaveLeavesNothingBehind();
    void saveRunsBesideTheWindow();
    void closingDuringASaveKeepsAWholeFile_data();
    void closingDuringASaveKeepsAWholeFile();
    void saveBeyondTheBoundIsRefused();
};

// The main road: a clip opened, tempo 75 %, pitch +2, a loop with its own
// values and a bookmark, saved, and opened again.
void tst_ProjectFile::savedProjectReopensWithTheSameValues()
{
    QVERIFY(openQuietly(m_clip));
    m_controller->onTempoChanged(75.0f);
    m_controller->onPitchChanged(2.0f);

    QSharedPointer<VideoLoop> loop(new VideoLoop);
    loop->setStartFrame(30);
    loop->setEndFrame(40);
    loop->setTempo(50.0f);
    loop->setPitch(-4.0f);
    m_controller->onExecute(new AddLoopCommand(loop));
    QSharedPointer<VideoMarker> bookmark(new VideoMarker);
    bookmark->setFrame(12);
    bookmark->setName(QStringLiteral("verse"));
    m_controller->onExecute(new AddBookmarkCommand(bookmark));
    QCOMPARE(m_controller->getUndoStack()->count(), 2);

    m_answers->answerFile(path("lesson"));
    m_controller->saveCurrentProject(); // opened from a media file: asks for a name
    QVERIFY(waitForSave(m_controller));
    const QString lesson = path("lesson.twp");
    QCOMPARE(m_answers->seen().size(), 1);
    QCOMPARE(m_controller->getMedia()->getFilePath(), lesson);
    QVERIFY(m_controller->getUndoStack()->isClean());
    QVERIFY2(m_window->windowTitle().startsWith(QStringLiteral("Tarnwell - lesson.twp, ")),
             qPrintable(m_window->windowTitle()));
    const QByteArray saved = readFile(lesson);
    const QByteArray before = projectText();

    // Something else is opened in between, so nothing is left over.
    QVERIFY(openQuietly(m_otherClip));
    QCOMPARE(projectOptions()->getProjectTempo(), 100.0f);

    m_answers->clear();
    open(lesson);
    QVERIFY(m_answers->seen().isEmpty());
    const QSharedPointer<Media> media = m_controller->getMedia();
    QVERIFY(!media->isEmpty());
    QVERIFY(allTracksLoaded(*media));
    QCOMPARE(media->getFilePath(), lesson);
    QCOMPARE(projectOptions()->getProjectTempo(), 75.0f);
    QCOMPARE(projectOptions()->getProjectPitch(), 2.0f);
    QCOMPARE(media->getTimeline()->getLoops().size(), 1);
    const QSharedPointer<VideoLoop> reread = media->getTimeline()->getLoops().first();
    QCOMPARE(reread->getStartFrame(), 30);
    QCOMPARE(reread->getEndFrame(), 40);
    QCOMPARE(reread->getTempo(), 50.0f);
    QCOMPARE(reread->getPitch(), -4.0f);
    QCOMPARE(media->getTimeline()->getMarkers().size(), 1);
    QCOMPARE(media->getTimeline()->getMarkers().first()->getName(), QStringLiteral("verse"));
    QCOMPARE(media->getTimeline()->getMarkers().first()->getFrame(), quint64(12));
    QCOMPARE(m_window->getTimeArea()->getFrameCount(), 50);
    QVERIFY(m_controller->getUndoStack()->isClean());
    QCOMPARE(Options::instance()->getOpenedFiles().value(0), lesson);

    // Unchanged: the model writes the same text, and a quick save (no
    // dialog for a project file) writes the same bytes.
    QCOMPARE(projectText(), before);
    m_controller->saveCurrentProject();
    QVERIFY(waitForSave(m_controller));
    QVERIFY(m_answers->seen().isEmpty());
    QCOMPARE(readFile(lesson), saved);
    QVERIFY(m_answers->unexpected().isEmpty());
}

void tst_ProjectFile::soundSettingsLeftOutPlayAtTheRightPitch_data()
{
    QTest::addColumn<QString>("change"); // attributes of "options": name=value, or name alone to leave it out
    QTest::addColumn<double>("hz");      // the clip's 440 Hz tone as played
    QTest::newRow("as the program writes") << "" << 440.0;
    QTest::newRow("rate and channels left out") << "audio_sample_rate num_channels" << 440.0;
    QTest::newRow("left out, pitch +2") << "audio_sample_rate num_channels pitch=2" << 493.88;
    QTest::newRow("channels left out") << "num_channels" << 440.0;
    // The project's audio rate is an export's: the sound plays at its own.
    QTest::newRow("another audio rate") << "audio_sample_rate=48000" << 440.0;
    QTest::newRow("every setting left out") << "*" << 440.0;
}

// A project written elsewhere or by hand may leave out the sound's settings:
// the clip's stereo 440 Hz tone must still be played as it is (read as one
// channel it would sound an octave low, at 220 Hz, in the same time). The
// sound the player makes for the device is measured.
void tst_ProjectFile::soundSettingsLeftOutPlayAtTheRightPitch()
{
    QFETCH(QString, change);
    QFETCH(double, hz);
    QVERIFY(openQuietly(m_clip));
    QDomDocument document;
    QVERIFY(bool(document.setContent(projectText())));
    document.documentElement().setAttribute(QStringLiteral("version"), 2);
    QDomElement options = document.elementsByTagName(QStringLiteral("options")).at(0).toElement();
    if (change == QLatin1String("*")) {
        while (options.attributes().count() > 0)
            options.removeAttribute(options.attributes().item(0).nodeName());
    }
    for (const QString &item : change.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (item.contains(QLatin1Char('=')))
            options.setAttribute(item.section(QLatin1Char('='), 0, 0), item.section(QLatin1Char('='), 1));
        else
            options.removeAttribute(item);
    }
    const QString project = writeFile(path("sound-settings.twp"), document.toByteArray(1));
    QVERIFY(openQuietly(m_otherClip));
    QVERIFY(openQuietly(project));
    QCOMPARE(projectOptions()->m_numChannels, 2);
    QCOMPARE(projectOptions()->m_originalvideoWidth, 320);
    QCOMPARE(projectOptions()->m_originalvideoHeight, 240);

    const QSharedPointer<MediaPlayer> player = m_controller->getMediaPlayer();
    QTRY_VERIFY_WITH_TIMEOUT(player->getPhase() != MediaPlayer::Preparing, 60000);
    AudioFeed *feed = player->getAudioFeed();
    QVERIFY(feed);
    // Half a second from frame 10 on, as a device pulls it (the feed's
    // reader may need a moment on a busy machine).
    feed->seek(Time::fromFrameUnits(10).unitCount);
    std::vector<qint16> block(441 * 2);
    QVector<double> left;
    QDeadlineTimer deadline(30000);
    while (left.size() < 22050 && !deadline.hasExpired()) {
        AudioOutput::Block what;
        const size_t got = feed->isFilled() ? feed->pull(block.data(), block.size() / 2, &what) : 0;
        if (got == 0) {
            QTest::qWait(5);
            continue;
        }
        for (size_t i = 0; i < got; ++i)
            left << block[2 * i] / 32768.0;
    }
    QVERIFY(left.size() >= 22050);
    // Past the stretcher's onset, the rising zero crossings give the tone.
    const QVector<double> steady = left.mid(4410);
    QVector<double> crossings;
    for (int i = 1; i < steady.size(); ++i) {
        if (steady[i - 1] < 0.0 && steady[i] >= 0.0)
            crossings << (i - 1) + steady[i - 1] / (steady[i - 1] - steady[i]);
    }
    QVERIFY(crossings.size() > 10);
    const double measured =
        (crossings.size() - 1) * double(SoundSource::SampleRate) / (crossings.last() - crossings.first());
    qInfo("%s: %.1f Hz", qPrintable(change), measured);
    QVERIFY2(std::abs(measured - hz) < hz * 0.01, qPrintable(QString::number(measured)));
}

// A loop at 400 %, the fastest the loop dialog sets, made in a project or
// read from a project of the older text form (whose tempo is its loop's and
// the project's), is saved and opened again with its tempo.
void tst_ProjectFile::fastestLoopSavesAndReopens_data()
{
    QTest::addColumn<bool>("olderForm");
    QTest::addColumn<float>("projectTempo");
    QTest::newRow("made in the project") << false << 100.0f;
    QTest::newRow("older text form") << true << 400.0f;
}

void tst_ProjectFile::fastestLoopSavesAndReopens()
{
    QFETCH(bool, olderForm);
    QFETCH(float, projectTempo);
    if (olderForm) {
        const QString older =
            writeFile(path("fastest_older.twp"), "[Tarnwell Project]\navifullpath=" + m_clip.toUtf8() +
                                                     "\npitch=0\ntempo=300\nstartloop=0\nendloop=1\n");
        QVERIFY(openQuietly(older));
        QVERIFY2(m_answers->seen().isEmpty(), qPrintable(m_answers->boxes().join('|')));
    } else {
        QVERIFY(openQuietly(m_clip));
        QSharedPointer<VideoLoop> loop(new VideoLoop);
        loop->setStartFrame(0);
        loop->setEndFrame(25);
        loop->setTempo(400.0f);
        m_controller->onExecute(new AddLoopCommand(loop));
    }
    const auto check = [&](const char *when) {
        const QSharedPointer<Media> media = m_controller->getMedia();
        QVERIFY2(!media->isEmpty(), when);
        QCOMPARE(media->getTimeline()->getLoops().size(), 1);
        const QSharedPointer<VideoLoop> loop = media->getTimeline()->getLoops().first();
        QCOMPARE(loop->getTempo(), 400.0f);
        QCOMPARE(loop->getStartFrame(), 0);
        QCOMPARE(loop->getEndFrame(), 25);
        QCOMPARE(projectOptions()->getProjectTempo(), projectTempo);
    };
    check("opened");
    m_answers->answerFile(path("fastest"));
    m_controller->saveCurrentProjectAs();
    QVERIFY(waitForSave(m_controller));
    const QString saved = path("fastest.twp");
    QVERIFY(QFile::exists(saved));
    QVERIFY(openQuietly(m_otherClip));
    m_answers->clear();
    open(saved);
    QVERIFY2(m_answers->seen().isEmpty(), qPrintable(m_answers->boxes().join('|')));
    QCOMPARE(m_controller->getMedia()->getFilePath(), saved);
    check("reopened");
}

// What a saved project says is true: the number of loops and bookmarks made,
// the source's channels, the volume and where the source lies, whatever
// folder the program runs in; a project written with a relative source
// path still finds it beside itself.
void tst_ProjectFile::projectFileTellsTheTruth()
{
    const QString startFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(path("b")));
    QVERIFY(openQuietly(QDir(path("b")).relativeFilePath(m_clip)));
    QCOMPARE(m_controller->getMedia()->getTrackFragments().first()->track->getOrigName(), m_clip);
    for (int start : {5, 30}) {
        QSharedPointer<VideoLoop> loop(new VideoLoop);
        loop->setStartFrame(start);
        loop->setEndFrame(start + 10);
        m_controller->onExecute(new AddLoopCommand(loop));
    }
    QSharedPointer<VideoMarker> bookmark(new VideoMarker);
    bookmark->setFrame(22);
    m_controller->onExecute(new AddBookmarkCommand(bookmark));
    m_controller->onVoumeChanged(60);
    m_answers->answerFile(path("truth"));
    m_controller->saveCurrentProject();
    QVERIFY(waitForSave(m_controller));
    const QString saved = path("truth.twp");
    QDomDocument document;
    QVERIFY(document.setContent(readFile(saved)));
    const QDomElement timeline = document.elementsByTagName(QStringLiteral("timeline")).at(0).toElement();
    // The counters are carried through the file, never counted.
    QCOMPARE(timeline.attribute(QStringLiteral("loops_created")), QStringLiteral("0"));
    QCOMPARE(timeline.attribute(QStringLiteral("bookmarks_created")), QStringLiteral("0"));
    const QDomElement options = document.documentElement().firstChildElement(QStringLiteral("options"));
    QCOMPARE(options.attribute(QStringLiteral("original_num_channels")), QStringLiteral("2"));
    QCOMPARE(options.attribute(QStringLiteral("volume")).toFloat(), 60.0f);
    const QDomElement track = document.elementsByTagName(QStringLiteral("track")).at(0).toElement();
    QCOMPARE(track.attribute(QStringLiteral("orig_name")), m_clip);
    QCOMPARE(Options::instance()->getOpenedFiles().value(0), m_clip);
    for (const QString &recent : Options::instance()->getOpenedFiles())
        QVERIFY2(QDir::isAbsolutePath(recent), qPrintable(recent));

    // The volume comes back with the project.
    QVERIFY(openQuietly(m_otherClip));
    QCOMPARE(m_controller->getMediaPlayer()->getCommonVolume(), 100.0f);
    open(saved);
    QCOMPARE(m_controller->getMedia()->getFilePath(), saved);
    QCOMPARE(m_controller->getMediaPlayer()->getCommonVolume(), 60.0f);
    QCOMPARE(m_window->getEditVideoWidget()->volumeSlider()->value(), 60);

    // An older project with its source relative to the project's folder,
    // its converted file gone: the source is found and converted again.
    const QString relative = QDir(path(QString())).relativeFilePath(m_clip);
    QVERIFY(QDir::isRelativePath(relative));
    track.toElement().setAttribute(QStringLiteral("orig_name"), relative);
    track.toElement().setAttribute(QStringLiteral("name"), path("gone/converted.avi"));
    const QString older = writeFile(path("older.twp"), document.toByteArray(1));
    QVERIFY(openQuietly(m_otherClip));
    m_answers->clear();
    open(older);
    QVERIFY2(m_answers->unexpected().isEmpty(), qPrintable(m_answers->unexpected().join(QLatin1Char('|'))));
    QCOMPARE(m_controller->getMedia()->getFilePath(), older);
    QVERIFY(allTracksLoaded(*m_controller->getMedia()));
    QCOMPARE(m_controller->getMedia()->getTrackFragments().first()->track->getOrigName(), m_clip);
    QVERIFY(QDir::setCurrent(startFolder));
}

void tst_ProjectFile::projectFileFrame()
{
    const QByteArray text = readFile(m_project);
    QVERIFY(text.startsWith("<tarnwell_project version=\"2\">\n <media"));
    QDomDocument document;
    QVERIFY(document.setContent(text));
    const QDomElement root = document.documentElement();
    QStringList children;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        children << e.tagName();
    QCOMPARE(children, (QStringList{"media", "options"}));
    QVERIFY(text.contains("\n <options"));
    QVERIFY(text.trimmed().endsWith("</tarnwell_project>"));
}

void tst_ProjectFile::bookmarksAndLoopsShowProgress()
{
    QVERIFY(openQuietly(m_clip));
    const QSharedPointer<MediaTimeLine> timeline = m_controller->getMedia()->getTimeline();
    for (int frame : {5, 15, 25}) {
        QSharedPointer<VideoMarker> bookmark(new VideoMarker);
        bookmark->setFrame(frame);
        timeline->addMarker(bookmark);
    }
    for (int start : {10, 30}) {
        QSharedPointer<VideoLoop> loop(new VideoLoop);
        loop->setStartFrame(start);
        loop->setEndFrame(start + 5);
        timeline->addLoop(loop);
    }
    m_answers->answerFile(path("marks"));
    m_controller->saveCurrentProjectAs();
    QVERIFY(waitForSave(m_controller));

    // What the status bar is told, in order.
    ProgressMonitor *progress = Singleton<ProgressMonitor>::instance();
    QStringList told;
    const QMetaObject::Connection c1 = connect(progress, &ProgressMonitor::newRange, this, [&told](int min, int max) {
        told << QStringLiteral("%1..%2").arg(min).arg(max);
    });
    const QMetaObject::Connection c2 =
        connect(progress, &ProgressMonitor::setStatusText, this, [&told](const QString &text) { told << text; });
    QVERIFY(openQuietly(path("marks.twp")));
    disconnect(c1);
    disconnect(c2);
    // The text, then one range per kind: 3 bookmarks, 2 loops; the stop resets.
    const int at = int(told.indexOf(QStringLiteral("Processing project...")));
    QVERIFY2(at > 0, qPrintable(told.join(QLatin1Char('|'))));
    QCOMPARE(told.mid(at - 1, 5), (QStringList{"0..1", "Processing project...", "0..3", "0..2", "0..1"}));
    QCOMPARE(m_window->getTimeArea()->getFrameCount(), 50);
    QCOMPARE(m_controller->getMedia()->getTimeline()->getMarkers().size(), 3);
    QCOMPARE(m_controller->getMedia()->getTimeline()->getLoops().size(), 2);
}

void tst_ProjectFile::cleanStateFollowsSaving()
{
    QVERIFY(openQuietly(m_project));
    QUndoStack *stack = m_controller->getUndoStack();
    QVERIFY(stack->isClean());
    QSharedPointer<VideoMarker> bookmark(new VideoMarker);
    bookmark->setFrame(5);
    m_controller->onExecute(new AddBookmarkCommand(bookmark));
    QVERIFY(!stack->isClean());
    m_controller->saveCurrentProject();
    QVERIFY(waitForSave(m_controller));
    QVERIFY(m_answers->seen().isEmpty());
    QVERIFY(stack->isClean());
    m_controller->onUndo();
    QVERIFY(!stack->isClean());
    m_controller->onRedo();
    QVERIFY(stack->isClean());
    // The saved file holds the bookmark.
    QVERIFY(openQuietly(m_project));
    QCOMPARE(m_controller->getMedia()->getTimeline()->getMarkers().size(), 1);
    // Put the shared project back as it was.
    m_controller->getMedia()->getTimeline()->removeMarker(
        m_controller->getMedia()->getTimeline()->getMarkers().first());
    m_controller->saveCurrentProject();
    QVERIFY(waitForSave(m_controller));
    QVERIFY(m_controller->getUndoStack()->isClean());
}

void tst_ProjectFile::settingsChangesMarkTheProjectChanged_data()
{
    QTest::addColumn<QString>("setting");
    QTest::newRow("tempo") << "tempo";
    QTest::newRow("pitch") << "pitch";
    QTest::newRow("volume") << "volume";
    QTest::newRow("tempo of a loop") << "loop tempo";
}

void tst_ProjectFile::settingsChangesMarkTheProjectChanged()
{
    QFETCH(QString, setting);
    QVERIFY(openQuietly(m_clip));
    QSharedPointer<VideoLoop> loop;
    if (setting == QLatin1String("loop tempo")) {
        loop.reset(new VideoLoop);
        loop->setStartFrame(10);
        loop->setEndFrame(20);
        m_controller->getMedia()->getTimeline()->addLoop(loop);
        m_window->addLoop(loop);
        m_window->setCurrentFrame(15);
    }
    QUndoStack *stack = m_controller->getUndoStack();
    const auto change = [&](float value) {
        // The player may have reported another position meanwhile.
        if (loop)
            m_window->setCurrentFrame(15);
        if (setting == QLatin1String("pitch"))
            m_controller->onPitchChanged(value);
        else if (setting == QLatin1String("volume"))
            m_controller->onVoumeChanged(int(value));
        else
            m_controller->onTempoChanged(value);
    };
    QVERIFY(stack->isClean());
    change(setting == QLatin1String("pitch") ? 3.0f : 60.0f);
    QVERIFY2(!stack->isClean(), "the change would be lost without a question");
    if (loop) {
        QCOMPARE(loop->getTempo(), 60.0f);
        QCOMPARE(projectOptions()->getProjectTempo(), 100.0f);
    }

    m_answers->answerFile(path(QStringLiteral("settings-%1").arg(QString::fromLatin1(QTest::currentDataTag()))));
    m_controller->saveCurrentProject();
    QVERIFY(waitForSave(m_controller));
    QVERIFY(stack->isClean());
    // The same value again changes nothing.
    change(setting == QLatin1String("pitch") ? 3.0f : 60.0f);
    QVERIFY(stack->isClean());
    QVERIFY(m_answers->unexpected().isEmpty());
}

void tst_ProjectFile::emptyProjectIgnoresPlaybackCommands()
{
    makeEmpty();
    const QSharedPointer<MediaPlayer> player = m_controller->getMediaPlayer();
    const float tempo = player->getEffectiveTempo();
    const float pitch = player->getEffectivePitch();
    const float volume = player->getCommonVolume();
    m_controller->onTempoChanged(150.0f);
    m_controller->onPitchChanged(5.0f);
    m_controller->onVoumeChanged(10);
    m_controller->onPlayVideo();
    m_controller->onPauseVideo();
    m_controller->onStopVideo();
    QCOMPARE(player->getEffectiveTempo(), tempo);
    QCOMPARE(player->getEffectivePitch(), pitch);
    QCOMPARE(player->getCommonVolume(), volume);
    QVERIFY(!player->isPlaying());
    QCOMPARE(projectOptions()->getProjectTempo(), 100.0f);
    QCOMPARE(projectOptions()->getProjectPitch(), 0.0f);
    QVERIFY(m_controller->getUndoStack()->isClean());
}

void tst_ProjectFile::stopReturnsToTheStart()
{
    QVERIFY(openQuietly(m_clip));
    m_window->setCurrentFrame(20);
    QCOMPARE(m_window->getCurFrame(), 20);
    m_controller->onStopVideo();
    QCOMPARE(m_window->getCurFrame(), 0);
}

void tst_ProjectFile::questionsBeforeOpening_data()
{
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QString>("saveAs"); // the name typed; empty: the dialog is cancelled
    QTest::addColumn<bool>("opened");
    QTest::newRow("No keeps the project") << QList<int>{QMessageBox::No} << QString() << false;
    QTest::newRow("Yes, No discards the edits") << QList<int>{QMessageBox::Yes, QMessageBox::No} << QString() << true;
    QTest::newRow("Yes, Yes, save dialog cancelled keeps the edits")
        << QList<int>{QMessageBox::Yes, QMessageBox::Yes} << QString() << false;
    QTest::newRow("Yes, Yes, saved then opened")
        << QList<int>{QMessageBox::Yes, QMessageBox::Yes} << QStringLiteral("before-closing") << true;
}

void tst_ProjectFile::questionsBeforeOpening()
{
    QFETCH(QList<int>, answers);
    QFETCH(QString, saveAs);
    QFETCH(bool, opened);
    QVERIFY(openQuietly(m_clip));
    QFile::remove(path("before-closing.twp"));
    m_controller->onTempoChanged(60.0f);
    const QSharedPointer<Media> project = m_controller->getMedia();
    const QSharedPointer<MediaPlayer> player = m_controller->getMediaPlayer();

    m_answers->clear();
    for (int answer : answers)
        m_answers->answerBox(QMessageBox::StandardButton(answer));
    const bool dialogExpected = answers.size() == 2 && answers.last() == QMessageBox::Yes;
    if (dialogExpected)
        m_answers->answerFile(saveAs.isEmpty() ? QString() : path(saveAs));
    open(m_otherClip);

    const QList<ModalAnswerer::Seen> seen = m_answers->seen();
    QVERIFY(m_answers->unexpected().isEmpty());
    QCOMPARE(m_answers->answersLeft(), 0);
    QCOMPARE(seen.first().title, QStringLiteral("Open new file"));
    QCOMPARE(seen.first().text, QStringLiteral("Do you want to close current project?"));
    QCOMPARE(seen.first().defaultButton, QMessageBox::No);
    if (answers.size() > 1) {
        QCOMPARE(seen.at(1).title, QStringLiteral("Save project"));
        QCOMPARE(seen.at(1).text, QStringLiteral("Do you want to save current project before closing?"));
        QCOMPARE(seen.at(1).defaultButton, QMessageBox::Yes);
    }
    if (dialogExpected)
        QCOMPARE(seen.at(2).kind, ModalAnswerer::Seen::FileDialog);
    QCOMPARE(QFile::exists(path("before-closing.twp")), !saveAs.isEmpty());

    if (opened) {
        QCOMPARE(m_controller->getMedia()->getFilePath(), m_otherClip);
        QCOMPARE(projectOptions()->getProjectTempo(), 100.0f);
        QVERIFY(m_controller->getUndoStack()->isClean());
    } else {
        // Nothing changed: project, player, settings and the unsaved state.
        QCOMPARE(m_controller->getMedia(), project);
        QCOMPARE(m_controller->getMediaPlayer(), player);
        QCOMPARE(project->getFilePath(), m_clip);
        QCOMPARE(projectOptions()->getProjectTempo(), 60.0f);
        QVERIFY(!m_controller->getUndoStack()->isClean());
    }
}

void tst_ProjectFile::cleanProjectClosesWithoutQuestion()
{
    QVERIFY(openQuietly(m_clip));
    open(m_otherClip);
    QVERIFY(m_answers->seen().isEmpty());
    QCOMPARE(m_controller->getMedia()->getFilePath(), m_otherClip);
    // A missing file changes nothing, even with edits; the user is told
    // which file is missing and asked nothing else.
    m_controller->onTempoChanged(80.0f);
    const QSharedPointer<Media> project = m_controller->getMedia();
    m_answers->answerBox(QMessageBox::Ok);
    open(path("absent.mp4"));
    QCOMPARE(m_answers->boxes().size(), 1);
    QVERIFY2(m_answers->boxes().first().contains(QStringLiteral("absent.mp4")), qPrintable(m_answers->boxes().first()));
    QCOMPARE(m_controller->getMedia(), project);
}

void tst_ProjectFile::saveAsNames_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("no suffix") << "take"
                               << "take.twp";
    QTest::newRow("suffix given") << "given.twp"
                                  << "given.twp";
    QTest::newRow("suffix in capitals") << "upper.TWP"
                                        << "upper.TWP.twp";
}

void tst_ProjectFile::saveAsNames()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QVERIFY(openQuietly(m_clip));
    m_answers->answerFile(path(typed));
    m_controller->saveCurrentProjectAs();
    QVERIFY(waitForSave(m_controller));
    QVERIFY(m_answers->unexpected().isEmpty());
    QVERIFY(QFile::exists(path(written)));
    QCOMPARE(m_controller->getMedia()->getFilePath(), path(written));
    QVERIFY(readFile(path(written)).startsWith("<tarnwell_project"));
}

void tst_ProjectFile::quickSaveNeedsAProjectFileName()
{
    QVERIFY(openQuietly(m_project));
    const QString upper = path("quick.TWP");
    m_controller->getMedia()->setFilePath(upper);
    m_controller->saveCurrentProject(); // not a ".twp" name: the dialog is shown
    QVERIFY(waitForSave(m_controller));
    QCOMPARE(m_answers->seen().size(), 1);
    QCOMPARE(m_answers->seen().first().kind, ModalAnswerer::Seen::FileDialog);
    QVERIFY(!QFile::exists(upper));
}

void tst_ProjectFile::saveDialogFolders()
{
    QVERIFY(openQuietly(m_clip));
    Options *options = Options::instance();
    options->setPath(SaveProjectFolder, path("configured"));
    QVERIFY(options->getLastPath(SaveProjectFolder).isEmpty());
    m_controller->saveCurrentProjectAs(); // cancelled: nothing saved
    QVERIFY(waitForSave(m_controller));
    QCOMPARE(m_answers->seen().size(), 1);
    const ModalAnswerer::Seen first = m_answers->seen().first();
    QCOMPARE(first.title, QStringLiteral("Save project"));
    QCOMPARE(first.nameFilters, QStringList{QStringLiteral("Tarnwell Project (*.twp)")});
    QVERIFY(first.saving);
    QCOMPARE(QDir(first.directory), QDir(path("configured")));
    // Cancelling still remembers the folder, which the next dialog starts in.
    QCOMPARE(QDir(options->getLastPath(SaveProjectFolder)), QDir(path("configured")));
    options->setLastPath(SaveProjectFolder, path("a"));
    m_controller->saveCurrentProjectAs();
    QVERIFY(waitForSave(m_controller));
    QCOMPARE(QDir(m_answers->seen().at(1).directory), QDir(path("a")));
    QCOMPARE(m_controller->getMedia()->getFilePath(), m_clip);

    // An empty project is not saved; no dialog is shown.
    makeEmpty();
    m_controller->saveCurrentProjectAs();
    QVERIFY(waitForSave(m_controller));
    m_controller->saveCurrentProject();
    QVERIFY(waitForSave(m_controller));
    QVERIFY(m_answers->seen().isEmpty());
}

void tst_ProjectFile::failedSaveIsReported()
{
    QVERIFY(openQuietly(m_clip));
    m_controller->onTempoChanged(70.0f);
    // The chosen name is taken by a folder.
    QVERIFY(QDir().mkpath(path("taken.twp")));
    m_answers->answerFile(path("taken"));
    m_controller->saveCurrentProjectAs();
    QVERIFY(waitForSave(m_controller));
    QCOMPARE(m_answers->seen().size(), 2);
    const ModalAnswerer::Seen report = m_answers->seen().at(1);
    QCOMPARE(report.kind, ModalAnswerer::Seen::Box);
    QCOMPARE(report.title, QStringLiteral("Save project"));
    QVERIFY2(report.text.contains(QStringLiteral("could not be saved")), qPrintable(report.text));
    QVERIFY(!m_controller->getUndoStack()->isClean());
    // The project keeps the path it had; the title names no file that was not written.
    QCOMPARE(m_controller->getMedia()->getFilePath(), m_clip);
    QVERIFY(m_window->windowTitle().contains(QFileInfo(m_clip).fileName()));
    QVERIFY(QFileInfo(path("taken.twp")).isDir());
}

void tst_ProjectFile::fullDiskKeepsTheOldProject()
{
    QVERIFY(openQuietly(m_clip));
    m_answers->answerFile(path("full"));
    m_controller->saveCurrentProjectAs();
    QVERIFY(waitForSave(m_controller));
    const QString full = path("full.twp");
    const QByteArray old = readFile(full);
    QVERIFY(old.size() > 200);
    m_controller->onTempoChanged(55.0f);
    m_answers->clear();
    {
        FileSizeLimit limit(64);
        QVERIFY(limit.isActive());
        m_controller->saveCurrentProject();
        QVERIFY(waitForSave(m_controller));
    }
    QCOMPARE(m_answers->boxes().size(), 1);
    QVERIFY(m_answers->boxes().first().startsWith(QStringLiteral("Save project: ")));
    QCOMPARE(readFile(full), old);
    QVERIFY(!m_controller->getUndoStack()->isClean());
    QCOMPARE(QDir(path(QString())).entryList({QStringLiteral("full.twp*")}, QDir::Files),
             QStringList{QStringLiteral("full.twp")});
    // With room again the same save works.
    m_controller->saveCurrentProject();
    QVERIFY(waitForSave(m_controller));
    QVERIFY(m_controller->getUndoStack()->isClean());
    QVERIFY(readFile(full) != old);
}

namespace {

// Cancels the next modal dialog (the volume dialog) once it shows.
void cancelNextDialog()
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            dialog->reject();
        }
    });
    timer->start();
}

} // namespace

void tst_ProjectFile::volumeAtTheEndOfTheProject()
{
    QVERIFY(openQuietly(m_clip));
    m_window->getTimeArea()->setSelection(PairInt(10, 20));
    QCOMPARE(m_window->getSelection(), PairInt(10, 20));
    // Past the last fragment no fragment lies under the position.
    m_controller->getMediaPlayer()->seek(500, true, true);
    cancelNextDialog();
    m_controller->onVolume();
    QVERIFY(logged(QStringLiteral("No fragment under the play position.")));
    QVERIFY(logged(QStringLiteral("Volume dialog starts at 100")));
    // Inside the project the fragment's own volume is the start.
    m_controller->getMedia()->getTrackFragments().first()->volume = 40.0f;
    m_controller->getMediaPlayer()->seek(15, true, true);
    cancelNextDialog();
    m_controller->onVolume();
    QVERIFY(logged(QStringLiteral("Volume dialog starts at 40")));
}

// A program ended between writing the project under its temporary name
// and renaming it leaves a complete copy "NAME.twp.XXXXXX" (an empty one,
// ended while the file system held the copy's open); the next save or open
// of the project removes it, beside the window, and nothing that is not
// certainly such a copy.
void tst_ProjectFile::interruptedSaveLeavesNothingBehind_data()
{
    QTest::addColumn<bool>("byOpening");
    QTest::newRow("next save") << false;
    QTest::newRow("next open") << true;
}

void tst_ProjectFile::interruptedSaveLeavesNothingBehind()
{
    QFETCH(bool, byOpening);
    const QString folder = path(byOpening ? "left_open" : "left_save");
    QVERIFY(QDir().mkpath(folder));
    const QString project = folder + "/take.twp";
    QVERIFY(openQuietly(m_clip));
    m_answers->answerFile(project);
    m_controller->saveCurrentProjectAs();
    QVERIFY(waitForSave(m_controller));
    const QByteArray text = readFile(project);
    QVERIFY(text.startsWith("<tarnwell_project"));

    // What interrupted saves left, and files that only look alike.
    const QStringList leftovers{"take.twp.Ab12Cd", "take.twp.QxZvWk", "take.twp.Empty1"};
    const QStringList kept{"take.twp.backup", "take.twp.Ab12C", "take.twp.Ab12Cde", "other.twp.Ab12Cd",
                           "take.twp.Ab-2Cd"};
    for (const QString &name : leftovers) {
        QFile file(folder + "/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(name.endsWith("Empty1") ? QByteArray() : text), name.endsWith("Empty1") ? 0 : text.size());
    }
    for (const QString &name : kept) {
        // A file with other text keeps even the name of a leftover.
        const QByteArray content = name == "take.twp.backup" ? QByteArray("my notes") : text;
        QVERIFY(!writeFile(folder + "/" + name, content).isEmpty());
    }
    QVERIFY(QFile::link(folder + "/take.twp.Ab12Cd", folder + "/take.twp.LinkAb"));

    if (byOpening) {
        QVERIFY(openQuietly(m_otherClip));
        open(project);
        QCOMPARE(m_controller->getMedia()->getFilePath(), project);
    } else {
        m_controller->onTempoChanged(80.0f);
        m_controller->saveCurrentProject();
        QVERIFY(waitForSave(m_controller));
        QVERIFY(m_controller->getUndoStack()->isClean());
    }
    QStringList expected = kept;
    expected << "take.twp"
             << "take.twp.LinkAb";
    expected.sort();
    const auto listed = [&folder] {
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden);
        names.sort();
        return names;
    };
    // The look ends after the save or open it follows.
    QTRY_COMPARE_WITH_TIMEOUT(listed(), expected, 30000);
    QVERIFY(m_answers->unexpected().isEmpty());
}

// A save is written beside the window: until its end arrives, what would
// change what is written or replace the project is refused with words on
// screen, and playing is not; once written, the file, the clean state and
// the title follow.
void tst_ProjectFile::saveRunsBesideTheWindow()
{
    QVERIFY(openQuietly(m_clip));
    m_controller->onTempoChanged(70.0f);
    const QString project = path("beside.twp");
    QFile::remove(project);
    m_answers->answerFile(project);
    m_controller->saveCurrentProjectAs();
    // Its end comes through the event loop, not before.
    QVERIFY(m_controller->isSaving());
    QVERIFY(!m_controller->getUndoStack()->isClean());
    struct Case
    {
        const char *what;
        std::function<void()> ask;
        QString told;
    };
    const QString waiting = QStringLiteral("The project is being saved to \"beside.twp\"; try again when it is saved.");
    const QList<Case> cases{
        {"tempo", [this] { m_controller->onTempoChanged(80.0f); }, waiting},
        {"undo", [this] { m_controller->onUndo(); }, waiting},
        {"save", [this] { m_controller->saveCurrentProject(); },
         QStringLiteral("The project is being saved to \"beside.twp\" already.")},
        {"another file", [this] { m_controller->openFile(m_otherClip); },
         QStringLiteral("The project is being saved to \"beside.twp\"; \"%1\" is not opened.")
             .arg(QFileInfo(m_otherClip).fileName())},
    };
    for (const Case &c : cases) {
        m_window->statusBar()->clearMessage();
        c.ask();
        QVERIFY2(m_controller->isSaving(), c.what);
        QCOMPARE(m_window->statusBar()->currentMessage(), c.told);
    }
    QCOMPARE(projectOptions()->getProjectTempo(), 70.0f);
    QCOMPARE(m_controller->getMedia()->getFilePath(), m_clip);
    QVERIFY(!m_controller->refuses(WindowCommand::Transport));
    QVERIFY(!m_controller->refuses(WindowCommand::Export));

    QVERIFY(waitForSave(m_controller));
    QVERIFY(m_controller->getUndoStack()->isClean());
    QCOMPARE(m_controller->getMedia()->getFilePath(), project);
    QVERIFY2(m_window->windowTitle().startsWith(QStringLiteral("Tarnwell - beside.twp, ")),
             qPrintable(m_window->windowTitle()));
    QCOMPARE(readFile(project), projectText());
    QVERIFY(m_answers->unexpected().isEmpty());
    QVERIFY(!m_controller->refuses(WindowCommand::Edit));
}

// Closing the window while a save is written gives the save up at once: the
// file is the one before or the whole new one, never a part, nothing is
// left beside it, and the changes count as not saved (the question is
// asked). So it does while the file system holds the save (its file's
// open, as on a mount that stopped answering): the window answers at once,
// the file stays the old one, and once the file system answers nothing of
// the save given up is left.
void tst_ProjectFile::closingDuringASaveKeepsAWholeFile_data()
{
    QTest::addColumn<bool>("held");
    QTest::newRow("while it is written") << false;
    QTest::newRow("held by its file system") << true;
}

void tst_ProjectFile::closingDuringASaveKeepsAWholeFile()
{
    QFETCH(bool, held);
    const QString folder = path(held ? "held_save" : "closing");
    QVERIFY(QDir().mkpath(folder));
    const QString project = folder + "/take.twp";
    QVERIFY(openQuietly(m_clip));
    m_answers->answerFile(project);
    m_controller->saveCurrentProjectAs();
    QVERIFY(waitForSave(m_controller));
    const QByteArray before = readFile(project);
    QVERIFY(before.startsWith("<tarnwell_project"));

    // Thousands of fragments, so that the close may well come while the
    // file is being written (whenever it comes, the file is whole).
    const QSharedPointer<Media> media = m_controller->getMedia();
    const QList<QSharedPointer<MediaTrackFragment>> kept = media->getTrackFragments();
    if (!held)
        media->replaceTrackFragments(QList<QSharedPointer<MediaTrackFragment>>(50000, kept.first()));
    const auto restore = qScopeGuard([&] { media->replaceTrackFragments(kept); });
    m_controller->onTempoChanged(65.0f);
    const QByteArray after = projectText();
    std::unique_ptr<test::KernelHeldFile> hold;
    if (held) {
        hold = std::make_unique<test::KernelHeldFile>(folder, test::KernelHeldFile::OpenInFolder);
        if (!hold->isValid())
            QSKIP(qPrintable(hold->problem()));
    }
    m_answers->clear();
    m_controller->saveCurrentProject();
    QVERIFY(m_controller->isSaving());
    if (hold)
        QVERIFY2(hold->waitForHeld(60000), "the save never reached its file");
    m_answers->answerBox(QMessageBox::Discard);
    QVERIFY(m_controller->confirmClose());
    QVERIFY(!m_controller->isSaving());
    QVERIFY2(m_answers->boxes().value(0).startsWith(QStringLiteral("Close project: ")),
             qPrintable(m_answers->boxes().join('|')));
    QVERIFY(!m_controller->getUndoStack()->isClean());
    hold.reset();
    // The save given up ends beside the window, its file removed.
    QTRY_COMPARE_WITH_TIMEOUT(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
                              QStringList{"take.twp"}, 30000);
    const QByteArray now = readFile(project);
    QVERIFY2(now == before || (!held && now == after), now.left(200).constData());
    // Nothing of the save given up arrives later.
    QTest::qWait(100);
    QVERIFY(!m_controller->getUndoStack()->isClean());
    QVERIFY(m_answers->unexpected().isEmpty());
}

// A project holding more fragments than a project may is not written: the
// save says why at once and the file stays as it was.
void tst_ProjectFile::saveBeyondTheBoundIsRefused()
{
    QVERIFY(openQuietly(m_project));
    const QByteArray old = readFile(m_project);
    const QSharedPointer<Media> media = m_controller->getMedia();
    const QList<QSharedPointer<MediaTrackFragment>> kept = media->getTrackFragments();
    media->replaceTrackFragments(
        QList<QSharedPointer<MediaTrackFragment>>(ProjectLimits::MaxFragments + 1, kept.first()));
    const auto restore = qScopeGuard([&] { media->replaceTrackFragments(kept); });
    m_controller->onTempoChanged(66.0f);
    m_answers->clear();
    m_controller->saveCurrentProject();
    QVERIFY(!m_controller->isSaving());
    QCOMPARE(m_answers->boxes().size(), 1);
    const QString told = m_answers->boxes().first();
    QVERIFY2(told.startsWith(QStringLiteral("Save project: The project could not be saved")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("it holds %1 fragments, more than the %2 a project may hold")
                               .arg(ProjectLimits::MaxFragments + 1)
                               .arg(ProjectLimits::MaxFragments)),
             qPrintable(told));
    QCOMPARE(readFile(m_project), old);
    QVERIFY(!m_controller->getUndoStack()->isClean());
    QCOMPARE(QDir(path(QString())).entryList({QStringLiteral("base.twp*")}, QDir::Files), QStringList{"base.twp"});
}

int main(int argc, char **argv)
{
    test::isolateHome();
    Q_INIT_RESOURCE(resources);
    Application app(test::applicationArgc(), argv);
    tst_ProjectFile tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_ProjectFile.moc"
