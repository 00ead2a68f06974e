#include "io/SnaphotExtractor.h"

#include "core/OptionsHolder.h"
#include "core/Options.h"
#include "core/PictureSeek.h"
#include "core/Singleton.h"
#include "core/Time.h"
#include "core/ToolProcess.h"
#include "core/Util.h"
#include "core/WorkingFiles.h"
#include "model/MediaSegment.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"
#include "playback/PictureSource.h"
#include "playback/SampleBuffer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace TW {

namespace {

// The time a run writing pictures may take for each of them, beyond its
// base limit.
const qint64 kMsPerPicture = 500;

std::atomic<quint64> s_snapshotsStarted{0};
std::atomic<quint64> s_picturesTaken{0};
std::atomic<int> s_picturesAtRunning{0};
std::atomic<SnaphotExtractor::BeforePicture> s_beforePicture{nullptr};

// The nice value of work nobody waits for, as the tools run it.
constexpr int kBackgroundNice = 10;

// The calling thread (on Linux a thread id names that thread alone) at the
// background's nice value, unless it runs lower already; threads it starts
// from now on inherit it.
void lowerCallingThread()
{
    const id_t thread = id_t(::syscall(SYS_gettid));
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0 && now < kBackgroundNice)
        ::setpriority(PRIO_PROCESS, thread, kBackgroundNice);
}

// Runs ffmpeg to its end within the limit (or until *stop turns true);
// true when it exited with 0.
bool runFfmpeg(const QStringList &arguments, int timeoutMs, bool background = false,
               const std::atomic<bool> *stop = nullptr)
{
    ToolProcess ffmpeg;
    ffmpeg.setProgram(QStringLiteral("ffmpeg"));
    ffmpeg.setArguments(arguments);
    ffmpeg.setBackground(background);
    ffmpeg.setStopFlag(stop);
    // On the graphical thread the window is repainted meanwhile.
    const bool graphical =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    const ToolProcess::Verdict verdict = ffmpeg.run(timeoutMs, graphical);
    if (verdict == ToolProcess::Succeeded)
        return true;
    if (verdict == ToolProcess::Cancelled)
        qDebug() << "SnaphotExtractor: ffmpeg was called off";
    else if (verdict == ToolProcess::TimedOut)
        qWarning() << "SnaphotExtractor: ffmpeg took longer than" << timeoutMs << "ms";
    else
        qWarning() << "SnaphotExtractor: ffmpeg failed:" << ffmpeg.describe();
    return false;
}

// A run's own folder, recorded as a working file before it is made (so a
// run killed in between leaves nothing the next start does not know of)
// and removed with everything in it when the run ends.
struct RunFolder
{
    explicit RunFolder(const QString &pattern) : dir(pattern) {}
    WorkingFiles::Folder dir;
    QString filePath(const QString &name) const { return QDir(dir.path()).filePath(name); }
    QString path() const { return dir.path(); }
};

std::unique_ptr<RunFolder> runFolder()
{
    const Options *options = Options::instance();
    const QString temp = options ? options->getPath(TempFolder) : Options::defaultPath(TempFolder);
    QDir().mkpath(temp);
    auto dir = std::make_unique<RunFolder>(QDir(temp).filePath(QStringLiteral("frames-XXXXXX")));
    if (!dir->dir.isValid())
        dir = std::make_unique<RunFolder>(QDir(QDir::tempPath()).filePath(QStringLiteral("frames-XXXXXX")));
    return dir->dir.isValid() ? std::move(dir) : nullptr;
}

double seconds(const QTime &time) { return time.msecsSinceStartOfDay() / 1000.0; }

} // namespace

SnaphotExtractor::SnaphotExtractor() : QObject(nullptr) {}
SnaphotExtractor::~SnaphotExtractor() = default;

QTime SnaphotExtractor::clockTime(const Time &time)
{
    const OptionsHolder *o = Singleton<OptionsHolder>::instance();
    const double fps = o && o->m_fps > 0.0f ? double(o->m_fps) : 25.0;
    const qint64 frame = time.toFrameUnits(false);
    const int ms = int(double(frame) / fps * 1000.0);
    return QTime(0, 0).addMSecs(ms);
}

