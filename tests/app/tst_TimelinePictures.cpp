// The timeline's pictures after an import: the audio row shows the clip's
// waveform (a tone with a silent gap shows the gap), the video row a frame
// and the file name; both arrive without blocking, and an edit list change
// moves the widgets it keeps instead of making them again. A picture of the
// timeline is kept as an artefact of the run. Every waveform slice handed to
// a thumbnail is logged. A clip cut into thousands of fragments, too narrow
// for thumbnails, still shows in each column what it covers.
#include "LogCapture.h"
#include "ProjectFiles.h"
#include "TestEnv.h"
#include "TestMedia.h"

#include "app/Application.h"
#include "app/MainController.h"
#include "app/TimelinePictures.h"
#include "core/Logger.h"
#include "core/Singleton.h"
#include "model/Media.h"
#include "model/MediaTrackFragment.h"
#include "ui/AudioThumbnailWidget.h"
#include "ui/MainWindow.h"
#include "ui/MediaTrackWidget.h"
#include "ui/TimelineViewportWidget.h"
#include "ui/TimelineWidget.h"
#include "io/SnaphotExtractor.h"
#include "ui/VideoThumbnailWidget.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace TW;

class tst_TimelinePictures : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void waveformAndFrameAfterImport();
    void everySliceHandedIsLogged();
    void fittedRowsShowWhatTheirColumnsCover();

private:
    // The open clip cut into fragments of `frames` frames each, laid end
    // to end, `count` of them taken in turn from the clip's start on,
    // fitted to the window; returns once the rows show them with their
    // pictures.
    bool showCut(int count, int frames);
    // What the visible part of a row shows, from its left edge.
    QImage rowPicture(bool audio) const;
    // Empty when each picture-wide slot of the video row in view shows the
    // frame of the one-frame fragment at its left edge (told apart by the
    // grey of the clip's pictures, a step lighter each second), else what
    // is wrong.
    QString slotProblem(int clipFrames) const;

    QTemporaryDir m_dir;
    QString m_clip;
    QList<QSharedPointer<MediaTrackFragment>> m_opened;
    // The grey of the clip's picture in its second 0 and the step a second.
    double m_black = 0.0;
    double m_step = 0.0;
};

namespace {

// The share of lit pixels in a band of columns of a picture.
double litShare(const QImage &image, double from, double to)
{
    const int x0 = int(from * image.width()), x1 = int(to * image.width());
    int lit = 0, all = 0;
    for (int x = x0; x < x1; ++x)
        for (int y = 0; y < image.height(); ++y, ++all)
            lit += qGray(image.pixel(x, y)) > 96 ? 1 : 0;
    return all ? double(lit) / all : 0.0;
}

} // namespace

void tst_TimelinePictures::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_clip = m_dir.filePath(QStringLiteral("gap.mp4"));
    // 10 s: a tone, silence from 3 s to 5 s, the tone again.
    QVERIFY(test::TestMedia::ffmpeg({"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=10", "-f", "lavfi", "-i",
                                     "aevalsrc='if(between(t\\,3\\,5)\\,0\\,0.6*sin(2*PI*440*t))':s=44100:d=10", "-c:v",
                                     "libx264", "-c:a", "aac", "-shortest", m_clip}));
    MainController *controller = Application::instance()->getMainController();
    controller->exec();
    MainWindow *window = controller->getMainWindow();
    window->resize(1100, 800);
    window->show();
}

