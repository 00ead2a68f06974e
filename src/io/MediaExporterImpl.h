#pragma once

// The exporter's private part, shared by MediaExporter.cpp (the job: the
// plan of pieces, their lists, the join) and MediaExporterPieces.cpp (the
// pieces rendered on worker threads, the tools, the progress).

#include "io/AudioFilterExporter.h"
#include "io/MediaExporter.h"

#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <QVector>
#include <atomic>
#include <functional>

namespace TW {

class ToolProcess;
struct MediaTrackFragment;

// What a finished tool run left behind.
struct ExportToolRun
{
    bool started = false;
    bool stopped = false;
    bool crashed = false;
    int exitCode = -1;
    QString errorTail; // the last lines of the tool's error output
    bool ok() const { return started && !stopped && !crashed && exitCode == 0; }
};

struct MediaExporter::Impl
{
    // One piece of the output, rendered once however often it is listed:
    // its sound (an AIFF file) and, unless the export is audio only, its
    // picture (a file of the output's format, without sound).
    struct Piece
    {
        QString name;
        QString video; // empty in an audio-only export
        QString audio;
        bool pause = false;
        // The sound: a span of the track's extracted samples (none: silence).
        QString soundSource;
        Time start;
        Time length;
        float pitch = 0.0f;
        float tempo = 100.0f;
        float volume = 100.0f;
        qint64 audioFrames = -1; // the sound's length in frames (-1: the span's)
        // The picture.
        FragmentCommand command;
        int pauseIndex = -1; // a pause's record, whose held picture it shows
        QString lastPiece;   // for a pause: the piece whose last picture it holds
        // Progress slots (-1: none).
        int soundSlot = -1;
        int pictureSlot = -1;
    };

    MediaExporter *q;
    QSharedPointer<Media> media;
    bool hasAudio = false;
    // The files the project plays from or is kept in, which the job must
    // not replace; taken on the caller's thread as each job starts.
    QStringList projectFiles;
    std::atomic<bool> stopRequested{false};
    // A piece failed: the others are ended, and the job fails with its error.
    std::atomic<bool> abortRequested{false};
    // The tools and sound renders running, for stop() on another thread.
    QMutex runningMutex;
    QSet<ToolProcess *> runningTools;
    QSet<AudioFilterExporter *> runningSound;
    QFuture<bool> future;
    mutable QMutex errorMutex;
    QString error;
    QString pieceError; // the first piece that failed, why

    // Sound renders (one thread each) and picture encodes (each with threads
    // of its own, so only a few at once) run side by side.
    QThreadPool soundWorkers;
    QThreadPool pictureWorkers;
    QList<QFuture<void>> pending;

    // Progress: each piece's sound and picture is a slot weighing its
    // seconds of output; the share done is the sum of the slots' done.
    QMutex progressMutex;
    QVector<double> slotWeight;
    QVector<double> slotDone;
    double total = 0.001;
    double doneSum = 0.0;
    int lastPercent = -1;

    // Per job (job thread only).
    ExportOptions options;
    QString workFolder;
    QVector<Piece> pieces; // in the order they were planned
    QSet<QString> planned; // their files
    // Pictures come in whole frames: each new piece gets the frames that
    // bring the output up to the time it should have reached, so the
    // rounding of one piece is made good by the next.
    double framesPerSecond = 25.0;
    double expectedSeconds = 0.0;
    qint64 framesListed = 0;
    QHash<QString, qint64> framesOf;
    QHash<QString, qint64> firstFrames; // by piece name: the frames of its first rendering

    explicit Impl(MediaExporter *owner);
    ~Impl();

    qint64 framesFor(double seconds) const;
    qint64 audioFramesFor(qint64 frames) const;
    void listed(const QString &path, double seconds);
    QString variantName(const QString &name, qint64 frames);
    QString workFile(const QString &name) const;
    float frameRate() const;
    double stretchedSeconds(Time length, float tempo) const;

    void setError(const QString &message);
    bool fail(const QString &message);
    bool stopped();
    bool halted() const { return stopRequested || abortRequested; }

    // Progress.
    int addSlot(double weight);
    void advance(int slot, double seconds);
    void resetProgress();

    // Tools, run to their end on the calling thread.
    ExportToolRun runTool(const QString &program, const QStringList &arguments, int slot, bool script = false);
    void stopRunning();
    static QString describe(const ExportToolRun &run);

    // The plan: pieces named and measured, nothing rendered yet.
    Piece exportTrackFragment(const QSharedPointer<MediaTrackFragment> &fragment, const QString &name, float pitch,
                              float tempo, float volume);
    Piece planPause(int index, int delaySeconds, const QString &lastPiece);
    void planPicture(Piece &piece, const QString &out, const QString &ext, qint64 frames, double seconds);

    // Rendering, on the workers; false once a piece failed or on a stop.
    void startSound(const Piece &piece);
    void startPicture(const Piece &piece);
    bool waitForPieces();
    bool renderPauses();
    void pieceFailed(const QString &message);
    bool renderSound(const Piece &piece);
    bool renderPicture(const Piece &piece, const ExportOptions &with);
    QString holdPicture(int index, const QString &lastPiece);

    bool run(const SegmentList &records, const ExportOptions &opts, const QString &logLine);
    bool planPieces(const SegmentList &records, QStringList &videoLines, QStringList &audioLines);
    bool renderPieces();
    bool writeList(const QString &path, const QStringList &lines);
    bool joinPieces(const QStringList &videoLines, const QStringList &audioLines, const QString &extension,
                    const QString &partialName, const QString &output);
};

} // namespace TW