QImage SnaphotExtractor::snapshotAt(const QString &file, const QTime &time, int timeoutMs,
                                    const std::atomic<bool> *stop)
{
    const auto calledOff = [stop] { return stop && stop->load(); };
    if (calledOff())
        return QImage();
    s_snapshotsStarted.fetch_add(1);
    const auto dir = runFolder();
    if (!dir)
        return QImage();
    const QString output = dir->filePath(QStringLiteral("snapshot.png"));
    // The timeline's pictures: nobody waits for them, the playback starting
    // beside them should not wait either.
    const PictureSeek seek = PictureSeek::probe(file, timeoutMs, true, stop);
    // A probe called off gave the defaults: no picture is taken with them.
    if (calledOff())
        return QImage();
    QStringList args{QStringLiteral("-nostdin")};
    args << seek.inputArguments(file, seek.frameAt(seconds(time)));
    args << QStringLiteral("-an") << QStringLiteral("-frames:v") << QStringLiteral("1") << QStringLiteral("-y")
         << output;
    if (!runFfmpeg(args, timeoutMs, true, stop))
        return QImage();
    return QImage(output);
}

quint64 SnaphotExtractor::snapshotsStarted() { return s_snapshotsStarted.load(); }

void SnaphotExtractor::picturesAt(const QString &file, const QVector<qint64> &times, const QSize &fit,
                                  const PictureTaken &taken, bool background, const std::atomic<bool> *stop,
                                  int timeoutMs)
{
    const auto calledOff = [stop] { return stop && stop->load(); };
    if (times.isEmpty() || calledOff())
        return;
    // Counted as running until the source below has stopped.
    s_picturesAtRunning.fetch_add(1);
    const auto ended = qScopeGuard([] { s_picturesAtRunning.fetch_sub(1); });
    if (background)
        lowerCallingThread();
    // What the decoding thread hands over: the first picture of the run
    // asked for, or its end without one.
    struct Handed
    {
        std::mutex mutex;
        std::condition_variable changed;
        int run = -1;
        QImage picture;
        bool got = false;
        bool ended = false;
    } handed;
    // A picture or two at a time: the source decodes no further ahead.
    PicturePool::Limits limits;
    limits.maxPictures = 2;
    PictureSource source(limits);
    source.setDecoderThreads(1);
    source.setSink([&handed](const VideoFrame &picture, int run) {
        {
            std::lock_guard<std::mutex> lock(handed.mutex);
            if (run == handed.run && !handed.got) {
                handed.picture = QImage(reinterpret_cast<const uchar *>(picture.buffer), int(picture.width),
                                        int(picture.height), picture.bytesPerLine, QImage::Format_RGB32)
                                     .copy();
                handed.got = true;
            }
        }
        freeSampleBuffer(picture.buffer);
        handed.changed.notify_all();
    });
    source.setEndHandler([&handed](int run) {
        {
            std::lock_guard<std::mutex> lock(handed.mutex);
            if (run == handed.run)
                handed.ended = true;
        }
        handed.changed.notify_all();
    });
    source.open(file);
    const bool video = source.waitOpened();
    for (int i = 0; i < times.size() && !calledOff(); ++i) {
        if (const BeforePicture before = s_beforePicture.load())
            before();
        s_picturesTaken.fetch_add(1);
        QImage picture;
        if (video) {
            std::unique_lock<std::mutex> lock(handed.mutex);
            // The run is known before the source can hand a picture of it.
            handed.run = source.currentRun() + 1;
            handed.got = false;
            handed.ended = false;
            handed.picture = QImage();
            source.seek(times.at(i));
            source.setDelivering(true);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            while (!handed.got && !handed.ended && !calledOff() && std::chrono::steady_clock::now() < deadline)
                handed.changed.wait_for(lock, std::chrono::milliseconds(20));
            picture = std::move(handed.picture);
            handed.picture = QImage();
            lock.unlock();
            // Only the run's first picture is wanted: no more are decoded.
            source.setDelivering(false);
        }
        if (calledOff())
            break;
        taken(i, picture.isNull() ? picture : picture.scaled(fit, Qt::KeepAspectRatio, Qt::FastTransformation));
    }
    source.stop();
}

quint64 SnaphotExtractor::picturesTaken() { return s_picturesTaken.load(); }

int SnaphotExtractor::picturesAtRunning() { return s_picturesAtRunning.load(); }

void SnaphotExtractor::setBeforePicture(BeforePicture hook) { s_beforePicture.store(hook); }

