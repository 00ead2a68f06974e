#pragma once

#include <QHash>
#include <QPointer>
#include <QImage>
#include <QMultiHash>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QThreadPool>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <memory>

namespace TW {

class AbstractThumbnail;
class AudioThumbnailWidget;
class ProgressMonitor;
struct ControllerContext;
struct MediaTrackFragment;
class VideoThumbnailWidget;

// The timeline's pictures of the open project: each fragment shows a frame
// on the video row and its slice of the track's waveform on the audio row.
// The widgets of the first fragments appear at once; the rest of the work
// (widgets made, moved or given their waveform slice, widgets of fragments
// gone deleted) is done in batches of bounded time from the event loop with
// the status bar's progress, so that a project of thousands of fragments
// does not hold the window, when opened, edited or when its waveform
// arrives (the project itself is complete at once: only widgets trail).
// The pictures are made on a pool of their own and set when they arrive. A
// fragment that stays gets its widgets moved, never made again.
//
// Frames are taken for what the user can see, not for every fragment: only
// for video thumbnails in the visible part of the row (and a slot beside
// it) that are at least MinPictureWidth wide, each distinct frame of a file
// once. Zooming or scrolling asks for the frames that come into view; those
// queued for places scrolled away are dropped, and when another project is
// shown every frame job of the earlier one is dropped and the running ones
// are called off, so no ffmpeg starts for a project no longer shown.
class TimelinePictures : public QObject
{
    Q_OBJECT
public:
    explicit TimelinePictures(ControllerContext &context);
    // Calls off the picture jobs still running (their results have nowhere
    // to go) and waits for them to give up.
    ~TimelinePictures() override;

    // The window shows the project's duration and one pair of pictures per
    // fragment of its edit list.
    void updateTimeline();

    // True while the rows do not show the edit list yet: fragments wait for
    // their widgets or their waveform slice, or widgets of fragments gone
    // wait to be deleted.
    bool isFilling() const;
    // Frame jobs queued or running for the project shown.
    int pendingFrameJobs() const;

    // Fragments whose widgets are made in one go: a refresh makes this many
    // at once (a project of a few is shown whole when it returns).
    static constexpr int BatchFragments = 64;
    // A batch from the event loop takes at least this many steps (a widget
    // made, moved or deleted), so that it always gets on: a widget may take
    // milliseconds to make on a busy machine, and a menu takes a few turns
    // of the event loop to open.
    static constexpr int BatchSteps = 4;
    // A batch goes on past its first steps until it has taken this long.
    static constexpr int BatchMs = 20;
    // While another operation shows its progress, a batch is put off by
    // WaitMs, at most MaxWaitedTurns times in a row.
    static constexpr int WaitMs = 20;
    static constexpr int MaxWaitedTurns = 100;
    // A waveform slice is cut as wide as its thumbnail, and at least this.
    static constexpr int MinSliceColumns = 16;
    // A video thumbnail narrower than this shows too little of a frame (its
    // border takes a pixel each side) to take one for it.
    static constexpr int MinPictureWidth = 16;
    // Frame jobs run at once.
    static constexpr int FrameJobs = 2;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The slice of the track's waveform the fragment covers, drawn at the
    // fragment's volume: quieter waves centred, louder ones cropped; at most
    // that many columns wide.
    static QImage getAudioWaveFragment(const QSharedPointer<MediaTrackFragment> &fragment, const QImage &wave,
                                       int columns);
    // The same, cut once per file, span, width and volume (the key).
    QImage sliceOf(const QSharedPointer<MediaTrackFragment> &fragment, const QImage &wave, int columns,
                   const QString &key);

