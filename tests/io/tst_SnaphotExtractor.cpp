// Frames taken by ffmpeg: every frame of a span in order, one frame at a
// time, the picture shown at each time when one is taken for printing (as
// a snapshot and a span's pictures: tst_SnaphotExtractorPictures), and
// nothing taken from files another run left behind. The timeline's
// pictures, taken in the program: each as it is made, fitted to the size
// asked, none from a file without pictures, none once called off, and the
// work at a lower priority.
#include "PicturesAtTimes.h"
#include "TestEnv.h"
#include "TestMedia.h"

#include "core/Options.h"
#include "core/Util.h"
#include "core/WorkingFiles.h"
#include "io/SnaphotExtractor.h"

#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace TW;

class tst_SnaphotExtractor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void framesInOrder();
    void oneFrame();
    void longSpansGetTimeForEachPicture();
    void runFolderRecordedBeforeItExists();
    void failures();
    void picturesTakenInTheProgram();
    void pictureShownAtTime_data();
    void pictureShownAtTime();

private:
    QTemporaryDir m_dir;
    QString m_clip;
    test::PicturesAtTimes m_pictures;
};

void tst_SnaphotExtractor::initTestCase()
{
    // Each second a different solid colour: red, green, blue.
    m_clip = m_dir.filePath(QStringLiteral("colours.mkv"));
    QVERIFY(
        test::TestMedia::ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x48:r=25:d=1", "-f", "lavfi", "-i",
                                 "color=c=lime:s=64x48:r=25:d=1", "-f", "lavfi", "-i", "color=c=blue:s=64x48:r=25:d=1",
                                 "-filter_complex", "[0:v][1:v][2:v]concat=n=3:v=1", "-c:v", "ffv1", m_clip}));
}

void tst_SnaphotExtractor::framesInOrder()
{
    // A stale frame of an earlier run in the temporary folder is not taken.
    const QString temp = Options::instance()->getPath(TempFolder);
    QDir().mkpath(temp);
    QImage decoy(8, 8, QImage::Format_RGB32);
    decoy.fill(Qt::white);
    QVERIFY(decoy.save(QDir(temp).filePath(QStringLiteral("tmpprintimg1.png"))));

    const QVector<QImage> frames = SnaphotExtractor::framesOf(m_clip, QTime(0, 0, 0, 500), QTime(0, 0, 2));
    // About 50: ffmpeg's cut may fall a frame either side.
    QVERIFY2(qAbs(frames.size() - 50) <= 1, qPrintable(QString::number(frames.size())));
    // Frames 0-12 are red, 13-37 green, the last ones blue: in numeric order.
    const auto colour = [&](int i) { return frames.at(i).pixelColor(32, 24); };
    QVERIFY(colour(0).red() > 200 && colour(0).green() < 60);
    QVERIFY(colour(20).green() > 200 && colour(20).red() < 60);
    QVERIFY(colour(int(frames.size()) - 1).blue() > 200 && colour(int(frames.size()) - 1).red() < 60);
    for (const QImage &frame : frames)
        QCOMPARE(frame.size(), QSize(64, 48));
    // The run left nothing of its own behind, and the decoy is still there.
    QVERIFY(QFile::exists(QDir(temp).filePath(QStringLiteral("tmpprintimg1.png"))));
    QCOMPARE(QDir(temp).entryList({QStringLiteral("frames-*")}, QDir::Dirs).size(), 0);
}

void tst_SnaphotExtractor::oneFrame()
{
    const QImage green = SnaphotExtractor::snapshotAt(m_clip, QTime(0, 0, 1, 500));
    QVERIFY(!green.isNull());
    QVERIFY(green.pixelColor(10, 10).green() > 200);
    QVERIFY(green.pixelColor(10, 10).red() < 60);
}