void tst_TimelinePictures::waveformAndFrameAfterImport()
{
    MainController *controller = Application::instance()->getMainController();
    MainWindow *window = controller->getMainWindow();
    const QString &clip = m_clip;
    QElapsedTimer opening;
    opening.start();
    TW::test::openAndWait(controller, clip);
    QVERIFY(!controller->getMedia()->isEmpty());
    TimelineViewportWidget *viewport = window->getTimeline()->getViewport();
    const auto audioRow = viewport->getAudioTrack()->getThumbnails();
    const auto videoRow = viewport->getVideoTrack()->getThumbnails();
    QCOMPARE(audioRow.size(), 1);
    QCOMPARE(videoRow.size(), 1);
    auto *wave = qobject_cast<AudioThumbnailWidget *>(audioRow.first());
    auto *frame = qobject_cast<VideoThumbnailWidget *>(videoRow.first());
    QVERIFY(wave && frame);
    QCOMPARE(frame->getName(), QStringLiteral("gap.mp4"));

    // The pictures arrive while the event loop turns.
    QVERIFY(QTest::qWaitFor([&] { return !wave->getPixmap().isNull() && !frame->getPixmap().isNull(); }, 60000));
    qInfo() << "pictures after" << opening.elapsed() << "ms";

    const QImage picture = wave->getPixmap().toImage();
    const double loud = litShare(picture, 0.05, 0.25);
    const double gap = litShare(picture, 0.33, 0.47);
    const double loudAgain = litShare(picture, 0.55, 0.95);
    QVERIFY2(loud > 0.3 && loudAgain > 0.3 && gap < 0.1,
             qPrintable(QStringLiteral("lit: %1 %2 %3").arg(loud).arg(gap).arg(loudAgain)));

    // A refresh of an unchanged edit list keeps the widgets.
    const QPointer<AudioThumbnailWidget> kept(wave);
    controller->updateTimeline();
    QVERIFY(kept);
    QCOMPARE(viewport->getAudioTrack()->getThumbnails().first(), wave);
    // The fragment's volume is drawn: at 0 % the slice is black.
    controller->getMedia()->getTrackFragments().first()->volume = 0.0f;
    controller->updateTimeline();
    QCOMPARE(litShare(wave->getPixmap().toImage(), 0.0, 1.0), 0.0);

    const QString artefacts = test::binDir() + QStringLiteral("/../artefacts");
    QDir().mkpath(artefacts);
    controller->getMedia()->getTrackFragments().first()->volume = 100.0f;
    controller->updateTimeline();
    QVERIFY(window->getTimeline()->grab().save(artefacts + QStringLiteral("/timeline-pictures.png")));
}

// With the log on, every slice a thumbnail is handed writes its line, saying
// whether it was cut, taken from those cut before (a fragment of the same
// stretch), or is empty (a fragment past its file's sound).
void tst_TimelinePictures::everySliceHandedIsLogged()
{
    MainController *controller = Application::instance()->getMainController();
    QVERIFY(test::openAndWait(controller, m_clip));
    const QSharedPointer<Media> media = controller->getMedia();
    MediaTrackWidget *row = controller->getMainWindow()->getTimeline()->getViewport()->getAudioTrack();
    // The track's waveform is there.
    QTRY_VERIFY_WITH_TIMEOUT(
        !controller->isFillingTimeline() && row->getThumbnails().size() == 1 &&
            !qobject_cast<AudioThumbnailWidget *>(row->getThumbnails().first())->getPixmap().isNull(),
        60000);
    const QSharedPointer<MediaTrackFragment> clip = media->getTrackFragments().first();
    QList<QSharedPointer<MediaTrackFragment>> three;
    for (const qint64 start : {0, 0, 20000000}) {
        QSharedPointer<MediaTrackFragment> fragment(clip->clone());
        fragment->track = clip->track;
        fragment->startPosition = Time(start);
        fragment->endPosition = Time(start + 2000000);
        fragment->timelinePosition = Time(three.size() * qint64(2000000));
        three.append(fragment);
    }
    media->replaceTrackFragments(three);
    media->updateFragmentPositions();

    Singleton<Logger>::instance()->setEnabled(true);
    test::installLogCapture();
    test::clearLog();
    controller->updateTimeline();
    QTRY_VERIFY(!controller->isFillingTimeline());
    const QStringList lines = test::logLines();
    test::removeLogCapture();
    Logger::installMessageHandler();
    Singleton<Logger>::instance()->setEnabled(false);
    QStringList slices;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("Resulting wave for track:")))
            slices.append(line.section(QLatin1Char(')'), 1).trimmed());
    }
    QCOMPARE(slices, (QStringList{QStringLiteral("cut"), QStringLiteral("cached"), QStringLiteral("empty")}));
    QCOMPARE(row->getThumbnails().size(), 3);
}