    void showFragmentThumbnails();
    // Takes the widgets of fragments no longer in the list out of the map
    // and the rows; the batches delete them.
    void retireThumbs(const QSet<QSharedPointer<MediaTrackFragment>> &current);
    // One batch: widgets of fragments gone deleted, then the next waiting
    // fragments' widgets made or updated, then waveform slices given; true
    // when nothing waits. The refresh's own batch (first) only shows
    // fragments, at least BatchFragments of them.
    bool runBatch(bool first);
    // Sets the fragment's widgets (made or updated) in line with it.
    void showFragment(const QSharedPointer<MediaTrackFragment> &fragment);
    // The timer's batch: the next fragments, the progress, the next batch.
    void addThumbnailBatch();
    // Every fragment is shown: the rows are laid out whole.
    void finishFill();
    // Whether the status bar still shows the progress a fill gave it.
    bool showsOurBar(const ProgressMonitor &progress) const;
    static QString thumbName(const QSharedPointer<MediaTrackFragment> &fragment);
    void addVideoThumb(const QSharedPointer<MediaTrackFragment> &fragment);
    void addAudioThumb(const QSharedPointer<MediaTrackFragment> &fragment);
    void updateThumb(const QSharedPointer<MediaTrackFragment> &fragment);
    // Records the frame the thumbnail stands for and shows it when it is
    // made; it is taken when the thumbnail is seen (pickFrames).
    void requestFrame(const QSharedPointer<MediaTrackFragment> &fragment, VideoThumbnailWidget *thumb);
    // Soon: the frames of the thumbnails in view are queued (the queue is
    // made again, so places no longer in view drop out) and started.
    void schedulePick();
    void pickFrames();
    void startFrameJobs();
    void frameMade(const QString &key, const QImage &image);
    // Another project: queued frame jobs are dropped, running ones called off.
    void dropFrameJobs();
    // Watches the video row's size and the timeline's scrolling.
    void watchView();
    void showWave(const QSharedPointer<MediaTrackFragment> &fragment, AudioThumbnailWidget *thumb);
    // A track's waveform has arrived: its fragments shown so far get their
    // slices in the batches.
    void waveArrived(const QString &file);

    ControllerContext &c;
    QMultiHash<QSharedPointer<MediaTrackFragment>, AbstractThumbnail *> thumbnails;
    // Fragments of the edit list without widgets yet, in play order, from
    // index waitingNext on; a refresh makes the list again.
    QVector<QSharedPointer<MediaTrackFragment>> waiting;
    int waitingNext = 0;
    // Widgets taken out of the rows, deleted from index doomedNext on.
    QVector<QPointer<AbstractThumbnail>> doomed;
    int doomedNext = 0;
    // Fragments whose audio widget waits for its slice of an arrived
    // waveform, from index rewaveNext on.
    QVector<QSharedPointer<MediaTrackFragment>> rewave;
    int rewaveNext = 0;
    quint64 fillRound = 0; // counts the refreshes
    bool barShown = false; // the status bar was given a fill's progress
    int barTotal = 0;      // its maximum
    int waitedTurns = 0;   // batches put off for another operation's progress
    QTimer fillTimer;
    QHash<AbstractThumbnail *, QString> frameShown; // the frame a video thumbnail shows or waits for
    struct FrameSource
    {
        QString file;
        QTime at;
    };
    // Where each frame asked for is taken from, by key (file and time):
    // fragments that start at the same frame of the same file (a project
    // cut into thousands) share one job.
    QHash<QString, FrameSource> frameSources;
    QStringList frameQueue;  // keys to take, in the order they are seen
    QSet<QString> frameRuns; // keys being taken for the project shown
    // Made frames by key (a null image: the tools gave none), kept for the
    // thumbnails that show them.
    QHash<QString, QImage> frames;
    QTimer pickTimer;
    QPointer<QObject> watchedRow;
    QHash<QString, QImage> waves; // a track file's whole waveform
    // Slices already cut, by file, columns and volume: fragments cut from
    // the same stretch share one picture.
    QHash<QString, QImage> slices;
    QHash<AbstractThumbnail *, QString> waveShown; // the slice an audio thumbnail shows
    QSet<QString> wavesPending;
    // Counts the projects shown: a frame job of an earlier one gives up
    // (its tools are ended: they run at a low priority and, on a busy
    // machine, could take seconds) and its result is dropped. The flag is
    // set when the round's pictures are no longer wanted, at the end too.
    quint64 pictureRound = 0;
    std::shared_ptr<std::atomic<bool>> roundCalledOff = std::make_shared<std::atomic<bool>>(false);
    QThreadPool picturePool;
};

} // namespace TW
