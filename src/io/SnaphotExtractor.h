#pragma once

#include <QImage>
#include <QObject>
#include <QSharedPointer>
#include <QTime>
#include <QVector>

#include <atomic>
#include <functional>

namespace TW {

class MediaSegment;
class MediaTrackFragment;
class Time;

// Frames of a fragment's source as images, made by ffmpeg: one frame at a
// fragment's start, or every frame of a fragment or a segment for
// printing; and, decoded in the program by the player's decoder, the
// timeline's pictures (picturesAt).
//
// Each extraction by ffmpeg writes into a fresh temporary folder of its own and reads
// back only what that run wrote, so a file of an earlier run or of another
// instance is never taken. ffmpeg's exit status and a time limit are
// checked; a failure gives a null image or no frames. Every call blocks its
// caller and may run on any thread; on the graphical thread the window is
// repainted meanwhile (user input waits).
class SnaphotExtractor : public QObject
{
    Q_OBJECT

public:
    SnaphotExtractor();
    ~SnaphotExtractor() override;

    QImage getSnapshot(const MediaTrackFragment *fragment);
    QVector<QImage> getFrames(const MediaTrackFragment *fragment);
    QVector<QImage> getFrames(QSharedPointer<MediaSegment> segment);
    // Every frame of a segment as PNG files written into folder, in order;
    // for more frames than memory should hold at once.
    QStringList getFrameFiles(QSharedPointer<MediaSegment> segment, const QString &folder);

    // The frame of a file at a time (the work behind getSnapshot), made by
    // tools running at a lower CPU priority: nobody waits for it, and the
    // playback must not wait behind it on a busy machine. Starved that way,
    // the tools may take long; once *stop turns true they are ended and a
    // null image comes back at once.
    static QImage snapshotAt(const QString &file, const QTime &time, int timeoutMs = 30000,
                             const std::atomic<bool> *stop = nullptr);
    // How many snapshotAt calls have gone on to start their tools.
    static quint64 snapshotsStarted();
    // The pictures a player shows at those times of a file (microseconds
    // from its start), taken in this process by the player's own decoder
    // (PictureSource) from one opening of the file, each scaled to fit
    // `fit` (keeping its shape) and handed to `taken` with its index as
    // soon as it is made, in order; a null image where the file has none
    // there. In the background the calling thread, and the decoder's
    // threads it starts, run at a lower priority, as the tools do: the
    // calling thread keeps it (a thread cannot take a higher one back).
    // Once *stop turns true no more pictures are taken or handed.
    using PictureTaken = std::function<void(int index, const QImage &picture)>;
    static void picturesAt(const QString &file, const QVector<qint64> &times, const QSize &fit,
                           const PictureTaken &taken, bool background = true, const std::atomic<bool> *stop = nullptr,
                           int timeoutMs = 30000);
    // How many pictures picturesAt has gone on to take.
    static quint64 picturesTaken();
    // How many picturesAt calls are under way.
    static int picturesAtRunning();
    // Called by picturesAt on its thread before each picture it goes on to
    // take, once it has found its stop flag unset: a test holds the calls
    // there, to call them off at a moment of its choosing. The program
    // sets none.
    using BeforePicture = void (*)();
    static void setBeforePicture(BeforePicture hook);
    // Every frame of a file from a time for a length (behind getFrames).
    // At most maxFrames images are returned (0: no limit).
    static QVector<QImage> framesOf(const QString &file, const QTime &start, const QTime &length,
                                    int timeoutMs = 120000, int maxFrames = 0);
    // The same frames written as "<prefix><n>.png" files into folder; their
    // paths in order. timeoutMs bounds the probe, and the run with half a
    // second more for each picture.
    static QStringList frameFilesOf(const QString &file, const QTime &start, const QTime &length, const QString &folder,
                                    const QString &prefix, int timeoutMs = 120000, int maxFrames = 0);
    // A position in a fragment's source as a clock time at the project rate.
    static QTime clockTime(const Time &time);
};

} // namespace TW
