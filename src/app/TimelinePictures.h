#pragma once

#include "app/TimelineBand.h"
#include "app/TimelinePlaces.h"
#include "core/OwnThread.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMultiHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QTimer>
#include <QVector>
#include <QWeakPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace TW {

class AbstractThumbnail;
class AudioThumbnailWidget;
class Media;
class MediaTrack;
class ProgressMonitor;
struct ControllerContext;
struct MediaTrackFragment;
struct Time;
class VideoThumbnailWidget;

// The timeline's pictures of the open project: a fragment in view shows a
// frame on the video row and its slice of the track's waveform on the audio
// row. Widgets exist only for the fragments whose place meets the visible
// part of the rows and half a view either side of it, and only for those at
// least MinThumbnailWidth wide there, so their count follows the window's
// width, not the project. A refresh (an open, an edit) finds those
// fragments by a binary search over the fragments' places and shows them;
// so do a scroll, a zoom and a change of the window's width. Widgets of
// fragments that leave the view are given to those coming in, the others
// moved; what is left over is deleted. The work of one step is bounded
// (batches of some milliseconds from the event loop), the visible part
// first; a refresh or a scroll usually ends in one or two turns. The
// project itself is complete at once: only widgets trail.
//
// Narrower fragments (thousands in a fitted view) are shown by the band of
// the same columns (TimelineBand): each column of the audio row the loudest
// of the waveform it covers, the video row a frame a picture's width. It is
// made again after every change of the view, from the fragments in those
// columns, within the same steps.
//
// Frames are taken for what the user can see, not for every fragment: only
// for the video thumbnails and the band's slots in the visible part of the
// row (and a picture's width beside it), each distinct frame of a file
// once, the visible part first. They are taken in the program by the
// player's decoder at a lower priority (SnaphotExtractor::picturesAt), a
// few of one file from one opening, FrameJobs at a time. Zooming or
// scrolling asks for the frames that come into view; those queued for
// places scrolled away are dropped, and when another project is shown
// every frame job of the earlier one is dropped and the running ones are
// called off. What is kept (frames, slices, waveforms, their shared
// pixmaps) follows what is shown: the frames and slices of thumbnails that
// exist and of the band, a few recent frames more, the waveforms of the
// files the edit list uses.
class TimelinePictures : public QObject
{
    Q_OBJECT
public:
    explicit TimelinePictures(ControllerContext &context);
    // Calls off the picture jobs still running (their results have nowhere
    // to go) and waits for them to give up, a bounded time (OwnThread): a
    // job held in the kernel (a file's open on a mount that stopped
    // answering) is left to the process and hands nothing over.
    ~TimelinePictures() override;
    // Calls off every picture job now, as the end does: the program is
    // ending, and the jobs end meanwhile.
    void callOff();

    // The window shows the project's duration and the fragments in view.
    void updateTimeline();
    // Brings the rows' pictures in line with the edit list: the fragments
    // in view at once, the rest and the band from the event loop; pictures
    // of fragments that are gone go, those of fragments still there move.
    void showFragmentThumbnails();

    // True while the rows do not show what is in view yet: a refresh, a
    // scroll or a zoom has not been followed to its end, or a track's
    // waveform for the slices is still being made.
    bool isFilling() const;
    // Frames queued or being taken for the project shown (and one for a
    // look at what is in view that is still to come).
    int pendingFrameJobs() const;

    // What the pictures hold now, for tests and benchmarks.
    struct Holdings
    {
        int thumbnails = 0; // widgets on each row standing for a fragment
        int frames = 0;
        int frameSources = 0;
        int frameShown = 0;
        int bandFrames = 0; // the band's slots that show a frame
        int slices = 0;
        int waveShown = 0;
        int waves = 0;
        // Every file a kept frame or waveform is of.
        QSet<QString> files;
        // The QPixmapCache keys of the pictures made from what is kept.
        QStringList pixmapKeys;
    };
    Holdings holdings() const;

