#pragma once

#include <QHash>
#include <QPointer>
#include <QImage>
#include <QMultiHash>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QVector>

#include <atomic>

namespace TW {

class AbstractThumbnail;
class AudioThumbnailWidget;
class ProgressMonitor;
struct ControllerContext;
struct MediaTrackFragment;
class VideoThumbnailWidget;

// The timeline's pictures of the open project: each fragment shows a frame
// on the video row and its slice of the track's waveform on the audio row.
// The widgets of the first fragments appear at once, those of the rest in
// batches from the event loop with the status bar's progress, so that a
// project of thousands of fragments does not hold the window (the project
// itself is complete at once: only widgets trail). The pictures are made on
// a pool of their own and set when they arrive. A fragment that stays gets
// its widgets moved, never made again.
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

    // True while fragments of the edit list still wait for their widgets.
    bool isFilling() const;

    // Fragments whose widgets are made in one go: a refresh makes this many
    // at once, and a batch at least this many.
    static constexpr int BatchFragments = 64;
    // A batch goes on past BatchFragments until it has taken this long.
    static constexpr int BatchMs = 20;
    // While another operation shows its progress, a batch is put off by
    // WaitMs, at most MaxWaitedTurns times in a row.
    static constexpr int WaitMs = 20;
    static constexpr int MaxWaitedTurns = 100;

private:
    // The slice of the track's waveform the fragment covers, drawn at the
    // fragment's volume: quieter waves centred, louder ones cropped.
    static QImage getAudioWaveFragment(const QSharedPointer<MediaTrackFragment> &fragment, const QImage &wave);
    // The same, cut once per file, columns and volume.
    QImage sliceOf(const QSharedPointer<MediaTrackFragment> &fragment, const QImage &wave);

    void showFragmentThumbnails();
    // Makes the widgets of the next waiting fragments; true when none wait.
    bool addWaitingThumbnails();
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
    void deleteThumb(const QSharedPointer<MediaTrackFragment> &fragment);
    void requestFrame(const QSharedPointer<MediaTrackFragment> &fragment, VideoThumbnailWidget *thumb);
    void showWave(const QSharedPointer<MediaTrackFragment> &fragment, AudioThumbnailWidget *thumb);

    ControllerContext &c;
    QMultiHash<QSharedPointer<MediaTrackFragment>, AbstractThumbnail *> thumbnails;
    // Fragments of the edit list without widgets yet, in play order, from
    // index waitingNext on; a refresh makes the list again.
    QVector<QSharedPointer<MediaTrackFragment>> waiting;
    int waitingNext = 0;
    quint64 fillRound = 0; // counts the refreshes
    bool barShown = false; // the status bar was given a fill's progress
    int barTotal = 0;      // its maximum
    int waitedTurns = 0;   // batches put off for another operation's progress
    QTimer fillTimer;
    QHash<AbstractThumbnail *, QString> frameShown; // the frame a video thumbnail shows or waits for
    // The widgets waiting for a frame, by the frame's key.
    QMultiHash<QString, QPointer<VideoThumbnailWidget>> frameWaiting;
    // Frames asked for and not yet made, by key: fragments that start at the
    // same frame of the same file (a project cut into thousands) share one
    // job. A made frame is kept by key for those asked later.
    QSet<QString> framesPending;
    QHash<QString, QImage> frames;
    QHash<QString, QImage> waves; // a track file's whole waveform
    // Slices already cut, by file, columns and volume: fragments cut from
    // the same stretch share one picture.
    QHash<QString, QImage> slices;
    QSet<QString> wavesPending;
    // Set when the pictures are no longer wanted: a frame's tools run at a
    // low priority and, on a busy machine, could hold up the program's end
    // for seconds.
    std::atomic<bool> stopping{false};
    QThreadPool picturePool;
};

} // namespace TW
