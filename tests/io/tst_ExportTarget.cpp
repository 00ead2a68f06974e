// Where an export may write: the files a project plays from or is kept in,
// recognised however their path is spelled, and an exporter that refuses to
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
#include <QTemporaryDir>
#include <QtTest>

using namespace TW;

namespace {

QSharedPointer<MediaTrack> track(const QString &played, const QString &source)
{
    auto t = QSharedPointer<MediaTrack>::create();
    t->setSource(played, 0, source);
    return t;
}

} // namespace

class tst_ExportTarget : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString source;    // the user's recording
    QString converted; // the copy the project plays
    QString project;   // the project's own file

    QString in(const QString &name) const { return dir.filePath(name); }

    // A project playing the converted copy of the recording, twice, and the
    // silence-like second file once.
    QSharedPointer<Media> media() const
    {
        auto m = QSharedPointer<Media>::create();
        const QSharedPointer<MediaTrack> main = track(converted, source);
        m->addTrack(main);
        m->addTrack(track(in("cache/other.avi"), in("media/other.wav")));
        m->addTrack(main);
        m->setFilePath(project);
        return m;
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
        QVERIFY(QFile::link(source, in("out/link.mp4")));
        QVERIFY(QFile::link(in("media"), in("out/folder")));
    }

    void filesOfProject()
    {
        const QStringList files = ExportTarget::filesOfProject(*media());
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
        QTest::newRow("another file") << "media/talk.mov"
                                      << "";
        QTest::newRow("a name in another folder") << "out/talk.mp4"
                                                  << "";
        QTest::newRow("a folder that does not exist") << "none/talk.mp4"
                                                      << "";
    }
    void spellingsOfTheSameFile()
    {
        QFETCH(QString, target);
        QFETCH(QString, found);
        const QStringList files = ExportTarget::filesOfProject(*media());
        const QString path = ExportTarget::writtenPath(in(target));
        QCOMPARE(ExportTarget::projectFileAt(path, files), found.isEmpty() ? QString() : in(found));
        const QString why = ExportTarget::refusal(path, files);
        QCOMPARE(why.isEmpty(), found.isEmpty());
        if (!found.isEmpty())
            QVERIFY2(why.contains(QDir::toNativeSeparators(path)), qPrintable(why));
    }

    void aFolderIsNoTarget()
    {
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
    }
    void exporterRefusesTheProjectsFiles()
    {
        QFETCH(QString, target);
        const QStringList before = QDir(in("media")).entryList(QDir::AllEntries | QDir::Hidden);
        MediaExporter exporter;
        exporter.setMedia(media());
        ExportOptions options;
        options.file = in(target);
        options.cropArea = QRectF(0, 0, 1, 1);
        QVERIFY(!exporter.exportEntireMedia(options));
        QVERIFY2(exporter.lastError().contains("open project plays from"), qPrintable(exporter.lastError()));
        QCOMPARE(test::readFile(source), QByteArray("recording"));
        QCOMPARE(test::readFile(converted), QByteArray("converted"));
        QVERIFY(QFileInfo(in("out/link.mp4")).isSymLink());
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
