// Frames taken by ffmpeg: every frame of a span in order, one frame at a
// time, the picture shown at each time whichever way it is taken, and
// nothing taken from files another run left behind.
#include "TestEnv.h"
#include "TestMedia.h"

#include "core/Options.h"
#include "core/Util.h"
#include "core/VideoInputFile.h"
#include "core/VideoInputStorage.h"
#include "core/WorkingFiles.h"
#include "io/SnaphotExtractor.h"

#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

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
    void pictureShownAtTime_data();
    void pictureShownAtTime();

private:
    QString numberedClip(int fps);

    QTemporaryDir m_dir;
    QString m_clip;
    QHash<int, QString> m_converted;
};

namespace {

// Each picture of the numbered clips carries its own number, counted from
// 0, as ten black or white columns of 32 pixels (lowest bit on the left).
constexpr int NumberBits = 10;

int pictureNumber(const QImage &image)
{
    if (image.isNull())
        return -1;
    const QImage scaled = image.scaled(NumberBits * 32, 240);
    int number = 0;
    for (int bit = 0; bit < NumberBits; ++bit) {
        if (qGray(scaled.pixel(bit * 32 + 16, 120)) > 128)
            number |= 1 << bit;
    }
    return number;
}

QList<int> pictureNumbers(const QVector<QImage> &images)
{
    QList<int> numbers;
    for (const QImage &image : images)
        numbers << pictureNumber(image);
    return numbers;
}

} // namespace

// A clip of 12 s whose pictures carry their numbers, encoded with B-frames
// as a camera or a download would be, then converted as every file a user
// opens is; the path of the converted file.
QString tst_SnaphotExtractor::numberedClip(int fps)
{
    if (m_converted.contains(fps))
        return m_converted.value(fps);
    const QString source = m_dir.filePath(QStringLiteral("numbered%1.mp4").arg(fps));
    const QString pattern = QStringLiteral("color=c=black:s=320x240:r=%1:d=12,format=gray,"
                                           "geq=lum='255*mod(floor(N/pow(2\\,floor(X/32)))\\,2)'")
                                .arg(fps);
    if (!test::TestMedia::ffmpeg({"-f", "lavfi", "-i", pattern, "-f", "lavfi", "-i",
                                  "sine=frequency=440:sample_rate=44100:duration=12", "-c:v", "libx264", "-bf", "2",
                                  "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", source}))
        return QString();
    VideoInputStorage storage;
    bool finished = false;
    bool failed = false;
    connect(&storage, &VideoInputStorage::conversionFinished, this, [&] { finished = true; });
    connect(&storage, &VideoInputStorage::conversionFailed, this, [&] { failed = true; });
    const QString converted = storage.addInputFile(source).outputPath;
    if (!QTest::qWaitFor([&] { return finished || failed; }, 300000) || !finished)
        return QString();
    m_converted.insert(fps, converted);
    return converted;
}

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

// Every way a picture is taken at a time gives the picture a player shows
// then: the one whose span holds the time. Seeks into the converted files
// used to land 1.76 s late near the start and one picture early elsewhere.
void tst_SnaphotExtractor::pictureShownAtTime_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("fps");
    QTest::addColumn<int>("ms");
    QTest::addColumn<int>("picture");
    struct At
    {
        int fps, ms, picture;
    };
    // Times as the program makes them: a picture's start cut to the
    // millisecond (at 30 fps picture 1 starts at 33 ms).
    const At times[] = {{25, 0, 0},       {25, 40, 1}, {25, 100, 2},     {25, 1000, 25},  {25, 10200, 255},
                        {25, 11960, 299}, {30, 33, 1}, {30, 10200, 306}, {30, 11966, 359}};
    for (const char *way : {"print", "snapshot", "frames", "frame files"}) {
        for (const At &at : times)
            QTest::addRow("%s, %d fps, %d ms", way, at.fps, at.ms) << way << at.fps << at.ms << at.picture;
    }
}

void tst_SnaphotExtractor::pictureShownAtTime()
{
    QFETCH(QString, way);
    QFETCH(int, fps);
    QFETCH(int, ms);
    QFETCH(int, picture);
    const QString clip = numberedClip(fps);
    QVERIFY(!clip.isEmpty());
    const QTime at = QTime(0, 0).addMSecs(ms);
    const int last = 12 * fps - 1;
    // Three pictures where the clip has them.
    const QTime three = QTime(0, 0).addMSecs(3 * 1000 / fps + 1);
    const QList<int> following = QList<int>({picture, picture + 1, picture + 2}).mid(0, qMin(3, last - picture + 1));
    if (way == QLatin1String("print")) {
        QCOMPARE(pictureNumber(Util::getSnapshot(clip, at)), picture);
    } else if (way == QLatin1String("snapshot")) {
        QCOMPARE(pictureNumber(SnaphotExtractor::snapshotAt(clip, at)), picture);
    } else if (way == QLatin1String("frames")) {
        QCOMPARE(pictureNumbers(SnaphotExtractor::framesOf(clip, at, three)), following);
    } else {
        QTemporaryDir folder;
        QVector<QImage> images;
        for (const QString &file : SnaphotExtractor::frameFilesOf(clip, at, three, folder.path(), "p"))
            images << QImage(file);
        QCOMPARE(pictureNumbers(images), following);
    }
}

int main(int argc, char **argv)
{
    test::isolateHome();
    QApplication app(argc, argv);
    tst_SnaphotExtractor tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_SnaphotExtractor.moc"
