// Where an export may write: the files a project plays from or is kept in,
// recognised however their path is spelled or reached (links, "..", a hard
// link, the folder mounted a second time), and an exporter that refuses to
// replace one of them even when a caller hands it such a name.
#include "TestEnv.h"

#include "core/ConversionRecord.h"
#include "io/ExportOptions.h"
#include "io/ExportTarget.h"
#include "io/MediaExporter.h"
#include "model/Media.h"
#include "model/MediaTrack.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace TW;

namespace {

// Makes a track that plays played, with source as the recording it came from.
QSharedPointer<MediaTrack> track(const QString &played, const QString &source)
{
    auto t = QSharedPointer<MediaTrack>::create();
    t->setSource(played, 0, source);
    return t;
}

} // namespace

// The slots share one temporary tree, media for recordings and the project, cache for converted
// copies, out for export targets, built once in initTestCase; notMounted carries the mount result
// to the skip check and to cleanup.
class tst_ExportTarget : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString source;    // the user's recording
    QString converted; // the copy the project plays
    QString project;   // the project's own file
    // Why the media folder is not mounted a second time at out/mounted;
    // empty when it is.
    QString notMounted;

    QString in(const QString &name) const { return dir.filePath(name); }

    // The media folder seen through a second mount point (a bind mount),
    // where this process may make one.
    void mountMediaTwice()
    {
        // A bind mount needs root; otherwise the reason is stored and rows under out/mounted are
        // skipped, not failed.
        if (::geteuid() != 0) {
            notMounted = "mounting a folder a second time needs root";
            return;
        }
        QVERIFY(QDir().mkpath(in("out/mounted")));
        QProcess mount;
        mount.start("mount", {"--bind", in("media"), in("out/mounted")});
        // Not finishing, crashing or a non-zero exit all store the reason with mount's error
        // output, so later rows skip and cleanup does not unmount.
        if (!mount.waitForFinished() || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
            notMounted = "mount --bind is not allowed here: " + QString::fromLocal8Bit(mount.readAllStandardError());
    }
    void skipUnlessMounted(const QString &target)
    {
        // Only targets reached through the second mount depend on it; the rest run either way.
        if (target.startsWith("out/mounted/") && !notMounted.isEmpty())
            QSKIP(qPrintable(notMounted));
    }

    // A project playing the converted copy of the recording, twice, and the
    // silence-like second file once.
    QSharedPointer<Media> media() const
    {
        // The main track is added twice, yet filesOfProject lists its files once; the second
        // track's files are never created, so missing files are listed too.
        auto m = QSharedPointer<Media>::create();
        const QSharedPointer<MediaTrack> main = track(converted, source);
        m->addTrack(main);
        m->addTrack(track(in("cache/other.avi"), in("media/other.wav")));
        m->addTrack(main);
        m->setFilePath(project);
        return m;
    }

    // The exporter's error when it exports the project to target: empty
    // should it not refuse.
    QString refusedExport(const QString &target) const
    {
        MediaExporter exporter;
        exporter.setMedia(media());
        ExportOptions options;
        options.file = in(target);
        options.cropArea = QRectF(0, 0, 1, 1);
        // A false return is a refusal, and lastError is the message the tests compare with
        // refusal.
        return exporter.exportEntireMedia(options) ? QString() : exporter.lastError();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(in("media/sub")));
        QVERIFY(QDir().mkpath(in("cache")));
        QVERIFY(QDir().mkpath(in("out")));
        source = test::writeFile(in("media/talk.mp4"), "recording");
        converted = test::writeFile(in("cache/0123.avi"), "converted");
        project = test::writeFile(in("media/talk.twp"), "<project/>");
        QVERIFY(!source.isEmpty() && !converted.isEmpty() && !project.isEmpty());
        // Other spellings of the recording: a symbolic link to the file, one to its folder, and
        // below a hard link, a second name for the same data.
        QVERIFY(QFile::link(source, in("out/link.mp4")));
        QVERIFY(QFile::link(in("media"), in("out/folder")));
        // POSIX link returns 0 on success; encodeName gives the local 8-bit bytes it takes.
        QCOMPARE(::link(QFile::encodeName(source).constData(), QFile::encodeName(in("out/hard.mp4")).constData()), 0);
        mountMediaTwice();
    }

    void cleanupTestCase()
    {
        // Unmounts only when the mount was made; a failed unmount fails the run.
        if (notMounted.isEmpty())
            QCOMPARE(QProcess::execute("umount", {in("out/mounted")}), 0);
    }

    void filesOfProject()
    {
        const QStringList files = ExportTarget::filesOfProject(*media());
        // Order matters: for each distinct track the recording, the played copy, its ".finished"
        // marker and its record path, then the project file last.
        const QStringList expected{source,
                                   converted,
                                   converted + ".finished",
                                   ConversionRecord::recordPath(converted),
                                   in("media/other.wav"),
                                   in("cache/other.avi"),
                                   in("cache/other.avi.finished"),
                                   ConversionRecord::recordPath(in("cache/other.avi")),
                                   project};
        QCOMPARE(files, expected);
    }

    void spellingsOfTheSameFile_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("found");
        QTest::newRow("the recording") << "media/talk.mp4"
                                       << "media/talk.mp4";
        QTest::newRow("its converted copy") << "cache/0123.avi"
                                            << "cache/0123.avi";
        QTest::newRow("the project file") << "media/talk.twp"
                                          << "media/talk.twp";
        QTest::newRow("a link to the recording") << "out/link.mp4"
                                                 << "media/talk.mp4";
        QTest::newRow("through a linked folder") << "out/folder/talk.mp4"
                                                 << "media/talk.mp4";
        QTest::newRow("with a dot-dot") << "media/sub/../talk.mp4"
                                        << "media/talk.mp4";
        QTest::newRow("doubled slashes") << "media//talk.mp4"
                                         << "media/talk.mp4";
        QTest::newRow("a hard link to the recording") << "out/hard.mp4"
                                                      << "media/talk.mp4";
        QTest::newRow("through a second mount") << "out/mounted/talk.mp4"
                                                << "media/talk.mp4";
        QTest::newRow("the project file, mounted twice") << "out/mounted/talk.twp"
                                                         << "media/talk.twp";
        // Names with nothing there yet: the same folder, however reached.
        QTest::newRow("a missing source") << "media/other.wav"
                                          << "media/other.wav";
        QTest::newRow("a missing source, mounted twice") << "out/mounted/other.wav"
                                                         << "media/other.wav";
        QTest::newRow("a missing source through a linked folder") << "out/folder/other.wav"
                                                                  << "media/other.wav";
        // media/new does not exist, yet media/new/.. is media, so the name reaches the recording;
        // without the dot-dot, a missing folder matches nothing.
        QTest::newRow("dot-dot out of a missing folder") << "media/new/../talk.mp4"
                                                         << "media/talk.mp4";
        QTest::newRow("another file") << "media/talk.mov"
                                      << "";
        // The same name in another folder, or in a missing one, is a different file.
        QTest::newRow("a name in another folder") << "out/talk.mp4"
                                                  << "";
        QTest::newRow("a folder that does not exist") << "none/talk.mp4"
                                                      << "";
        QTest::newRow("a missing folder of the same name") << "media/new/talk.mp4"
                                                           << "";
        QTest::newRow("another file, mounted twice") << "out/mounted/talk.mov"
                                                     << "";
    }
    void spellingsOfTheSameFile()
    {
        QFETCH(QString, target);
        QFETCH(QString, found);
        skipUnlessMounted(target);
        const QStringList files = ExportTarget::filesOfProject(*media());
        // writtenPath gives the spelling the exporter would write; projectFileAt must then name
        // the matching project file as listed, or nothing.
        const QString path = ExportTarget::writtenPath(in(target));
        QCOMPARE(ExportTarget::projectFileAt(path, files), found.isEmpty() ? QString() : in(found));
        // refusal must be non-empty exactly for matches, and must show the path in native
        // separators.
        const QString why = ExportTarget::refusal(path, files);
        QCOMPARE(why.isEmpty(), found.isEmpty());
        if (!found.isEmpty())
            QVERIFY2(why.contains(QDir::toNativeSeparators(path)), qPrintable(why));
    }

    // A file whose name starts with a dot is hidden: file managers do not
    // show it, and the export would seem lost. The exporter refuses such a
    // name whoever hands it, writing nothing; a dot elsewhere is a name.
    void hiddenNamesAreRefused_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("refused");
        // A name starting with a dot is refused whatever follows, even only dots; a dot later in
        // the name, a leading blank, or a dot only in a folder name is accepted.
        QTest::newRow("..mp4") << "out/..mp4" << true;
        QTest::newRow("...mp4") << "out/...mp4" << true;
        QTest::newRow(".take.mp4") << "out/.take.mp4" << true;
        QTest::newRow("in a hidden folder, a hidden name") << "out/.hidden/.take.mp4" << true;
        QTest::newRow("a..mp4") << "out/a..mp4" << false;
        QTest::newRow("x.mp4") << "out/x.mp4" << false;
        QTest::newRow("a blank, then dots") << "out/ ..mp4" << false;
        QTest::newRow("a visible name in a hidden folder") << "out/.hidden/take.mp4" << false;
    }
    void hiddenNamesAreRefused()
    {
        QFETCH(QString, target);
        QFETCH(bool, refused);
        const QString path = ExportTarget::writtenPath(in(target));
        // With no project files, refusal reduces to the name check, so it must equal nameRefusal.
        const QString why = ExportTarget::refusal(path, {});
        QCOMPARE(ExportTarget::nameRefusal(path), why);
        if (!refused) {
            QCOMPARE(why, QString());
            return;
        }
        QVERIFY2(why.contains("starts with a dot") && why.contains(QFileInfo(path).fileName()), qPrintable(why));
        // Listing hidden entries before and after shows the refused export left nothing in out,
        // not even a hidden partial file.
        const QStringList before = QDir(in("out")).entryList(QDir::AllEntries | QDir::Hidden);
        QCOMPARE(refusedExport(target), why);
        QCOMPARE(QDir(in("out")).entryList(QDir::AllEntries | QDir::Hidden), before);
        QVERIFY(!QFileInfo::exists(in(target)));
    }

    void aFolderIsNoTarget()
    {
        // An existing folder is refused as a target, while a new name inside it passes.
        const QString why = ExportTarget::refusal(in("out"), {});
        QVERIFY2(why.contains("is a folder"), qPrintable(why));
        QVERIFY(ExportTarget::refusal(in("out/new.mp4"), {}).isEmpty());
    }

    // Whatever name a caller hands it, the exporter leaves the project's
    // files alone and says why.
    void exporterRefusesTheProjectsFiles_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("the recording") << "media/talk.mp4";
        QTest::newRow("its converted copy") << "cache/0123.avi";
        QTest::newRow("a link to the recording") << "out/link.mp4";
        QTest::newRow("with a dot-dot") << "media/sub/../talk.mp4";
        QTest::newRow("a hard link to the recording") << "out/hard.mp4";
        QTest::newRow("through a second mount") << "out/mounted/talk.mp4";
        QTest::newRow("dot-dot out of a missing folder") << "media/new/../talk.mp4";
    }
    void exporterRefusesTheProjectsFiles()
    {
        QFETCH(QString, target);
        skipUnlessMounted(target);
        // Hidden entries are listed so any file the exporter left beside the recording would show.
        const QStringList before = QDir(in("media")).entryList(QDir::AllEntries | QDir::Hidden);
        const QString error = refusedExport(target);
        QVERIFY2(error.contains("open project plays from"), qPrintable(error));
        QCOMPARE(test::readFile(source), QByteArray("recording"));
        QCOMPARE(test::readFile(converted), QByteArray("converted"));
        // The link must still be a link, not replaced by a written file, and the hard link must
        // still hold the recording's bytes.
        QVERIFY(QFileInfo(in("out/link.mp4")).isSymLink());
        QCOMPARE(test::readFile(in("out/hard.mp4")), QByteArray("recording"));
        QCOMPARE(QDir(in("media")).entryList(QDir::AllEntries | QDir::Hidden), before);
    }
};

int main(int argc, char **argv)
{
    TW::test::isolateHome();
    QApplication app(argc, argv);
    tst_ExportTarget tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_ExportTarget.moc"