// Writing out many pictures is slow work, not a hang: a run that takes
// longer than the base limit still delivers every picture.
void tst_SnaphotExtractor::longSpansGetTimeForEachPicture()
{
    // An ffmpeg that waits 3 s before it starts, longer than the 1.5 s base.
    const QString bin = m_dir.filePath(QStringLiteral("slowbin"));
    QVERIFY(QDir().mkpath(bin));
    QFile standIn(QDir(bin).filePath(QStringLiteral("ffmpeg")));
    QVERIFY(standIn.open(QIODevice::WriteOnly));
    standIn.write("#!/bin/sh\nsleep 3\nexec \"$TW_REAL_FFMPEG\" \"$@\"\n");
    standIn.close();
    QVERIFY(standIn.setPermissions(standIn.permissions() | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("TW_REAL_FFMPEG", Util::externalProgram(QStringLiteral("ffmpeg")).toLocal8Bit());
    qputenv("PATH", bin.toLocal8Bit() + ':' + path);
    const QString folder = m_dir.filePath(QStringLiteral("slowframes"));
    QVERIFY(QDir().mkpath(folder));
    const QStringList files = SnaphotExtractor::frameFilesOf(m_clip, QTime(0, 0, 0, 500), QTime(0, 0, 2), folder,
                                                             QStringLiteral("slow"), 1500);
    qputenv("PATH", path);
    QVERIFY2(qAbs(files.size() - 50) <= 1, qPrintable(QString::number(files.size())));
}

// A run's folder is in the working-files journal before it exists, so a
// run killed in between leaves nothing behind that the next start misses.
void tst_SnaphotExtractor::runFolderRecordedBeforeItExists()
{
    QStringList recorded;
    QStringList existed;
    WorkingFiles::setRecordObserver([&](const QString &path) {
        recorded << QFileInfo(path).fileName();
        if (QFileInfo::exists(path))
            existed << path;
    });
    const QImage picture = SnaphotExtractor::snapshotAt(m_clip, QTime(0, 0, 1, 500));
    WorkingFiles::setRecordObserver(nullptr);
    QVERIFY(!picture.isNull());
    QCOMPARE(recorded.filter(QRegularExpression("^frames-\\w{6}$")).size(), 1);
    QVERIFY2(existed.isEmpty(), qPrintable(existed.join(' ')));
}

void tst_SnaphotExtractor::failures()
{
    QVERIFY(SnaphotExtractor::snapshotAt(m_dir.filePath(QStringLiteral("missing.mkv")), QTime(0, 0)).isNull());
    QVERIFY(SnaphotExtractor::framesOf(m_dir.filePath(QStringLiteral("missing.mkv")), QTime(0, 0), QTime(0, 0, 1))
                .isEmpty());
    const QString text = m_dir.filePath(QStringLiteral("text.mp4"));
    QFile f(text);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a video");
    f.close();
    QVERIFY(SnaphotExtractor::snapshotAt(text, QTime(0, 0)).isNull());
    // A name that looks like an option reaches ffmpeg as a file.
    QVERIFY(SnaphotExtractor::snapshotAt(QStringLiteral("-version"), QTime(0, 0)).isNull());
}

void tst_SnaphotExtractor::picturesTakenInTheProgram()
{
    // Each handed as it is made, in the order asked, fitted to 16 x 16.
    QList<QRgb> colours;
    SnaphotExtractor::picturesAt(m_clip, {2500000, 500000, 1500000}, QSize(16, 16),
                                 [&](int index, const QImage &picture) {
                                     QCOMPARE(index, int(colours.size()));
                                     QCOMPARE(picture.size(), QSize(16, 12));
                                     colours << picture.pixel(8, 6);
                                 });
    QCOMPARE(colours.size(), 3);
    QVERIFY(qBlue(colours.at(0)) > 200 && qRed(colours.at(0)) < 50);
    QVERIFY(qRed(colours.at(1)) > 200 && qGreen(colours.at(1)) < 50);
    QVERIFY(qGreen(colours.at(2)) > 200 && qBlue(colours.at(2)) < 50);

    // A file without pictures gives a null image at every time.
    const QString text = m_dir.filePath(QStringLiteral("not-a-video.mkv"));
    QFile f(text);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a video");
    f.close();
    for (const QString &file : {text, m_dir.filePath(QStringLiteral("missing.mkv"))}) {
        int nulls = 0;
        SnaphotExtractor::picturesAt(file, {0, 40000}, QSize(16, 16),
                                     [&](int, const QImage &picture) { nulls += picture.isNull() ? 1 : 0; });
        QCOMPARE(nulls, 2);
    }

    // Called off after the first: no more are handed.
    std::atomic<bool> stop{false};
    int handed = 0;
    SnaphotExtractor::picturesAt(
        m_clip, {0, 40000, 80000}, QSize(16, 16),
        [&](int, const QImage &) {
            ++handed;
            stop = true;
        },
        true, &stop);
    QCOMPARE(handed, 1);

    // In the background the calling thread works at a lower priority.
    int nice = -100;
    std::thread worker([&] {
        SnaphotExtractor::picturesAt(m_clip, {0}, QSize(16, 16), [](int, const QImage &) {});
        errno = 0;
        nice = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
    });
    worker.join();
    QVERIFY2(nice >= 10, qPrintable(QString::number(nice)));
}

// A picture taken at a time for printing is the one a player shows then.
void tst_SnaphotExtractor::pictureShownAtTime_data() { test::PicturesAtTimes::addRows({QStringLiteral("print")}); }

void tst_SnaphotExtractor::pictureShownAtTime() { m_pictures.check(); }

int main(int argc, char **argv)
{
    test::isolateHome();
    QApplication app(argc, argv);
    tst_SnaphotExtractor tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_SnaphotExtractor.moc"
