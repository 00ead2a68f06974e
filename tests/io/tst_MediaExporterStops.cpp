// An export that does not end well: a cancel or a failure leaves an
// existing output as it was and says which step failed; a program killed
// in the middle leaves no tool running, and its working files (each
// recorded before it is made) go at the next start.
#include "ExportTesting.h"

using namespace TW;
using namespace TW::test;

class tst_MediaExporterStops : public ExportTestBase
{
    Q_OBJECT

public:
    // The program of killedExportLeavesNothing: exports, and waits to be
    // killed.
    static int exportingChild(int argc, char **argv)
    {
        QCoreApplication app(argc, argv);
        WorkingFiles::setFolder(qEnvironmentVariable("TW_EXPORT_CHILD_JOURNALS"));
        prepareProject(qEnvironmentVariable("TW_EXPORT_CHILD_TEMP"));
        MediaExporter exporter;
        exporter.setMedia(project(qEnvironmentVariable("TW_EXPORT_CHILD_CLIP")));
        exporter.exportEntireMediaAsync(options(qEnvironmentVariable("TW_EXPORT_CHILD_OUT")));
        return app.exec();
    }

private slots:
    void initTestCase() { setUpExports(); }
    void cleanup() { checkExportTemp(); }

    void cancelKeepsTheOldOutput()
    {
        const QString out = dir.filePath("kept.mp4");
        QVERIFY(!writeFile(out, "an earlier export").isEmpty());
        MediaExporter exporter;
        exporter.setMedia(project(longClip));
        QSignalSpy finished(&exporter, &MediaExporter::processingFinished);
        QSignalSpy failed(&exporter, &MediaExporter::processingFailed);
        // The audio is the first half of the progress; past it the last (and
        // only) fragment's picture is being encoded.
        std::atomic<int> progress{0};
        connect(
            &exporter, &MediaExporter::progressChanged, this, [&progress](int p) { progress = p; },
            Qt::DirectConnection);
        exporter.exportEntireMediaAsync(options(out, 25));
        QTRY_VERIFY_WITH_TIMEOUT(progress >= 52, 60000);
        QVERIFY(exporter.isRunning());
        exporter.stop();
        exporter.wait();
        QCOMPARE(finished.count(), 0);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(readFile(out), QByteArray("an earlier export"));
        QCOMPARE(QDir(dir.path()).entryList({".kept*"}, QDir::Files | QDir::Hidden), QStringList());
    }