bool tst_TimelinePictures::showCut(int count, int frames)
{
    MainController *controller = Application::instance()->getMainController();
    const QSharedPointer<Media> media = controller->getMedia();
    const QSharedPointer<MediaTrackFragment> clip = m_opened.first();
    const qint64 clipFrames = clip->endPosition.toFrameUnits(false);
    QList<QSharedPointer<MediaTrackFragment>> cut;
    for (int i = 0; i < count; ++i) {
        // Of the same track: a clone would load the file again.
        QSharedPointer<MediaTrackFragment> fragment(new MediaTrackFragment(clip->track));
        const qint64 first = qint64(i) * frames % clipFrames;
        fragment->startPosition = Time::fromFrameUnits(first);
        fragment->endPosition = Time::fromFrameUnits(std::min(first + frames, clipFrames));
        fragment->timelinePosition = Time::fromFrameUnits(qint64(i) * frames);
        cut.append(fragment);
    }
    media->replaceTrackFragments(cut);
    media->updateFragmentPositions();
    controller->updateTimeline();
    controller->getMainWindow()->getTimeline()->getViewport()->resetZoom();
    return QTest::qWaitFor(
        [controller] { return !controller->isFillingTimeline() && controller->pendingTimelinePictures() == 0; },
        120000);
}

QImage tst_TimelinePictures::rowPicture(bool audio) const
{
    TimelineWidget *timeline = Application::instance()->getMainController()->getMainWindow()->getTimeline();
    MediaTrackWidget *row = audio ? timeline->getViewport()->getAudioTrack() : timeline->getViewport()->getVideoTrack();
    const QWidget *visible = timeline->getScrollArea()->viewport();
    // The row begins right of the timeline's margin.
    const int left = std::max(0, row->mapFrom(visible, QPoint(0, 0)).x());
    const int right =
        std::min(row->mapFrom(visible, QPoint(visible->width(), 0)).x(), row->width() / row->getSpaceFactor());
    return right > left ? row->grab(QRect(left, 0, right - left, row->height())).toImage() : QImage();
}

namespace {

// The lit pixels of a column of a row's picture, inside its border.
int litIn(const QImage &row, int x)
{
    int lit = 0;
    for (int y = 2; y < row.height() - 2; ++y)
        lit += qGray(row.pixel(x, y)) > 200 ? 1 : 0;
    return lit;
}

double meanGrey(const QImage &image, const QRect &area)
{
    double sum = 0.0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            sum += qGray(image.pixel(x, y));
    return area.isEmpty() ? 0.0 : sum / (area.width() * area.height());
}

double median(QVector<int> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1.0 : values.at(values.size() / 2);
}

} // namespace

QString tst_TimelinePictures::slotProblem(int clipFrames) const
{
    MainController *controller = Application::instance()->getMainController();
    TimelineWidget *timeline = controller->getMainWindow()->getTimeline();
    MediaTrackWidget *row = timeline->getViewport()->getVideoTrack();
    const int left = std::max(0, row->mapFrom(timeline->getScrollArea()->viewport(), QPoint(0, 0)).x());
    const QImage shown = rowPicture(false);
    const int span = row->width() / row->getSpaceFactor();
    const int count = int(controller->getMedia()->getTrackFragments().size());
    constexpr int Slot = VideoThumbnailWidget::PictureSide + 2;
    int fragment = 0;
    int checked = 0;
    for (int x = left / Slot * Slot; x < left + shown.width(); x += Slot) {
        // The slot's picture where it is in view and has room.
        const QRect picture = QRect(x + 1 - left, 2, VideoThumbnailWidget::PictureSide, row->height() - 4)
                                  .intersected(QRect(0, 0, std::min(shown.width(), span - left), shown.height()));
        if (picture.width() < VideoThumbnailWidget::PictureSide / 2)
            continue;
        // The first fragment reaching the slot's first column.
        const int first = std::max(x, 0);
        while (fragment < count &&
               std::max(row->positionFromValue(fragment) + 1, row->positionFromValue(fragment + 1)) <= first)
            ++fragment;
        const int frame = fragment % clipFrames;
        // Near a second's change the picture's own time decides.
        if (frame % 25 < 2 || frame % 25 > 22)
            continue;
        const double expected = m_black + m_step * (frame / 25);
        const double grey = meanGrey(shown, picture);
        ++checked;
        if (std::abs(grey - expected) > m_step / 3)
            return QStringLiteral("the slot at x %1 shows grey %2, the frame %3 of its fragment %4 has %5")
                .arg(x)
                .arg(grey)
                .arg(frame)
                .arg(fragment)
                .arg(expected);
    }
    return checked > 0 ? QString() : QStringLiteral("no slot in view");
}