QStringList SnaphotExtractor::frameFilesOf(const QString &file, const QTime &start, const QTime &length,
                                           const QString &folder, const QString &prefix, int timeoutMs, int maxFrames)
{
    // The pictures shown from the start for that long, counted: a limit by
    // time would follow the file's own stamps.
    const PictureSeek seek = PictureSeek::probe(file, timeoutMs);
    const qint64 first = seek.frameAt(seconds(start));
    qint64 count = seek.framesBetween(seconds(start), seconds(start) + seconds(length));
    if (maxFrames > 0)
        count = qMin<qint64>(count, maxFrames);
    if (count <= 0)
        return {};
    QStringList args{QStringLiteral("-nostdin")};
    args << seek.inputArguments(file, first);
    args << QStringLiteral("-y") << QStringLiteral("-an") << QStringLiteral("-frames:v") << QString::number(count)
         << QDir(folder).filePath(prefix + QStringLiteral("%d.png"));
    // A long segment is slow to write out, not stuck: each picture adds to
    // the time it may take.
    const qint64 limit = qint64(timeoutMs) + count * kMsPerPicture;
    if (!runFfmpeg(args, int(qMin<qint64>(limit, INT_MAX))))
        return {};
    // In numeric order: <prefix>10.png after <prefix>9.png.
    const QRegularExpression numbered(QStringLiteral("^%1(\\d+)\\.png$").arg(QRegularExpression::escape(prefix)));
    QList<QPair<qint64, QString>> files;
    for (const QString &name : QDir(folder).entryList({prefix + QStringLiteral("*.png")}, QDir::Files)) {
        const QRegularExpressionMatch m = numbered.match(name);
        if (m.hasMatch())
            files.append({m.captured(1).toLongLong(), name});
    }
    std::sort(files.begin(), files.end());
    QStringList paths;
    for (const auto &entry : std::as_const(files))
        paths << QDir(folder).filePath(entry.second);
    return paths;
}

QVector<QImage> SnaphotExtractor::framesOf(const QString &file, const QTime &start, const QTime &length, int timeoutMs,
                                           int maxFrames)
{
    QVector<QImage> frames;
    const auto dir = runFolder();
    if (!dir)
        return frames;
    const QStringList files =
        frameFilesOf(file, start, length, dir->path(), QStringLiteral("tmpprintimg"), timeoutMs, maxFrames);
    for (const QString &path : files) {
        frames.append(QImage(path));
        QFile::remove(path);
    }
    return frames;
}

QImage SnaphotExtractor::getSnapshot(const MediaTrackFragment *fragment)
{
    if (!fragment || !fragment->track)
        return QImage();
    const QTime at = clockTime(fragment->startPosition);
    const QImage image = snapshotAt(fragment->track->getName(), at);
    qDebug() << "Obtaining snapshot from" << fragment->track->getName() << "at frame"
             << fragment->startPosition.toFrameUnits(false) << "at time" << at.toString(QStringLiteral("HH-mm-ss"))
             << ":" << image.size();
    return image;
}

QVector<QImage> SnaphotExtractor::getFrames(const MediaTrackFragment *fragment)
{
    if (!fragment || !fragment->track)
        return {};
    const QTime start = clockTime(fragment->startPosition);
    const QTime end = clockTime(fragment->endPosition);
    qDebug() << "Extract frames" << fragment->startPosition.toFrameUnits(false) << "to"
             << fragment->endPosition.toFrameUnits(false) << "from" << fragment->track->getName();
    return framesOf(fragment->track->getName(), start, QTime(0, 0).addMSecs(start.msecsTo(end)));
}

QVector<QImage> SnaphotExtractor::getFrames(QSharedPointer<MediaSegment> segment)
{
    QVector<QImage> frames;
    if (!segment)
        return frames;
    for (const auto &fragment : std::as_const(segment->fragments))
        frames += getFrames(fragment.data());
    return frames;
}

QStringList SnaphotExtractor::getFrameFiles(QSharedPointer<MediaSegment> segment, const QString &folder)
{
    QStringList files;
    if (!segment)
        return files;
    int n = 0;
    for (const auto &fragment : std::as_const(segment->fragments)) {
        if (!fragment || !fragment->track)
            continue;
        const QTime start = clockTime(fragment->startPosition);
        const QTime end = clockTime(fragment->endPosition);
        files += frameFilesOf(fragment->track->getName(), start, QTime(0, 0).addMSecs(start.msecsTo(end)), folder,
                              QStringLiteral("part%1-").arg(n++));
    }
    return files;
}

} // namespace TW
