// Importing media files through the conversion cache: the converted file
// and the properties it gives the project, the choice among audio tracks,
// the progress dialog and its cancel, the window kept live meanwhile, and
// opening again from the cache without running any tool.
#include "io/InputController.h"

#include "core/Util.h"

#include "InputControllerFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <sys/stat.h>

class InputControllerImportTest : public InputControllerFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpFixture(false); }
    void init() { resetUser(); }

    void importsMediaFile()
    {
        // A clip of its own: the one of initTestCase is in the cache already.
        const QString clip = TestMedia::make(TestMedia::VideoStereo, m_dir.path(), 1.2);
        QVERIFY(!clip.isEmpty());
        auto media = QSharedPointer<Media>::create();
        QString error;
        QVERIFY2(open(clip, media, &error), qPrintable(error));
        QVERIFY(error.isEmpty());
        QCOMPARE(media->getFilePath(), clip);
        QCOMPARE(media->getTrackFragments().size(), 1);
        const auto track = media->getTrackFragments().first()->track;
        QVERIFY(track->isLoaded());
        QCOMPARE(track->getOrigName(), QDir::toNativeSeparators(clip));
        QVERIFY(track->getName().startsWith(QDir::toNativeSeparators(cacheFolder())));
        // The played track is the converted file's own audio track.
        QCOMPARE(track->getChannels(), 2);
        QVERIFY(media->getDuration() > TW::Time(0));

        // The converted file's properties shape the project.
        QCOMPARE(projectOptions().m_originalvideoWidth, 320);
        QCOMPARE(projectOptions().m_originalvideoHeight, 240);
        QCOMPARE(projectOptions().m_videoWidth, 320);
        QCOMPARE(projectOptions().m_videoHeight, 240);
        QCOMPARE(projectOptions().m_originalfps, 25.0f);
        QCOMPARE(projectOptions().m_numChannels, 2);

        // One track: nothing to choose. The progress dialog was shown with
        // its message and closed.
        QCOMPARE(m_user.chooseCalls.size(), 0);
        QCOMPARE(m_user.dialogsMade, 1);
        QCOMPARE(m_user.dialogMessages, QStringList{"Importing video"});
        QVERIFY(!m_user.dialogVisibleAfterwards);
        QVERIFY(m_user.boxes.isEmpty());
    }

    void choosesAmongAudioTracks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("frequency");
        QTest::newRow("second track") << 1 << 880;
        QTest::newRow("first track") << 0 << 440;
        // A chooser that answers nothing usable gets the first track.
        QTest::newRow("out of range") << 7 << 440;
    }
    void choosesAmongAudioTracks()
    {
        QFETCH(int, answer);
        QFETCH(int, frequency);
        const QString source = TestMedia::make(TestMedia::TwoAudioTracks, m_dir.path(), 1.0);
        QVERIFY(!source.isEmpty());
        m_user.chooseAnswer = answer;
        auto media = QSharedPointer<Media>::create();
        QString error;
        QVERIFY2(open(source, media, &error), qPrintable(error));
        QCOMPARE(m_user.chooseCalls.size(), 1);
        QCOMPARE(m_user.chooseCalls.first().size(), 2);
        const auto track = media->getTrackFragments().first()->track;
        QCOMPARE(track->getChannels(), 2);

        // The converted file carries the chosen stream: count zero crossings
        // of its audio to tell 440 Hz from 880 Hz.
        const QByteArray samples = TestMedia::decodeS16(track->getName(), 1);
        QVERIFY(samples.size() > 44100);
        const auto *s = reinterpret_cast<const qint16 *>(samples.constData());
        int crossings = 0;
        for (int i = 1; i < 44100 / 2; ++i)
            crossings += (s[i - 1] < 0) != (s[i] < 0);
        QVERIFY2(qAbs(crossings - frequency) < frequency / 10, qPrintable(QString::number(crossings)));

        // The first (default) track keeps the plain content name that other
        // installations look for; only another track's conversion is marked.
        const QString name = QFileInfo(track->getName()).completeBaseName();
        QVERIFY2(QRegularExpression(frequency == 440 ? "^[0-9a-f]{48}$" : "^[0-9a-f]{48}_\\d+$").match(name).hasMatch(),
                 qPrintable(name));
    }

    // A source rewritten in place with other samples, its size and
    // modification time put back as tools that keep times do: the record of
    // its old contents is not taken for it, so it is converted again and the
    // project plays its new sound, not the old conversion.
    void sourceRewrittenInPlaceIsConvertedAgain()
    {
        const QString source = path("rewritten.wav");
        QVERIFY(QFile::copy(TestMedia::make(TestMedia::AudioOnly, m_dir.path(), 1.0), source));
        QVERIFY(QFile::setPermissions(source, QFile::permissions(source) | QFileDevice::WriteOwner));
        const auto convertedOf = [this](const QString &file) {
            auto media = QSharedPointer<Media>::create();
            QString error;
            if (!open(file, media, &error) || media->getTrackFragments().size() != 1) {
                qWarning() << "open failed:" << error;
                return QString();
            }
            return media->getTrackFragments().first()->track->getName();
        };
        const QString first = convertedOf(source);
        QVERIFY(!first.isEmpty());

        struct stat before;
        QVERIFY(::stat(QFile::encodeName(source).constData(), &before) == 0);
        const QDateTime modified = QFileInfo(source).lastModified();
        const qint64 size = QFileInfo(source).size();
        for (;;) {
            QFile f(source);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(size / 2));
            QVERIFY(f.write(QByteArray(4096, 'U')) == 4096);
            QVERIFY(f.flush());
            QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
            f.close();
            // The status change time moves with the system's clock tick.
            struct stat after;
            QVERIFY(::stat(QFile::encodeName(source).constData(), &after) == 0);
            if (after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
                break;
        }
        QCOMPARE(QFileInfo(source).lastModified(), modified);
        QCOMPARE(QFileInfo(source).size(), size);

        const QString second = convertedOf(source);
        QVERIFY(!second.isEmpty());
        QVERIFY2(second != first, qPrintable(second));
        QCOMPARE(TestMedia::decodeS16(second), TestMedia::decodeS16(source));
    }

    void cancelledImportLeavesNoTrack()
    {
        const QString source = path("cancel-me.mkv");
        QVERIFY(QFile::copy(TestMedia::make(TestMedia::Mono, m_dir.path(), 1.0), source));
        m_user.onProgressShown = [](FakeProgress *dialog) { emit dialog->cancelled(); };
        auto media = QSharedPointer<Media>::create();
        QString error;
        QVERIFY(!open(source, media, &error));
        QVERIFY(media->getTrackFragments().isEmpty());
        QCOMPARE(m_user.boxes.size(), 1);
        QCOMPARE(m_user.boxes.first(), qMakePair(QString("Video Import"), QString("Video Import Cancelled.")));
        // The user was told; nothing more to show.
        QVERIFY(error.isEmpty());
    }

    // The content name of a source (a whole read of it) is worked out on a
    // worker thread, not on the window's.
    void contentNameIsReadOffTheWindowThread()
    {
        const QString source = path("large.mkv");
        QVERIFY(QFile::copy(TestMedia::make(TestMedia::Mono, m_dir.path(), 1.0), source));
        {
            QFile file(source);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.resize(file.size() + 64 * 1024 * 1024)); // sparse: read as zeros
        }
        static QThread *hashedOn = nullptr;
        static QtMessageHandler previous = nullptr;
        hashedOn = nullptr;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (text.contains(QLatin1String("hash:")))
                hashedOn = QThread::currentThread();
            if (previous)
                previous(type, context, text);
        });
        auto media = QSharedPointer<Media>::create();
        QString error;
        const bool opened = open(source, media, &error);
        qInstallMessageHandler(previous);
        QVERIFY2(opened, qPrintable(error));
        QVERIFY(hashedOn);
        QVERIFY(hashedOn != QCoreApplication::instance()->thread());
        QVERIFY(!media->getTrackFragments().isEmpty());
    }

    // Events are processed while a conversion runs, so a second open can
    // arrive meanwhile: it is refused and leaves its project alone.
    void secondOpenDuringImportIsRefused()
    {
        const QString source = path("busy.mkv");
        QVERIFY(QFile::copy(TestMedia::make(TestMedia::Mono, m_dir.path(), 1.0), source));
        auto other = QSharedPointer<Media>::create();
        other->setFilePath("untouched");
        bool refused = false;
        QString refusal;
        m_user.onProgressShown = [&](FakeProgress *) {
            QVERIFY(InputController::isBusy());
            InputController second(m_clip, other);
            refused = !second.exec(nullptr, false, true);
            refusal = second.errorString();
        };
        auto media = QSharedPointer<Media>::create();
        QVERIFY(open(source, media));
        QVERIFY(refused);
        QVERIFY(!refusal.isEmpty());
        QCOMPARE(other->getFilePath(), QString("untouched"));
        QVERIFY(!InputController::isBusy());
        QCOMPARE(media->getTrackFragments().size(), 1);
    }

    // Opening a file whose conversion is in the cache runs no tool: what the
    // probes and the conversion's check found is kept with the converted
    // file, and the source is known by its path, size and modification time
    // instead of a hash of its contents. The tools are counted by wrappers
    // first on the search path of a child run of this test.
    void cachedReopenRunsNoTool()
    {
        const QByteArray log = qgetenv("TW_TEST_TOOL_LOG");
        if (log.isEmpty()) {
            const QString tools = path("counting_tools");
            QVERIFY(QDir().mkpath(tools));
            for (const QString tool : {"ffprobe", "ffmpeg"}) {
                const QString real = QStandardPaths::findExecutable(tool);
                QVERIFY(!real.isEmpty());
                const QString script = QDir(tools).filePath(tool);
                QVERIFY(
                    writeFile(script, QString("#!/bin/sh\necho \"%1 $*\" >> \"$TW_TEST_TOOL_LOG\"\nexec '%2' \"$@\"\n")
                                          .arg(tool, real)
                                          .toUtf8()) == script);
                QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            }
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("PATH", tools + ":" + env.value("PATH"));
            env.insert("TW_TEST_TOOL_LOG", QDir(tools).filePath("runs.log"));
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(QCoreApplication::applicationFilePath(), {"cachedReopenRunsNoTool"});
            QVERIFY(child.waitForFinished(240000));
            // The child's verdict, without its debug lines.
            QStringList verdict;
            for (const QByteArray &line : child.readAll().split('\n')) {
                if (line.startsWith("PASS") || line.startsWith("FAIL") || line.contains("Loc:"))
                    verdict << QString::fromUtf8(line.left(2000));
            }
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                     qPrintable(verdict.join('\n')));
            QVERIFY2(verdict.contains("PASS   : InputControllerImportTest::cachedReopenRunsNoTool()"),
                     qPrintable(verdict.join('\n')));
            return;
        }
        const auto runs = [&log] {
            return QString::fromUtf8(readFile(QString::fromUtf8(log))).split('\n', Qt::SkipEmptyParts);
        };
        QCOMPARE(QFileInfo(TW::Util::externalProgram("ffprobe")).absolutePath(),
                 QFileInfo(QString::fromUtf8(log)).absolutePath());

        // Two audio tracks: the choice is asked on every open, from the
        // streams recorded the first time.
        const QString clip = TestMedia::make(TestMedia::TwoAudioTracks, m_dir.path(), 1.5);
        QVERIFY(!clip.isEmpty());
        struct Opened
        {
            QString converted;
            int channels = 0;
            TW::Time duration;
            float fps = 0;
            int width = 0, height = 0, numChannels = 0, sampleRate = 0;
            QSize aspect;
        };
        const auto openClip = [&](const QString &file) -> Opened {
            projectOptions().reset();
            auto media = QSharedPointer<Media>::create();
            QString error;
            if (!open(file, media, &error) || media->getTrackFragments().size() != 1) {
                qWarning() << "open failed:" << error;
                return {};
            }
            const auto track = media->getTrackFragments().first()->track;
            const OptionsHolder &o = projectOptions();
            return {track->getName(), track->getChannels(),        track->getDuration(),
                    o.m_originalfps,  o.m_originalvideoWidth,      o.m_originalvideoHeight,
                    o.m_numChannels,  o.m_originalaudioSampleRate, o.m_aspectRatio};
        };
        m_user.chooseAnswer = 1;
        const int before = runs().size();
        const Opened first = openClip(clip);
        QVERIFY(!first.converted.isEmpty());
        const QStringList firstRuns = runs().mid(before);
        // The source probed, checked (ffmpeg's description, ffprobe's
        // stream times) and converted; the converted file probed once (the
        // track's load and the choice of its audio stream share the probe).
        QVERIFY2(firstRuns.size() == 5, qPrintable(firstRuns.join('\n')));
        QCOMPARE(m_user.dialogsMade, 1);

        const auto sameAsFirst = [&first](const Opened &o) {
            return o.converted == first.converted && o.channels == first.channels && o.duration == first.duration &&
                   o.fps == first.fps && o.width == first.width && o.height == first.height &&
                   o.numChannels == first.numChannels && o.sampleRate == first.sampleRate && o.aspect == first.aspect;
        };
        const Opened again = openClip(clip);
        QVERIFY2(runs().size() == before + 5, qPrintable(runs().mid(before + 5).join('\n')));
        QVERIFY(sameAsFirst(again));
        QCOMPARE(m_user.chooseCalls.size(), 2);
        QCOMPARE(m_user.chooseCalls.last().size(), 2);
        QCOMPARE(m_user.dialogsMade, 1);

        // A project over the clip loads its track from the cache alike.
        {
            auto media = QSharedPointer<Media>::create();
            QVERIFY(open(clip, media));
            const QString project = writeFile(path("reopen.twp"), projectXml(*media, projectOptions()));
            auto reopened = QSharedPointer<Media>::create();
            QString error;
            QVERIFY2(open(project, reopened, &error), qPrintable(error));
            QVERIFY(allTracksLoaded(*reopened));
            QVERIFY2(runs().size() == before + 5, qPrintable(runs().mid(before + 5).join('\n')));
        }

        // A source changed since (here only its time): probed, hashed and
        // checked again, and still the same contents, so the same file; the
        // record then knows the source as it is now.
        QFile touched(clip);
        QVERIFY(touched.open(QIODevice::ReadWrite));
        QVERIFY(touched.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
        touched.close();
        const Opened changed = openClip(clip);
        const QStringList changedRuns = runs().mid(before + 5);
        QVERIFY2(changedRuns.size() == 3, qPrintable(changedRuns.join('\n')));
        QVERIFY(changedRuns.at(0).startsWith("ffprobe ") && changedRuns.at(1).startsWith("ffmpeg ") &&
                changedRuns.at(2).startsWith("ffprobe "));
        QVERIFY(sameAsFirst(changed));
        QVERIFY(sameAsFirst(openClip(clip)));
        QCOMPARE(runs().size(), before + 8);
    }
};

QTEST_MAIN(InputControllerImportTest)
#include "tst_InputControllerImport.moc"