    // A program killed with SIGKILL in the middle of an export leaves no
    // tool running (ffmpeg under the fragment script included), and its
    // working files go at the next start.
    void killedExportLeavesNothing()
    {
        const QString journals = dir.filePath("journals");
        const QString out = dir.filePath("killed.mp4");
        const QString ready = dir.filePath("killed.ready");
        // The fragment's encoder stands in for an ffmpeg that is busy (and
        // quiet) until it is killed, with a helper of its own; every other
        // run is the real ffmpeg.
        const QString bin = dir.filePath("standin-bin");
        QVERIFY(QDir().mkpath(bin));
        QFile standIn(bin + "/ffmpeg");
        QVERIFY(standIn.open(QIODevice::WriteOnly));
        standIn.write("#!/bin/sh\n"
                      "case \" $* \" in\n"
                      "*\" -filter:v \"*)\n"
                      "    sleep 600 &\n"
                      "    echo $$ $! > \"$TW_STANDIN_READY.tmp\"; mv \"$TW_STANDIN_READY.tmp\" \"$TW_STANDIN_READY\"\n"
                      "    wait ;;\n"
                      "*) exec \"$TW_REAL_FFMPEG\" \"$@\" ;;\n"
                      "esac\n");
        standIn.close();
        QVERIFY(standIn.setPermissions(standIn.permissions() | QFile::ExeOwner));

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TW_REAL_FFMPEG", Util::externalProgram("ffmpeg"));
        env.insert("PATH", bin + ":" + env.value("PATH"));
        env.insert("TW_STANDIN_READY", ready);
        env.insert("TW_EXPORT_CHILD_JOURNALS", journals);
        env.insert("TW_EXPORT_CHILD_TEMP", exportTemp);
        env.insert("TW_EXPORT_CHILD_CLIP", longClip);
        env.insert("TW_EXPORT_CHILD_OUT", out);
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(program.waitForStarted(60000));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), 240000);
        // The encoder (the fragment script became it) and its helper, and
        // whatever else runs below the program.
        const QList<qint64> tools = descendants(program.processId());
        QFile pids(ready);
        QVERIFY(pids.open(QIODevice::ReadOnly));
        for (const QByteArray &pid : pids.readAll().simplified().split(' '))
            QVERIFY2(tools.contains(pid.toLongLong()), pid.constData());
        ::kill(pid_t(program.processId()), SIGKILL);
        QVERIFY(program.waitForFinished(60000));
        for (const qint64 pid : std::as_const(tools))
            QTRY_VERIFY_WITH_TIMEOUT(!processAlive(pid), 30000);

        // Left behind: the output in the making and the working folder.
        const QStringList partial{".killed-*"};
        QCOMPARE(QDir(dir.path()).entryList(partial, QDir::Files | QDir::Hidden).size(), 1);
        QCOMPARE(QDir(exportTemp).entryList({"export-*"}, QDir::Dirs).size(), 1);
        // The next start removes them.
        WorkingFiles::setFolder(journals);
        QCOMPARE(WorkingFiles::removeLeftovers().size(), 2);
        QCOMPARE(QDir(dir.path()).entryList(partial, QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(!QFile::exists(out));
        QFile::remove(ready);
    }

    void failuresNameTheStep()
    {
        // The picture's source has gone after its audio was extracted: the
        // fragment's encoding fails and says so.
        const QString gone = dir.filePath("gone.mp4");
        QVERIFY(QFile::copy(clip, gone));
        QSharedPointer<Media> media = project(gone);
        QVERIFY(ResourceManager::tryExtractAudioSamples(media->getTrackFragments().first()->track, nullptr));
        QVERIFY(QFile::remove(gone));
        const QString out = dir.filePath("failed.mp4");
        QVERIFY(!writeFile(out, "before").isEmpty());
        MediaExporter exporter;
        exporter.setMedia(media);
        QSignalSpy finished(&exporter, &MediaExporter::processingFinished);
        QSignalSpy failed(&exporter, &MediaExporter::processingFailed);
        QVERIFY(!exporter.exportEntireMedia(options(out)));
        QCOMPARE(finished.count(), 0);
        QCOMPARE(failed.count(), 1);
        QVERIFY2(exporter.lastError().startsWith("Encoding fragment 0_0 failed"), qPrintable(exporter.lastError()));
        QCOMPARE(readFile(out), QByteArray("before"));

        // An output whose folder cannot be made.
        MediaExporter second;
        second.setMedia(project(clip));
        QVERIFY(!second.exportEntireMedia(options(out + "/inside.mp4")));
        QVERIFY2(second.lastError().startsWith("Cannot create the folder"), qPrintable(second.lastError()));
    }

    // Every working file is recorded before it is made: a run killed
    // between the two leaves nothing the next start does not know of.
    void workingFilesRecordedBeforeTheyExist()
    {
        struct Recorded
        {
            QString name;
            bool existed;
        };
        QVector<Recorded> recorded;
        QMutex mutex;
        WorkingFiles::setRecordObserver([&](const QString &path) {
            QMutexLocker locker(&mutex);
            recorded << Recorded{QFileInfo(path).fileName(), QFileInfo::exists(path)};
        });
        MediaExporter exporter;
        exporter.setMedia(project(clip));
        ExportOptions o = options(dir.filePath("recorded.wav"));
        o.audioOnly = true;
        const bool ok = exporter.exportEntireMedia(o);
        WorkingFiles::setRecordObserver(nullptr);
        QVERIFY2(ok, qPrintable(exporter.lastError()));
        QStringList names;
        for (const Recorded &r : std::as_const(recorded)) {
            names << r.name;
            QVERIFY2(!r.existed, qPrintable(r.name + " existed before it was recorded"));
        }
        QCOMPARE(names.filter(QRegularExpression("^export-\\w{6}$")).size(), 1);
        QCOMPARE(names.filter(QRegularExpression("^\\.recorded-\\w{6}\\.wav$")).size(), 1);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("TW_EXPORT_CHILD_OUT"))
        return tst_MediaExporterStops::exportingChild(argc, argv);
    QCoreApplication app(argc, argv);
    tst_MediaExporterStops test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_MediaExporterStops.moc"