    // A refresh's own step makes at least this many fragments' widgets (a
    // project of a few is shown whole when it returns).
    static constexpr int BatchFragments = 64;
    // A step from the event loop takes at least this many steps (a widget
    // made, moved or deleted), so that it always gets on.
    static constexpr int BatchSteps = 4;
    // A step goes on past its first widgets until it has taken this long.
    static constexpr int BatchMs = 20;
    // A fill still going after this long shows its progress in the status
    // bar (when no other operation shows its own).
    static constexpr int ProgressAfterMs = 1000;
    // A waveform slice is cut as wide as its thumbnail, and at least this.
    static constexpr int MinSliceColumns = 16;
    // A video thumbnail narrower than this shows too little of a frame (its
    // border takes a pixel each side) to take one for it.
    static constexpr int MinPictureWidth = TimelineBand::NarrowerThan;
    // Fragments narrower than this in the rows have no thumbnails: the band
    // shows them.
    static constexpr int MinThumbnailWidth = TimelineBand::NarrowerThan;
    // Frame jobs run at once, and the frames of one file a job takes at
    // most.
    static constexpr int FrameJobs = 2;
    static constexpr int FrameBatch = 4;
    // Frames kept beyond those shown: the most recently shown ones, so that
    // a scroll back does not take them again.
    static constexpr int RecentFrames = 128;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A fragment's two widgets and the refresh they were last brought up to;
    // hidden while spare and no fragment in view waits in their place.
    struct Thumbs
    {
        QPointer<VideoThumbnailWidget> video;
        QPointer<AudioThumbnailWidget> audio;
        quint64 round = 0;
        bool hidden = false;
    };
    // A place in a row (start and length in frames) as one key.
    static qint64 placeKey(int start, int length) { return (qint64(start) << 32) | quint32(length); }

    // A time as a frame number, truncated, but a time on a whole frame (the
    // thousandth fragment of one frame each) is not taken for the frame
    // before it by the rounding of the division: it would be drawn a frame
    // early.
    static int framesOf(const Time &time);
    // The slice of the track's waveform the fragment covers, drawn at the
    // fragment's volume: quieter waves centred, louder ones cropped; at most
    // that many columns wide.
    static QImage getAudioWaveFragment(const QSharedPointer<MediaTrackFragment> &fragment, const QImage &wave,
                                       int columns);
    // The same, cut once per file, span, width and volume (the key); every
    // slice handed out is logged (with debug lines kept): cut, cached or
    // empty.
    QImage sliceOf(const QSharedPointer<MediaTrackFragment> &fragment, const QImage &wave, int columns,
                   const QString &key);

    // Takes the edit list and its places; another project drops the frame
    // jobs of the one before.
    void takeEditList();
    // The rows no longer show what is in view: a step soon.
    void scheduleFill();
    // One step: the fragments in view get their widgets (the visible part
    // first), widgets left over are deleted; true when the rows show what is
    // in view. The refresh's own step (first) makes more at least.
    bool runStep(bool first);
    // Indices of the fragments in view, the visible part's first, then
    // outwards.
    QVector<int> fragmentsInView() const;
    // Gives the fragment's widgets (made, or taken from spare: out of the
    // rows' strips) its stretch, name, frame and slice.
    void bind(int index, Thumbs &thumbs, bool taken);
    // The fragment's slice of its track's waveform, as wide as its length
    // in the row, once the track's waveform is there.
    void showWave(const QSharedPointer<MediaTrackFragment> &fragment, int length, AudioThumbnailWidget *thumb);
    // The widgets of fragments no longer in view (or in the edit list) leave
    // the rows' strips and become spare.
    void freeWidgetsOutOfView(const QVector<int> &wanted);
    // Widgets standing for nothing are deleted, within the step's budget
    // (none when it is full); true when none is left.
    bool deleteSpare(const std::function<bool()> &spent, bool full);
    // The band of the columns in view, made again after the view changed,
    // some fragments a step; true when the rows show it.
    bool advanceBand(const std::function<bool()> &spent);
    // The rows are given the band's pictures; the video row's alone when
    // only a frame came.
    void showBand(bool framesOnly);
    // The levels of the waveform of the track's file, or null while it is
    // made (asked for here).
    const WaveLevels *levelsOf(const QSharedPointer<MediaTrack> &track);
    // The key of the frame at the fragment's start, recorded as a frame to
    // take when it is seen; empty when the fragment shows no frame.
    QString frameKeyOf(const QSharedPointer<MediaTrackFragment> &fragment);
    // Has the waveform of the track's file made, unless it is there or
    // being made.
    void requestWave(const QSharedPointer<MediaTrack> &track);
    // The timer's step: the next widgets, the progress, the next step.
    void fillStep();
    // The rows show what is in view: caches pruned, the end logged.
    void finishFill();
    void showProgress(int done, int total);
    // Whether the status bar still shows the progress a fill gave it.
    bool showsOurBar(const ProgressMonitor &progress) const;
    static QString thumbName(const QSharedPointer<MediaTrackFragment> &fragment);
    // Records the frame the thumbnail stands for and shows it when it is
    // made; it is taken when the thumbnail is seen (pickFrames).
    void requestFrame(const QSharedPointer<MediaTrackFragment> &fragment, VideoThumbnailWidget *thumb);
    // Soon: the frames of the thumbnails in view are queued (the queue is
    // made again, so places no longer in view drop out) and started.
    void schedulePick();
    // Whether a thumbnail or the band stands for a frame not made yet.
    bool framesMissing() const;
    void pickFrames();
    void startFrameJobs();
    void frameMade(const QString &key, const QImage &image);
    // Another project: queued frame jobs are dropped, running ones called off.
    void dropFrameJobs();
    // Only what the widgets show, a few recent frames and the waveforms of
    // the files in use are kept.
    void pruneCaches();
    void pruneFrames(const QSet<QString> &shownKeys);
    // Watches the rows' size, the visible part's and the scrolling.
    void watchView();
    // A track's waveform has arrived: its fragments shown get their slices.
    void waveArrived(const QString &file);