// A clip cut into 5,000 one-frame fragments, fitted to the window: each
// column of the audio row shows the wave of what it covers as the same
// succession of ten whole clips shows it (the loud part lit, the quiet part
// lower, the silence dark, the loudest of each column at least as tall as
// the whole clips show it), never the row's background, and at the
// fragments' volume; each picture-wide slot of the video row shows the
// frame of the fragment at its left.
// Zoomed in to fragments a few pixels wide and scrolled, the slots in view
// show theirs again.
void tst_TimelinePictures::fittedRowsShowWhatTheirColumnsCover()
{
    MainController *controller = Application::instance()->getMainController();
    const QString clip = m_dir.filePath(QStringLiteral("levels.mp4"));
    // 20 s: a loud tone for 6 s, silence for 4 s, a quiet tone; the picture
    // a step lighter each second.
    QVERIFY(test::TestMedia::ffmpeg(
        {"-f", "lavfi", "-i", "color=c=black:s=160x120:r=25:d=20,format=yuv420p,geq=lum='16+10*floor(T)':cb=128:cr=128",
         "-f", "lavfi", "-i", "aevalsrc='if(lt(t\\,6)\\,0.6\\,if(lt(t\\,10)\\,0\\,0.2))*sin(2*PI*440*t)':s=44100:d=20",
         "-c:v", "libx264", "-c:a", "aac", "-shortest", clip}));
    QVERIFY(test::openAndWait(controller, clip));
    m_opened = controller->getMedia()->getTrackFragments();
    QCOMPARE(m_opened.size(), 1);
    const int clipFrames = int(m_opened.first()->endPosition.toFrameUnits(false));
    QVERIFY(clipFrames >= 490);
    // The greys of the clip's pictures, as ffmpeg shows them.
    const QString file = m_opened.first()->track->getName();
    const double early = meanGrey(SnaphotExtractor::snapshotAt(file, QTime(0, 0, 2, 500)), QRect(0, 0, 160, 120));
    const double late = meanGrey(SnaphotExtractor::snapshotAt(file, QTime(0, 0, 17, 500)), QRect(0, 0, 160, 120));
    m_step = (late - early) / 15.0;
    m_black = early - 2 * m_step;
    QVERIFY2(m_step > 6.0, qPrintable(QString::number(m_step)));

    QVERIFY(showCut(10, clipFrames));
    const QImage whole = rowPicture(true);
    TimelineViewportWidget *viewport = controller->getMainWindow()->getTimeline()->getViewport();
    QCOMPARE(viewport->getAudioTrack()->getThumbnails().size(), 10);
    QVERIFY(showCut(10 * clipFrames, 1));
    const QImage cut = rowPicture(true);
    const QString artefacts = test::binDir() + QStringLiteral("/../artefacts");
    QDir().mkpath(artefacts);
    cut.save(artefacts + QStringLiteral("/fitted-many-fragments-audio.png"));
    // Each fragment is a fraction of a pixel wide: none has a thumbnail.
    QVERIFY(viewport->getAudioTrack()->getThumbnails().isEmpty());
    QCOMPARE(whole.width(), cut.width());

    // The columns by the part of the clip they cover, those over a change
    // left out.
    QVector<int> wholeLoud, wholeQuiet, wholeSilent, cutLoud, cutQuiet, cutSilent;
    const double perColumn = 20.0 * 10 / cut.width();
    for (int x = 0; x < cut.width(); ++x) {
        for (int y = 2; y < cut.height() - 2; ++y) {
            const int grey = qGray(cut.pixel(x, y));
            QVERIFY2(grey < 40 || grey > 200, qPrintable(QStringLiteral("grey %1 at %2, %3").arg(grey).arg(x).arg(y)));
        }
        const double from = std::fmod(x * perColumn, 20.0);
        const double to = from + perColumn;
        const auto within = [&](double a, double b) { return from >= a + 0.1 && to <= b - 0.1; };
        if (within(0, 6)) {
            wholeLoud.append(litIn(whole, x));
            cutLoud.append(litIn(cut, x));
        } else if (within(6, 10)) {
            wholeSilent.append(litIn(whole, x));
            cutSilent.append(litIn(cut, x));
        } else if (within(10, 20)) {
            wholeQuiet.append(litIn(whole, x));
            cutQuiet.append(litIn(cut, x));
        }
    }
    const int inner = cut.height() - 4;
    const QString levels = QStringLiteral("loud %1 / %2, quiet %3 / %4, silent %5 / %6")
                               .arg(median(wholeLoud))
                               .arg(median(cutLoud))
                               .arg(median(wholeQuiet))
                               .arg(median(cutQuiet))
                               .arg(median(wholeSilent))
                               .arg(median(cutSilent));
    QVERIFY2(median(wholeLoud) > median(wholeQuiet) && median(wholeQuiet) > median(wholeSilent) + 2,
             qPrintable(levels));
    QVERIFY2(*std::min_element(cutLoud.cbegin(), cutLoud.cend()) >= inner * 3 / 4, qPrintable(levels));
    QVERIFY2(*std::max_element(cutSilent.cbegin(), cutSilent.cend()) <= 2, qPrintable(levels));
    QVERIFY2(*std::min_element(cutQuiet.cbegin(), cutQuiet.cend()) >= median(wholeQuiet) - 1 &&
                 *std::max_element(cutQuiet.cbegin(), cutQuiet.cend()) < inner * 3 / 4,
             qPrintable(levels));

    // At half their volume the fragments' loudest lines are half as long;
    // at none the columns stay dark.
    for (const float volume : {50.0f, 0.0f}) {
        for (const auto &fragment : controller->getMedia()->getTrackFragments())
            fragment->volume = volume;
        controller->updateTimeline();
        QTRY_VERIFY_WITH_TIMEOUT(!controller->isFillingTimeline(), 60000);
        const QImage quieter = rowPicture(true);
        QVector<int> loud;
        for (int x = 0; x < quieter.width(); ++x) {
            const double from = std::fmod(x * perColumn, 20.0);
            if (from >= 0.1 && from + perColumn <= 5.9)
                loud.append(litIn(quieter, x));
        }
        const double expected = median(cutLoud) * volume / 100.0;
        QVERIFY2(
            std::abs(median(loud) - expected) <= 2.0,
            qPrintable(QStringLiteral("at %1 %: %2 lit, %3 expected").arg(volume).arg(median(loud)).arg(expected)));
    }
    for (const auto &fragment : controller->getMedia()->getTrackFragments())
        fragment->volume = 100.0f;
    controller->updateTimeline();

    // The video row: a frame a slot, each of the fragment at its left.
    QTRY_VERIFY_WITH_TIMEOUT(slotProblem(clipFrames).isEmpty(), 60000);
    rowPicture(false).save(artefacts + QStringLiteral("/fitted-many-fragments-video.png"));
    // Zoomed in to fragments about three pixels wide, scrolled to the
    // middle (the rows begin 60 pixels into the timeline and hold the
    // project over a quarter of its width).
    viewport->resize(4 * 3 * 10 * clipFrames + 240, viewport->height());
    QScrollArea *area = controller->getMainWindow()->getTimeline()->getScrollArea();
    QScrollBar *bar = area->horizontalScrollBar();
    bar->setValue(60 + 3 * 10 * clipFrames / 2 - area->viewport()->width() / 2);
    QTRY_VERIFY_WITH_TIMEOUT(!controller->isFillingTimeline() && controller->pendingTimelinePictures() == 0, 60000);
    QVERIFY(viewport->getVideoTrack()->getThumbnails().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(slotProblem(clipFrames).isEmpty(), 60000);
    // And scrolled on by a screen.
    bar->setValue(bar->value() + area->viewport()->width());
    QTRY_VERIFY_WITH_TIMEOUT(slotProblem(clipFrames).isEmpty(), 60000);
}

int main(int argc, char **argv)
{
    test::isolateHome();
    Q_INIT_RESOURCE(resources);
    Application app(test::applicationArgc(), argv);
    tst_TimelinePictures tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_TimelinePictures.moc"
