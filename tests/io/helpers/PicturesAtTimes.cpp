#include "PicturesAtTimes.h"

#include "TestMedia.h"

#include "core/Util.h"
#include "core/VideoInputFile.h"
#include "core/VideoInputStorage.h"
#include "io/SnaphotExtractor.h"

#include <QTime>
#include <QtTest>

namespace TW::test {

namespace {

// Each picture of the numbered clips carries its own number, counted from
// 0, as ten black or white columns of 32 pixels (lowest bit on the left).
constexpr int NumberBits = 10;

} // namespace

int PicturesAtTimes::pictureNumber(const QImage &image)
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

QList<int> PicturesAtTimes::pictureNumbers(const QVector<QImage> &images)
{
    QList<int> numbers;
    for (const QImage &image : images)
        numbers << pictureNumber(image);
    return numbers;
}

// A clip of 12 s whose pictures carry their numbers, encoded with B-frames
// as a camera or a download would be, then converted as every file a user
// opens is; the path of the converted file.
QString PicturesAtTimes::numberedClip(int fps)
{
    if (m_converted.contains(fps))
        return m_converted.value(fps);
    const QString source = m_dir.filePath(QStringLiteral("numbered%1.mp4").arg(fps));
    // Each picture's ten bits drawn as ten pixels, then widened to columns
    // of 32: the same pictures as drawing every pixel, at a fraction of the
    // work.
    const QString pattern = QStringLiteral("color=c=black:s=10x1:r=%1:d=12,format=gray,"
                                           "geq=lum='255*mod(floor(N/pow(2\\,X))\\,2)',"
                                           "scale=320:240:flags=neighbor")
                                .arg(fps);
    if (!TestMedia::ffmpeg({"-f", "lavfi", "-i", pattern, "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=44100:duration=12", "-c:v", "libx264", "-bf", "2",
                            "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", source}))
        return QString();
    VideoInputStorage storage;
    bool finished = false;
    bool failed = false;
    QObject::connect(&storage, &VideoInputStorage::conversionFinished, &storage, [&] { finished = true; });
    QObject::connect(&storage, &VideoInputStorage::conversionFailed, &storage, [&] { failed = true; });
    const QString converted = storage.addInputFile(source).outputPath;
    if (!QTest::qWaitFor([&] { return finished || failed; }, 300000) || !finished)
        return QString();
    m_converted.insert(fps, converted);
    return converted;
}

void PicturesAtTimes::addRows(const QStringList &ways, int fps)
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
    for (const QString &way : ways) {
        for (const At &at : times) {
            if (fps != 0 && at.fps != fps)
                continue;
            QTest::addRow("%s, %d fps, %d ms", qPrintable(way), at.fps, at.ms) << way << at.fps << at.ms << at.picture;
        }
    }
}

void PicturesAtTimes::check()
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
    } else if (way == QLatin1String("timeline")) {
        // The timeline asks at a fragment's start: a picture's start to the
        // microsecond, not cut to the millisecond. The following pictures
        // and the first again (a seek back) come from one opening.
        QVector<qint64> times;
        QList<int> expected;
        for (const int number : following) {
            times << std::max<qint64>(qint64(ms) * 1000 * (number == picture),
                                      (qint64(number) * 1000000 + fps - 1) / fps);
            expected << number;
        }
        times << times.first();
        expected << picture;
        QList<int> taken;
        SnaphotExtractor::picturesAt(clip, times, QSize(320, 240), [&](int index, const QImage &image) {
            QCOMPARE(index, int(taken.size()));
            taken << pictureNumber(image);
        });
        QCOMPARE(taken, expected);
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

} // namespace TW::test