    ControllerContext &c;
    // The edit list shown, its fragments' places and the files it uses,
    // taken once per refresh.
    QList<QSharedPointer<MediaTrackFragment>> fragments;
    TimelinePlaces places;
    QSet<QString> filesInUse;
    QWeakPointer<Media> shownMedia;
    // Another project was taken since the last fill that ended with all.
    bool projectReplaced = false;
    // Widgets standing for fragments in view.
    QHash<QSharedPointer<MediaTrackFragment>, Thumbs> shown;
    // Widgets standing for nothing, out of the rows' strips, by the place
    // they stand at: given to the next fragments coming into view (one in
    // the same place first, so that a reopen or an edit that leaves the
    // places as they were moves nothing), or deleted once every fragment in
    // view has its own. Those no fragment waits for in their place are
    // hidden.
    QMultiHash<qint64, Thumbs> spare;
    quint64 fillRound = 1; // counts the refreshes
    bool filling = false;  // the rows do not show what is in view yet
    int stepDone = 0;      // fragments in view with their widgets after the last step
    int stepTotal = 0;     // fragments in view then
    bool barShown = false; // the status bar was given a fill's progress
    int barTotal = 0;      // its maximum
    QElapsedTimer fillClock;
    QTimer fillTimer;
    QHash<AbstractThumbnail *, QString> frameShown; // the frame a video thumbnail shows or waits for
    struct FrameSource
    {
        QString file;
        QTime at;
        qint64 time = 0; // in the file, microseconds
    };
    // Where each frame asked for is taken from, by key (file and time):
    // fragments that start at the same frame of the same file (a project
    // cut into thousands) share one job.
    QHash<QString, FrameSource> frameSources;
    QStringList frameQueue;   // keys to take, in the order they are seen
    QSet<QString> frameRuns;  // keys being taken for the project shown
    int frameJobsRunning = 0; // jobs taking them
    // Made frames by key (a null image: the tools gave none), kept for the
    // thumbnails that show them, and when each was last shown.
    QHash<QString, QImage> frames;
    QHash<QString, quint64> frameUsed;
    quint64 frameUses = 0;
    QTimer pickTimer;
    QPointer<QObject> watchedRow;
    QHash<QString, QImage> waves;      // a track file's whole waveform
    QHash<QString, WaveLevels> levels; // and its loudness column by column
    // What the rows show where fragments are too narrow for thumbnails,
    // and whether the view has changed since it was begun.
    TimelineBand band;
    bool bandStale = true;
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
    // Set at the end: a waveform being made is given up.
    const std::shared_ptr<std::atomic<bool>> ending = std::make_shared<std::atomic<bool>>(false);
    // Where the frame jobs hand their pictures: this object while it lives,
    // nothing once it has gone (a job may outlive it, held in the kernel).
    struct FrameDelivery
    {
        std::mutex mutex;
        TimelinePictures *to = nullptr;
    };
    std::shared_ptr<FrameDelivery> frameDelivery;
    // Last, so that they go first: the frames, which reach nothing of the
    // program's, after the waveforms, which report their progress.
    OwnThread framePool{FrameJobs}; // frames, at a lower priority
    OwnThread picturePool{2};       // waveforms
};

} // namespace TW
